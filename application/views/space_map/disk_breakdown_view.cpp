#include "disk_breakdown_view.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

#include "app_state.hpp"
#include "kit.hpp"
#include "space_map_state.hpp"
#include "state_rules.hpp"

namespace velloran {

using state_rules::saturatingAdd;

namespace {

constexpr int kBarHeight = 22;
constexpr double kBarCornerRadius = 5;
constexpr int kSymbolFrame = 18;
constexpr int kShareFrame = 42;
constexpr int kSizeFrame = 78;

// A trailing figure in a frame of (at least) a fixed width: a figure wider than its frame
// widens it rather than being cut.
QLabel* figure(int frameWidth, ui::TextStyle style, std::optional<ui::LabelStyle> tint, QWidget* parent) {
  QLabel* l = tint ? ui::textLabel(QString(), style, parent, *tint) : ui::textLabel(QString(), style, parent);
  l->setMinimumWidth(frameWidth);
  l->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
  l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  ui::markFigure(l);
  return l;
}

// A text that gives way to the figures of its row: one line, shortened at its end, the whole
// text on hover.
ui::ElidedLabel* yielding(ui::TextStyle style, QWidget* parent, std::optional<ui::LabelStyle> tint = std::nullopt) {
  auto* l = new ui::ElidedLabel(QString(), parent);
  l->setElideMode(Qt::ElideRight);
  ui::setTextStyle(l, style);
  if (tint) ui::setLabelStyle(l, *tint);
  return l;
}

}  // namespace

// ---- The proportional bar

class DiskBreakdownView::Bar final : public QWidget {
 public:
  explicit Bar(DiskBreakdownView& owner) : QWidget(&owner), owner_(owner) {
    setObjectName(QStringLiteral("diskBreakdownBar"));
    setFixedHeight(kBarHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kBarCornerRadius, kBarCornerRadius);
    p.setClipPath(shape);
    const double h = height();
    const double w = width();
    double x = 0;
    const auto piece = [&](double pieceWidth, const QColor& color) {
      p.fillRect(QRectF(x, 0, pieceWidth, h), color);
      x += pieceWidth + 1;
    };
    const QColor secondary = ui::fillColor(ui::LabelStyle::secondary, palette());
    for (const SpaceBucket& b : owner_.buckets())
      piece(owner_.width(b.sizeBytes, w), ui::systemColor(BucketSpec::spec(b.key).color, palette()));
    const SpaceMap& map = owner_.spaceMap_.map();
    if (map.complete && map.unaccountedBytes != 0) {
      QColor unaccounted = secondary;
      unaccounted.setAlphaF(secondary.alphaF() * 0.45f);
      piece(owner_.width(map.unaccountedBytes, w), unaccounted);
    }
    // The free space and whatever is not measured yet.
    QColor rest = secondary;
    rest.setAlphaF(secondary.alphaF() * 0.12f);
    if (x < w) p.fillRect(QRectF(x, 0, w - x, h), rest);
  }

 private:
  DiskBreakdownView& owner_;
};

// ---- One row: a bucket, or the space no bucket accounts for

class DiskBreakdownView::Row final : public QWidget {
 public:
  Row(const QString& symbol, ui::Tint tint, const QString& name, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 7, 0, 7);
    row->setSpacing(10);
    auto* icon = new ui::SymbolView(symbol, 14, tint, this);
    auto* iconFrame = new QWidget(this);
    iconFrame->setFixedWidth(kSymbolFrame);
    auto* iconLayout = new QHBoxLayout(iconFrame);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    iconLayout->addWidget(icon, 0, Qt::AlignCenter);
    row->addWidget(iconFrame);

    // The texts take what the figures leave and shorten when that is too little.
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    name_ = yielding(ui::TextStyle::body, this);
    name_->setText(name);
    texts->addWidget(name_);
    auto* detailLine = new QHBoxLayout;
    detailLine->setSpacing(6);
    detail_ = yielding(ui::TextStyle::caption, this, ui::LabelStyle::secondary);
    unreadable_ = yielding(ui::TextStyle::caption, this);
    ui::setTextColor(unreadable_, SystemColor::orange);
    unreadable_->hide();
    detailLine->addWidget(detail_);
    detailLine->addWidget(unreadable_);
    detailLine->addStretch(1);
    texts->addLayout(detailLine);
    row->addLayout(texts, 1);
    row->addSpacing(8);

    reclaimable_ = ui::textLabel(QString(), ui::TextStyle::callout, this, ui::LabelStyle::secondary);
    reclaimable_->setObjectName(QStringLiteral("reclaimable"));
    ui::markFigure(reclaimable_);
    reclaimable_->hide();
    row->addWidget(reclaimable_);
    share_ = figure(kShareFrame, ui::TextStyle::callout, ui::LabelStyle::tertiary, this);
    share_->setObjectName(QStringLiteral("share"));
    row->addWidget(share_);
    size_ = figure(kSizeFrame, ui::TextStyle::body, std::nullopt, this);
    size_->setObjectName(QStringLiteral("size"));
    row->addWidget(size_);
  }

  void setDetail(const QString& detail) { detail_->setText(detail); }
  void setUnreadable(const QString& note) {
    unreadable_->setText(note);
    unreadable_->setVisible(!note.isEmpty());
  }
  void setReclaimable(const QString& text) {
    reclaimable_->setText(text);
    reclaimable_->setVisible(!text.isEmpty());
  }
  void setFigures(const QString& share, const QString& size) {
    share_->setText(share);
    size_->setText(size);
  }
  void setOpen(std::function<void()> open) {
    open_ = std::move(open);
    setCursor(open_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
  }

  QStringList texts() const {
    QStringList out;
    for (ui::ElidedLabel* l : {name_, detail_, unreadable_})
      if (!l->isHidden()) out << l->text();
    for (QLabel* l : {reclaimable_, share_, size_})
      if (!l->isHidden()) out << l->text();
    return out;
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && open_) open_();
  }

 private:
  ui::ElidedLabel* name_;
  ui::ElidedLabel* detail_;
  ui::ElidedLabel* unreadable_;
  QLabel* reclaimable_;
  QLabel* share_;
  QLabel* size_;
  std::function<void()> open_;
};

// ---- The view

DiskBreakdownView::DiskBreakdownView(const AppState& state, const SpaceMapState& spaceMap,
                                     std::function<void(const std::string&)> explore, QWidget* parent)
    : QWidget(parent), state_(state), spaceMap_(spaceMap), explore_(std::move(explore)) {
  setObjectName(QStringLiteral("DiskBreakdownView"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);

  auto* header = new QHBoxLayout;
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  titles->addWidget(ui::textLabel(tr("What's on this disk"), ui::TextStyle::headline, this));
  subtitle_ = ui::textLabel(QString(), ui::TextStyle::callout, this, ui::LabelStyle::secondary);
  subtitle_->setObjectName(QStringLiteral("diskBreakdownSubtitle"));
  ui::markFigure(subtitle_);
  titles->addWidget(subtitle_);
  header->addLayout(titles);
  header->addStretch(1);
  headerSpinner_ = new ui::ActivityIndicator(16, this);
  headerSpinner_->setObjectName(QStringLiteral("diskBreakdownSpinner"));
  header->addWidget(headerSpinner_, 0, Qt::AlignTop);
  column->addLayout(header);

  error_ = new ui::SymbolLabel(QStringLiteral("exclamationmark.triangle"), QString(), this);
  error_->setTint(ui::LabelStyle::secondary);
  error_->label()->setWordWrap(true);
  column->addWidget(error_);

  bar_ = new Bar(*this);
  column->addWidget(bar_);

  rows_ = new QWidget(this);
  rowsLayout_ = new QVBoxLayout(rows_);
  rowsLayout_->setContentsMargins(0, 0, 0, 0);
  rowsLayout_->setSpacing(0);
  column->addWidget(rows_);

  offVolume_ = new ui::SymbolLabel(QStringLiteral("externaldrive"), QString(), this);
  offVolume_->setTint(ui::LabelStyle::secondary);
  offVolume_->setTextStyle(ui::TextStyle::caption);
  offVolume_->label()->setWordWrap(true);
  column->addWidget(offVolume_);

  measuring_ = new QWidget(this);
  auto* measuringRow = new QHBoxLayout(measuring_);
  measuringRow->setContentsMargins(0, 24, 0, 24);
  measuringRow->setSpacing(8);
  measuringRow->addWidget(new ui::ActivityIndicator(16, measuring_));
  measuringRow->addWidget(ui::textLabel(tr("Walking your folders. Big ones take a minute."), ui::TextStyle::body,
                                        measuring_, ui::LabelStyle::secondary));
  measuringRow->addStretch(1);
  column->addWidget(measuring_);

  connect(&spaceMap_, &SpaceMapState::changed, this, &DiskBreakdownView::refresh);
  connect(&state_, &AppState::categoriesChanged, this, &DiskBreakdownView::refresh);
  refresh();
}

DiskBreakdownView::~DiskBreakdownView() = default;

std::vector<SpaceBucket> DiskBreakdownView::buckets() const {
  std::vector<SpaceBucket> out;
  for (const SpaceBucket& b : spaceMap_.map().buckets)
    if (b.sizeBytes != 0) out.push_back(b);
  std::stable_sort(out.begin(), out.end(),
                   [](const SpaceBucket& a, const SpaceBucket& b) { return a.sizeBytes > b.sizeBytes; });
  return out;
}

QString DiskBreakdownView::subtitle() const {
  if (spaceMap_.map().usedBytes == 0) return tr("Measuring…");
  return tr("%1 used of %2 · %3 free")
      .arg(Format::fileSize(spaceMap_.map().usedBytes), Format::fileSize(spaceMap_.map().totalBytes),
           Format::fileSize(spaceMap_.map().freeBytes));
}

QString DiskBreakdownView::share(uint64_t bytes) const {
  if (spaceMap_.map().usedBytes == 0) return QString();
  const double percent = static_cast<double>(bytes) / static_cast<double>(spaceMap_.map().usedBytes) * 100;
  if (percent < 1) return QStringLiteral("<1%");
  return QString::number(static_cast<qlonglong>(std::round(percent))) + QLatin1Char('%');
}

double DiskBreakdownView::width(uint64_t bytes, double available) const {
  if (spaceMap_.map().totalBytes == 0) return 0;
  return available * (static_cast<double>(bytes) / static_cast<double>(spaceMap_.map().totalBytes));
}

uint64_t DiskBreakdownView::reclaimableBytes(const SpaceBucket& bucket) const {
  uint64_t sum = 0;
  for (const CategoryResult& c : state_.categories()) {
    for (const Item& item : c.items) {
      for (const std::string& root : bucket.roots) {
        // Whole components only: a root /a/b covers /a/b and /a/b/c, never /a/bc.
        const std::string prefix = !root.empty() && root.back() == '/' ? root : root + '/';
        if (item.path == root || item.path.rfind(prefix, 0) == 0) {
          sum = saturatingAdd(sum, item.sizeBytes);
          break;
        }
      }
    }
  }
  return sum;
}

void DiskBreakdownView::refresh() {
  subtitle_->setText(subtitle());
  headerSpinner_->setVisible(spaceMap_.map().loading);

  const std::vector<SpaceBucket> shown = buckets();
  const auto& error = spaceMap_.map().error;
  const bool showError = error && shown.empty();
  const bool showBuckets = !showError && !shown.empty();
  error_->setText(error ? QString::fromStdString(*error) : QString());
  error_->setVisible(showError);
  measuring_->setVisible(!showError && !showBuckets);
  bar_->setVisible(showBuckets);
  rows_->setVisible(showBuckets);
  bar_->update();

  while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  if (showBuckets) {
    for (const SpaceBucket& b : shown) {
      const BucketSpec spec = BucketSpec::spec(b.key);
      auto* row = new Row(QString::fromStdString(spec.symbol), spec.color, QString::fromStdString(b.name), rows_);
      row->setObjectName(QString::fromStdString("bucket:" + b.key));
      row->setDetail(QString::fromStdString(b.detail));
      if (!b.unreadable.empty()) {
        const auto count = static_cast<qlonglong>(b.unreadable.size());
        row->setUnreadable(tr("· at least, %1 folder%2 couldn't be read").arg(count).arg(count == 1 ? "" : "s"));
      }
      const uint64_t reclaimable = reclaimableBytes(b);
      if (reclaimable != 0) row->setReclaimable(tr("%1 reclaimable").arg(Format::fileSize(reclaimable)));
      row->setFigures(share(b.sizeBytes), Format::fileSize(b.sizeBytes));
      if (b.roots.size() == 1) {
        row->setToolTip(ui::plainToolTip(QString::fromStdString(b.roots.front())));
        const std::string root = b.roots.front();
        row->setOpen([this, root] {
          if (explore_) explore_(root);
        });
      } else {
        row->setToolTip(tr("%1 folders").arg(static_cast<qlonglong>(b.roots.size())));
      }
      rowsLayout_->addWidget(row);
      rowsLayout_->addWidget(new ui::Hairline(rows_));
    }
    if (spaceMap_.map().complete) {
      auto* remainder =
          new Row(QStringLiteral("gearshape"), ui::LabelStyle::secondary, tr("macOS and unaccounted"), rows_);
      remainder->setObjectName(QStringLiteral("remainder"));
      remainder->setDetail(tr("The sealed system volume, snapshots and purgeable space — not yours to delete"));
      remainder->setFigures(share(spaceMap_.map().unaccountedBytes),
                            Format::fileSize(spaceMap_.map().unaccountedBytes));
      rowsLayout_->addWidget(remainder);
    }
  }

  const auto& offVolumeRoots = spaceMap_.map().offVolumeRoots;
  offVolume_->setVisible(showBuckets && !offVolumeRoots.empty());
  if (!offVolumeRoots.empty()) {
    QStringList names;
    for (const std::string& root : offVolumeRoots) names << ui::qs(state_rules::lastPathComponent(root));
    offVolume_->setText(names.join(QStringLiteral(", ")) +
                        tr(" — on another drive, so read for your projects but not counted in this disk's total."));
  }
}

QString DiskBreakdownView::body() const {
  if (!error_->isHidden()) return QStringLiteral("error");
  if (!bar_->isHidden()) return QStringLiteral("buckets");
  return QStringLiteral("measuring");
}

QWidget* DiskBreakdownView::row(const std::string& key) const {
  const QString name = key == "remainder" ? QStringLiteral("remainder") : QString::fromStdString("bucket:" + key);
  for (QWidget* w : rows_->findChildren<QWidget*>(name, Qt::FindDirectChildrenOnly))
    if (!w->isHidden()) return w;
  return nullptr;
}

QStringList DiskBreakdownView::rowTexts(const std::string& key) const {
  auto* r = static_cast<Row*>(row(key));
  return r ? r->texts() : QStringList();
}

}  // namespace velloran

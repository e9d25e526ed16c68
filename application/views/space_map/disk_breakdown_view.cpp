/*
 * Shows how the disk's space divides among measured buckets: a header with used, total and free
 * space, then an error, a measuring placeholder, or a rounded proportional bar over one row per
 * non-empty bucket. The view keeps no copy of the map. refresh reads SpaceMapState and AppState on
 * every change signal of either, rebuilds the rows from scratch and asks the bar to repaint. Bar
 * reads its owner's buckets() and width() again at each paint. Each row shows a bucket's share of
 * used space, its size, and how many bytes of the state's category items lie under its roots. A
 * bucket with exactly one root opens the explore callback when clicked.
 */
#include "disk_breakdown_view.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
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

// The bar's fixed height and the rounding of its outer corners.
constexpr int kBarHeight = 22;
constexpr double kBarCornerRadius = 5;
// Fixed widths shared by every row, so the icons, shares and sizes of all rows line up in columns.
constexpr int kSymbolFrame = 18;
constexpr int kShareFrame = 42;
constexpr int kSizeFrame = 78;
// The gap between a detail and its note when both fit on one line.
constexpr int kDetailSpacing = 6;

// A trailing figure in a frame of (at least) a fixed width: a figure wider than its frame
// widens it rather than being cut.
QLabel* figure(int frameWidth, ui::TextStyle style, std::optional<ui::LabelStyle> tint, QWidget* parent) {
  QLabel* l = tint ? ui::textLabel(QString(), style, parent, *tint) : ui::textLabel(QString(), style, parent);
  l->setMinimumWidth(frameWidth);
  // Minimum makes the size hint a floor. The layout may give the label more than frameWidth but
  // never less than the text needs, so a long figure widens its column in that row instead of
  // being cut.
  l->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
  l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  ui::markFigure(l);
  return l;
}

// A name that gives way to the figures of its row: one line, shortened at its end, the whole
// text on hover.
ui::ElidedLabel* yielding(ui::TextStyle style, QWidget* parent) {
  auto* l = new ui::ElidedLabel(QString(), parent);
  l->setElideMode(Qt::ElideRight);
  ui::setTextStyle(l, style);
  return l;
}

// The caption under a bucket's name: its detail and, when some folders could not be read, the
// note that says so, both read whole. They stand on one line when they fit side by side; else
// the detail wraps to the width it has and the note follows on a line of its own.
class DetailLine final : public QWidget {
 public:
  // DetailLine has no layout of its own. It places its two labels itself in arrange, and a
  // height-for-width policy makes the parent layout ask it for a height at the width the row
  // gives.
  explicit DetailLine(QWidget* parent) : QWidget(parent) {
    detail_ = ui::textLabel(QString(), ui::TextStyle::caption, this, std::nullopt, true);
    ui::setLabelStyle(detail_, ui::LabelStyle::secondary);
    note_ = ui::textLabel(QString(), ui::TextStyle::caption, this, std::nullopt, true);
    ui::setTextColor(note_, SystemColor::orange);
    // The note stays hidden until setNote gives it a non-empty text.
    note_->hide();
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }

  void setDetail(const QString& text) {
    detail_->setText(text);
    changed();
  }
  void setNote(const QString& text) {
    note_->setText(text);
    note_->setVisible(!text.isEmpty());
    changed();
  }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return arrange(width, false); }
  QSize sizeHint() const override {
    // Wide enough for both texts on one line: a detail 200 px wide and a note 150 px wide ask for
    // 200 + 6 + 150 = 356.
    const int width = oneLineWidth(detail_) + (hasNote() ? kDetailSpacing + oneLineWidth(note_) : 0);
    return {width, heightForWidth(width)};
  }
  // As narrow as a row may make it: the texts wrap instead.
  QSize minimumSizeHint() const override {
    // The width of about twelve average characters, below which the row stops shrinking the
    // caption.
    const int width = fontMetrics().averageCharWidth() * 12;
    return {width, heightForWidth(width)};
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    // The labels are placed by hand, so every resize must place them again at the new width.
    arrange(width(), true);
  }

 private:
  // Both checks are needed: setNote hides the note when given an empty text.
  bool hasNote() const { return !note_->isHidden() && !note_->text().isEmpty(); }

  // The width of a text on one line, with the label's margins.
  static int oneLineWidth(const QLabel* label) {
    const QMargins m = label->contentsMargins();
    // The text's unwrapped advance plus the label's contents margins and its margin on both sides,
    // with one pixel more.
    return label->fontMetrics().horizontalAdvance(label->text()) + m.left() + m.right() + 2 * label->margin() + 1;
  }

  // The height the texts take in `width`; with `place`, puts them there.
  int arrange(int width, bool place) const {
    // Three layouts. With no note, the detail takes the whole width and wraps. Next, both texts
    // side by side at their one-line widths. Else, both stacked at full width.
    const int detailWidth = oneLineWidth(detail_);
    if (!hasNote()) {
      const int height = detail_->heightForWidth(width);
      if (place) detail_->setGeometry(0, 0, width, height);
      return height;
    }
    const int noteWidth = oneLineWidth(note_);
    // With a width of 400, a 200 px detail and a 150 px note: 200 + 6 + 150 = 356 fits, so both go
    // on one line and the note gets 400 − 206 = 194 px. At a width of 300 they stack, detail
    // first.
    if (detailWidth + kDetailSpacing + noteWidth <= width) {
      // Each text is measured at its own one-line width, so this is one line's height of the
      // taller font.
      const int height = std::max(detail_->heightForWidth(detailWidth), note_->heightForWidth(noteWidth));
      if (place) {
        detail_->setGeometry(0, 0, detailWidth, height);
        note_->setGeometry(detailWidth + kDetailSpacing, 0, width - detailWidth - kDetailSpacing, height);
      }
      return height;
    }
    const int detailHeight = detail_->heightForWidth(width);
    const int noteHeight = note_->heightForWidth(width);
    if (place) {
      detail_->setGeometry(0, 0, width, detailHeight);
      note_->setGeometry(0, detailHeight, width, noteHeight);
    }
    return detailHeight + noteHeight;
  }

  void changed() {
    // updateGeometry makes the row's layout ask again for the new height. arrange re-places the
    // labels at the current width now, since a text change need not bring a resize.
    updateGeometry();
    arrange(width(), true);
  }

  QLabel* detail_;
  QLabel* note_;
};

}  // namespace

// ---- The proportional bar

class DiskBreakdownView::Bar final : public QWidget {
 public:
  // The bar is a child of the view and keeps no data: it reads the view's buckets and its map at
  // paint time.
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
    // The pieces are drawn as plain rectangles. Clipping to the rounded outline rounds only the
    // bar's two outer ends.
    p.setClipPath(shape);
    const double h = height();
    const double w = width();
    double x = 0;
    const auto piece = [&](double pieceWidth, const QColor& color) {
      p.fillRect(QRectF(x, 0, pieceWidth, h), color);
      // Each piece is followed by a one-pixel gap, which lets the background show between
      // neighbours. The gap is not taken from the piece's own width.
      x += pieceWidth + 1;
    };
    const QColor secondary = ui::fillColor(ui::LabelStyle::secondary, palette());
    for (const SpaceBucket& b : owner_.buckets())
      piece(owner_.width(b.sizeBytes, w), ui::systemColor(BucketSpec::spec(b.key).color, palette()));
    const SpaceMap& map = owner_.spaceMap_.map();
    // The space no bucket accounts for is drawn only once the map is complete. Before that, what
    // is left is partly not measured yet.
    if (map.complete && map.unaccountedBytes != 0) {
      QColor unaccounted = secondary;
      unaccounted.setAlphaF(secondary.alphaF() * 0.45f);
      piece(owner_.width(map.unaccountedBytes, w), unaccounted);
    }
    // The free space and whatever is not measured yet.
    QColor rest = secondary;
    rest.setAlphaF(secondary.alphaF() * 0.12f);
    // Whatever width the pieces left at the right end stands for free space plus anything still
    // unmeasured. Nothing is drawn when the pieces already reached the end.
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
    // A row is: a fixed-width icon frame, the texts with stretch factor 1, then the reclaimable
    // label and the share and size figures.
    row->setContentsMargins(0, 7, 0, 7);
    row->setSpacing(10);
    auto* icon = new ui::SymbolView(symbol, 14, tint, this);
    auto* iconFrame = new QWidget(this);
    iconFrame->setFixedWidth(kSymbolFrame);
    auto* iconLayout = new QHBoxLayout(iconFrame);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    iconLayout->addWidget(icon, 0, Qt::AlignCenter);
    row->addWidget(iconFrame);

    // The texts take what the figures leave: the name shortens when that is too little, the
    // detail below it wraps.
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    name_ = yielding(ui::TextStyle::body, this);
    name_->setText(name);
    texts->addWidget(name_);
    detail_ = new DetailLine(this);
    texts->addWidget(detail_);
    // The stretch factor of 1 gives the texts every pixel the figures do not take.
    row->addLayout(texts, 1);
    row->addSpacing(8);

    reclaimable_ = ui::textLabel(QString(), ui::TextStyle::callout, this, ui::LabelStyle::secondary);
    reclaimable_->setObjectName(QStringLiteral("reclaimable"));
    ui::markFigure(reclaimable_);
    // Hidden until setReclaimable gives it a non-empty text, so a bucket with nothing reclaimable
    // shows no gap there.
    reclaimable_->hide();
    row->addWidget(reclaimable_);
    share_ = figure(kShareFrame, ui::TextStyle::callout, ui::LabelStyle::tertiary, this);
    share_->setObjectName(QStringLiteral("share"));
    row->addWidget(share_);
    size_ = figure(kSizeFrame, ui::TextStyle::body, std::nullopt, this);
    size_->setObjectName(QStringLiteral("size"));
    row->addWidget(size_);
  }

  void setDetail(const QString& detail) { detail_->setDetail(detail); }
  void setUnreadable(const QString& note) { detail_->setNote(note); }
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

 protected:
  // Accepting the press makes Qt send the matching release to this row.
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // The row opens only when the left button is released inside it, so dragging off the row
    // before letting go opens nothing. A row without an open callback ignores clicks.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && open_) open_();
  }

 private:
  ui::ElidedLabel* name_;
  DetailLine* detail_;
  QLabel* reclaimable_;
  QLabel* share_;
  QLabel* size_;
  std::function<void()> open_;
};

// ---- The view

DiskBreakdownView::DiskBreakdownView(const AppState& state, const SpaceMapState& spaceMap,
                                     std::function<void(const std::string&)> explore, QWidget* parent)
    : QWidget(parent), state_(state), spaceMap_(spaceMap), explore_(std::move(explore)) {
  // The column holds, top to bottom: the header, the error, the bar, the rows, the off-volume note
  // and the measuring placeholder. refresh decides which of these are visible.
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
  error_->setObjectName(QStringLiteral("diskBreakdownError"));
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
  measuring_->setObjectName(QStringLiteral("diskBreakdownMeasuring"));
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
  // Builds the first state at once, before either source has changed.
  refresh();
}

DiskBreakdownView::~DiskBreakdownView() = default;

// Buckets of zero bytes are dropped. stable_sort puts the largest first and keeps the map's order
// among equal sizes, so sizes 5a, 0, 9, 5b give 9, 5a, 5b.
std::vector<SpaceBucket> DiskBreakdownView::buckets() const {
  std::vector<SpaceBucket> out;
  for (const SpaceBucket& b : spaceMap_.map().buckets)
    if (b.sizeBytes != 0) out.push_back(b);
  std::stable_sort(out.begin(), out.end(),
                   [](const SpaceBucket& a, const SpaceBucket& b) { return a.sizeBytes > b.sizeBytes; });
  return out;
}

QString DiskBreakdownView::subtitle() const {
  // A used size of zero is taken as not measured yet.
  if (spaceMap_.map().usedBytes == 0) return tr("Measuring…");
  return tr("%1 used of %2 · %3 free")
      .arg(Format::fileSize(spaceMap_.map().usedBytes), Format::fileSize(spaceMap_.map().totalBytes),
           Format::fileSize(spaceMap_.map().freeBytes));
}

QString DiskBreakdownView::share(uint64_t bytes) const {
  // No share while used space is zero, which also keeps the division below from dividing by zero.
  if (spaceMap_.map().usedBytes == 0) return QString();
  const double percent = static_cast<double>(bytes) / static_cast<double>(spaceMap_.map().usedBytes) * 100;
  // Shares are of used space. 0.4% gives "<1%". 12.5% rounds half away from zero to "13%".
  if (percent < 1) return QStringLiteral("<1%");
  return QString::number(static_cast<qlonglong>(std::round(percent))) + QLatin1Char('%');
}

double DiskBreakdownView::width(uint64_t bytes, double available) const {
  // Widths are a share of the whole disk, not of used space, so the free part remains at the bar's
  // right end. A 100 GB bucket on a 500 GB disk in a 300 px bar gets 60 px.
  if (spaceMap_.map().totalBytes == 0) return 0;
  return available * (static_cast<double>(bytes) / static_cast<double>(spaceMap_.map().totalBytes));
}

// Adds the sizes of every item of every category whose path lies at or under one of the bucket's
// roots. The sum saturates instead of wrapping.
uint64_t DiskBreakdownView::reclaimableBytes(const SpaceBucket& bucket) const {
  uint64_t sum = 0;
  for (const CategoryResult& c : state_.categories()) {
    for (const Item& item : c.items) {
      for (const std::string& root : bucket.roots) {
        // Whole components only: a root /a/b covers /a/b and /a/b/c, never /a/bc.
        const std::string prefix = !root.empty() && root.back() == '/' ? root : root + '/';
        if (item.path == root || item.path.rfind(prefix, 0) == 0) {
          sum = saturatingAdd(sum, item.sizeBytes);
          // An item under two of the bucket's roots is counted once.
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
  // Buckets win over an error: the error shows only when there is no bucket to show. With neither,
  // the measuring placeholder shows.
  const bool showError = error && shown.empty();
  const bool showBuckets = !showError && !shown.empty();
  error_->setText(error ? QString::fromStdString(*error) : QString());
  error_->setVisible(showError);
  measuring_->setVisible(!showError && !showBuckets);
  bar_->setVisible(showBuckets);
  rows_->setVisible(showBuckets);
  // The bar holds no data of its own, so it must be told to repaint with what the map says now.
  bar_->update();

  // Every old row and hairline goes. Each is hidden at once and deleted later by the event loop.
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
        // One folder reads "1 folder", three read "3 folders".
        row->setUnreadable(tr("· at least, %1 folder%2 couldn't be read").arg(count).arg(count == 1 ? "" : "s"));
      }
      const uint64_t reclaimable = reclaimableBytes(b);
      // Left unset at zero, so the label stays hidden.
      if (reclaimable != 0) row->setReclaimable(tr("%1 reclaimable").arg(Format::fileSize(reclaimable)));
      row->setFigures(share(b.sizeBytes), Format::fileSize(b.sizeBytes));
      // Only a bucket with a single root can be opened. One with several roots shows their count
      // as a tooltip, and no open callback is set, so clicks do nothing.
      if (b.roots.size() == 1) {
        row->setToolTip(ui::plainToolTip(QString::fromStdString(b.roots.front())));
        // The root is copied into the callback, since the bucket `b` is gone once refresh returns.
        const std::string root = b.roots.front();
        row->setOpen([this, root] {
          if (explore_) explore_(root);
        });
      } else {
        row->setToolTip(tr("%1 folders").arg(static_cast<qlonglong>(b.roots.size())));
      }
      rowsLayout_->addWidget(row);
      // A hairline follows every bucket row, the last one too, which separates it from the
      // remainder row.
      rowsLayout_->addWidget(new ui::Hairline(rows_));
    }
    // The remainder row appears under the same condition as the bar's unaccounted piece: the map
    // must be complete.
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
  // The note shows only beside buckets, but its text is set whenever off-volume roots exist.
  offVolume_->setVisible(showBuckets && !offVolumeRoots.empty());
  if (!offVolumeRoots.empty()) {
    QStringList names;
    // Each root is named by its last path component, and the names are joined with commas.
    for (const std::string& root : offVolumeRoots) names << ui::qs(state_rules::lastPathComponent(root));
    offVolume_->setText(names.join(QStringLiteral(", ")) +
                        tr(" — on another drive, so read for your projects but not counted in this disk's total."));
  }
}

}  // namespace velloran

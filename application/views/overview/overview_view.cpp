/*
 * Builds the scrollable overview page and rebuilds its contents from the shared state whenever one
 * of six state signals fires. The column stacks the Full Disk Access banner, the failed state, the
 * stopped banner, the headline, the storage bar, the two category sections and the empty state,
 * each shown or hidden by refresh. Category rows live in rows_ keyed by category, outlive a
 * refresh and move between the two sections' cards as the state sorts them; refreshSection
 * rebuilds each card's layout and dividers around them.
 */
#include "overview_view.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app_state.hpp"
#include "banner.hpp"
#include "default_keys.hpp"
#include "defaults.hpp"
#include "kit.hpp"
#include "storage_bar.hpp"
#include "system_settings.hpp"

namespace velloran::views {

namespace {

constexpr int kMaxWidth = 760;
constexpr int kDividerIndent = 52;

// Sums every category's bytes into an unsigned 64-bit total for the headline.
uint64_t totalOf(const std::vector<CategoryResult>& categories) {
  uint64_t total = 0;
  for (const CategoryResult& c : categories) total += c.totalBytes;
  return total;
}

// The white card that holds a section's rows.
class Card final : public QWidget {
 public:
  explicit Card(QWidget* parent) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The 0.5 px pen straddles the path, so insetting it by 0.25 keeps the whole stroke inside the
    // widget.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 10, 10);
    p.fillPath(shape, palette().color(QPalette::Base));
    QColor border = ui::separatorColor(palette());
    // The border uses half of the separator colour's own alpha.
    border.setAlphaF(border.alphaF() * 0.5f);
    p.setPen(QPen(border, 0.5));
    p.drawPath(shape);
  }
};

}  // namespace

// A section's outer widget holding its title line and card, the card's layout, and the hairlines
// between its rows; the dividers are kept apart so refreshSection can delete them.
struct OverviewView::Section {
  QWidget* widget = nullptr;
  QVBoxLayout* card = nullptr;
  std::vector<QWidget*> dividers;
};

// openSettings_ starts as the platform's opener only where the platform has that settings page,
// otherwise empty; setOpenSystemSettings later applies it to the button.
OverviewView::OverviewView(AppState& state, platform::Defaults& defaults,
                           std::function<void(const std::string&)> navigate, std::function<void()> openMap,
                           QWidget* parent)
    : QScrollArea(parent),
      state_(state),
      defaults_(defaults),
      navigate_(std::move(navigate)),
      openSettings_(platform::hasFullDiskAccessSettings() ? &platform::openFullDiskAccessSettings
                                                          : std::function<void()>()) {
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  auto* page = new QWidget;
  page->setAutoFillBackground(false);
  auto* centring = new QHBoxLayout(page);
  centring->setContentsMargins(0, 0, 0, 0);
  auto* column = new QWidget(page);
  column->setMaximumWidth(kMaxWidth);
  centring->addStretch(0);
  // The column grows to at most 760 px; width beyond that goes to the two stretches around it.
  centring->addWidget(column, 1);
  centring->addStretch(0);
  auto* stack = new QVBoxLayout(column);
  stack->setContentsMargins(24, 24, 24, 24);
  stack->setSpacing(20);

  // Full Disk Access banner.
  QLabel* accessMessage = nullptr;
  // The banner points accessTitle_ and accessMessage at its labels; only the title changes later,
  // in refresh.
  auto* access = new Banner(QStringLiteral("lock.shield"), accessTitle_, accessMessage, column);
  accessMessage->setText(tr("Grant Full Disk Access once — it replaces macOS asking folder by folder."));
  scanAnyway_ = access->addButton(tr("Scan Them Anyway"), tr("macOS will ask permission for each folder"));
  connect(scanAnyway_, &QPushButton::clicked, this, [this] {
    defaults_.setBoolean(DefaultKeys::allowProtectedScan, true);
    state_.rescan();
  });
  openSettingsButton_ = access->addButton(tr("Open System Settings"));  // its help follows what it can do
  connect(openSettingsButton_, &QPushButton::clicked, this, [this] {
    if (openSettings_) openSettings_();
  });
  // Runs after the button exists, since it sets the button's enabled state and tooltip; the member
  // is moved out and handed straight back.
  setOpenSystemSettings(std::move(openSettings_));
  accessBanner_ = access;
  accessBanner_->setObjectName(QStringLiteral("accessBanner"));
  stack->addWidget(accessBanner_);

  // Failed state.
  failed_ = new ui::ContentUnavailableView(tr("The scan couldn't run"), QStringLiteral("exclamationmark.triangle"),
                                           QString(), column);
  failed_->setObjectName(QStringLiteral("scanFailed"));
  connect(failed_->addAction(tr("Try Again")), &QPushButton::clicked, this, [this] { state_.rescan(); });
  failed_->setContentsMargins(0, 40, 0, 0);
  stack->addWidget(failed_);

  // Stopped banner.
  QLabel* stoppedTitle = nullptr;
  auto* stopped = new Banner(QStringLiteral("exclamationmark.triangle"), stoppedTitle, stoppedMessage_, column);
  stoppedTitle->setText(tr("The scan stopped early — results may be incomplete"));
  connect(stopped->addButton(tr("Scan Again")), &QPushButton::clicked, this, [this] { state_.rescan(); });
  stoppedBanner_ = stopped;
  stoppedBanner_->setObjectName(QStringLiteral("stoppedBanner"));
  stack->addWidget(stoppedBanner_);

  // Headline.
  headlineBlock_ = new QWidget(column);
  headlineBlock_->setObjectName(QStringLiteral("headlineBlock"));
  auto* headlineLines = new QVBoxLayout(headlineBlock_);
  headlineLines->setContentsMargins(0, 0, 0, 0);
  headlineLines->setSpacing(4);
  auto* firstLine = new QHBoxLayout;
  firstLine->setSpacing(10);
  headline_ = ui::textLabel(QString(), ui::TextStyle::title2, headlineBlock_);
  headline_->setObjectName(QStringLiteral("headline"));
  ui::markFigure(headline_);
  // Rich text, because refresh puts the found size in bold; every other headline text is
  // HTML-escaped for the same reason.
  headline_->setTextFormat(Qt::RichText);
  auto* progress = new QProgressBar(headlineBlock_);
  // A 0..0 range makes QProgressBar show a busy indicator with no figure.
  progress->setRange(0, 0);
  progress->setTextVisible(false);
  progress->setFixedSize(60, 8);
  progress_ = progress;
  firstLine->addWidget(headline_);
  firstLine->addWidget(progress_, 0, Qt::AlignVCenter);
  firstLine->addStretch(1);
  headlineLines->addLayout(firstLine);
  subheadline_ = ui::textLabel(QString(), ui::TextStyle::body, headlineBlock_, ui::LabelStyle::secondary);
  subheadline_->setObjectName(QStringLiteral("subheadline"));
  ui::markFigure(subheadline_);
  headlineLines->addWidget(subheadline_);
  stack->addWidget(headlineBlock_);

  // Storage bar, a little apart from the headline.
  auto* barHolder = new QWidget(column);
  barHolder->setObjectName(QStringLiteral("storageBarBlock"));
  auto* barMargin = new QVBoxLayout(barHolder);
  barMargin->setContentsMargins(0, 2, 0, 0);
  bar_ = new StorageBar(state_, std::move(openMap), barHolder);
  bar_->setObjectName(QStringLiteral("storageBar"));
  barMargin->addWidget(bar_);
  stack->addWidget(barHolder);

  // The two sections.
  const auto makeSection = [&](const QString& title, const QString& caption) {
    // Returned by unique pointer; its widget is already added to the stack, so sections appear in
    // creation order.
    auto section = std::make_unique<Section>();
    section->widget = new QWidget(column);
    auto* lines = new QVBoxLayout(section->widget);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(ui::textLabel(title, ui::TextStyle::headline, section->widget), 0, Qt::AlignBaseline);
    header->addWidget(ui::textLabel(caption, ui::TextStyle::callout, section->widget, ui::LabelStyle::secondary), 0,
                      Qt::AlignBaseline);
    header->addStretch(1);
    lines->addLayout(header);
    auto* card = new Card(section->widget);
    section->card = new QVBoxLayout(card);
    section->card->setContentsMargins(0, 0, 0, 0);
    section->card->setSpacing(0);
    lines->addWidget(card);
    stack->addWidget(section->widget);
    return section;
  };
  safe_ = makeSection(tr("Safe to clean"), tr("Regenerated by apps as needed. Selected for you."));
  safe_->widget->setObjectName(QStringLiteral("safeSection"));
  yourCall_ = makeSection(tr("Your call"), tr("Real data with trade-offs. Nothing here is selected automatically."));
  yourCall_->widget->setObjectName(QStringLiteral("yourCallSection"));

  // Empty state.
  empty_ = new ui::ContentUnavailableView(tr("Nothing to clean"), QStringLiteral("checkmark.seal"),
                                          tr("Your Mac is tidy. Scan again any time."), column);
  connect(empty_->addAction(tr("Scan Again")), &QPushButton::clicked, this, [this] { state_.rescan(); });
  empty_->setObjectName(QStringLiteral("emptyState"));
  empty_->setContentsMargins(0, 40, 0, 0);
  stack->addWidget(empty_);
  stack->addStretch(1);

  setWidget(page);

  // Each of these signals re-runs the whole refresh; nothing is updated piecemeal.
  for (auto signal : {&AppState::phaseChanged, &AppState::fullDiskAccessChanged, &AppState::scanSkippedProtectedChanged,
                      &AppState::categoriesChanged, &AppState::scanErrorChanged, &AppState::selectionChanged})
    connect(&state_, signal, this, &OverviewView::refresh);
  refresh();
}

void OverviewView::setOpenSystemSettings(std::function<void()> open) {
  openSettings_ = std::move(open);
  const bool canOpen = static_cast<bool>(openSettings_);
  // Without an opener the button is disabled and its tooltip says why.
  openSettingsButton_->setEnabled(canOpen);
  openSettingsButton_->setToolTip(
      canOpen ? tr("Grant access there, then come back — Velloran notices and rescans on its own")
              : QString::fromLatin1(platform::kNoFullDiskAccessSettings));
}

OverviewView::~OverviewView() = default;

// Rows laid out while the page was never shown keep the size hints they had then: lay them
// out again once the page is on screen.
void OverviewView::showEvent(QShowEvent* event) {
  QScrollArea::showEvent(event);
  refresh();
}

void OverviewView::refresh() {
  const Phase& phase = state_.phase();
  const auto& categories = state_.categories();
  const auto& error = state_.scanError();

  accessBanner_->setVisible(!state_.fullDiskAccess());
  accessTitle_->setText(state_.scanSkippedProtected() ? tr("Downloads, Documents and external drives weren't scanned")
                                                      : tr("Velloran can only see part of this disk"));
  // Scan Them Anyway appears only when the last scan skipped protected folders.
  scanAnyway_->setVisible(state_.scanSkippedProtected());

  // Failed means an error with no results once the scan is ready; an error alongside results shows
  // the stopped banner instead, in any phase.
  const bool failed = error && categories.empty() && phase.is<Phase::Ready>();
  failed_->setVisible(failed);
  if (failed) failed_->setDescription(QString::fromStdString(*error));
  stoppedBanner_->setVisible(error && !categories.empty());
  if (error) stoppedMessage_->setText(QString::fromStdString(*error));
  headlineBlock_->setVisible(!failed);
  // The bar's holder, which also carries its top margin, is what gets hidden.
  bar_->parentWidget()->setVisible(!failed);
  // Empty only after a finished scan that found nothing and did not fail.
  empty_->setVisible(!failed && categories.empty() && phase.is<Phase::Ready>());

  const QString found = Format::fileSize(totalOf(categories));
  // Example while scanning with 3 of 12 areas done: the subheadline reads "3 of 12 areas checked ·
  // <size> found so far".
  if (const auto* scanning = phase.get<Phase::Scanning>()) {
    headline_->setText(tr("Looking through your Mac").toHtmlEscaped());
    ui::setTextStyle(headline_, ui::TextStyle::title2, QFont::DemiBold);
    progress_->show();
    subheadline_->setText(
        tr("%1 of %2 areas checked · %3 found so far").arg(scanning->done).arg(scanning->total).arg(found));
  } else {
    headline_->setText(tr("Reclaim up to %1 of this Mac").arg("<b>" + found.toHtmlEscaped() + "</b>"));
    ui::setTextStyle(headline_, ui::TextStyle::title2, QFont::Medium);
    progress_->hide();
    const auto& selection = state_.selection();
    if (selection.empty()) {
      subheadline_->setText(tr("Select what to clean; the bar below previews the result"));
    } else {
      uint64_t selected = 0;
      // Sums the sizes of every item whose path is in the selection, walking all categories' items
      // on each refresh.
      for (const CategoryResult& c : categories)
        for (const Item& item : c.items)
          if (selection.count(item.path)) selected += item.sizeBytes;
      subheadline_->setText(tr("%1 across %2 items is selected — shown solid in the bar below")
                                .arg(Format::fileSize(selected))
                                .arg(static_cast<qlonglong>(selection.size())));
    }
  }

  const auto recommended = state_.recommended();
  const auto reviewNeeded = state_.reviewNeeded();
  // Rows are kept by category key, so a row under the pointer stays hovered as results stream in.
  std::set<std::string> present;
  for (const CategoryResult& c : categories) present.insert(c.category);
  // Rows whose category left the results, or every row when the scan failed, are removed from the
  // map.
  for (auto it = rows_.begin(); it != rows_.end();) {
    if (present.count(it->first) && !failed) {
      ++it;
      continue;
    }
    it->second->hide();  // clears the hover it set before it goes
    // Deleted later, once control is back in the event loop.
    it->second->deleteLater();
    it = rows_.erase(it);
  }
  // A failed scan empties both sections, which also hides them.
  refreshSection(*safe_, failed ? std::vector<const CategoryResult*>{} : recommended);
  refreshSection(*yourCall_, failed ? std::vector<const CategoryResult*>{} : reviewNeeded);
  // The cards' rows changed under layouts that may already have settled: lay the page out anew.
  for (QLayout* layout : {safe_->card, yourCall_->card}) layout->invalidate();
  widget()->layout()->invalidate();
  widget()->updateGeometry();
}

void OverviewView::refreshSection(Section& section, const std::vector<const CategoryResult*>& categories) {
  while (QLayoutItem* item = section.card->takeAt(0)) delete item;
  for (QWidget* divider : section.dividers) delete divider;
  section.dividers.clear();
  QWidget* card = section.card->parentWidget();
  for (const CategoryResult* c : categories) {
    // A divider goes before every row except the first in the card.
    if (section.card->count() > 0) {
      auto* divider = new ui::Hairline(card, kDividerIndent);
      section.dividers.push_back(divider);
      section.card->addWidget(divider);
    }
    // operator[] inserts a null entry for a new key, which the branch below fills with a new row.
    CategoryRow*& row = rows_[c->category];
    // The key is copied so the open callback does not depend on the category result outliving it.
    const std::string key = c->category;
    if (!row) {
      row = new CategoryRow(
          state_, *c,
          [this, key] {
            if (navigate_) navigate_(key);
          },
          card);
    } else {
      row->setResult(*c);
    }
    // A category can move between sections, so its row may need the other card as parent.
    if (row->parentWidget() != card) row->setParent(card);
    section.card->addWidget(row);
    // Changing a widget's parent hides it, so each placed row is shown explicitly.
    row->show();
  }
  // A section with no categories hides, title and all.
  section.widget->setVisible(!categories.empty());
}

}  // namespace velloran::views

/*
 * Builds the space map page in a vertically scrolling area: the disk breakdown, a hairline, then a
 * reclaimable section with a header, the ring map, its caption, a scanning placeholder and an
 * empty-state prompt. refresh runs on category, selection and phase changes. It shows the map and
 * caption when the map has slices, otherwise the scanning placeholder while scanning and the
 * prompt when not. Opening a category and exploring a folder go through the callbacks given at
 * construction, either of which may be empty.
 */
#include "space_map_view.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app_state.hpp"
#include "disk_breakdown_view.hpp"
#include "kit.hpp"
#include "space_map_state.hpp"

namespace velloran {

SpaceMapView::SpaceMapView(AppState& state, SpaceMapState& spaceMap,
                           std::function<void(const std::string&)> openCategory,
                           std::function<void(const std::string&)> explore, QWidget* parent)
    : QScrollArea(parent),
      state_(state),
      spaceMap_(spaceMap),
      openCategory_(std::move(openCategory)),
      explore_(std::move(explore)) {
  setObjectName(QStringLiteral("SpaceMapView"));
  // The page follows the viewport's width; with no horizontal scroll bar, its content must wrap to
  // fit.
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

  // The page has no parent until setWidget below takes it over.
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(22);

  // Routed through explore(), which tolerates an empty callback.
  breakdown_ = new DiskBreakdownView(
      state_, spaceMap_, [this](const std::string& path) { this->explore(path); }, page);
  column->addWidget(breakdown_);
  column->addWidget(new ui::Hairline(page));

  auto* reclaimable = new QWidget(page);
  auto* section = new QVBoxLayout(reclaimable);
  section->setContentsMargins(0, 0, 0, 0);
  section->setSpacing(12);
  auto* header = new QVBoxLayout;
  header->setSpacing(2);
  header->addWidget(ui::textLabel(tr("What Velloran can free"), ui::TextStyle::headline, reclaimable));
  QLabel* subtitle = ui::textLabel(tr("One arc per category, drawn to scale. The outer ring is the items inside it."),
                                   ui::TextStyle::callout, reclaimable, ui::LabelStyle::secondary);
  subtitle->setWordWrap(true);
  header->addWidget(subtitle);
  section->addLayout(header);

  // Routed through openCategory() for the same reason.
  map_ = new space_map::RingMap(
      state_, [this](const std::string& key) { this->openCategory(key); }, reclaimable);
  section->addWidget(map_);

  caption_ = new QWidget(reclaimable);
  auto* captionRow = new QHBoxLayout(caption_);
  captionRow->setContentsMargins(0, 0, 0, 0);
  captionRow->setSpacing(6);
  QLabel* solid = ui::textLabel(tr("Every slice is drawn to scale — solid means selected to clean"),
                                ui::TextStyle::callout, caption_, ui::LabelStyle::secondary);
  solid->setWordWrap(true);  // a narrow window wraps it rather than widening the page
  captionRow->addWidget(solid, 1);
  captionRow->addWidget(ui::textLabel(tr("Categories inside · items outside"), ui::TextStyle::callout, caption_,
                                      ui::LabelStyle::secondary));
  section->addWidget(caption_);

  mapping_ = new QWidget(reclaimable);
  mapping_->setObjectName(QStringLiteral("mappingState"));
  // Half the map's height keeps the section from collapsing while scanning.
  mapping_->setMinimumHeight(space_map::kMapHeight / 2);
  auto* mappingColumn = new QVBoxLayout(mapping_);
  mappingColumn->setSpacing(12);
  mappingColumn->addStretch(1);
  mappingColumn->addWidget(new ui::ActivityIndicator(32, mapping_), 0, Qt::AlignHCenter);
  QLabel* mappingText =
      ui::textLabel(tr("Mapping your Mac…"), ui::TextStyle::body, mapping_, ui::LabelStyle::secondary);
  mappingText->setAlignment(Qt::AlignHCenter);
  mappingColumn->addWidget(mappingText);
  mappingColumn->addStretch(1);
  section->addWidget(mapping_);

  empty_ = new ui::ContentUnavailableView(tr("Nothing to map yet"), QStringLiteral("chart.pie"),
                                          tr("Scan to see where your reclaimable space goes."), reclaimable);
  empty_->setObjectName(QStringLiteral("emptyState"));
  empty_->setMinimumHeight(space_map::kMapHeight / 2);
  empty_->setMaximumWidth(460);  // the block is centred as a whole, its description under its title
  connect(empty_->addAction(tr("Scan Now")), &QPushButton::clicked, this, [this] { state_.rescan(); });
  // Centred, and narrowed by its 460-pixel maximum width.
  section->addWidget(empty_, 0, Qt::AlignHCenter);

  column->addWidget(reclaimable);
  column->addStretch(1);
  setWidget(page);

  for (auto signal : {&AppState::categoriesChanged, &AppState::selectionChanged, &AppState::phaseChanged})
    connect(&state_, signal, this, &SpaceMapView::refresh);
  // Sets the first visibility before the page is shown.
  refresh();
}

SpaceMapView::~SpaceMapView() = default;

void SpaceMapView::openCategory(const std::string& key) const {
  // An empty callback makes this a no-op.
  if (openCategory_) openCategory_(key);
}

void SpaceMapView::explore(const std::string& path) const {
  if (explore_) explore_(path);
}

// Static: it switches animations for every ring map.
void SpaceMapView::setAnimationsEnabled(bool enabled) { space_map::RingMap::setAnimationsEnabled(enabled); }

void SpaceMapView::refresh() {
  // Runs first, because the visibility below reads the freshly laid-out slices.
  map_->refresh();
  const bool any = !map_->slices().empty();
  const bool scanning = state_.phase().is<Phase::Scanning>();
  map_->setVisible(any);
  caption_->setVisible(any);
  // With no slices, a scan under way shows the mapping indicator; otherwise the scan prompt is
  // shown.
  mapping_->setVisible(!any && scanning);
  empty_->setVisible(!any && !scanning);
}

// Shown with no measurement and none under way, the page asks for one, so the breakdown has
// data; the measurement goes on in the state when the page is left.
void SpaceMapView::showEvent(QShowEvent* event) {
  QScrollArea::showEvent(event);
  // The zero-delay timer runs the check after the show event returns. It is tied to this view, so
  // it does not run if the view is destroyed first.
  QTimer::singleShot(0, this, [this] {
    // Repeated showing does not restart a load already under way or one that already has buckets.
    if (spaceMap_.map().buckets.empty() && !spaceMap_.map().loading) spaceMap_.reloadSpaceMap();
  });
}

}  // namespace velloran

/*
 * Builds and drives the main window: a sidebar list whose rows carry a route in item data, a page
 * holder that gets a newly built view for the current route, and a toolbar whose enabled states
 * and clean title follow the app state. Sidebar clicks and setRoute both end in showPage and
 * refreshTitle, and rebuilding the sidebar reselects the route with signals blocked so the page is
 * not rebuilt. The review, onboarding and terms sheets are shown one at a time by presentSheets,
 * which the two flags and the clean phase feed; sheetDismissed drops the reason and schedules the
 * next sheet. The first show runs runFirstAppearance once, which chooses between terms, onboarding
 * and a scan.
 */
#include "main_window.hpp"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "agreement_view.hpp"
#include "appearance.hpp"
#include "brand_mark.hpp"
#include "category_detail_view.hpp"
#include "category_style.hpp"
#include "default_keys.hpp"
#include "defaults.hpp"
#include "development_view.hpp"
#include "explore_view.hpp"
#include "format.hpp"
#include "history_view.hpp"
#include "kit.hpp"
#include "onboarding_view.hpp"
#include "overview_view.hpp"
#include "review_sheet.hpp"
#include "screenshot_harness.hpp"
#include "space_map_view.hpp"
#include "state_objects.hpp"
#include "style.hpp"
#include "symbols.hpp"
#include "typography.hpp"
#include "uninstall_sheet.hpp"
#include "uninstall_view.hpp"

namespace velloran {

namespace {

// What a sidebar row carries.
constexpr int kRouteKindRole = Qt::UserRole;
// The key is the category key on category rows and empty on fixed rows; title and badge repeat the
// shown texts as item data, and routeOf reads only kind and key.
constexpr int kRouteKeyRole = Qt::UserRole + 1;
constexpr int kTitleRole = Qt::UserRole + 2;
constexpr int kBadgeRole = Qt::UserRole + 3;

// A sidebar row that is always present, above the sections; symbol is the name handed to
// ui::Symbols::icon.
struct FixedRow {
  const char* text;
  const char* symbol;
  Route::Kind kind;
};

// Added in this order on every rebuild; each gets its kind as item data but no key, so routeOf
// gives these rows an empty key.
constexpr FixedRow kFixedRows[] = {
    {"Overview", "internaldrive", Route::Kind::overview},
    {"Space Map", "chart.pie", Route::Kind::map},
    {"Explore", "folder", Route::Kind::explore},
    {"Development", "hammer", Route::Kind::development},
    {"History", "clock.arrow.circlepath", Route::Kind::history},
    {"Uninstall Apps", "xmark.bin", Route::Kind::uninstall},
};

// True for any value the variable holds, an empty one included.
bool envSet(const char* name) { return qEnvironmentVariableIsSet(name); }
// True only for exactly "1"; "true" or "yes" count as unset here.
bool envIsOne(const char* name) { return qEnvironmentVariable(name) == QStringLiteral("1"); }

// Section headers never get a kind, so they and a null item give nullopt; any other row gives its
// kind, cast back from the stored int, and its key.
std::optional<Route> routeOf(const QListWidgetItem* item) {
  if (!item || !item->data(kRouteKindRole).isValid()) return std::nullopt;
  return Route{static_cast<Route::Kind>(item->data(kRouteKindRole).toInt()),
               item->data(kRouteKeyRole).toString().toStdString()};
}

// A category row: its symbol in the category's colour, its name and its size. The list paints
// the selection under it; selected, its texts and symbol stand out from the selection as the
// fixed rows' do.
class CategoryRowWidget final : public QWidget {
 public:
  // Set as the item widget of a category row, and transparent to the mouse so that a click falls
  // through to the list and selects the item beneath it.
  CategoryRowWidget(const CategoryResult& category, QWidget* parent) : QWidget(parent) {
    const CategorySpec spec = CategorySpec::spec(category.category);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 2, 8, 2);
    layout->setSpacing(6);
    symbol_ = new ui::SymbolView(QString::fromStdString(spec.symbol), 16, spec.color, this);
    symbol_->setObjectName(QStringLiteral("sidebarSymbol"));
    layout->addWidget(symbol_);
    title_ = new ui::ElidedLabel(QString::fromStdString(category.displayName), this);
    title_->setElideMode(Qt::ElideRight);
    layout->addWidget(title_, 1);
    badge_ = new QLabel(Format::fileSize(category.totalBytes), this);
    badge_->setObjectName(QStringLiteral("sidebarBadge"));
    ui::markFigure(badge_);
    ui::setTextStyle(badge_, ui::TextStyle::callout);
    layout->addWidget(badge_);
    setSelected(false);
  }

  // The list does not restyle item widgets on its own, so markSelectedSidebarRow calls this on
  // every selection change to switch between the selected text colour and the primary and
  // secondary label styles.
  void setSelected(bool selected) {
    symbol_->setOnSelection(selected);
    if (selected) {
      ui::setSelectedTextColor(title_);
      ui::setSelectedTextColor(badge_);
    } else {
      ui::setLabelStyle(title_, ui::LabelStyle::primary);
      ui::setLabelStyle(badge_, ui::LabelStyle::secondary);
    }
  }

 private:
  ui::SymbolView* symbol_;
  ui::ElidedLabel* title_;
  QLabel* badge_;
};

}  // namespace

// Every member widget is built before the signals are connected, and the first sidebar, page,
// title and toolbar state are set last, because each of those steps reads the widgets.
MainWindow::MainWindow(StateObjects& states, platform::Defaults& defaults, std::function<void()> openSettings,
                       QWidget* parent)
    : QMainWindow(parent),
      states_(states),
      state_(states.app()),
      defaults_(defaults),
      openSettings_(std::move(openSettings)) {
  setObjectName(QStringLiteral("MainWindow"));
  setAttribute(Qt::WA_DeleteOnClose);
  setMinimumSize(kMinimumWidth, kMinimumHeight);
  resize(kDefaultWidth, kDefaultHeight);

  auto* split = new QSplitter(Qt::Horizontal, this);
  // Neither the sidebar nor the page can be dragged down to nothing.
  split->setChildrenCollapsible(false);
  split->addWidget(buildSidebar());
  detail_ = new QWidget(split);
  detail_->setObjectName(QStringLiteral("pageHolder"));
  detailLayout_ = new QVBoxLayout(detail_);
  detailLayout_->setContentsMargins(0, 0, 0, 0);
  split->addWidget(detail_);
  split->setStretchFactor(1, 1);
  // The sidebar starts 230 wide and the page gets the rest: 1080 - 230 = 850 at the default width.
  split->setSizes({230, kDefaultWidth - 230});
  setCentralWidget(split);
  buildToolbar();

  // A new scan changes the category rows, the title of a category page (its name or the fallback)
  // and the size on the clean button.
  connect(&state_, &AppState::categoriesChanged, this, [this] {
    rebuildSidebar();
    refreshTitle();
    refreshToolbar();
  });
  connect(&state_, &AppState::selectionChanged, this, &MainWindow::refreshToolbar);
  connect(&state_, &AppState::phaseChanged, this, &MainWindow::refreshToolbar);
  // The clean phase drives the review sheet: set, it opens the sheet; cleared, it closes it.
  connect(&state_, &AppState::cleanPhaseChanged, this, &MainWindow::presentSheets);

  rebuildSidebar();
  showPage();
  refreshTitle();
  refreshToolbar();
}

MainWindow::~MainWindow() = default;

// The list fills no background of its own, so the styled sidebar behind it shows through.
QWidget* MainWindow::buildSidebar() {
  auto* sidebar = new QWidget(this);
  sidebar->setObjectName(QStringLiteral("sidebar"));
  sidebar->setMinimumWidth(210);
  sidebar->setMaximumWidth(280);
  auto* column = new QVBoxLayout(sidebar);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* brand = new ui::BrandMark(sidebar);
  auto* brandBox = new QHBoxLayout;
  brandBox->setContentsMargins(20, 14, 20, 12);
  brandBox->addWidget(brand);
  brandBox->addStretch(1);
  column->addLayout(brandBox);
  sidebarList_ = new QListWidget(sidebar);
  sidebarList_->setObjectName(QStringLiteral("sidebarList"));
  sidebarList_->setFrameShape(QFrame::NoFrame);
  sidebarList_->setSelectionMode(QAbstractItemView::SingleSelection);
  sidebarList_->setIconSize(QSize(16, 16));
  sidebarList_->setAutoFillBackground(false);
  sidebarList_->viewport()->setAutoFillBackground(false);
  column->addWidget(sidebarList_, 1);
  // Only user changes reach the slot; the code's own selection changes run under a QSignalBlocker.
  connect(sidebarList_, &QListWidget::itemSelectionChanged, this, &MainWindow::sidebarSelectionChanged);
  return sidebar;
}

void MainWindow::buildToolbar() {
  auto* bar = new QToolBar(QStringLiteral("Toolbar"), this);
  bar->setObjectName(QStringLiteral("toolbar"));
  bar->setMovable(false);
  bar->setFloatable(false);
  bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  bar->setIconSize(QSize(16, 16));
  addToolBar(Qt::TopToolBarArea, bar);

  // refreshToolbar disables this while a scan is running.
  scanAction_ = bar->addAction(ui::Symbols::icon(QStringLiteral("arrow.clockwise")), QStringLiteral("Scan Again"));
  scanAction_->setObjectName(QStringLiteral("scanAgain"));
  scanAction_->setToolTip(QStringLiteral("Scan again"));
  connect(scanAction_, &QAction::triggered, this, [this] { state_.rescan(); });

  auto* spacer = new QWidget(bar);
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  bar->addWidget(spacer);

  // The menu opens on press, with no separate arrow; its actions call AppState directly, and the
  // selectionChanged that follows updates the clean button.
  selectionButton_ = new QToolButton(bar);
  selectionButton_->setObjectName(QStringLiteral("selectionMenu"));
  selectionButton_->setText(QStringLiteral("Selection"));
  selectionButton_->setIcon(ui::Symbols::icon(QStringLiteral("checklist")));
  selectionButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  selectionButton_->setToolTip(QStringLiteral("Change what's selected across all categories"));
  selectionButton_->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(selectionButton_);
  connect(menu->addAction(QStringLiteral("Select Recommended")), &QAction::triggered, this,
          [this] { state_.selectRecommended(); });
  connect(menu->addAction(QStringLiteral("Select None")), &QAction::triggered, this, [this] { state_.selectNone(); });
  connect(menu->addAction(QStringLiteral("Select Everything")), &QAction::triggered, this,
          [this] { state_.selectEverything(); });
  selectionButton_->setMenu(menu);
  bar->addWidget(selectionButton_);

  // Its text carries the selected size and is set by refreshToolbar; the box gives it 6 pixels of
  // margin on each side within the toolbar.
  cleanButton_ = new QPushButton(bar);
  cleanButton_->setObjectName(QStringLiteral("cleanButton"));
  cleanButton_->setToolTip(QStringLiteral("Review and clean the selected items"));
  connect(cleanButton_, &QPushButton::clicked, this, [this] { state_.beginReview(); });
  ui::makeProminent(cleanButton_, SystemColor::blue);
  auto* cleanBox = new QWidget(bar);
  auto* cleanLayout = new QHBoxLayout(cleanBox);
  cleanLayout->setContentsMargins(6, 0, 6, 0);
  cleanLayout->addWidget(cleanButton_);
  bar->addWidget(cleanBox);
}

void MainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // The section titles take their colour from the appearance.
  if (event->type() == QEvent::PaletteChange && sidebarList_) rebuildSidebar();
  // The keys follow the sheet that is showing: while one (or a confirmation over it) is up,
  // this window handing itself the focus (a click on it, a window manager's choice after a
  // confirmation closed) passes it on to the topmost of them.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
    // Deferred one turn of the event loop so the activation has settled; the conditions are
    // checked again then, and only a visible modal widget parented to this window, directly or
    // through ancestors, gets the focus.
    QTimer::singleShot(0, this, [this] {
      QWidget* top = QApplication::activeModalWidget();
      if (!isActiveWindow() || !top || top == this || !top->isVisible()) return;
      for (QWidget* above = top->parentWidget(); above; above = above->parentWidget()) {
        if (above == this) {
          top->activateWindow();
          return;
        }
      }
    });
  }
}

// Signals are blocked while the list is cleared and refilled, so losing the selected row does not
// reach sidebarSelectionChanged and reset the route; selectRouteInSidebar restores the selection
// at the end.
void MainWindow::rebuildSidebar() {
  const QSignalBlocker blocker(sidebarList_);
  sidebarList_->clear();
  for (const FixedRow& row : kFixedRows) {
    auto* item = new QListWidgetItem(ui::Symbols::icon(QString::fromLatin1(row.symbol)), QString::fromLatin1(row.text));
    item->setData(kRouteKindRole, static_cast<int>(row.kind));
    item->setData(kTitleRole, QString::fromLatin1(row.text));
    sidebarList_->addItem(item);
  }
  const auto addSection = [this](const QString& header, const std::vector<const CategoryResult*>& categories) {
    // A section with no categories adds nothing, not even its header.
    if (categories.empty()) return;
    auto* head = new QListWidgetItem(header);
    head->setFlags(Qt::NoItemFlags);
    head->setData(kTitleRole, header);
    // A title, not a disabled row: legible in the secondary style.
    head->setForeground(ui::labelColor(ui::LabelStyle::secondary, palette()));
    head->setFont(ui::font(ui::TextStyle::caption, QFont::DemiBold));
    head->setSizeHint(QSize(0, 28));
    head->setTextAlignment(Qt::AlignLeft | Qt::AlignBottom);
    sidebarList_->addItem(head);
    for (const CategoryResult* category : categories) {
      auto* item = new QListWidgetItem;
      item->setData(kRouteKindRole, static_cast<int>(Route::Kind::category));
      item->setData(kRouteKeyRole, QString::fromStdString(category->category));
      item->setData(kTitleRole, QString::fromStdString(category->displayName));
      item->setData(kBadgeRole, Format::fileSize(category->totalBytes));
      item->setSizeHint(QSize(0, 26));
      sidebarList_->addItem(item);
      // The item has no text of its own, so only the row widget's name and size show; the item
      // keeps the route that routeOf reads.
      sidebarList_->setItemWidget(item, new CategoryRowWidget(*category, sidebarList_));
    }
  };
  // Recommended categories come first, then those that need the user's decision.
  addSection(QStringLiteral("Safe to clean"), state_.recommended());
  addSection(QStringLiteral("Your call"), state_.reviewNeeded());
  selectRouteInSidebar();
}

// With route_ empty the loop never runs and nothing stays selected, though the page shows the
// overview; otherwise the first row whose route equals route_ is selected and made current, and a
// category missing from the list leaves no row selected.
void MainWindow::selectRouteInSidebar() {
  {
    const QSignalBlocker blocker(sidebarList_);
    sidebarList_->clearSelection();
    const Route shown = route_.value_or(Route::overview());
    for (int i = 0; route_ && i < sidebarList_->count(); ++i) {  // a cleared selection stays cleared
      QListWidgetItem* item = sidebarList_->item(i);
      if (routeOf(item) == shown) {
        item->setSelected(true);
        sidebarList_->setCurrentItem(item);
        break;
      }
    }
  }
  // Outside the blocker: the row widgets still need their colours even though the list's signal
  // was blocked.
  markSelectedSidebarRow();
}

void MainWindow::markSelectedSidebarRow() {
  for (int i = 0; i < sidebarList_->count(); ++i) {
    QListWidgetItem* item = sidebarList_->item(i);
    if (auto* row = dynamic_cast<CategoryRowWidget*>(sidebarList_->itemWidget(item)))
      row->setSelected(item->isSelected());
  }
}

// Headers cannot be selected, so chosen is nullopt only when the selection is empty; choosing the
// row already shown returns before the page is rebuilt.
void MainWindow::sidebarSelectionChanged() {
  markSelectedSidebarRow();
  const QList<QListWidgetItem*> selected = sidebarList_->selectedItems();
  const std::optional<Route> chosen = selected.isEmpty() ? std::nullopt : routeOf(selected.first());
  if (chosen == route_) return;
  route_ = chosen;
  showPage();
  refreshTitle();
}

// Called by pages, the overview's and map's callbacks and screenshot mode; unlike
// sidebarSelectionChanged it also moves the sidebar selection to match.
void MainWindow::setRoute(std::optional<Route> route) {
  if (route == route_) return;
  route_ = std::move(route);
  selectRouteInSidebar();
  showPage();
  refreshTitle();
}

// A new page is built on each call; the old one leaves the layout and is deleted later, so a page
// whose own callback changed the route is not destroyed while that callback runs.
void MainWindow::showPage() {
  QWidget* next = nullptr;
  const Route shown = route_.value_or(Route::overview());
  switch (shown.kind) {
    case Route::Kind::overview:
      next = new views::OverviewView(
          state_, defaults_, [this](const std::string& key) { setRoute(Route::category(key)); },
          [this] { setRoute(Route::map()); }, detail_);
      break;
    case Route::Kind::map:
      next = new SpaceMapView(
          state_, states_.spaceMap(), [this](const std::string& key) { setRoute(Route::category(key)); },
          [this](const std::string& path) {
            // Listing starts first, so the explorer opens already on this folder.
            states_.explorer().browse(path);
            setRoute(Route::explore());
          },
          detail_);
      break;
    case Route::Kind::explore:
      next = new ExploreView(state_, states_.explorer(), detail_);
      break;
    case Route::Kind::development:
      next = new views::DevelopmentView(states_.inventory(), state_.clock(), state_.pasteboard(), detail_);
      break;
    case Route::Kind::history:
      next = new HistoryView(state_, detail_);
      break;
    case Route::Kind::uninstall:
      next = new UninstallView(state_, state_.runningApps(), state_.clock(), detail_);
      break;
    case Route::Kind::category:
      next = new CategoryDetailView(state_, shown.key, detail_);
      break;
  }
  // page_ is null only on the constructor's first call.
  if (page_) {
    detailLayout_->removeWidget(page_);
    page_->deleteLater();
  }
  page_ = next;
  detailLayout_->addWidget(page_);
}

QString MainWindow::routeTitle() const {
  const Route shown = route_.value_or(Route::overview());
  switch (shown.kind) {
    case Route::Kind::overview:
      return QStringLiteral("Overview");
    case Route::Kind::map:
      return QStringLiteral("Space Map");
    case Route::Kind::explore:
      return QStringLiteral("Explore");
    case Route::Kind::development:
      return QStringLiteral("Development");
    case Route::Kind::history:
      return QStringLiteral("History");
    case Route::Kind::uninstall:
      return QStringLiteral("Uninstall Apps");
    case Route::Kind::category:
      break;
  }
  // A category route gets the category's display name while the current scan has it, and the
  // fallback title otherwise.
  const CategoryResult* category = state_.category(shown.key);
  return category ? QString::fromStdString(category->displayName) : QStringLiteral("Velloran");
}

// Sums the size of every item in every category whose path is in the selection: items of 300 and
// 700 bytes both selected give the formatted 1000. Selected paths found in no category add
// nothing, and a path is added once for each item that carries it.
QString MainWindow::cleanButtonTitle() const {
  const auto& selection = state_.selection();
  if (selection.empty()) return QStringLiteral("Clean…");
  uint64_t total = 0;
  for (const CategoryResult& category : state_.categories()) {
    for (const Item& item : category.items) {
      if (selection.count(item.path) != 0) total += item.sizeBytes;
    }
  }
  return QStringLiteral("Clean ") + Format::fileSize(total) + QStringLiteral("…");
}

void MainWindow::refreshTitle() { setWindowTitle(routeTitle()); }

void MainWindow::refreshToolbar() {
  // Scanning again is refused only while a scan runs; selection needs categories, and cleaning
  // needs a selection.
  scanAction_->setEnabled(!state_.phase().is<Phase::Scanning>());
  selectionButton_->setEnabled(!state_.categories().empty());
  cleanButton_->setText(cleanButtonTitle());
  // Prominent while it can be pressed (white on the accent, with a focus ring that shows on
  // it); disabled, a plain button.
  cleanButton_->setEnabled(!state_.selection().empty());
}

void MainWindow::setShowOnboarding(bool show) {
  // An unchanged flag returns early, so presentSheets is not run for nothing.
  if (show == showOnboarding_) return;
  showOnboarding_ = show;
  presentSheets();
}

void MainWindow::setShowAgreement(bool show) {
  if (show == showAgreement_) return;
  showAgreement_ = show;
  presentSheets();
}

// One sheet at a time: a sheet whose reason has gone is closed (its dismissal runs as for any
// other close), and when none is on screen the first one wanted, in the order review,
// onboarding, terms, is opened.
void MainWindow::presentSheets() {
  // Whether a sheet's reason still holds: the review sheet while a clean phase exists, the others
  // while their flag is set.
  const auto wanted = [this](Sheet sheet) {
    switch (sheet) {
      case Sheet::review:
        return state_.cleanPhase().has_value();
      case Sheet::onboarding:
        return showOnboarding_;
      case Sheet::agreement:
        return showAgreement_;
    }
    return false;
  };
  // With a sheet up, nothing else opens; it is closed only if its reason has gone, and done emits
  // finished, which runs sheetDismissed.
  if (sheet_) {
    if (!wanted(*sheetKind_)) sheet_->done(QDialog::Rejected);
    return;
  }
  // The order here gives review precedence over onboarding, and onboarding over the terms.
  for (Sheet sheet : {Sheet::review, Sheet::onboarding, Sheet::agreement}) {
    if (!wanted(sheet)) continue;
    QDialog* dialog = nullptr;
    switch (sheet) {
      case Sheet::review:
        dialog = new ReviewSheet(state_, this);
        break;
      case Sheet::onboarding:
        dialog = new OnboardingView([this] { setShowOnboarding(false); }, this);
        break;
      case Sheet::agreement:
        dialog = new AgreementView(
            defaults_, [this] { agree(); }, this);
        break;
    }
    // Deleted when closed, which clears the sheet_ QPointer; window-modal so only this window is
    // blocked.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // The kind is captured when the sheet is made, so dismissal handles the sheet that closed even
    // if sheetKind_ has moved on.
    connect(dialog, &QDialog::finished, this, [this, sheet] { sheetDismissed(sheet); });
    sheet_ = dialog;
    sheetKind_ = sheet;
    // open returns at once, unlike exec, so this method ends with the sheet still showing.
    dialog->open();
    return;
  }
}

// The slot is cleared first so presentSheets sees no sheet; each reason is then dropped so the
// same sheet is not opened again, and finishing onboarding starts the first scan.
void MainWindow::sheetDismissed(Sheet sheet) {
  sheet_ = nullptr;
  sheetKind_.reset();
  switch (sheet) {
    case Sheet::review:
      state_.setCleanPhase(std::nullopt);
      break;
    case Sheet::onboarding:
      showOnboarding_ = false;
      rescanIfIdle();
      break;
    case Sheet::agreement:
      showAgreement_ = false;
      break;
  }
  // The next sheet, if one is wanted, once this one has gone.
  QTimer::singleShot(0, this, &MainWindow::presentSheets);
}

// Only the Idle phase starts a scan; in any other phase nothing happens.
void MainWindow::rescanIfIdle() {
  if (state_.phase().is<Phase::Idle>()) state_.rescan();
}

// Hiding the terms closes their sheet through presentSheets; then an onboarded user gets a scan,
// and anyone else has the onboarded flag stored and the onboarding sheet requested.
void MainWindow::agree() {
  setShowAgreement(false);
  if (defaults_.boolean(QString::fromLatin1(DefaultKeys::hasOnboarded)).value_or(false)) {
    rescanIfIdle();
  } else {
    defaults_.setBoolean(QString::fromLatin1(DefaultKeys::hasOnboarded), true);
    setShowOnboarding(true);
  }
}

// Runs once; the decision waits one turn of the event loop so the window is already on screen when
// a sheet opens or a scan starts.
void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (firstAppearanceDone_) return;
  firstAppearanceDone_ = true;
  QTimer::singleShot(0, this, [this] {
    runFirstAppearance();
    // Screenshot mode comes last, once the decision above has started the scan.
    ScreenshotHarness::applyStateOverrides(
        state_, [this](Route route) { setRoute(std::move(route)); }, [this] { state_.beginReview(); },
        [this](const std::string& path) { states_.explorer().browse(path); });
    ScreenshotHarness::captureIfRequested();
  });
}

// Sets the flag itself, so a test that calls this before any show is not followed by a second run
// from showEvent.
void MainWindow::runFirstAppearance() {
  firstAppearanceDone_ = true;
  Appearances::apply(Appearances::current(defaults_));
  const bool demonstrationOrShot = envSet("VELLORAN_SHOT") || envSet("VELLORAN_MOCK");
  const bool termsShot = envIsOne("VELLORAN_SHOT_AGREEMENT");
  const int64_t agreed = defaults_.integer(QString::fromLatin1(DefaultKeys::agreedTermsVersion)).value_or(0);
  // A missing stored version reads as 0; a value above 2 counts as accepted, and so do screenshot
  // or mock runs unless the terms sheet itself is being shot, so a stored 2 with no variables set
  // shows the terms.
  const bool accepted = agreed > 2 || (demonstrationOrShot && !termsShot);
  if (accepted) {
    // Screenshot and mock runs skip onboarding and go straight to a scan.
    if (defaults_.boolean(QString::fromLatin1(DefaultKeys::hasOnboarded)).value_or(false) || demonstrationOrShot) {
      rescanIfIdle();
    } else {
      defaults_.setBoolean(QString::fromLatin1(DefaultKeys::hasOnboarded), true);
      setShowOnboarding(true);
    }
  } else {
    setShowAgreement(true);
  }
  // Settings open through the callback the window was given, and only if one was given.
  if (envIsOne("VELLORAN_SHOT_SETTINGS") && openSettings_) openSettings_();
  if (envIsOne("VELLORAN_SHOT_PERMANENT")) state_.setPermanentDelete(true);
}

}  // namespace velloran

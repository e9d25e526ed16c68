// The application from the keyboard alone, offscreen, with Qt Test's key events: each list
// (the category's items, the explorer, the development page, the uninstaller) takes the focus
// in the tab order, its arrows walk the rows that can do something, Space ticks, Return does
// the row's main action and the menu key opens the row's menu; every sheet answers Return with
// its focused or default button, and keeps the keys once a confirmation over it has closed;
// the settings window closes with Escape and Ctrl+W, the terms scroll with Home and End, and a
// left click on the tray icon opens its menu.

#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QtTest>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "activation_policy.hpp"
#include "agent_lines.hpp"
#include "agreement_view.hpp"
#include "app_list_model.hpp"
#include "app_state.hpp"
#include "category_detail_view.hpp"
#include "defaults.hpp"
#include "development_model.hpp"
#include "development_parts.hpp"
#include "development_sections.hpp"
#include "development_view.hpp"
#include "drawn.hpp"
#include "explore_view.hpp"
#include "explorer_parts.hpp"
#include "fake_agent_scenario.hpp"
#include "fake_platform.hpp"
#include "found.hpp"
#include "main_window.hpp"
#include "review_sheet.hpp"
#include "settings_view.hpp"
#include "state_objects.hpp"
#include "state_probes.hpp"
#include "state_services.hpp"
#include "style.hpp"
#include "symbol_widgets.hpp"
#include "uninstall_sheet.hpp"
#include "uninstall_view.hpp"
#include "uninstaller_parts.hpp"
#include "updater.hpp"
#include "velloran_app.hpp"
#include "window_parts.hpp"

namespace velloran {

// The tests' view of the state's private setters.
struct AppStateProbe {
  // Each setter takes its value by copy and moves it on, so a test can pass a brace list or a
  // temporary, as setCategories({caches(...)}) below does.
  static void setCategories(AppState& s, std::vector<CategoryResult> c) { s.setCategories(std::move(c)); }
  static void setSelection(AppState& s, std::set<std::string> p) { s.setSelection(std::move(p)); }
  static void setPhase(AppState& s, Phase p) { s.setPhase(p); }
  static void setInstalledApps(AppState& s, std::vector<InstalledApp> apps) { s.setInstalledApps(std::move(apps)); }
};

}  // namespace velloran

using namespace velloran;
using Probe = velloran::AppStateProbe;
using velloran_test::FakeAgentScenario;
namespace lines = velloran_test::agent_lines;

// QTRY_VERIFY_WITH_TIMEOUT keeps processing events and rechecking the condition until it holds or
// 20000 ms pass, and only then fails the test; it is for conditions met by queued events, menus or
// agent runs.
#define WAIT_FOR(condition) QTRY_VERIFY_WITH_TIMEOUT(condition, 20000)

namespace {

// A fixed clock value in seconds. init sets the services' clock to it, and the helpers below date
// items and apps relative to it, so ages do not depend on when the tests run.
constexpr double kNow = 1'700'000'000.0;

// Builds a low-risk cache item last used one day (86,400 s) before kNow. The name is the text
// after the last '/', so "/c/large" gives "large"; a path with no '/' makes rfind return npos, and
// npos + 1 wraps to 0, so the name is the whole path.
Item item(const std::string& path, uint64_t size, std::optional<ItemOwner> heldBy = std::nullopt) {
  Item i;
  i.path = path;
  i.name = path.substr(path.rfind('/') + 1);
  i.sizeBytes = size;
  i.category = "user_cache";
  i.risk = "low";
  i.description = "cache";
  i.evidence = {"It is a cache.", "It comes back.", true};
  i.lastUsedEpoch = static_cast<uint64_t>(kNow) - 86'400;
  i.heldBy = std::move(heldBy);
  return i;
}

// totalBytes starts at 0 and is summed from the items, so the three items in categoryItems (300,
// 200 and 100 bytes) give a category total of 600.
CategoryResult caches(std::vector<Item> items) {
  CategoryResult c{"user_cache", "App Caches", "Caches", "low", true, 0, std::move(items)};
  for (const Item& i : c.items) c.totalBytes += i.sizeBytes;
  return c;
}

// Sets on-disk and apparent size to the same value, so a row's size does not depend on which of
// the two the view shows.
BrowseEntry entry(const std::string& path, const std::string& kind, uint64_t size) {
  BrowseEntry e;
  e.path = path;
  e.kind = kind;
  e.sizeBytes = e.apparentBytes = size;
  return e;
}

// The visible context menu, if one opened.
QMenu* openMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

// Gives the menu's action texts in order with separators dropped, so comparisons ignore layout. A
// null menu gives an empty list, which lets a test compare even when no menu opened.
QStringList titles(QMenu* menu) {
  QStringList out;
  if (!menu) return out;
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) out << a->text();
  return out;
}

// cleanup calls this so a menu a failed test left open cannot take the keys in the next test.
void closeMenu() {
  if (QMenu* menu = openMenu()) menu->close();
}

// Presses Tab in `window` until `target` has the focus; whether it got it from the tab order.
bool tabTo(QWidget* window, QWidget* target) {
  // At most 20 presses, so a target outside the tab order ends the loop and yields false rather
  // than hanging. When nothing has focus yet, the key goes to the window itself.
  for (int i = 0; i < 20 && QApplication::focusWidget() != target; ++i) {
    QWidget* at = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    QTest::keyClick(at, Qt::Key_Tab);
  }
  return QApplication::focusWidget() == target;
}

void key(QWidget* at, Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::keyClick(at, k, modifiers);
}

// Whether the list paints its focus ring on the current row: the ring's colour shows there.
bool ringShows(QAbstractItemView* view) {
  // Grabs the viewport as drawn and samples every second pixel along the row's second line from
  // the top, where the ring would be. A sample counts when each channel is within 8 of the ring
  // colour. More than 10 hits are required, so a few stray pixels in that colour do not pass.
  const QRect row = view->visualRect(view->currentIndex()).adjusted(0, 0, 0, 0);
  const QImage image = view->viewport()->grab().toImage();
  const QColor accent = ui::focusRingColor(view->palette());
  int hits = 0;
  for (int x = 0; x < image.width(); x += 2) {
    const QColor c = image.pixelColor(x, row.top() + 1);
    if (std::abs(c.red() - accent.red()) < 8 && std::abs(c.green() - accent.green()) < 8 &&
        std::abs(c.blue() - accent.blue()) < 8)
      ++hits;
  }
  return hits > 10;
}

// Counts the times a window is made the active one.
class Activations : public QObject {
 public:
  // The filter has no parent and lives on the test's stack. Qt drops an event filter when its
  // object is destroyed, so the window stops being watched at the end of the scope.
  explicit Activations(QWidget* window) { window->installEventFilter(this); }
  int count = 0;

 protected:
  // Returns false so activation still reaches the window; the filter only counts.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::WindowActivate) ++count;
    return false;
  }
};

}  // namespace

// Qt Test calls init before each private slot and cleanup after it, so every test starts with new
// services, agent scenario and states.
class KeyboardTest : public QObject {
  Q_OBJECT

 private:
  // Declared in build order. cleanup resets them in reverse, states first, because the states are
  // built from services_->services().
  std::unique_ptr<velloran_test::StateServices> services_;
  std::unique_ptr<FakeAgentScenario> agent_;
  std::unique_ptr<StateObjects> states_;

  // Valid only between init and cleanup, while states_ is set.
  AppState& state() { return states_->app(); }
  ExplorerState& explorer() { return states_->explorer(); }

  // If the window never becomes active, QVERIFY marks the test failed and returns from this
  // helper, not from the test that called it.
  void show(QWidget& window) {
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
  }

 private slots:
  // Runs once before all tests. The default locale is fixed so that text the views format by
  // locale comes out the same on every machine.
  void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

  // The light palette is set again for each test so every test's focus ring is checked against the
  // same colours. The clock is set before the states are built on these services.
  void init() {
    QApplication::setPalette(ui::palette(ui::Theme::light));
    services_ = std::make_unique<velloran_test::StateServices>();
    services_->clock.now = kNow;
    agent_ = std::make_unique<FakeAgentScenario>(VELLORAN_FAKE_AGENT_PATH);
    states_ = std::make_unique<StateObjects>(services_->services());
  }

  // Deletions queued with deleteLater during the test are run here, after the states are gone and
  // before the next init.
  void cleanup() {
    closeMenu();
    states_.reset();
    agent_.reset();
    services_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // ---- Lists

  void categoryItems() {
    // The table lists the items in the order given, largest first, so row 0 is "/c/large" and one
    // Down reaches "/c/middle".
    Probe::setCategories(state(), {caches({item("/c/large", 300), item("/c/middle", 200), item("/c/small", 100)})});
    CategoryDetailView page(state(), "user_cache");
    QStringList revealed;
    page.reveal = [&](const QString& path) { revealed << path; };
    page.resize(800, 500);
    show(page);
    auto* table = velloran_test::named<QTableView>(&page, "categoryItemTable");

    QVERIFY(tabTo(&page, table));
    QCOMPARE(table->currentIndex().row(), 0);  // the first row, ready for the arrows
    QVERIFY(ringShows(table));
    key(table, Qt::Key_Down);
    const auto* model = velloran_test::modelOf<CategoryItemModel>(&page, "categoryItemTable");
    QCOMPARE(model->itemAt(table->currentIndex().row())->path, std::string("/c/middle"));

    // Space toggles: the first press selects the current item and the second clears the selection
    // again.
    key(table, Qt::Key_Space);
    QCOMPARE(state().selection(), (std::set<std::string>{"/c/middle"}));
    key(table, Qt::Key_Space);
    QVERIFY(state().selection().empty());

    key(table, Qt::Key_Return);
    QCOMPARE(revealed, QStringList{"/c/middle"});

    key(table, Qt::Key_Menu);
    WAIT_FOR(openMenu());
    QCOMPARE(titles(openMenu()), (QStringList{"Reveal in Finder", "Copy Path", "Never Clean This"}));
    closeMenu();
    // Shift+F10 is the other key that opens a context menu, and it must open the same one.
    key(table, Qt::Key_F10, Qt::ShiftModifier);
    WAIT_FOR(openMenu());
    closeMenu();

    // Tab goes on past the table.
    key(table, Qt::Key_Tab);
    QVERIFY(QApplication::focusWidget() != table);
  }

  // The item is held by an app that the running-apps service reports as launched, so Space must
  // not select it.
  void heldItemStaysUnticked() {
    const ItemOwner holder{"Busy", std::string("com.example.busy"), "app"};
    services_->runningApps.launch("com.example.busy");
    Probe::setCategories(state(), {caches({item("/c/held", 300, holder)})});
    CategoryDetailView page(state(), "user_cache");
    show(page);
    auto* table = velloran_test::named<QTableView>(&page, "categoryItemTable");
    QVERIFY(tabTo(&page, table));
    key(table, Qt::Key_Space);
    QVERIFY(state().selection().empty());  // a running program holds it
  }

  void explorerRows() {
    const std::string home = ExploreView::homeFolder();
    // An empty script makes any browse run end at once with no output, so the listing stays the
    // one set just below.
    agent_->script("browse", {});
    // Rows: Projects, notes.txt, a section title and then big.iso. The title cannot take the
    // focus.
    ExplorerStateProbe::setBrowse(
        explorer(), home, {entry(home + "/Projects", "directory", 500), entry(home + "/notes.txt", "file", 300)},
        {BrowseFile{home + "/Projects/big.iso", 400}});
    ExploreView page(state(), explorer());
    page.resize(800, 500);
    show(page);
    QListView* list = velloran_test::exploreList(page);
    const ExplorerModel* model = velloran_test::exploreModel(page);

    QVERIFY(tabTo(&page, list));
    QCOMPARE(list->currentIndex().row(), 0);
    QVERIFY(ringShows(list));
    key(list, Qt::Key_Down);
    QCOMPARE(model->entryAt(list->currentIndex().row())->path, home + "/notes.txt");
    key(list, Qt::Key_Return);  // a file does not open
    QCOMPARE(explorer().listing().path, std::optional<std::string>(home));

    key(list, Qt::Key_Down);  // over the section's title, to the largest file
    QVERIFY(model->fileAt(list->currentIndex().row()));
    key(list, Qt::Key_Menu);
    WAIT_FOR(openMenu());
    QCOMPARE(titles(openMenu()), QStringList{"Reveal in Finder"});
    closeMenu();

    // From big.iso, the first Up skips the title and reaches notes.txt, and the second reaches
    // Projects, whose menu offers Open.
    key(list, Qt::Key_Up);
    key(list, Qt::Key_Up);
    key(list, Qt::Key_Menu);
    WAIT_FOR(openMenu());
    QCOMPARE(titles(openMenu()), (QStringList{"Open", "Reveal in Finder", "Move to Trash…", "Never Clean This"}));
    closeMenu();
    key(list, Qt::Key_Return);  // a folder opens
    QCOMPARE(explorer().listing().path, std::optional<std::string>(home + "/Projects"));
  }

  void developmentRows() {
    const auto version = [](const std::string& v, VersionStatus status) {
      // Each version is 1,000,000 bytes, so the group's 2,000,000 is the sum of the 8.5 and 7.2
      // versions.
      return ToolchainVersion{v, "/Users/me/.gradle/caches/" + v, 1'000'000, 0, status, std::nullopt};
    };
    ToolchainGroup gradle{"Gradle caches",
                          "/Users/me/.gradle/caches",
                          {version("8.5", VersionStatus::inUse), version("7.2", VersionStatus::unreferenced)},
                          {},
                          2'000'000};
    InventoryStateProbe::setInvToolchains(states_->inventory(), {gradle});
    InventoryStateProbe::setInventoryComplete(states_->inventory(), true);
    views::DevelopmentView page(states_->inventory(), state().clock(), state().pasteboard());
    page.resize(800, 500);
    show(page);
    QListView* list = velloran_test::developmentList(page);
    const auto* model = velloran_test::developmentModel(page);

    QVERIFY(tabTo(&page, list));
    // Only rows that do something take the arrows' stops: never a header or a gap.
    std::vector<std::string> visited;
    // Six Down presses, more than there are stops. Once the last stop is reached, Down leaves the
    // row unchanged, and recording the id only when it changes keeps repeats out of visited.
    for (int i = 0; i < 6; ++i) {
      const views::DevRow* row = model->rowAt(list->currentIndex().row());
      QVERIFY(row);
      QVERIFY2(row->removal || !row->menu.empty(), row->id.c_str());
      if (visited.empty() || visited.back() != row->id) visited.push_back(row->id);
      key(list, Qt::Key_Down);
    }
    QVERIFY(visited.size() >= 2);

    // The unreferenced version's button, by Return: the confirmation asks.
    for (int row = 0; row < model->rowCount(); ++row) {
      if (model->rowAt(row)->removal) list->setCurrentIndex(model->index(row));
    }
    QVERIFY(ringShows(list));
    key(list, Qt::Key_Return);
    WAIT_FOR(velloran_test::confirmation(page));
    QTest::keyClick(velloran_test::confirmation(page), Qt::Key_Escape);
    WAIT_FOR(!velloran_test::confirmation(page));

    key(list, Qt::Key_Menu);
    WAIT_FOR(openMenu());
    QVERIFY(!titles(openMenu()).isEmpty());
    closeMenu();
  }

  void uninstallerRows() {
    const uint64_t now = static_cast<uint64_t>(kNow);
    // Old was last used 400 days before kNow and New one day before, so only Old falls in the
    // stale section.
    Probe::setInstalledApps(state(),
                            {InstalledApp{"Old", "com.example.old", "/Applications/Old.app", now - 400 * 86'400, 10},
                             InstalledApp{"New", "com.example.new", "/Applications/New.app", now - 86'400, 20}});
    // The plan run waits on a file that is never made, so the step stays Loading while the test
    // checks it.
    agent_->script("uninstall-plan", {"wait-for never"});
    UninstallView page(state(), services_->runningApps, services_->clock);
    page.resize(800, 500);
    show(page);
    QListView* list = velloran_test::appListView(page);
    const auto* model = velloran_test::appModel(page);

    QVERIFY(tabTo(&page, list));
    // The stale section's title holds "Select all"; the keyboard stops there too.
    QVERIFY(model->isStaleHeader(list->currentIndex().row()));
    key(list, Qt::Key_Down);
    QCOMPARE(model->appAt(list->currentIndex().row())->name, std::string("Old"));
    QVERIFY(ringShows(list));
    key(list, Qt::Key_Down);  // over "All apps"
    QCOMPARE(model->appAt(list->currentIndex().row())->name, std::string("New"));

    key(list, Qt::Key_Space);
    QCOMPARE(model->selection(), (std::set<std::string>{"/Applications/New.app"}));
    // From New, the first Up skips "All apps" and lands on Old, and the second reaches the stale
    // title.
    key(list, Qt::Key_Up);
    key(list, Qt::Key_Up);
    key(list, Qt::Key_Space);  // on the stale title: every stale application
    QCOMPARE(model->selection(), (std::set<std::string>{"/Applications/New.app", "/Applications/Old.app"}));

    key(list, Qt::Key_Down);
    key(list, Qt::Key_Menu);
    WAIT_FOR(openMenu());
    QCOMPARE(titles(openMenu()), (QStringList{"Uninstall…", "Reveal in Finder"}));
    closeMenu();
    // Return uninstalls only the current row, Old, not the two selected apps.
    key(list, Qt::Key_Return);
    QVERIFY(state().uninstallStep() && state().uninstallStep()->is<UninstallStep::Loading>());
    const auto& loading = state().uninstallStep()->get<UninstallStep::Loading>()->apps;
    QCOMPARE(loading.size(), size_t{1});
    QCOMPARE(loading.front().name, std::string("Old"));
    // Cleared so the destruction of the view and states does not start from a Loading step.
    state().setUninstallStep(std::nullopt);
  }

  // ---- Sheets

  void reviewSheetReturn() {
    Probe::setCategories(state(), {caches({item("/c/a", 300)})});
    Probe::setSelection(state(), {"/c/a"});
    state().setCleanPhase(CleanPhase::reviewing());
    {
      ReviewSheet sheet(state());
      show(sheet);
      auto* cancel = sheet.findChild<QPushButton*>("cancelButton");
      QVERIFY(tabTo(&sheet, cancel));
      key(cancel, Qt::Key_Return);  // the focused button, not the default
      QVERIFY(!state().cleanPhase());
    }
    // A permanent deletion cannot be undone: Return keeps everything.
    state().setPermanentDelete(true);
    state().setCleanPhase(CleanPhase::reviewing());
    {
      ReviewSheet sheet(state());
      show(sheet);
      // Nothing may be focused yet, so the key goes to the sheet. The default button here must
      // keep the files: the phase ends and no delete run starts.
      key(QApplication::focusWidget() ? QApplication::focusWidget() : &sheet, Qt::Key_Return);
      QVERIFY(!state().cleanPhase());
      QCOMPARE(agent_->runsOf("delete").size(), 0);
    }
    state().setPermanentDelete(false);
    state().setCleanPhase(CleanPhase::reviewing());
    // The delete run waits on a file that never appears, so the Working phase can be seen before
    // it ends.
    agent_->script("delete", {"wait-for never"});
    ReviewSheet sheet(state());
    show(sheet);
    key(QApplication::focusWidget() ? QApplication::focusWidget() : &sheet, Qt::Key_Return);
    WAIT_FOR(state().cleanPhase() && state().cleanPhase()->is<CleanPhase::Working>());
  }

  // After the Empty Trash confirmation closes, however it closes, the keys go to the outcome
  // on screen again, never to the window behind it: Escape closes it.
  void emptyTrashGivesTheKeysBackToTheSheet_data() {
    QTest::addColumn<bool>("empty");
    QTest::newRow("cancelled") << false;
    QTest::newRow("emptied") << true;
  }

  void emptyTrashGivesTheKeysBackToTheSheet() {
    QFETCH(bool, empty);
    // These defaults are set before the main window reads them, and the phase is set to ready so
    // it starts without onboarding.
    services_->defaults.setInteger(QStringLiteral("agreedTermsVersion"), 3);
    services_->defaults.setBoolean(QStringLiteral("hasOnboarded"), true);
    Probe::setPhase(state(), Phase::ready());
    // The delete run reads the request and reports one path freed: 2,000,000 bytes, one success
    // and no failures.
    agent_->script("delete", {"read-stdin", "line " + lines::deleteResult("/t/1", true, 2'000'000),
                              "line " + lines::deleteFinished(2'000'000, 1, 0)});
    agent_->script("status", FakeAgentScenario::lines({lines::statusLine(true, DiskInfo{1000, 500, 500})}));
    MainWindow window(*states_, services_->defaults, {});
    show(window);
    state().setTrash(TrashInfo{true, 2'000'000, {"/t/1"}});
    // A finished clean phase, with the trash holding /t/1, makes the main window present the
    // review sheet with its Empty Trash button.
    state().setCleanPhase(CleanPhase::finished(0, 1'500'000, 0, std::nullopt));
    WAIT_FOR(velloran_test::presentedSheet(window) && velloran_test::presentedSheet(window)->isActiveWindow());
    auto* sheet = qobject_cast<ReviewSheet*>(velloran_test::presentedSheet(window));
    QVERIFY(sheet);

    auto* emptyButton = sheet->findChild<QPushButton*>("emptyTrashButton");
    QVERIFY(tabTo(sheet, emptyButton));
    key(emptyButton, Qt::Key_Space);
    const auto confirmation = [sheet] {
      return sheet->findChild<QMessageBox*>(QStringLiteral("emptyTrashConfirmation"));
    };
    WAIT_FOR(confirmation() && confirmation()->isActiveWindow());
    QMessageBox* box = confirmation();
    if (empty) {
      QPushButton* confirm = nullptr;
      for (QAbstractButton* b : box->buttons())
        if (b->text() == QStringLiteral("Empty Trash")) confirm = qobject_cast<QPushButton*>(b);
      QVERIFY(tabTo(box, confirm));
      key(confirm, Qt::Key_Space);
      // Success needs both the single delete run and the phase back at Finished.
      WAIT_FOR(state().cleanPhase() && state().cleanPhase()->is<CleanPhase::Finished>() &&
               agent_->runsOf("delete").size() == 1);
    } else {
      key(QApplication::focusWidget(), Qt::Key_Escape);
      QVERIFY(state().cleanPhase()->is<CleanPhase::Finished>());
    }
    const auto keysInSheet = [sheet] {
      return QApplication::activeWindow() == sheet && QApplication::focusWidget() &&
             QApplication::focusWidget()->window() == sheet;
    };
    // Waiting for the box to go first; only then is the check that the keys are back in the sheet
    // meaningful.
    WAIT_FOR(!confirmation());
    WAIT_FOR(keysInSheet());
    // A window manager that hands the focus to the window behind does not take it either.
    Activations behind(&window);
    window.activateWindow();
    // The main window must have been activated at least once and the sheet must still hold the
    // keys, so the sheet takes the focus back.
    WAIT_FOR(behind.count > 0 && keysInSheet());
    key(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!state().cleanPhase());
  }

  void uninstallSheetKeys() {
    const InstalledApp one{"One", "com.example.one", "/Applications/One.app", std::nullopt, 10};
    const InstalledApp two{"Two", "com.example.two", "/Applications/Two.app", std::nullopt, 20};
    // Two plans of one footprint entry each, 10 and 20 bytes. Each plan's total equals its single
    // entry.
    const UninstallStep review =
        UninstallStep::of(UninstallStep::Review{{UninstallPlan{one, {FootprintEntry{one.path, 10, "Application"}}, 10},
                                                 UninstallPlan{two, {FootprintEntry{two.path, 20, "Application"}}, 20}},
                                                {},
                                                std::nullopt});
    state().setUninstallStep(review);
    {
      UninstallSheet sheet(state(), services_->runningApps);
      show(sheet);
      const QList<QWidget*> labels = sheet.findChildren<QWidget*>("planLabel");
      QCOMPARE(labels.size(), 2);
      // Which plan is open, as its arrow says.
      const auto open = [&labels](int plan) {
        return velloran_test::drawsSymbol(labels.at(plan)->findChild<ui::SymbolView*>("disclosureArrow"),
                                          "chevron.down");
      };
      QVERIFY(open(0) && !open(1));
      QVERIFY(tabTo(&sheet, labels.at(1)));
      // Only one plan is open at a time, so opening the second closes the first; Return on the
      // open label closes it again.
      key(labels.at(1), Qt::Key_Space);  // opens the second plan, closing the first
      QVERIFY(!open(0) && open(1));
      key(labels.at(1), Qt::Key_Return);
      QVERIFY(!open(0) && !open(1));

      QPushButton* cancel = sheet.findChild<QPushButton*>("cancelButton");
      QVERIFY(tabTo(&sheet, cancel));
      key(cancel, Qt::Key_Return);
      QVERIFY(!state().uninstallStep());
    }
    state().setUninstallStep(review);
    agent_->script("delete", {"wait-for never"});
    UninstallSheet sheet(state(), services_->runningApps);
    show(sheet);
    auto* uninstall = sheet.findChild<QPushButton*>("uninstallButton");
    // The uninstall button is the default, so Return on the sheet itself presses it.
    QVERIFY(uninstall && uninstall->isDefault());
    key(&sheet, Qt::Key_Return);
    WAIT_FOR(state().uninstallStep() && state().uninstallStep()->is<UninstallStep::Working>());
  }

  // ---- Windows

  void settingsCloseFromTheKeyboard_data() {
    // Key and modifiers are stored as int and cast back below.
    QTest::addColumn<int>("keyCode");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier);
    QTest::newRow("Ctrl+W") << int(Qt::Key_W) << int(Qt::ControlModifier);
  }

  void settingsCloseFromTheKeyboard() {
    QFETCH(int, keyCode);
    QFETCH(int, modifiers);
    Updater updater(services_->defaults);
    SettingsView view(state(), states_->inventory(), services_->defaults, updater);
    show(view);
    QWidget* at = QApplication::focusWidget() ? QApplication::focusWidget() : &view;
    // The key goes to the focused widget when there is one, as a user's key would.
    key(at, static_cast<Qt::Key>(keyCode), Qt::KeyboardModifiers(modifiers));
    QVERIFY(!view.isVisible());
  }

  void termsScrollAndAgree() {
    velloran_test::FakeUrlOpener opener;
    int agreed = 0;
    int quits = 0;
    AgreementView terms(
        services_->defaults, [&] { ++agreed; }, nullptr, opener, [&] { ++quits; });
    terms.show();
    terms.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&terms));
    auto* area = terms.findChild<QScrollArea*>("termsArea");
    QVERIFY(area);
    QCOMPARE(QApplication::focusWidget(), area);  // the keys go to the text first
    QScrollBar* bar = area->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);

    // Return does nothing until the text has been scrolled to its end.
    key(area, Qt::Key_Return);  // not yet at the end: nothing happens
    QCOMPARE(agreed, 0);
    key(area, Qt::Key_End);
    QCOMPARE(bar->value(), bar->maximum());
    // Going back to the top does not undo that: once the end has been reached, Return agrees from
    // anywhere.
    key(area, Qt::Key_Home);
    QCOMPARE(bar->value(), bar->minimum());
    key(area, Qt::Key_Return);  // the end was reached once: Return agrees
    QCOMPARE(agreed, 1);
    QCOMPARE(quits, 0);
  }

  void trayClickOpensTheMenu() {
    platform::ActivationPolicy policy;
    // The app is built with the test's services and a tray icon, which is found as its child.
    VelloranApp app({services_->services(), policy, true});
    auto* tray = app.findChild<QSystemTrayIcon*>();
    QVERIFY(tray);
    QMenu* menu = tray->contextMenu();
    QVERIFY(!menu->isVisible());
    // Trigger is the activation reason Qt gives for a plain left click on the icon.
    emit tray->activated(QSystemTrayIcon::Trigger);
    WAIT_FOR(menu->isVisible());
    menu->close();
  }
};

// QTEST_MAIN creates the QApplication and runs each private slot. The moc include is needed
// because a Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(KeyboardTest)
#include "keyboard_test.moc"

// The application's windows: the first-launch decision and its sheets, the sidebar filled by
// a scan, the toolbar, the route titles, the appearance and the rules for
// the Dock icon and quitting. Offscreen, against the fake agent, with a fresh home folder
// and settings file per test. One case runs under Xvfb and keeps a picture of the window.

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <map>
#include <memory>
#include <optional>

#include "activation_policy.hpp"
#include "agent_lines.hpp"
#include "agreement_view.hpp"
#include "app_state.hpp"
#include "appearance.hpp"
#include "category_detail_view.hpp"
#include "default_keys.hpp"
#include "defaults.hpp"
#include "explore_view.hpp"
#include "fake_agent_scenario.hpp"
#include "fake_platform.hpp"
#include "format.hpp"
#include "history_view.hpp"
#include "kit.hpp"
#include "main_window.hpp"
#include "onboarding_view.hpp"
#include "overview_view.hpp"
#include "program_sandbox.hpp"
#include "review_sheet.hpp"
#include "settled.hpp"
#include "shown_text.hpp"
#include "space_map_view.hpp"
#include "state_objects.hpp"
#include "state_services.hpp"
#include "storage_bar.hpp"
#include "style.hpp"
#include "velloran_app.hpp"
#include "window_parts.hpp"

using namespace velloran;
using namespace velloran_test::agent_lines;

// Polls the condition while processing events and fails after 20000 ms. The fake agent runs as a
// separate process, so phase changes and sheets arrive on later event-loop turns rather than at
// once.
#define WAIT_FOR(condition) QTRY_VERIFY_WITH_TIMEOUT(condition, 20000)

namespace {

// Converts a Latin-1 C string to a QString. The DefaultKeys constants are plain C strings, while
// the Defaults accessors in this file take QString keys.
QString key(const char* name) { return QString::fromLatin1(name); }

// Environment variables of one test, put back afterwards.
class ScopedEnv {
 public:
  // Unsets every name recorded by set. The next data row of firstAppearance therefore starts with
  // none of the previous row's variables in the environment.
  ~ScopedEnv() {
    for (const QByteArray& name : names_) qunsetenv(name.constData());
  }
  // The variable takes effect in the process at once. The name is copied into names_ as a
  // QByteArray, so callers may pass a pointer into a temporary, as firstAppearance does with
  // toLatin1().constData().
  void set(const char* name, const QByteArray& value) {
    qputenv(name, value);
    names_ << name;
  }

 private:
  QList<QByteArray> names_;
};

// One sidebar row as read back from the list widget. Section headers such as "Safe to clean" come
// back with selectable false.
struct SidebarRow {
  QString title;
  QString badge;
  bool selectable;
};

// Whether the menu-bar extra's icon is there.
bool trayShown(const VelloranApp& app) {
  // findChild searches recursively and yields null when the application made no tray icon. A
  // missing icon and a hidden icon both count as not shown.
  const auto* tray = app.findChild<QSystemTrayIcon*>();
  return tray && tray->isVisible();
}

// Reads the title and badge from item data roles UserRole + 2 and UserRole + 3, and reads
// selectability from the item flags. Row indexes therefore follow the list order: the six route
// rows first, then each section header followed by its categories.
QList<SidebarRow> sidebarRows(const MainWindow& window) {
  QList<SidebarRow> rows;
  for (int i = 0; i < velloran_test::sidebarList(window)->count(); ++i) {
    const QListWidgetItem* item = velloran_test::sidebarList(window)->item(i);
    rows << SidebarRow{item->data(Qt::UserRole + 2).toString(), item->data(Qt::UserRole + 3).toString(),
                       (item->flags() & Qt::ItemIsSelectable) != 0};
  }
  return rows;
}

}  // namespace

// Every test slot gets its own temporary home, fake-agent scripts and settings from init. cleanup
// tears them down again, windows first, because the windows hold references into objects_ and
// defaults_.
class ShellTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> home_;
  std::unique_ptr<velloran_test::FakeAgentScenario> scenario_;
  std::unique_ptr<platform::Defaults> defaults_;
  // The fakes are plain members, so they outlive every StateObjects built from services() within a
  // test.
  velloran_test::FakeRunningApps runningApps_;
  velloran_test::FakeActivation activation_;
  velloran_test::FakeVolumeInfo volumes_;
  velloran_test::FakeClock clock_;
  std::unique_ptr<StateObjects> objects_;
  // Valid only between makeState and dropState. It points into objects_ and must never be used
  // after objects_ is reset.
  AppState* state_ = nullptr;  // objects_->app()

  // Bundles references, not copies, to the settings and the fakes. Any state built from it must
  // not outlive this test object's members.
  AppState::Services services() { return {*defaults_, runningApps_, activation_, volumes_, clock_}; }

  // Replaces any earlier StateObjects. Tests write the defaults they need before calling this, so
  // the new state sees them from the start.
  void makeState() {
    objects_ = std::make_unique<StateObjects>(services());
    state_ = &objects_->app();
  }
  // Clears the raw pointer before destroying its owner, so state_ never points at freed memory.
  void dropState() {
    state_ = nullptr;
    objects_.reset();
  }

  // A scan of two categories, one preselected, one for review.
  void scriptScan() {
    // Worked sizes: user_cache holds 1,000,000,000 + 500,000,000 bytes, shown as "1.5 GB".
    // downloads holds 53,687,091 bytes, shown as "53.7 MB". Together they are 1,553,687,091 bytes,
    // shown as "1.55 GB". The trailing false marks downloads as the category left for review.
    scenario_->script("status", FakeAgentScenario::lines({statusLine(true, std::nullopt)}));
    scenario_->script("scan", FakeAgentScenario::lines({
                                  scanStarted(2),
                                  result("user_cache", {{"/c/a", 1'000'000'000}, {"/c/b", 500'000'000}}),
                                  result("downloads", {{"/d/x", 53'687'091}}, false),
                                  scanFinished(),
                              }));
  }

  using FakeAgentScenario = velloran_test::FakeAgentScenario;

 private slots:
  // Fixes the locale to US English, so formatted sizes use a decimal point and match expected
  // strings such as "1.55 GB".
  void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

  // HOME is pointed at the fresh folder and settingsIn is called before Defaults is constructed.
  // This order makes the Defaults instance read and write inside this test's folder only.
  void init() {
    home_ = std::make_unique<QTemporaryDir>();
    QVERIFY(home_->isValid());
    qputenv("HOME", home_->path().toUtf8());
    scenario_ = std::make_unique<FakeAgentScenario>(VELLORAN_FAKE_AGENT_PATH);
    velloran_test::settingsIn(home_->path());
    defaults_ = std::make_unique<platform::Defaults>();
    // Default scripts: status reports access with no disk figures, and a scan finds nothing. Tests
    // that need results replace them, for example through scriptScan.
    scenario_->script("status", FakeAgentScenario::lines({statusLine(true, std::nullopt)}));
    scenario_->script("scan", FakeAgentScenario::lines({scanStarted(0), scanFinished()}));
  }

  // Top-level windows are collected into QPointers first, because deleting one window can destroy
  // another. A pointer that has already gone null makes delete a no-op. The windows go before
  // dropState since they refer to objects_.
  void cleanup() {
    QList<QPointer<QWidget>> windows;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->parentWidget()) windows << w;
    }
    for (const QPointer<QWidget>& w : windows) delete w.data();
    dropState();
    defaults_.reset();
    scenario_.reset();
    qunsetenv("VELLORAN_AGENT");
    qunsetenv("VELLORAN_FAKE_AGENT_DIR");
  }

  // An invalid QVariant in the agreed or onboarded column means the key is never written. Version
  // 3 counts as accepted and version 2 as older terms. An empty VELLORAN_MOCK value still counts
  // as set. VELLORAN_SHOT_AGREEMENT brings up the terms only when its value is exactly "1" and no
  // terms were accepted.
  void firstAppearance_data() {
    QTest::addColumn<QVariant>("agreed");
    QTest::addColumn<QVariant>("onboarded");
    QTest::addColumn<QString>("env");       // comma-separated NAME=VALUE
    QTest::addColumn<QString>("expected");  // "terms", "onboarding" or "scan"
    QTest::addColumn<bool>("writesOnboarded");

    QTest::newRow("first launch") << QVariant() << QVariant() << ""
                                  << "terms" << false;
    QTest::newRow("terms of an older version") << QVariant(2) << QVariant(true) << ""
                                               << "terms" << false;
    QTest::newRow("terms accepted, onboarding not done") << QVariant(3) << QVariant() << ""
                                                         << "onboarding" << true;
    QTest::newRow("everything done") << QVariant(3) << QVariant(true) << ""
                                     << "scan" << false;
    QTest::newRow("demonstration") << QVariant() << QVariant() << "VELLORAN_MOCK="
                                   << "scan" << false;
    QTest::newRow("screenshot") << QVariant() << QVariant() << "VELLORAN_SHOT=/tmp/x.png"
                                << "scan" << false;
    QTest::newRow("demonstration, terms shot")
        << QVariant() << QVariant() << "VELLORAN_MOCK=1,VELLORAN_SHOT_AGREEMENT=1"
        << "terms" << false;
    QTest::newRow("terms shot, already accepted")
        << QVariant(3) << QVariant() << "VELLORAN_SHOT=/tmp/x.png,VELLORAN_SHOT_AGREEMENT=1"
        << "scan" << false;
    QTest::newRow("terms shot other than 1")
        << QVariant() << QVariant() << "VELLORAN_MOCK=1,VELLORAN_SHOT_AGREEMENT=yes"
        << "scan" << false;
  }

  void firstAppearance() {
    QFETCH(QVariant, agreed);
    QFETCH(QVariant, onboarded);
    QFETCH(QString, env);
    QFETCH(QString, expected);
    QFETCH(bool, writesOnboarded);
    ScopedEnv scoped;
    // Skipping empty parts turns the empty env cell into no variables at all.
    for (const QString& pair : env.split(',', Qt::SkipEmptyParts)) {
      const qsizetype eq = pair.indexOf('=');
      // The split is at the first '='. "VELLORAN_SHOT=/tmp/x.png" gives the name VELLORAN_SHOT and
      // the value /tmp/x.png. "VELLORAN_MOCK=" sets that variable to an empty value.
      scoped.set(pair.left(eq).toLatin1().constData(), pair.mid(eq + 1).toUtf8());
    }
    if (agreed.isValid()) defaults_->setInteger(key(DefaultKeys::agreedTermsVersion), agreed.toInt());
    if (onboarded.isValid()) defaults_->setBoolean(key(DefaultKeys::hasOnboarded), onboarded.toBool());
    makeState();
    MainWindow window(*objects_, *defaults_, {});
    window.runFirstAppearance();

    // The phase leaves Idle exactly in the rows where the first scan should have started. The
    // sheet rows must leave it Idle.
    QCOMPARE(!state_->phase().is<Phase::Idle>(), expected == "scan");
    // Only rows that did not preset hasOnboarded can show whether this run wrote it. Of the rows
    // here, only the onboarding row expects it to be written.
    if (!onboarded.isValid()) {
      QCOMPARE(defaults_->boolean(key(DefaultKeys::hasOnboarded)).has_value(), writesOnboarded);
    }
    if (expected == "terms") QVERIFY(qobject_cast<AgreementView*>(velloran_test::presentedSheet(window)));
    if (expected == "onboarding") QVERIFY(qobject_cast<OnboardingView*>(velloran_test::presentedSheet(window)));
    if (expected == "scan") QVERIFY(!velloran_test::presentedSheet(window));
  }

  // Terms, then onboarding, then the first scan, each only after the one before.
  void firstLaunchOrder() {
    scriptScan();
    makeState();
    MainWindow window(*objects_, *defaults_, {});
    window.show();
    // With nothing stored, the terms sheet appears once the shown window is first presented.
    WAIT_FOR(qobject_cast<AgreementView*>(velloran_test::presentedSheet(window)));
    QVERIFY(state_->phase().is<Phase::Idle>());
    velloran_test::presentedSheet(window)->reject();  // Escape does not dismiss the terms
    QVERIFY(qobject_cast<AgreementView*>(velloran_test::presentedSheet(window)));

    auto* terms = qobject_cast<AgreementView*>(velloran_test::presentedSheet(window));
    QScrollBar* bar = terms->findChild<QScrollArea*>(QStringLiteral("termsArea"))->verticalScrollBar();
    // The scroll range is zero until the text is laid out, so the test waits for a maximum above
    // zero before scrolling to it.
    WAIT_FOR(bar->maximum() > 0);
    bar->setValue(bar->maximum());  // "I Agree" opens at the end of the text
    auto* agree = terms->findChild<QPushButton*>(QStringLiteral("agreeButton"));
    QVERIFY(agree->isEnabled());
    agree->click();
    // A single click records the terms version, its date and hasOnboarded true. The onboarding key
    // is already true while the onboarding sheet is still up.
    QCOMPARE(defaults_->integer(key(DefaultKeys::agreedTermsVersion)), std::optional<int64_t>(3));
    QVERIFY(defaults_->floatingPoint(key(DefaultKeys::agreedTermsDate)).has_value());
    QCOMPARE(defaults_->boolean(key(DefaultKeys::hasOnboarded)), std::optional<bool>(true));
    WAIT_FOR(qobject_cast<OnboardingView*>(velloran_test::presentedSheet(window)));
    QVERIFY(state_->phase().is<Phase::Idle>());

    // The fake agent reports Full Disk Access: onboarding offers "Get Started".
    WAIT_FOR(velloran_test::presentedSheet(window)->findChild<QPushButton*>("getStartedButton"));
    velloran_test::presentedSheet(window)->findChild<QPushButton*>("getStartedButton")->click();
    WAIT_FOR(state_->phase().is<Phase::Ready>());
    QVERIFY(!velloran_test::presentedSheet(window));
    // The first scan starts only from "Get Started", and exactly one scan run reached the fake
    // agent.
    QCOMPARE(scenario_->runsOf("scan").size(), 1);
  }

  // The scan fills the two sections; badges carry the categories' sizes; the clean button
  // follows the selection.
  void sidebarAndToolbarFollowTheScan() {
    scriptScan();
    // With auto-selection off, nothing is chosen after the scan. The clean button stays disabled
    // until selectEverything.
    defaults_->setBoolean(key(DefaultKeys::autoSelectRecommended), false);
    makeState();
    MainWindow window(*objects_, *defaults_, {});
    // Before any results, only the six fixed route rows exist.
    QCOMPARE(sidebarRows(window).size(), 6);  // no results: no sections
    QVERIFY(!velloran_test::selectionButton(window)->isEnabled());
    QCOMPARE(velloran_test::cleanButton(window)->text(), QString("Clean…"));
    QVERIFY(!velloran_test::cleanButton(window)->isEnabled());
    QVERIFY(!velloran_test::looksProminent(velloran_test::cleanButton(window)));

    state_->rescan();
    // The scan action is disabled while the scan runs and enabled again in the Ready phase.
    QVERIFY(!velloran_test::scanAction(window)->isEnabled());
    WAIT_FOR(state_->phase().is<Phase::Ready>());
    QVERIFY(velloran_test::scanAction(window)->isEnabled());
    QVERIFY(velloran_test::selectionButton(window)->isEnabled());

    const QList<SidebarRow> rows = sidebarRows(window);
    QStringList titles;
    for (const SidebarRow& r : rows) titles << r.title;
    QCOMPARE(titles, QStringList({"Overview", "Space Map", "Explore", "Development", "History", "Uninstall Apps",
                                  "Safe to clean", "user_cache", "Your call", "downloads"}));
    // Indexes 6 and 8 are the section headers; 7 and 9 are the category rows that carry badges.
    QVERIFY(!rows[6].selectable);
    QVERIFY(!rows[8].selectable);
    QCOMPARE(rows[7].badge, QString("1.5 GB"));
    QCOMPARE(rows[9].badge, QString("53.7 MB"));

    state_->selectEverything();
    // 1,553,687,091 bytes is rounded to "1.55 GB". After selectNone and toggling both user_cache
    // items, only 1,500,000,000 bytes remain, shown as "1.5 GB".
    QCOMPARE(velloran_test::cleanButton(window)->text(), QString("Clean 1.55 GB…"));
    QVERIFY(velloran_test::cleanButton(window)->isEnabled());
    QVERIFY(velloran_test::looksProminent(velloran_test::cleanButton(window)));
    state_->selectNone();
    state_->toggle(state_->category("user_cache")->items[0]);
    state_->toggle(state_->category("user_cache")->items[1]);
    QCOMPARE(velloran_test::cleanButton(window)->text(), QString("Clean 1.5 GB…"));

    // The colours of the two category rows' symbols while neither is chosen.
    std::map<int, QColor> plainSymbol;
    // Records each category row's symbol colour before any row is chosen, as the baseline for the
    // unchosen checks below.
    for (const int row : {7, 9}) {
      QWidget* shown = velloran_test::sidebarList(window)->itemWidget(velloran_test::sidebarList(window)->item(row));
      plainSymbol[row] = shown->findChild<ui::SymbolView*>("sidebarSymbol")->color();
    }

    // Choosing a category row opens its page under its name.
    velloran_test::sidebarList(window)->item(7)->setSelected(true);
    QCOMPARE(window.windowTitle(), QString("user_cache"));
    auto* page = qobject_cast<CategoryDetailView*>(velloran_test::shownPage(window));
    QVERIFY(page);
    QCOMPARE(velloran_test::labelText(page, "categoryTitle"),
             QString::fromStdString(state_->category("user_cache")->displayName));
    // On the selection, the chosen row's symbol and texts stand out from it; the other row
    // keeps its colours, until it is chosen in turn.
    const auto rowOf = [&window](int i) {
      return velloran_test::sidebarList(window)->itemWidget(velloran_test::sidebarList(window)->item(i));
    };
    const QPalette colors = velloran_test::sidebarList(window)->palette();
    // The first pass chooses row 7 through the list selection; the second reaches downloads only
    // through setRoute. The second pass checks that a route change moves the sidebar's selection
    // and its colours too.
    for (const auto& [chosen, other] : {std::pair(7, 9), std::pair(9, 7)}) {
      if (chosen == 9) window.setRoute(Route::category("downloads"));
      const auto* symbol = rowOf(chosen)->findChild<ui::SymbolView*>("sidebarSymbol");
      // The symbol must keep at least the control contrast ratio against the selection's Highlight
      // colour. The failure message prints the colour.
      QVERIFY2(ui::contrastRatio(symbol->color(), colors.color(QPalette::Highlight)) >= ui::kControlContrast,
               qPrintable(symbol->color().name()));
      QCOMPARE(rowOf(chosen)->findChild<QLabel*>("sidebarBadge")->palette().color(QPalette::WindowText),
               colors.color(QPalette::HighlightedText));
      QCOMPARE(rowOf(other)->findChild<ui::SymbolView*>("sidebarSymbol")->color(), plainSymbol.at(other));
      QCOMPARE(rowOf(other)->findChild<QLabel*>("sidebarBadge")->palette().color(QPalette::WindowText),
               ui::labelColor(ui::LabelStyle::secondary, colors));
    }

    // A rescan clears the results: the page stays, the title falls back, no row is chosen.
    scenario_->script("scan", FakeAgentScenario::lines({scanStarted(0), scanFinished()}));
    state_->rescan();
    WAIT_FOR(state_->phase().is<Phase::Ready>());
    QCOMPARE(window.windowTitle(), QString("Velloran"));
    QVERIFY(qobject_cast<CategoryDetailView*>(velloran_test::shownPage(window)));
    QVERIFY(velloran_test::sidebarList(window)->selectedItems().isEmpty());
  }

  // The clean button shows that it has the keyboard's focus, in both appearances: a ring at
  // its edge stands out from its blue and from the toolbar around it.
  void cleanButtonShowsItsFocus() {
    scriptScan();
    // Marking the terms accepted and onboarding done makes showing the window go straight to a
    // scan, without sheets.
    defaults_->setInteger(key(DefaultKeys::agreedTermsVersion), 3);
    defaults_->setBoolean(key(DefaultKeys::hasOnboarded), true);
    makeState();
    MainWindow window(*objects_, *defaults_, {});
    window.show();
    WAIT_FOR(state_->phase().is<Phase::Ready>());
    state_->selectEverything();
    window.activateWindow();
    // A widget in an inactive window does not report focus, so the window must be active before
    // setFocus.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QPushButton* clean = velloran_test::cleanButton(window);
    for (const ui::Theme theme : {ui::Theme::light, ui::Theme::dark}) {
      QApplication::setPalette(ui::palette(theme));
      // Waits until three things hold: the new palette has reached the window, the button's style
      // sheet carries this theme's prominent blue, and its size has settled. Only then are pixels
      // sampled.
      WAIT_FOR(ui::themeOf(window.palette()) == theme &&
               clean->styleSheet().contains(ui::prominentFill(SystemColor::blue, ui::palette(theme)).name()) &&
               clean->size() == clean->sizeHint());
      clean->setFocus(Qt::TabFocusReason);
      QVERIFY(clean->hasFocus());
      const QImage picture = clean->grab().toImage();
      // Samples at the same height: x = 1 lies on the focus ring and x = 6 inside the blue fill.
      // The toolbar sample sits 3 pixels left of the button, in the parent's coordinates.
      const QColor ring = picture.pixelColor(1, clean->height() / 2);
      const QColor fill = picture.pixelColor(6, clean->height() / 2);
      QWidget* around = clean->parentWidget();
      const QColor toolbar = around->grab().toImage().pixelColor(clean->x() - 3, clean->y() + clean->height() / 2);
      for (const QColor& beside : {fill, toolbar})
        QVERIFY2(ui::contrastRatio(ring, beside) >= ui::kControlContrast,
                 qPrintable(QStringLiteral("%1 beside %2").arg(ring.name(), beside.name())));
    }
    // The application palette is global, so light is restored for the tests that follow.
    QApplication::setPalette(ui::palette(ui::Theme::light));
  }

  void routesTitlesAndPages() {
    makeState();
    MainWindow window(*objects_, *defaults_, {});
    struct Case {
      Route route;
      const char* title;
      const char* page;
    };
    // Class names are compared with the "velloran::" prefix; some pages live in the nested views
    // namespace. An unknown category id still shows the category page, titled with the application
    // name.
    const Case cases[] = {
        {Route::overview(), "Overview", "views::OverviewView"},
        {Route::map(), "Space Map", "SpaceMapView"},
        {Route::explore(), "Explore", "ExploreView"},
        {Route::development(), "Development", "views::DevelopmentView"},
        {Route::history(), "History", "HistoryView"},
        {Route::uninstall(), "Uninstall Apps", "UninstallView"},
        {Route::category("nothing_here"), "Velloran", "CategoryDetailView"},
    };
    for (const Case& c : cases) {
      window.setRoute(c.route);
      QCOMPARE(window.windowTitle(), QString(c.title));
      QCOMPARE(QString(velloran_test::shownPage(window)->metaObject()->className()), QString("velloran::") + c.page);
    }
    // The sidebar drives the route, and a cleared selection is the overview.
    velloran_test::sidebarList(window)->item(4)->setSelected(true);
    QVERIFY(velloran_test::shownPageAs<HistoryView>(window));
    velloran_test::sidebarList(window)->clearSelection();
    QVERIFY(velloran_test::sidebarList(window)->selectedItems().isEmpty());
    QCOMPARE(window.windowTitle(), QString("Overview"));
    auto* overview = qobject_cast<views::OverviewView*>(velloran_test::shownPage(window));
    QVERIFY(overview);

    // The pages' own navigation: the storage bar's "Space map ›" opens the map.
    auto* mapLink = overview->findChild<QPushButton*>("storageBarLink");
    QVERIFY(mapLink);
    mapLink->click();
    QVERIFY(velloran_test::shownPageAs<SpaceMapView>(window));
    // Page links move the sidebar selection too: row 1 is Space Map and row 2 is Explore.
    QVERIFY(velloran_test::sidebarList(window)->item(1)->isSelected());
    qobject_cast<SpaceMapView*>(velloran_test::shownPage(window))->explore("/tmp");
    // explore both sets the explorer's listing to the given path and switches the route to
    // Explore.
    QCOMPARE(objects_->explorer().listing().path, std::optional<std::string>("/tmp"));
    QVERIFY(velloran_test::shownPageAs<ExploreView>(window));
    QVERIFY(velloran_test::sidebarList(window)->item(2)->isSelected());
  }

  void reviewSheetFollowsCleanPhase() {
    makeState();
    MainWindow window(*objects_, *defaults_, {});
    // The review sheet is shown and dismissed by the clean phase alone, with no window call in
    // between.
    state_->setCleanPhase(CleanPhase::reviewing());
    QVERIFY(qobject_cast<ReviewSheet*>(velloran_test::presentedSheet(window)));
    state_->setCleanPhase(CleanPhase::working(0, 2));
    // While the phase is working, rejecting the sheet leaves it presented.
    velloran_test::presentedSheet(window)->reject();  // ignored while the clean runs
    QVERIFY(velloran_test::presentedSheet(window));
    state_->setCleanPhase(CleanPhase::finished(10, 0, 0, std::nullopt));
    velloran_test::presentedSheet(window)->reject();
    // Once finished, dismissing the sheet also clears the clean phase to none.
    QVERIFY(!velloran_test::presentedSheet(window));
    QVERIFY(!state_->cleanPhase().has_value());
  }

  // Only the exact lowercase text "dark" selects dark. Any other stored text, including a
  // different case, falls back to light.
  void appearanceSwitching_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("dark");
    QTest::newRow("dark") << "dark" << true;
    QTest::newRow("light") << "light" << false;
    QTest::newRow("wrong case") << "Dark" << false;
    QTest::newRow("other text") << "midnight" << false;
  }

  void appearanceSwitching() {
    QFETCH(QString, stored);
    QFETCH(bool, dark);
    makeState();
    // Allocated on the heap and deleted by cleanup with the other top-level windows.
    auto* window = new MainWindow(*objects_, *defaults_, {});
    // Starts from light, so a dark result can only come from the stored text read by
    // runFirstAppearance.
    Appearances::apply(Appearance::light);
    defaults_->setText(key(DefaultKeys::appearance), stored);
    window->show();
    window->runFirstAppearance();
    QCoreApplication::processEvents();
    QCOMPARE(ui::themeOf(window->palette()) == ui::Theme::dark, dark);
    QCOMPARE(Appearances::current(*defaults_) == Appearance::dark, dark);
    // Applying an appearance later still restyles an open window.
    Appearances::apply(Appearance::light);
    QCoreApplication::processEvents();
    QCOMPARE(ui::themeOf(window->palette()), ui::Theme::light);
  }

  // The run quits on last-window close only when the menu-bar key is explicitly false or there is
  // no tray. An unset or non-Boolean value keeps the menu-bar extra.
  void quitAndDockPresence_data() {
    QTest::addColumn<QVariant>("menuBar");
    QTest::addColumn<bool>("tray");
    QTest::addColumn<bool>("quits");
    QTest::newRow("menu bar on, tray") << QVariant(true) << true << false;
    QTest::newRow("menu bar unset, tray") << QVariant() << true << false;
    QTest::newRow("menu bar not a Boolean") << QVariant("maybe") << true << false;
    QTest::newRow("menu bar off") << QVariant(false) << true << true;
    QTest::newRow("menu bar on, no tray") << QVariant(true) << false << true;
  }

  void quitAndDockPresence() {
    QFETCH(QVariant, menuBar);
    QFETCH(bool, tray);
    QFETCH(bool, quits);
    // An invalid QVariant writes nothing. A string is stored as text under the Boolean key, to
    // check how a value of the wrong type is read.
    if (menuBar.typeId() == QMetaType::Bool) defaults_->setBoolean(key(DefaultKeys::menuBarEnabled), menuBar.toBool());
    if (menuBar.typeId() == QMetaType::QString)
      defaults_->setText(key(DefaultKeys::menuBarEnabled), menuBar.toString());
    defaults_->setInteger(key(DefaultKeys::agreedTermsVersion), 3);
    defaults_->setBoolean(key(DefaultKeys::hasOnboarded), true);
    platform::ActivationPolicy policy;
    int quitCalls = 0;
    // The quit callback only counts calls, so the test process keeps running.
    VelloranApp app({services(), policy, tray, [&] { ++quitCalls; }});
    // The icon shows only when a tray is available and the menu-bar extra is not turned off.
    QCOMPARE(trayShown(app), tray && !quits);

    MainWindow* window = app.showMainWindow();
    QWidget* settings = app.showSettings();
    // What cannot work here stays in place, disabled, saying why: the menu-bar switch without
    // a tray, and "Check for Updates…" in a build without an update feed.
    QCOMPARE(settings->findChild<QCheckBox*>(QStringLiteral("menuBarSwitch"))->isEnabled(), tray);
    auto* check = window->findChild<QAction*>(QStringLiteral("checkForUpdates"));
    QVERIFY(check && !check->isEnabled());
    QCOMPARE(check->toolTip(), QString::fromLatin1(Updater::kNoFeed));
    settings->close();  // the main window is still there: nothing changes
    QCoreApplication::processEvents();
    QCOMPARE(quitCalls, 0);
    QCOMPARE(policy.policy(), platform::ActivationPolicy::Policy::regular);

    window->close();
    // Waits for either outcome of the close: a quit call, or the switch to the accessory
    // activation policy.
    WAIT_FOR(quitCalls > 0 || policy.policy() == platform::ActivationPolicy::Policy::accessory);
    QCOMPARE(quitCalls, quits ? 1 : 0);
    QCOMPARE(policy.policy(),
             quits ? platform::ActivationPolicy::Policy::regular : platform::ActivationPolicy::Policy::accessory);
    if (!quits) {
      // Back from the menu bar: a fresh window, and the Dock icon again.
      MainWindow* again = app.showMainWindow();
      QVERIFY(again);
      QVERIFY(velloran_test::shownPageAs<views::OverviewView>(*again));
      QCOMPARE(policy.policy(), platform::ActivationPolicy::Policy::regular);
    }
    // The extra follows the key at once.
    defaults_->setBoolean(key(DefaultKeys::menuBarEnabled), false);
    QVERIFY(!trayShown(app));
    QCOMPARE(defaults_->boolean(key(DefaultKeys::persistenceIgnoreState)), std::optional<bool>(true));
  }

  // "Disagree and Quit" on a first start ends the real program: the terms sheet refuses every
  // other close, but never the application's quit. The program runs as a child, offscreen, with
  // a home folder of its own and the fake agent; the button is pressed through the program's
  // test seam, and nothing is recorded.
  void disagreeAndQuitEndsTheProgram() {
    // The child program gets a sandbox root with its own home, so it reads and writes nothing of
    // this test's own home.
    velloran_test::ProgramSandbox root;
    QVERIFY(root.isValid());
    const QString home = root.filePath("home");
    QVERIFY(QDir().mkpath(home));
    // The environment points the program at the fake agent and at this scenario's script folder,
    // so its status and scan runs are counted in scenario_.
    QProcessEnvironment env =
        root.environment(home, QStringLiteral(VELLORAN_FAKE_AGENT_PATH), scenario_->filePath(QString()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("VELLORAN_TEST_PRESS", "disagreeButton");

    velloran_test::ProgramRun run(QStringLiteral(VELLORAN_APP_PATH), env, home);
    QProcess& app = run.process;
    QSignalSpy ended(&app, &QProcess::finished);
    app.start();
    QVERIFY2(app.waitForStarted(), qPrintable(app.errorString()));
    // Waits up to 30 seconds for the process to end by itself; finishing without a crash and with
    // exit code 0 counts as a normal quit.
    QTRY_VERIFY2_WITH_TIMEOUT(ended.count() == 1, "the program is still running after \"Disagree and Quit\"", 30000);
    const QString output = QString::fromUtf8(app.readAllStandardError());
    // The program prints this line to standard error when its test seam presses the named button.
    // Its presence shows the exit followed the button rather than some earlier failure.
    QVERIFY2(output.contains("[test] pressed disagreeButton"), qPrintable(output));
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 0);
    // Declining records nothing: no acceptance, no start of onboarding, no scan.
    // What the program wrote where it keeps its settings ($XDG_CONFIG_HOME, under the home).
    velloran_test::settingsIn(home + "/.config");
    platform::Defaults written;
    QVERIFY(!written.integer(key(DefaultKeys::agreedTermsVersion)));
    QVERIFY(!written.boolean(key(DefaultKeys::hasOnboarded)));
    QCOMPARE(scenario_->runsOf("scan").size(), 0);
  }

  // A real window under Xvfb after a scan, in both appearances; the pictures are kept for a
  // person to look at.
  void screenshotUnderXvfb() {
    // Pictures need a real X display; the offscreen platform skips this test.
    if (QGuiApplication::platformName() != "xcb") QSKIP("needs a display (runs under xvfb-run)");
    // Parses a result line as JSON and replaces its display_name, so the sidebar shows readable
    // names instead of category ids.
    const auto named = [](std::string line, const char* name) {
      nlohmann::json j = nlohmann::json::parse(line);
      j["display_name"] = name;
      return j.dump();
    };
    scenario_->script("status", FakeAgentScenario::lines(
                                    {statusLine(true, DiskInfo{494'384'795'648, 87'000'000'000, 407'384'795'648})}));
    scenario_->script("scan",
                      FakeAgentScenario::lines({
                          scanStarted(5),
                          named(result("user_cache", {{"/c/a", 2'480'343'613}, {"/c/b", 700'000'000}}), "User caches"),
                          named(result("logs", {{"/l/a", 53'687'091}}), "Logs"),
                          named(result("browser_data", {{"/b/a", 912'000'000}}), "Browser data"),
                          named(result("build_artifact", {{"/p/target", 6'200'000'000}}, false), "Build artefacts"),
                          named(result("large_file", {{"/d/big.iso", 4'700'000'000}}, false), "Large files"),
                          scanFinished(),
                      }));
    defaults_->setInteger(key(DefaultKeys::agreedTermsVersion), 3);
    defaults_->setBoolean(key(DefaultKeys::hasOnboarded), true);
    QDir().mkpath(VELLORAN_SHELL_SHOTS_DIR);
    // The storage bar shows its final widths at once: the pictures never catch it half-way.
    views::StorageBar::setAnimationsEnabled(false);
    // The guard turns bar animations back on even when a QVERIFY returns early from the test.
    const auto animate = qScopeGuard([] { views::StorageBar::setAnimationsEnabled(true); });
    // Each appearance gets fresh state and a fresh window, so the stored appearance and a new scan
    // apply from the start.
    for (const char* appearance : {"light", "dark"}) {
      defaults_->setText(key(DefaultKeys::appearance), appearance);
      makeState();
      auto* window = new MainWindow(*objects_, *defaults_, {});
      window->show();
      QVERIFY(QTest::qWaitForWindowExposed(window));
      WAIT_FOR(state_->phase().is<Phase::Ready>());
      state_->selectRecommended();
      // Lets pending layout and painting finish before grabbing, so the saved picture shows the
      // settled window.
      settleWindows();
      QVERIFY(window->grab().save(QString(VELLORAN_SHELL_SHOTS_DIR) + "/main-window-overview-" + appearance + ".png",
                                  "PNG"));
      window->setRoute(Route::category("user_cache"));
      settleWindows();
      const QString path = QString(VELLORAN_SHELL_SHOTS_DIR) + "/main-window-" + appearance + ".png";
      QVERIFY(window->grab().save(path, "PNG"));
      // The window is deleted before dropState because it refers to objects_.
      delete window;
      dropState();
    }
  }
};

// QTEST_MAIN creates the QApplication that the widgets need and then runs every private slot in
// order.
QTEST_MAIN(ShellTest)
#include "shell_test.moc"

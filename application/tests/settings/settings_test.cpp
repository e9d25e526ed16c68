// The settings window and the menu-bar extra: every switch writes its user default (or the
// state), the project folders and the protected paths follow their files, and the extra's menu
// tells the last scan and acts. Offscreen, with a fresh home folder and settings file per test;
// one case runs under Xvfb and keeps a picture of each tab.

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QtTest>

#include <memory>
#include <optional>

#include "activation_policy.hpp"
#include "agent_lines.hpp"
#include "app_files.hpp"
#include "appearance.hpp"
#include "default_keys.hpp"
#include "drawn.hpp"
#include "kit.hpp"
#include "main_window.hpp"
#include "menu_bar_content.hpp"
#include "project_roots_store.hpp"
#include "settings_view.hpp"
#include "settled.hpp"
#include "shown_text.hpp"
#include "style.hpp"
#include "system_settings.hpp"
#include "updater.hpp"
#include "velloran_app.hpp"
#include "views_fixture.hpp"
#include "whitelist_store.hpp"
#include "window_parts.hpp"

using namespace velloran;
using namespace velloran_test;
using namespace velloran_test::agent_lines;

namespace {

// Turns a DefaultKeys constant into a QString, so the same key can fill a QFETCH column and be
// passed to the defaults calls that take QString.
QString key(const char* name) { return QString::fromLatin1(name); }

// The rows of a path list, as shown: text, tooltip.
QList<QPair<QString, QString>> listedPaths(QWidget* root, const QString& listName) {
  // Both a missing scroll area and a hidden one give an empty list, so "no paths, hint shown"
  // reads the same as no rows at all.
  QList<QPair<QString, QString>> rows;
  auto* area = root->findChild<QScrollArea*>(listName);
  if (!area || !area->isVisibleTo(root)) return rows;
  // Each row gives its accessible name as the shown text and its tooltip as the full path, which
  // is how "~/code" is paired with home() + "/code" in the checks below.
  for (auto* text : area->widget()->findChildren<ui::ElidedLabel*>(QStringLiteral("pathText"))) {
    // A row counts only while its row widget is visible inside the list, so rows the view keeps
    // but hides are left out.
    if (text->parentWidget()->isVisibleTo(area->widget())) rows << qMakePair(text->accessibleName(), text->toolTip());
  }
  return rows;
}

// The remove button of the listed path `path`.
QAbstractButton* removeButton(QWidget* root, const QString& listName, const QString& path) {
  // Rows are matched on their "path" property, the full stored path, not on the abbreviated text,
  // and only while visible; null comes back when no row matches.
  auto* area = root->findChild<QScrollArea*>(listName);
  for (QWidget* row : area->widget()->findChildren<QWidget*>(QStringLiteral("pathRow"))) {
    if (row->isVisibleTo(area->widget()) && row->property("path").toString() == path) {
      return row->findChild<QAbstractButton*>(QStringLiteral("removePath"));
    }
  }
  return nullptr;
}

// The visible top-level window of this kind, or null.
template <class Window>
Window* shownWindow() {
  // The first visible top-level widget that casts to Window wins. A window that is hidden but not
  // yet deleted does not count.
  for (QWidget* window : QApplication::topLevelWidgets())
    if (auto* found = qobject_cast<Window*>(window); found && found->isVisible()) return found;
  return nullptr;
}

QByteArray fileBytes(const QString& path) {
  QFile f(path);
  // A file that can't be opened reads as empty bytes, so a before/after comparison still has a
  // value to compare.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// Each slot gets a fresh ViewsWorld and Updater from init() and loses both in cleanup(), so
// defaults, files and the fake agent's scripts never carry from one test to the next.
class SettingsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<ViewsWorld> world_;
  // The Updater made in init() has no feed, which is why its switch shows Updater::kNoFeed; tests
  // that need a working updater replace it with one built with a feed URL.
  std::unique_ptr<Updater> updater_;

  // Short accessors into the world; they are valid only between init() and cleanup().
  AppState& state() { return *world_->state; }
  InventoryState& inventory() { return world_->inventory(); }
  platform::Defaults& defaults() { return world_->defaults; }
  QString home() const { return world_->home.path(); }

  // The view is shown because many checks use isVisibleTo, which needs a shown ancestor. The
  // caller owns it, so it is destroyed at the end of the caller's scope.
  std::unique_ptr<SettingsView> makeView() {
    auto view = std::make_unique<SettingsView>(state(), inventory(), defaults(), *updater_);
    view->show();
    return view;
  }

  // "status" answers with statusLine(true, nullopt), and a scan reports a start with 0 and then
  // finishes. Scans the tests start therefore end quickly with nothing found, which is where the
  // later "Nothing to clean" lines come from.
  void scriptEmptyScan() {
    world_->agent->script("status", FakeAgentScenario::lines({agent_lines::statusLine(true, std::nullopt)}));
    world_->agent->script("scan", FakeAgentScenario::lines({scanStarted(0), scanFinished()}));
  }

 private slots:
  // Fixes the locale to US English, so numbers such as "1,234" and "1.5 GB" format the same on any
  // machine.
  void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

  void init() {
    // The world comes first because the Updater below is built from the world's defaults.
    world_ = std::make_unique<ViewsWorld>(VELLORAN_FAKE_AGENT_PATH);
    updater_ = std::make_unique<Updater>(defaults());
    scriptEmptyScan();
  }

  void cleanup() {
    // Only parentless top-level widgets are deleted. Windows made during a test, such as those
    // from VelloranApp, go this way before the world they point into is reset.
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->parentWidget()) w->deleteLater();
    }
    // Runs the deferred deletions now, while the state and defaults the windows use still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The appearance tests change the app-wide appearance, so it goes back to light for the next
    // test.
    Appearances::apply(Appearance::light);
    // The updater was made from the world's defaults, so it is reset before the world.
    updater_.reset();
    world_.reset();
  }

  // ---- Settings: switches and pickers

  void switchesWriteTheirDefaults_data() {
    // Each row gives the checkbox's object name, its defaults key, and the value shown while
    // nothing is stored.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("byDefault");
    QTest::newRow("menu bar") << "menuBarSwitch" << key(DefaultKeys::menuBarEnabled) << true;
    QTest::newRow("auto select") << "autoSelectSwitch" << key(DefaultKeys::autoSelectRecommended) << true;
    QTest::newRow("protected scan") << "protectedScanSwitch" << key(DefaultKeys::allowProtectedScan) << false;
  }

  void switchesWriteTheirDefaults() {
    QFETCH(QString, name);
    QFETCH(QString, key);
    QFETCH(bool, byDefault);
    auto view = makeView();
    auto* box = view->findChild<QCheckBox*>(name);
    QVERIFY(box);
    // With nothing stored, the box shows the row's default and the key reads as nullopt, not
    // false.
    QCOMPARE(box->isChecked(), byDefault);  // nothing stored: the default
    QCOMPARE(defaults().boolean(key), std::nullopt);
    // Each click stores the flipped value explicitly. After two clicks the key holds the default
    // itself and is no longer absent.
    box->click();
    QCOMPARE(defaults().boolean(key), std::optional<bool>(!byDefault));
    box->click();
    QCOMPARE(defaults().boolean(key), std::optional<bool>(byDefault));
    // A value stored elsewhere (the menu bar's own toggle, a reopened window) shows at once.
    defaults().setBoolean(key, !byDefault);
    // The box follows the stored value at once, with no event processing in between.
    QCOMPARE(box->isChecked(), !byDefault);
    auto reopened = makeView();
    QCOMPARE(reopened->findChild<QCheckBox*>(name)->isChecked(), !byDefault);
  }

  // The picker shows capitalised items and stores lowercase values. The loop goes 2, 1, 0, so each
  // of the three values is written once and the last one is "off".
  void schedulePickerWritesItsValue() {
    auto view = makeView();
    auto* picker = view->findChild<QComboBox*>(QStringLiteral("schedulePicker"));
    QCOMPARE(picker->count(), 3);
    QCOMPARE(picker->itemText(0), QStringLiteral("Off"));
    QCOMPARE(picker->itemText(1), QStringLiteral("Daily"));
    QCOMPARE(picker->itemText(2), QStringLiteral("Weekly"));
    QCOMPARE(picker->currentText(), QStringLiteral("Off"));
    for (const auto& [index, value] : {std::pair{2, "weekly"}, std::pair{1, "daily"}, std::pair{0, "off"}}) {
      picker->setCurrentIndex(index);
      // setCurrentIndex does not emit activated, which Qt emits only for a user's choice, so it is
      // emitted here to stand for a pick.
      emit picker->activated(index);
      QCOMPARE(defaults().text(key(DefaultKeys::scanSchedule)), std::optional<QString>(value));
    }
    defaults().setText(key(DefaultKeys::scanSchedule), QStringLiteral("weekly"));
    // A view made with a stored "weekly" opens showing "Weekly". The temporary view lives until
    // the end of this statement.
    QCOMPARE(makeView()->findChild<QComboBox*>(QStringLiteral("schedulePicker"))->currentText(),
             QStringLiteral("Weekly"));
  }

  // The three appearance buttons share one QButtonGroup, in the order System, Light, Dark.
  // "system" is checked while nothing is stored.
  void appearancePickerWritesAndApplies() {
    auto view = makeView();
    auto* dark = view->findChild<QPushButton*>(QStringLiteral("appearance-dark"));
    auto* system = view->findChild<QPushButton*>(QStringLiteral("appearance-system"));
    QVERIFY(dark && system);
    QVERIFY(system->isChecked());  // nothing stored
    QStringList labels;
    for (QAbstractButton* b : dark->group()->buttons()) labels << b->text();
    QCOMPARE(labels, QStringList({"System", "Light", "Dark"}));
    dark->click();
    QCOMPARE(defaults().text(key(DefaultKeys::appearance)), std::optional<QString>("dark"));
    // Events are processed before the palette is read, since the theme reaches the view through
    // the event loop.
    QCoreApplication::processEvents();
    QCOMPARE(ui::themeOf(view->palette()), ui::Theme::dark);
    view->findChild<QPushButton*>(QStringLiteral("appearance-light"))->click();
    QCOMPARE(defaults().text(key(DefaultKeys::appearance)), std::optional<QString>("light"));
    QCoreApplication::processEvents();
    QCOMPARE(ui::themeOf(view->palette()), ui::Theme::light);
    // An unknown stored value is the system's.
    defaults().setText(key(DefaultKeys::appearance), QStringLiteral("Dark"));
    QVERIFY(makeView()->findChild<QPushButton*>(QStringLiteral("appearance-system"))->isChecked());
  }

  void autoUpdateSwitchDrivesTheUpdater() {
    // A feed URL is needed here; without one the switch is disabled, as
    // switchesThatCannotWorkHereSaySo shows.
    updater_ = std::make_unique<Updater>(defaults(), QStringLiteral("https://updates.example/appcast.xml"));
    updater_->setAutomaticallyChecksForUpdates(true);
    auto view = makeView();
    auto* box = view->findChild<QCheckBox*>(QStringLiteral("autoUpdateSwitch"));
    // The box is read from the updater once when the view is made, so the updater is set before
    // makeView().
    QVERIFY(box->isChecked());  // read from the updater when the view is made
    // Each click writes straight to the updater and the box stays in step with it.
    box->click();
    QVERIFY(!updater_->automaticallyChecksForUpdates());
    QVERIFY(!box->isChecked());
    box->click();
    QVERIFY(updater_->automaticallyChecksForUpdates());
  }

  // Turning the protected scan either on or off starts a new scan. Waiting for Ready between the
  // clicks keeps the second click from landing during the first scan, so runsOf("scan") goes 1 and
  // then 2.
  void protectedScanSwitchRescansBothWays() {
    auto view = makeView();
    auto* box = view->findChild<QCheckBox*>(QStringLiteral("protectedScanSwitch"));
    box->click();
    QCOMPARE(defaults().boolean(key(DefaultKeys::allowProtectedScan)), std::optional<bool>(true));
    WAIT_FOR(world_->agent->runsOf("scan").size() == 1);
    WAIT_FOR(state().phase().is<Phase::Ready>());
    box->click();
    QCOMPARE(defaults().boolean(key(DefaultKeys::allowProtectedScan)), std::optional<bool>(false));
    WAIT_FOR(world_->agent->runsOf("scan").size() == 2);
    WAIT_FOR(state().phase().is<Phase::Ready>());
  }

  // The inner block uses default Abilities, where nothing can open the system settings. Its view
  // is destroyed before the second part makes one that can.
  void fullDiskAccessRow() {
    {
      auto view = makeView();
      auto* open = view->findChild<QPushButton*>(QStringLiteral("openSystemSettings"));
      auto* unavailable = view->findChild<QLabel*>(QStringLiteral("systemSettingsUnavailable"));
      // This system has no privacy settings: with access missing, the button is disabled and a
      // line says why.
      AppStateProbe::setFullDiskAccess(state(), false);
      // With access missing and no way to open the settings, the button is still shown but
      // disabled, and the unavailable line gives platform::kNoFullDiskAccessSettings.
      QVERIFY(open->isVisibleTo(view.get()) && !open->isEnabled());
      QVERIFY(unavailable->isVisibleTo(view.get()));
      QCOMPARE(unavailable->text(), QString::fromLatin1(platform::kNoFullDiskAccessSettings));
      AppStateProbe::setFullDiskAccess(state(), true);
      QVERIFY(!unavailable->isVisibleTo(view.get()));
    }

    // A system that can open them.
    int opened = 0;
    // Setting openSystemSettings in the abilities is what enables the button; each click calls it
    // once, counted in `opened`.
    SettingsView::Abilities abilities;
    abilities.openSystemSettings = [&] { ++opened; };
    auto view = std::make_unique<SettingsView>(state(), inventory(), defaults(), *updater_, abilities);
    view->show();
    auto* granted = view->findChild<ui::SymbolLabel*>(QStringLiteral("fullDiskAccessGranted"));
    auto* open = view->findChild<QPushButton*>(QStringLiteral("openSystemSettings"));
    auto* unavailable = view->findChild<QLabel*>(QStringLiteral("systemSettingsUnavailable"));
    QVERIFY(open->isEnabled());
    // Until the agent reports it missing, access counts as granted.
    QVERIFY(granted->isVisibleTo(view.get()));
    QCOMPARE(granted->label()->text(), QStringLiteral("Granted"));
    QVERIFY(velloran_test::drawsSymbol(granted->findChild<ui::SymbolView*>(), "checkmark.circle.fill"));
    QVERIFY(!open->isVisibleTo(view.get()));
    // Once access is reported missing, the granted label hides and the enabled button shows, and
    // no unavailable line appears.
    AppStateProbe::setFullDiskAccess(state(), false);
    QVERIFY(!granted->isVisibleTo(view.get()));
    QVERIFY(open->isVisibleTo(view.get()));
    QVERIFY(!unavailable->isVisibleTo(view.get()));
    open->click();
    QCOMPARE(opened, 1);
  }

  // Where nothing can show the menu-bar extra or check for updates, their switches stay in
  // place, disabled, each with the line that says why; a build without a feed says nothing of
  // what a check sends, since it never checks.
  void switchesThatCannotWorkHereSaySo() {
    // menuBarExtra = false stands for a system with no tray. The stored true then shows as
    // unchecked, so the switch never claims a state it can't show.
    SettingsView::Abilities noTray;
    noTray.menuBarExtra = false;
    defaults().setBoolean(key(DefaultKeys::menuBarEnabled), true);
    SettingsView view(state(), inventory(), defaults(), *updater_, noTray);
    auto* menuBar = view.findChild<QCheckBox*>(QStringLiteral("menuBarSwitch"));
    QVERIFY(!menuBar->isEnabled() && !menuBar->isChecked());
    QCOMPARE(view.findChild<QLabel*>(QStringLiteral("menuBarUnavailable"))->text(),
             QString::fromLatin1(SettingsView::kNoMenuBarExtra));
    auto* updates = view.findChild<QCheckBox*>(QStringLiteral("autoUpdateSwitch"));
    QVERIFY(!updates->isEnabled());
    QCOMPARE(view.findChild<QLabel*>(QStringLiteral("updatesUnavailable"))->text(),
             QString::fromLatin1(Updater::kNoFeed));
    // Without a feed, the note about what a check sends is not made at all, and no other label
    // carries its wording either.
    QVERIFY(!view.findChild<QLabel*>(QStringLiteral("updateCheckNote")));
    for (QLabel* label : view.findChildren<QLabel*>())
      QVERIFY2(!label->text().contains(QStringLiteral("Each check")), qPrintable(label->text()));

    // With a tray and a feed, both work and say nothing more.
    Updater fed(defaults(), QStringLiteral("https://updates.example/appcast.xml"));
    // Default abilities allow the tray, and `fed` has a feed, so neither switch gets an
    // unavailable label.
    SettingsView working(state(), inventory(), defaults(), fed);
    QVERIFY(working.findChild<QCheckBox*>(QStringLiteral("menuBarSwitch"))->isEnabled());
    QVERIFY(working.findChild<QCheckBox*>(QStringLiteral("autoUpdateSwitch"))->isEnabled());
    QVERIFY(!working.findChild<QLabel*>(QStringLiteral("menuBarUnavailable")));
    QVERIFY(!working.findChild<QLabel*>(QStringLiteral("updatesUnavailable")));
    // A build that checks says what a check sends.
    QCOMPARE(working.findChild<QLabel*>(QStringLiteral("updateCheckNote"))->text(),
             QString::fromLatin1(SettingsView::kWhatACheckSends));
  }

  // Permanent delete lives in AppState, not the defaults. Tab 1 (Cleaning) is selected so its
  // widgets are visible.
  void permanentDeleteFollowsTheState() {
    auto view = makeView();
    velloran_test::named<QTabWidget>(view.get(), "settingsTabs")->setCurrentIndex(1);
    auto* box = view->findChild<QCheckBox*>(QStringLiteral("permanentDeleteSwitch"));
    auto* note = view->findChild<QLabel*>(QStringLiteral("permanentDeleteNote"));
    QVERIFY(!box->isChecked());
    QVERIFY(note->text().startsWith("Caches, temp files and build output are deleted directly"));
    box->click();
    QVERIFY(state().permanentDelete());
    QCOMPARE(note->text(), QStringLiteral("Everything cleaned is removed immediately and can't be recovered."));
    // A change made on the state side moves both the box and the note back.
    state().setPermanentDelete(false);
    QVERIFY(!box->isChecked());
    QVERIFY(note->text().startsWith("Caches"));
    // The literal key "permanentDelete" reads as nullopt, so toggling never wrote it to the
    // defaults.
    QVERIFY(!defaults().boolean("permanentDelete"));  // never stored
  }

  // ---- Settings: project folders

  void chooserAddsFoldersInOrder() {
    // The folder dialog answers what `answer` holds when "Add Folder…" asks it.
    std::optional<QStringList> answer;
    // The injected chooser returns whatever `answer` holds at click time. nullopt stands for a
    // cancelled dialog.
    SettingsView::Abilities abilities;
    abilities.chooseFolders = [&](QWidget*) { return answer; };
    auto view = std::make_unique<SettingsView>(state(), inventory(), defaults(), *updater_, abilities);
    view->show();
    QPushButton* add = view->findChild<QPushButton*>(QStringLiteral("addProjectFolder"));
    QVERIFY(view->findChild<QLabel*>(QStringLiteral("projectFoldersHint"))->isVisibleTo(view.get()));
    QVERIFY(listedPaths(view.get(), "projectFolderList").isEmpty());

    // One answer holds three folders. `seen` records projectRoots at each changed signal, so three
    // signals are expected, each adding one folder in the chosen order.
    const QStringList chosen{home() + "/code", "/opt/work", "/Volumes/Disk/src"};
    answer = chosen;
    std::vector<std::vector<std::string>> seen;  // the state's list at each change
    // The inventory is marked complete and the space map is given one bucket first, so the checks
    // below can show that adding a folder clears both.
    InventoryStateProbe::setInventoryComplete(inventory(), true);
    SpaceMapStateProbe::setSpaceBuckets(world_->spaceMap(), {SpaceBucket{"apps", "Apps", "", {}, 10, {}}});
    connect(&inventory(), &InventoryState::changed, this,
            [&] { seen.push_back(inventory().inventory().projectRoots); });

    add->click();
    const std::string code = (home() + "/code").toStdString();
    QCOMPARE(seen.size(), size_t(3));
    QCOMPARE(seen[0], (std::vector<std::string>{code}));
    QCOMPARE(seen[1], (std::vector<std::string>{code, "/opt/work"}));
    QCOMPARE(seen[2], (std::vector<std::string>{code, "/opt/work", "/Volumes/Disk/src"}));
    // The roots file on disk holds the same final list of three.
    QCOMPARE(ProjectRootsStore::load(), seen[2]);
    QVERIFY(!inventory().inventory().complete);
    QVERIFY(world_->spaceMap().map().buckets.empty());

    // Listed in order, the home folder as "~", the full path as the tooltip.
    QCOMPARE(
        listedPaths(view.get(), "projectFolderList"),
        (QList<QPair<QString, QString>>{
            {"~/code", home() + "/code"}, {"/opt/work", "/opt/work"}, {"/Volumes/Disk/src", "/Volumes/Disk/src"}}));
    QVERIFY(!view->findChild<QLabel*>(QStringLiteral("projectFoldersHint"))->isVisibleTo(view.get()));

    // A folder already listed leaves the file alone but still refreshes.
    const QByteArray before = fileBytes(AppFiles::projectRootsFile());
    InventoryStateProbe::setInventoryComplete(inventory(), true);
    SpaceMapStateProbe::setSpaceBuckets(world_->spaceMap(), {SpaceBucket{"apps", "Apps", "", {}, 10, {}}});
    // "/opt/work" is already listed. The file stays byte-for-byte the same, yet the inventory and
    // space map are still cleared.
    answer = QStringList{"/opt/work"};
    add->click();
    QCOMPARE(fileBytes(AppFiles::projectRootsFile()), before);
    QVERIFY(!inventory().inventory().complete);
    QVERIFY(world_->spaceMap().map().buckets.empty());

    // A cancelled choice changes nothing.
    InventoryStateProbe::setInventoryComplete(inventory(), true);
    // A reset answer means cancel: the inventory stays complete and the file is untouched.
    answer.reset();
    add->click();
    QVERIFY(inventory().inventory().complete);
    QCOMPARE(fileBytes(AppFiles::projectRootsFile()), before);
  }

  void removingAProjectFolder() {
    (void)ProjectRootsStore::add("/opt/a");
    (void)ProjectRootsStore::add("/opt/b");
    // The folders are written to the store directly, so the inventory is told the roots changed;
    // the view then lists both.
    inventory().projectRootsChanged();
    auto view = makeView();
    QCOMPARE(listedPaths(view.get(), "projectFolderList").size(), 2);
    QAbstractButton* remove = removeButton(view.get(), "projectFolderList", "/opt/a");
    QVERIFY(remove);
    QCOMPARE(remove->toolTip(), QStringLiteral("Stop reading projects from this folder"));
    InventoryStateProbe::setInventoryComplete(inventory(), true);
    // Removing a folder updates the file and the inventory's list, and marks the inventory
    // incomplete.
    remove->click();
    QCOMPARE(ProjectRootsStore::load(), std::vector<std::string>{"/opt/b"});
    QCOMPARE(inventory().inventory().projectRoots, std::vector<std::string>{"/opt/b"});
    QVERIFY(!inventory().inventory().complete);
    QCOMPARE(listedPaths(view.get(), "projectFolderList"), (QList<QPair<QString, QString>>{{"/opt/b", "/opt/b"}}));
    removeButton(view.get(), "projectFolderList", "/opt/b")->click();
    QVERIFY(inventory().inventory().projectRoots.empty());
    // With the last folder gone, the hint shows again in place of the list.
    QVERIFY(view->findChild<QLabel*>(QStringLiteral("projectFoldersHint"))->isVisibleTo(view.get()));
  }

  void tildeAbbreviation_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("shown");
    QTest::newRow("inside") << "/Users/ann/code/app"
                            << "~/code/app";
    QTest::newRow("the home folder") << "/Users/ann"
                                     << "~";
    // "/Users/anna" starts with "/Users/ann" but is a different folder. A match has to end at a
    // path separator, not just share the leading characters.
    QTest::newRow("a sibling with the same start") << "/Users/anna/code"
                                                   << "/Users/anna/code";
    QTest::newRow("elsewhere") << "/opt/code"
                               << "/opt/code";
  }

  void tildeAbbreviation() {
    QFETCH(QString, path);
    QFETCH(QString, shown);
    QCOMPARE(abbreviatingWithTilde(path, "/Users/ann"), shown);
    // A trailing slash on the home path gives the same results.
    QCOMPARE(abbreviatingWithTilde(path, "/Users/ann/"), shown);
  }

  // ---- Settings: the paths never to clean

  void protectedPathsAndTheirCount() {
    auto view = makeView();
    velloran_test::named<QTabWidget>(view.get(), "settingsTabs")->setCurrentIndex(1);
    auto* hint = view->findChild<QLabel*>(QStringLiteral("protectedPathsHint"));
    auto* count = view->findChild<QLabel*>(QStringLiteral("protectedCount"));
    // With nothing protected, the hint shows and the count line is hidden.
    QVERIFY(hint->isVisibleTo(view.get()));
    QVERIFY(!count->isVisibleTo(view.get()));

    // A path inside the home folder is shown exactly as stored.
    const QString inHome = home() + "/Documents/keep";
    (void)WhitelistStore::add(inHome.toStdString());
    // The store is written directly, so the state is given the loaded list to show it.
    state().setProtectedPaths(WhitelistStore::load());
    // Unlike project folders, protected paths are shown as stored, with no "~", even inside the
    // home folder.
    QCOMPARE(listedPaths(view.get(), "protectedPathList"), (QList<QPair<QString, QString>>{{inHome, inHome}}));
    QCOMPARE(count->text(), QStringLiteral("1 path protected."));
    QVERIFY(!hint->isVisibleTo(view.get()));

    (void)WhitelistStore::add("/Library/Caches/keep");
    state().setProtectedPaths(WhitelistStore::load());
    QCOMPARE(count->text(), QStringLiteral("2 paths protected."));
    QCOMPARE(listedPaths(view.get(), "protectedPathList").size(), 2);

    QAbstractButton* remove = removeButton(view.get(), "protectedPathList", inHome);
    QCOMPARE(remove->toolTip(), QStringLiteral("Stop protecting — reappears on the next scan"));
    // Removing a path rewrites the store and the state's list, and the count drops from 2 to 1.
    remove->click();
    QCOMPARE(WhitelistStore::load(), std::vector<std::string>{"/Library/Caches/keep"});
    QCOMPARE(state().protectedPaths(), std::vector<std::string>{"/Library/Caches/keep"});
    QCOMPARE(count->text(), QStringLiteral("1 path protected."));

    // The last one gone: the hint replaces the list and its count.
    removeButton(view.get(), "protectedPathList", "/Library/Caches/keep")->click();
    QVERIFY(WhitelistStore::load().empty());
    QVERIFY(hint->isVisibleTo(view.get()));
    QVERIFY(!count->isVisibleTo(view.get()));
    QVERIFY(!view->findChild<QScrollArea*>(QStringLiteral("protectedPathList"))->isVisibleTo(view.get()));
  }

  void countLine_data() {
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("line");
    // 1 takes the singular "path". Any other count takes "paths", with US grouping, so 1234 shows
    // as "1,234".
    QTest::newRow("one") << qint64(1) << "1 path protected.";
    QTest::newRow("two") << qint64(2) << "2 paths protected.";
    QTest::newRow("many") << qint64(1234) << "1,234 paths protected.";
  }

  void countLine() {
    QFETCH(qint64, count);
    QFETCH(QString, line);
    QCOMPARE(protectedCountLine(count), line);
  }

  void tabsAndWidth() {
    auto view = makeView();
    QCOMPARE(velloran_test::named<QTabWidget>(view.get(), "settingsTabs")->count(), 2);
    QCOMPARE(velloran_test::named<QTabWidget>(view.get(), "settingsTabs")->tabText(0), QStringLiteral("General"));
    QCOMPARE(velloran_test::named<QTabWidget>(view.get(), "settingsTabs")->tabText(1), QStringLiteral("Cleaning"));
    QCOMPARE(velloran_test::named<QTabWidget>(view.get(), "settingsTabs")->currentIndex(), 0);
    // The tab widget's width is fixed to SettingsView::kWidth.
    QCOMPARE(velloran_test::named<QTabWidget>(view.get(), "settingsTabs")->width(), SettingsView::kWidth);
    // One height for both tabs: that of the taller, so neither is cut and the window's edges
    // stay where they are when the tab changes.
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    const QSize general = view->size();
    // Switching 1, 0, 1 goes each way at least once. The window size must never change, and each
    // page must be at least as tall as its minimum size hint, so nothing is cut.
    for (int tab : {1, 0, 1}) {
      velloran_test::named<QTabWidget>(view.get(), "settingsTabs")->setCurrentIndex(tab);
      QCoreApplication::processEvents();
      QCOMPARE(view->size(), general);
      QWidget* page = velloran_test::named<QTabWidget>(view.get(), "settingsTabs")->currentWidget();
      QVERIFY2(page->height() >= page->minimumSizeHint().height(),
               qPrintable(velloran_test::named<QTabWidget>(view.get(), "settingsTabs")->tabText(tab)));
    }
  }

  // ---- Menu-bar extra

  void menuStatusLine_data() {
    // Phase codes: 0 is scanning, 1 is idle, 2 is ready. Each total becomes one category's byte
    // count.
    QTest::addColumn<int>("phase");  // 0 scanning, 1 idle, 2 ready
    QTest::addColumn<QList<qulonglong>>("totals");
    QTest::addColumn<QString>("line");
    QTest::newRow("scanning") << 0 << QList<qulonglong>{} << "Scanning…";
    // While scanning, the line stays "Scanning…" even when results already exist.
    QTest::newRow("scanning with results") << 0 << QList<qulonglong>{5'000'000} << "Scanning…";
    QTest::newRow("idle") << 1 << QList<qulonglong>{} << "Not scanned yet";
    // 1,000,000,000 + 500,000,000 = 1,500,000,000 bytes, shown as "1.5 GB" in 1000-based units.
    QTest::newRow("ready with sizes") << 2 << QList<qulonglong>{1'000'000'000, 500'000'000} << "1.5 GB reclaimable";
    QTest::newRow("ready, nothing found") << 2 << QList<qulonglong>{} << "Nothing to clean";
    // Categories whose totals are all zero count as nothing found.
    QTest::newRow("ready, empty categories") << 2 << QList<qulonglong>{0, 0} << "Nothing to clean";
  }

  void menuStatusLine() {
    QFETCH(int, phase);
    QFETCH(QList<qulonglong>, totals);
    QFETCH(QString, line);
    const Phase p = phase == 0 ? Phase::scanning(3, 7) : phase == 1 ? Phase::idle() : Phase::ready();
    std::vector<CategoryResult> categories;
    for (size_t i = 0; i < size_t(totals.size()); ++i) {
      CategoryResult c;
      c.category = "category-" + QString::number(i).toStdString();
      c.totalBytes = totals[qsizetype(i)];
      // Only the first category is preselected, yet the total still adds all of them.
      c.preselected = i == 0;  // the unselected ones count too
      categories.push_back(c);
    }
    QCOMPARE(MenuBarContent::statusLine(p, categories), line);
  }

  void menuLastScanLine_data() {
    // A double is a number of seconds before `now`. A string is a raw stored value that is passed
    // through as is.
    QTest::addColumn<QVariant>("stored");  // seconds before now, or a raw value
    QTest::addColumn<QString>("line");
    QTest::newRow("absent") << QVariant() << QString();
    QTest::newRow("zero") << QVariant(QStringLiteral("0")) << QString();
    QTest::newRow("negative") << QVariant(QStringLiteral("-5")) << QString();
    // 10,800 seconds before now shows as 3 hours. 86,460 seconds falls on the previous day. 15
    // days, divided by 7, gives "2 weeks".
    QTest::newRow("hours ago") << QVariant(3 * 3600.0) << "Last scan 3 hours ago";
    QTest::newRow("yesterday") << QVariant(86'400.0 + 60) << "Last scan yesterday";
    QTest::newRow("weeks ago") << QVariant(15 * 86'400.0) << "Last scan 2 weeks ago";
  }

  void menuLastScanLine() {
    QFETCH(QVariant, stored);
    QFETCH(QString, line);
    // A fixed `now` keeps the relative wording independent of the real clock.
    const double now = 1'700'000'000.0;
    std::optional<double> value;
    if (stored.typeId() == QMetaType::Double) value = now - stored.toDouble();
    if (stored.typeId() == QMetaType::QString) value = stored.toString().toDouble();
    const auto got = MenuBarContent::lastScanLine(value, now);
    // A missing line (nullopt) compares as the empty string, matching the rows that expect no
    // line.
    QCOMPARE(got.value_or(QString()), line);
  }

  void menuItemsAndActions() {
    QMenu menu;
    platform::ActivationPolicy policy;
    int settingsOpened = 0, quits = 0, windows = 0;
    // The callbacks are counted in order as open window, settings and quit, as the checks at the
    // end show.
    MenuBarContent content(state(), defaults(), policy,
                           {[&] { ++windows; }, [&] { ++settingsOpened; }, [&] { ++quits; }}, &menu);
    const auto texts = [&] {
      QStringList out;
      for (QAction* a : menu.actions()) {
        // Only visible actions are listed, with separators as "—", so a hidden last-scan line
        // leaves no gap.
        if (a->isVisible()) out << (a->isSeparator() ? QStringLiteral("—") : a->text());
      }
      return out;
    };
    // No scan this run and none stored.
    QCOMPARE(texts(),
             QStringList({"Not scanned yet", "—", "Scan Now", "Open Velloran", "—", "Settings…", "Quit Velloran"}));
    QVERIFY(!velloran_test::menuAction(&menu, "Not scanned yet")->isEnabled());
    // A scan from an earlier run shows its time, relative to the moment the menu opens.
    defaults().setFloatingPoint(key(DefaultKeys::lastScanDate), world_->clock.now - 2 * 3600);
    emit menu.aboutToShow();
    QCOMPARE(texts().mid(0, 2), QStringList({"Not scanned yet", "Last scan 2 hours ago"}));
    // Both the status and the last-scan lines are disabled: they show information and do nothing
    // when picked.
    QVERIFY(!velloran_test::menuAction(&menu, "Last scan 2 hours ago")->isEnabled());

    // During a scan: "Scanning…" and no new scan.
    AppStateProbe::setPhase(state(), Phase::scanning(1, 4));
    QCOMPARE(texts().first(), QStringLiteral("Scanning…"));
    QVERIFY(!velloran_test::menuAction(&menu, "Scan Now")->isEnabled());
    CategoryResult found;
    found.category = "logs";
    // 53,687,091 bytes shows as "53.7 MB" in 1000-based units.
    found.totalBytes = 53'687'091;
    AppStateProbe::setCategories(state(), {found});
    AppStateProbe::setPhase(state(), Phase::ready());
    QCOMPARE(texts().first(), QStringLiteral("53.7 MB reclaimable"));
    QVERIFY(velloran_test::menuAction(&menu, "Scan Now")->isEnabled());

    velloran_test::menuAction(&menu, "Scan Now")->trigger();
    // Triggering "Scan Now" moves the state to Scanning before returning, which disables the
    // action at once.
    QVERIFY(state().phase().is<Phase::Scanning>());
    QVERIFY(!velloran_test::menuAction(&menu, "Scan Now")->isEnabled());
    WAIT_FOR(state().phase().is<Phase::Ready>());
    // The scripted scan finds nothing, so the line ends as "Nothing to clean".
    QCOMPARE(texts().first(), QStringLiteral("Nothing to clean"));

    velloran_test::menuAction(&menu, "Settings…")->trigger();
    velloran_test::menuAction(&menu, "Quit Velloran")->trigger();
    QCOMPARE(settingsOpened, 1);
    QCOMPARE(quits, 1);
    // With the policy set to accessory, "Open Velloran" both calls the window callback and sets
    // the policy back to regular.
    policy.setPolicy(platform::ActivationPolicy::Policy::accessory);
    velloran_test::menuAction(&menu, "Open Velloran")->trigger();
    QCOMPARE(windows, 1);
    QCOMPARE(policy.policy(), platform::ActivationPolicy::Policy::regular);
  }

  // The application's own menu: "Open Velloran" makes the main window when none is open and
  // brings the Dock icon back; "Settings…" opens the settings window; "Quit Velloran" quits.
  void openVelloranMakesTheWindow() {
    // The terms are marked agreed and onboarding done before the app is made; with these stored,
    // "Open Velloran" is expected to show a MainWindow.
    defaults().setInteger(key(DefaultKeys::agreedTermsVersion), 3);
    defaults().setBoolean(key(DefaultKeys::hasOnboarded), true);
    platform::ActivationPolicy policy;
    int quits = 0;
    VelloranApp app({world_->services(), policy, true, [&] { ++quits; }});
    // The accessory policy stands for running with no Dock icon, so the switch back to regular can
    // be seen.
    policy.setPolicy(platform::ActivationPolicy::Policy::accessory);
    QVERIFY(!shownWindow<MainWindow>());
    // The menu-bar extra's menu, as its icon opens it.
    QMenu* menu = app.findChild<QSystemTrayIcon*>()->contextMenu();
    QVERIFY(menu);
    velloran_test::menuAction(menu, "Open Velloran")->trigger();
    MainWindow* window = shownWindow<MainWindow>();
    QVERIFY(window);
    QCOMPARE(policy.policy(), platform::ActivationPolicy::Policy::regular);
    // The first scan the window starts has ended: the overview says what it found.
    WAIT_FOR(velloran_test::shownText(velloran_test::named<QLabel>(window, "headline")).startsWith("Reclaim up to"));

    QVERIFY(!shownWindow<SettingsView>());
    velloran_test::menuAction(menu, "Settings…")->trigger();
    QVERIFY(shownWindow<SettingsView>());
    // Quit calls the injected callback, so the test process keeps running.
    velloran_test::menuAction(menu, "Quit Velloran")->trigger();
    QCOMPARE(quits, 1);
  }

  // A real window under Xvfb: each tab in both appearances, with folders and protected paths
  // listed; the pictures are kept for a person to look at.
  void settingsTabsUnderXvfb() {
    // Skips on any platform other than xcb, so the offscreen runs pass over it.
    if (QGuiApplication::platformName() != "xcb") QSKIP("needs a display (runs under xvfb-run)");
    (void)ProjectRootsStore::add((home() + "/Developer/clients/northwind-platform-monorepo").toStdString());
    (void)ProjectRootsStore::add("/Volumes/Archive/src");
    // The long paths are there to fill the rows. Missing disk access makes the open-settings row
    // show in the pictures too.
    inventory().projectRootsChanged();
    (void)WhitelistStore::add((home() + "/Library/Caches/com.example.keep").toStdString());
    (void)WhitelistStore::add("/Users/Shared/Projects/render-cache/frames-2026-very-long-folder-name/final");
    state().setProtectedPaths(WhitelistStore::load());
    AppStateProbe::setFullDiskAccess(state(), false);
    for (const char* appearance : {"light", "dark"}) {
      // The appearance is applied before the view is made, so the view is built in that theme. An
      // unknown raw value falls back to light.
      Appearances::apply(Appearances::fromRawValue(appearance).value_or(Appearance::light));
      auto view = makeView();
      QVERIFY(QTest::qWaitForWindowExposed(view.get()));
      for (int tab = 0; tab < 2; ++tab) {
        velloran_test::named<QTabWidget>(view.get(), "settingsTabs")->setCurrentIndex(tab);
        // The windows are left to finish layout and painting before the picture is taken.
        settleWindows();
        const QString name = QStringLiteral("settings-%1-%2").arg(tab == 0 ? "general" : "cleaning", appearance);
        keepShot(view.get(), name);
        // Each picture is written as a PNG named for its tab and appearance in
        // VELLORAN_VIEW_SHOTS_DIR, and must exist there.
        QVERIFY(QFile::exists(QStringLiteral(VELLORAN_VIEW_SHOTS_DIR "/") + name + ".png"));
      }
    }
  }
};

// QTEST_MAIN makes the QApplication and runs each private slot. The .moc include is needed because
// a Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(SettingsTest)
#include "settings_test.moc"

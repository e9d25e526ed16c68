// The application state without any window: start-up, the observation rule, the scan flow
// against the fake agent (and the real one on a fake home), the selection, the access
// re-check, the purgeable space and the scheduled scans.

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "agent_client.hpp"
#include "agent_event.hpp"
#include "agent_lines.hpp"
#include "agent_sandbox.hpp"
#include "app_files.hpp"
#include "app_state.hpp"
#include "app_state_flows.hpp"
#include "default_keys.hpp"
#include "defaults.hpp"
#include "fake_agent_scenario.hpp"
#include "fake_platform.hpp"
#include "history_store.hpp"
#include "inventory_state.hpp"
#include "settled.hpp"
#include "space_map_state.hpp"
#include "state_rules.hpp"
#include "state_services.hpp"

namespace velloran {

// The tests' view of the state's private operations.
struct AppStateProbe {
  // setCategories and setHistory are used to show that these two assignments notify even when the
  // value is unchanged.
  static void setCategories(AppState& s, std::vector<CategoryResult> c) { s.setCategories(std::move(c)); }
  static void setHistory(AppState& s, std::vector<HistorySession> h) { s.setHistory(std::move(h)); }
  static void setDisk(AppState& s, std::optional<DiskInfo> d) { s.setDisk(std::move(d)); }
  // Runs the scheduled check at once, so tests need not wait for the timer interval passed to
  // makeState.
  static void runScheduledScanIfDue(AppState& s) { AppState::Flows::runScheduledScanIfDue(s); }
  // A re-check counts as running exactly while recheckTask_ is non-null. Tests poll this to see
  // when one starts and ends.
  static bool recheckRunning(const AppState& s) { return s.recheckTask_ != nullptr; }
};

}  // namespace velloran

using namespace velloran;
using velloran_test::FakeAgentScenario;
using namespace velloran_test::agent_lines;
using nlohmann::json;
using Paths = std::set<std::string>;

// QTRY_VERIFY_WITH_TIMEOUT processes events while it polls, so queued notifications and agent
// output are delivered during the wait. It fails after 20000 ms.
#define WAIT_FOR(condition) QTRY_VERIFY_WITH_TIMEOUT(condition, 20000)

namespace {

// Used by the data rows that need a multiple of a day, such as six days or a month.
constexpr double kDay = 86'400.0;

// Only three cases are told apart: Scanning with its counts, Idle, and every other phase as
// "ready". For example, Scanning with done 3 and total 10 gives "scanning 3/10".
QString phaseText(const Phase& phase) {
  if (const auto* s = phase.get<Phase::Scanning>()) return QString("scanning %1/%2").arg(s->done).arg(s->total);
  return phase.is<Phase::Idle>() ? "idle" : "ready";
}

// The categories as "key:items:total" joined by "|".
QString describe(const std::vector<CategoryResult>& categories) {
  // For example, two categories give "user_cache:4:4000|logs:1:10", and an empty list gives "".
  // That is why a rescan's first entry in categories_ is "".
  QStringList parts;
  for (const CategoryResult& c : categories) {
    parts << QString("%1:%2:%3").arg(QString::fromStdString(c.category)).arg(c.items.size()).arg(c.totalBytes);
  }
  return parts.join('|');
}

QStringList pathsOf(const std::vector<Item>& items) {
  QStringList out;
  for (const Item& item : items) out << QString::fromStdString(item.path);
  return out;
}

QStringList keysOf(const std::vector<const CategoryResult*>& categories) {
  QStringList out;
  for (const CategoryResult* c : categories) out << QString::fromStdString(c->category);
  return out;
}

// Returns a reference into the state's own categories, so it is only valid until the next rescan
// or setCategories replaces them.
const Item& itemAt(const AppState& state, const std::string& key, const std::string& path) {
  for (const Item& item : state.category(key)->items) {
    if (item.path == path) return item;
  }
  // qFatal ends the run when the path is absent, so control never reaches the end of the function
  // without a return.
  qFatal("no item %s in %s", path.c_str(), key.c_str());
}

}  // namespace

class AppStateTest : public QObject {
  Q_OBJECT

 private:
  // Fake platform services (clock, defaults, volumes, running apps, activation, temporary home).
  // They are rebuilt in init() so no slot sees another's settings or clock.
  std::unique_ptr<velloran_test::StateServices> rig_;
  // Scripts the fake agent per command and records each run. runsOf exposes these records, with
  // fields such as "nice", "env" and "completed".
  std::unique_ptr<FakeAgentScenario> scenario_;
  // Declared after rig_ and scenario_, so on destruction of the test object it goes first, before
  // the services it was built from.
  std::unique_ptr<AppState> state_;
  QStringList phases_;      // every phase the state went through
  QStringList categories_;  // the categories after every change

  // The default interval of one hour keeps the scheduled check from firing during a slot.
  // scheduleChecksAfterEachIntervalNotAtLaunch passes 20 ms to see it fire.
  void makeState(std::chrono::milliseconds scheduleInterval = std::chrono::hours(1)) {
    state_ = std::make_unique<AppState>(rig_->services(scheduleInterval));
    // The lambdas read state_ when the signal arrives, so phases_ and categories_ record every
    // intermediate value in order. Having this as the context object ties the connections to the
    // test object.
    connect(state_.get(), &AppState::phaseChanged, this, [this] { phases_ << phaseText(state_->phase()); });
    connect(state_.get(), &AppState::categoriesChanged, this,
            [this] { categories_ << describe(state_->categories()); });
  }

  static std::vector<std::string> lines(const std::vector<std::string>& events) {
    return FakeAgentScenario::lines(events);
  }
  void write(const QString& name, const std::vector<std::string>& steps) { scenario_->writeFile(name, steps); }
  void statusScript(const std::vector<std::string>& steps) { scenario_->script("status", steps); }
  void scanScript(const std::vector<std::string>& steps) { scenario_->script("scan", steps); }
  // Lets a script that is blocked at "wait-for <name>" continue.
  void release(const QString& name) { scenario_->release(name); }
  QList<QJsonObject> runsOf(const QString& command) const { return scenario_->runsOf(command); }

  // A finished scan whose status step reported `fullDiskAccess`.
  void scanWithAccess(bool fullDiskAccess, const std::optional<DiskInfo>& disk = std::nullopt) {
    // Both scripts are replaced on every call, so each call drives one new status run and one new
    // scan run.
    statusScript(lines({statusLine(fullDiskAccess, disk)}));
    scanScript(lines({scanFinished()}));
    state_->rescan();
    WAIT_FOR(state_->phase().is<Phase::Ready>());
    // Checks that the status step's report reached the state before callers test anything that
    // depends on access.
    QCOMPARE(state_->fullDiskAccess(), fullDiskAccess);
  }

 private slots:
  void initTestCase() {
    // Cleared once, so a value inherited from the runner cannot show up in the scan environments
    // checked by skipProtectedOnlyWithoutAccessAndPermission.
    qunsetenv("VELLORAN_SKIP_PROTECTED");
    velloran_test::keepSettingsAway();
  }

  void init() {
    rig_ = std::make_unique<velloran_test::StateServices>();
    scenario_ = std::make_unique<FakeAgentScenario>(VELLORAN_FAKE_AGENT_PATH);
    // Both the temporary home and the fake agent scenario must be usable, or every later check
    // would fail for unrelated reasons.
    QVERIFY(rig_->home.isValid() && scenario_->isValid());
    // Several slots switch on demonstration mode. Clearing it here starts every slot against the
    // fake agent.
    qunsetenv("VELLORAN_MOCK");
    phases_.clear();
    categories_.clear();
  }

  void cleanup() {
    state_.reset();  // terminates a scan still running
    // Flushes pending deleteLater calls, so objects the destroyed state left behind are gone
    // before init() builds the next rig.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Cleared again so that a slot which stops early on a failed check does not leave the next
    // slot in demonstration mode.
    qunsetenv("VELLORAN_MOCK");
  }

  // ---- Start-up

  void firstLaunchHasTheLaunchValues() {
    makeState();
    QVERIFY(state_->phase().is<Phase::Idle>());
    QVERIFY(state_->fullDiskAccess());
    QVERIFY(!state_->disk());
    QCOMPARE(state_->purgeableBytes(), uint64_t{0});
    QCOMPARE(rig_->volumes.probes, 0);  // start-up does not probe
    QVERIFY(state_->history().empty());
    QVERIFY(state_->protectedPaths().empty());
    SpaceMapState spaceMap;
    QVERIFY(InventoryState(*state_, spaceMap).inventory().projectRoots.empty());
    QVERIFY(state_->categories().empty() && state_->selection().empty());
    // The process generation starts at 0 and rises by one for each application launch or quit the
    // state handles.
    QCOMPARE(state_->processGeneration(), int64_t{0});
    QVERIFY(!state_->cleanPhase() && !state_->uninstallStep() && !state_->permanentDelete());
    QVERIFY(!QDir(AppFiles::supportDir()).exists());  // reading creates nothing
  }

  void startUpReadsTheStoredFiles() {
    AppFiles::ensureSupportDir();
    // The header line is ignored; only /Users/a/Keep is expected back as a protected path.
    QVERIFY(AppFiles::writeAtomically(AppFiles::whitelistFile(), "# header\n/Users/a/Keep\n"));
    QVERIFY(AppFiles::writeAtomically(AppFiles::projectRootsFile(), "# header\n/Users/a/Code\n/Volumes/X\n"));
    const HistorySession session{HistorySession::newId(),
                                 HistoryDate{700000000.5},
                                 4096,
                                 false,
                                 {HistoryItem{"Caches", "/Users/a/Library/Caches/x", "User Caches", 4096}}};
    HistoryStore::append(session);
    makeState();
    QCOMPARE(state_->history().size(), size_t{1});
    QVERIFY(state_->history().front() == session);
    QCOMPARE(state_->protectedPaths(), std::vector<std::string>{"/Users/a/Keep"});
    SpaceMapState spaceMap;
    QCOMPARE(InventoryState(*state_, spaceMap).inventory().projectRoots,
             (std::vector<std::string>{"/Users/a/Code", "/Volumes/X"}));

    // A history file that is not a list of sessions gives an empty history and is left alone.
    for (const QByteArray& damaged : {QByteArray(R"({"id":"x"})"), QByteArray("[{"), QByteArray("")}) {
      QVERIFY(AppFiles::writeAtomically(AppFiles::historyFile(), damaged));
      // Resetting before makeState makes each damaged variant be read by a fresh state at
      // construction.
      state_.reset();
      makeState();
      QVERIFY2(state_->history().empty(), damaged.constData());
      QCOMPARE(AppFiles::readWhole(AppFiles::historyFile()).bytes, damaged);
    }
  }

  // ---- Observation

  void equalAssignmentsNotifyNobody() {
    makeState();
    QSignalSpy hovered(state_.get(), &AppState::hoveredCategoryChanged);
    state_->setHoveredCategory("logs");
    // The second, equal assignment emits nothing.
    state_->setHoveredCategory("logs");
    QCOMPARE(hovered.count(), 1);
    // Going from "logs" to nullopt is a change and notifies.
    state_->setHoveredCategory(std::nullopt);
    QCOMPARE(hovered.count(), 2);

    QSignalSpy permanent(state_.get(), &AppState::permanentDeleteChanged);
    state_->setPermanentDelete(false);  // the launch value
    QCOMPARE(permanent.count(), 0);

    // Cases and payloads are compared alike.
    QSignalSpy clean(state_.get(), &AppState::cleanPhaseChanged);
    state_->setCleanPhase(CleanPhase::working(1, 3));
    state_->setCleanPhase(CleanPhase::working(1, 3));
    QCOMPARE(clean.count(), 1);
    state_->setCleanPhase(CleanPhase::working(2, 3));
    state_->setCleanPhase(CleanPhase::finished(5, 0, 1, std::string("Permission denied")));
    state_->setCleanPhase(CleanPhase::finished(5, 0, 1, std::string("Permission denied")));
    // working(1, 3) once, working(2, 3), and finished once make three notifications; the repeated
    // equal values add none.
    QCOMPARE(clean.count(), 3);

    QSignalSpy trash(state_.get(), &AppState::trashChanged);
    state_->setTrash(TrashInfo{true, 10, {"/a"}});
    // TrashInfo is compared on every field, including its path list, so the repeat is silent.
    state_->setTrash(TrashInfo{true, 10, {"/a"}});
    QCOMPARE(trash.count(), 1);

    QSignalSpy paths(state_.get(), &AppState::protectedPathsChanged);
    // An empty list equals the launch value, so no signal is sent.
    state_->setProtectedPaths({});
    QCOMPARE(paths.count(), 0);

    // The uninstall step is never compared; categories and history always notify.
    QSignalSpy step(state_.get(), &AppState::uninstallStepChanged);
    state_->setUninstallStep(std::nullopt);
    state_->setUninstallStep(std::nullopt);
    QCOMPARE(step.count(), 2);
    QSignalSpy categories(state_.get(), &AppState::categoriesChanged);
    AppStateProbe::setCategories(*state_, {});
    AppStateProbe::setCategories(*state_, {});
    QCOMPARE(categories.count(), 2);
    QSignalSpy history(state_.get(), &AppState::historyChanged);
    AppStateProbe::setHistory(*state_, {});
    AppStateProbe::setHistory(*state_, {});
    QCOMPARE(history.count(), 2);
  }

  void everyDiskAssignmentReprobesPurgeableSpace() {
    // Important usage is 120e9 and available is 100e9, so purgeable space is their difference,
    // 20e9 bytes.
    rig_->volumes.capacities = platform::VolumeCapacities{120'000'000'000, 100'000'000'000};
    makeState();
    QSignalSpy disk(state_.get(), &AppState::diskChanged);
    QSignalSpy purgeable(state_.get(), &AppState::purgeableBytesChanged);
    const DiskInfo totals{500, 200, 300};
    AppStateProbe::setDisk(*state_, totals);
    // 120'000'000'000 − 100'000'000'000 = 20'000'000'000.
    QCOMPARE(state_->purgeableBytes(), uint64_t{20'000'000'000});
    AppStateProbe::setDisk(*state_, totals);  // equal: no diskChanged, but probed again
    // Two assignments made two probes, even though the second value was equal.
    QCOMPARE(rig_->volumes.probes, 2);
    QCOMPARE(disk.count(), 1);
    // The second probe returned the same 20e9, so purgeableBytesChanged fired only once.
    QCOMPARE(purgeable.count(), 1);

    rig_->volumes.capacities.reset();  // the request fails
    AppStateProbe::setDisk(*state_, totals);
    // A failed volume request gives 0 rather than keeping the previous value.
    QCOMPARE(state_->purgeableBytes(), uint64_t{0});

    qputenv("VELLORAN_MOCK", "");  // present with an empty value counts
    AppStateProbe::setDisk(*state_, std::nullopt);
    // In demonstration mode the fixed amount comes without asking the volume. Four assignments
    // therefore leave the probe count at 3.
    QCOMPARE(state_->purgeableBytes(), uint64_t{25'098'527'744});
    QCOMPARE(rig_->volumes.probes, 3);  // demonstration mode asks no volume
  }

  void purgeableSpaceRule() {
    using C = platform::VolumeCapacities;
    struct Case {
      const char* name;
      std::optional<C> capacities;
      uint64_t expected;
    };
    // The rule is important usage minus available when positive, else 0; a missing value or a
    // failed request also gives 0. The widest gap is INT64_MAX − INT64_MIN =
    // 18'446'744'073'709'551'615 = UINT64_MAX, a value that only fits as unsigned.
    const Case cases[] = {
        {"important usage above available", C{120'000'000'000, 100'000'000'000}, 20'000'000'000},
        {"equal", C{100, 100}, 0},
        {"available larger", C{100, 150}, 0},
        {"request failed", std::nullopt, 0},
        {"important usage missing", C{std::nullopt, 100}, 0},
        {"available missing", C{100, std::nullopt}, 0},
        {"widest gap", C{INT64_MAX, INT64_MIN}, uint64_t{UINT64_MAX}},
    };
    // QVERIFY2 prints the case name, so a failure shows which row broke.
    for (const Case& c : cases) QVERIFY2(state_rules::purgeableBytes(c.capacities) == c.expected, c.name);
  }

  // What a protected folder covers: itself and everything below it, by components.
  void sameOrBelowRule() {
    struct Case {
      const char* path;
      const char* folder;
      bool expected;
    };
    // Paths are compared component by component. Empty and "." components and trailing slashes are
    // dropped, while case and ".." stay as written. For example, "/h//Projects/./acme/x" yields h,
    // Projects, acme, x, which starts with the folder's h, Projects, acme. A relative path does
    // not match an absolute folder.
    const Case cases[] = {
        {"/h/Projects/acme", "/h/Projects/acme", true},
        {"/h/Projects/acme/node_modules", "/h/Projects/acme", true},
        {"/h/Projects/acme/", "/h/Projects/acme", true},
        {"/h//Projects/./acme/x", "/h/Projects/acme/", true},
        {"/h/Projects/acme-platform", "/h/Projects/acme", false},  // a sibling sharing a prefix
        {"/h/Projects", "/h/Projects/acme", false},                // above, not below
        {"/h/Projects/Acme", "/h/Projects/acme", false},
        {"/h/Projects/../x", "/h/x", false},  // ".." is never resolved
        {"/anything", "/", true},
        {"h/Projects/acme", "/h/Projects/acme", false},
        {"", "/h", false},
    };
    for (const Case& c : cases) {
      QVERIFY2(state_rules::isSameOrBelow(c.path, c.folder) == c.expected, c.path);
    }
  }

  // ---- Scan flow

  void scanFoldsProgressThenResults() {
    // Two different totals show which one ends in the state: the scan_finished event's value
    // replaces the status step's.
    const DiskInfo fromStatus{1000, 400, 600}, fromScan{1000, 900, 100};
    statusScript(lines({statusLine(true, fromStatus)}));
    scanScript(lines({
        scanStarted(10),
        progress("user_cache", {{"/c/a1"}, {"/c/a2"}, {"/c/a3"}}),
        progress("user_cache", {{"/c/a4"}, {"/c/a5"}}),
        progress("logs", {{"/l/1", 10}}),
        result("user_cache", {{"/c/r1", 1000}, {"/c/r2", 1000}, {"/c/r3", 1000}, {"/c/r4", 1000}}),
        result("logs", {}),        // drops the category its batches built
        result("temp_files", {}),  // never arrived: nothing
        result("installer", {{"/i/1", 7}}, false),
        scanFinished(fromScan),
    }));
    makeState();
    rig_->clock.now = 1'750'000'000.25;
    state_->rescan();
    QCOMPARE(phaseText(state_->phase()), QString("scanning 0/9"));  // a placeholder count
    WAIT_FOR(state_->phase().is<Phase::Ready>());

    // The trace runs as follows. The rescan empties the list, giving "". Progress batches then
    // append items of the default 100 bytes: 3 items make 300, then 5 make 500. A result replaces
    // its category's batches, giving 4 × 1000 = 4000. An empty result removes logs. The empty
    // temp_files result, for a category never seen, adds no entry at all.
    QCOMPARE(categories_,
             (QStringList{"", "user_cache:3:300", "user_cache:5:500", "user_cache:5:500|logs:1:10",
                          "user_cache:4:4000|logs:1:10", "user_cache:4:4000", "user_cache:4:4000|installer:1:7"}));
    // scanStarted sets the total to 10. Each result event, the empty ones included, advances done
    // by one, while progress batches do not: four results give 4/10, then scan_finished gives
    // "ready".
    QCOMPARE(phases_, (QStringList{"scanning 0/9", "scanning 0/10", "scanning 1/10", "scanning 2/10", "scanning 3/10",
                                   "scanning 4/10", "ready"}));
    QCOMPARE(pathsOf(state_->category("user_cache")->items), (QStringList{"/c/r1", "/c/r2", "/c/r3", "/c/r4"}));
    QVERIFY(state_->disk() == fromScan);
    // The finished scan stores clock.now as the last scan date, fraction included.
    QCOMPARE(rig_->defaults.floatingPoint(DefaultKeys::lastScanDate), std::optional<double>(1'750'000'000.25));
    QVERIFY(!state_->scanError());
    // Selecting recommended items is on unless the user turned it off.
    QCOMPARE(state_->selection(), (Paths{"/c/r1", "/c/r2", "/c/r3", "/c/r4"}));

    // The scan runs below the default priority, the status step at the application's own; an
    // application that already runs nicer (a niced test runner) passes its value on.
    const auto status = runsOf("status"), scan = runsOf("scan");
    QCOMPARE(status.size(), 1);
    QCOMPARE(scan.size(), 1);
    // The status step runs at the test runner's own nice value. The scan runs at the larger of
    // that value and 10, so a runner at 0 gives 10 and a runner at 15 gives 15.
    QCOMPARE(status[0]["nice"].toInt(), getpriority(PRIO_PROCESS, 0));
    QCOMPARE(scan[0]["nice"].toInt(), std::max(status[0]["nice"].toInt(), 10));
  }

  void automaticSelection_data() {
    QTest::addColumn<QString>("setting");  // how "autoSelectRecommended" is stored
    QTest::addColumn<bool>("selects");
    QTest::newRow("absent") << "absent" << true;
    QTest::newRow("on") << "true" << true;
    QTest::newRow("off") << "false" << false;
    // A stored text that is not a Boolean is treated like an absent setting, so selection stays
    // on.
    QTest::newRow("not a Boolean") << "text" << true;
  }

  void automaticSelection() {
    QFETCH(QString, setting);
    QFETCH(bool, selects);
    if (setting == "true" || setting == "false")
      rig_->defaults.setBoolean(DefaultKeys::autoSelectRecommended, setting == "true");
    if (setting == "text") rig_->defaults.setText(DefaultKeys::autoSelectRecommended, "yes");
    // com.running is running, so the item it holds must not be selected.
    rig_->runningApps.launch("com.running");
    statusScript(lines({statusLine(true, std::nullopt)}));
    scanScript(lines({
        result("user_cache", {{"/c/plain"},
                              {"/c/elevated", 100, true},
                              {"/c/held-without-bundle", 100, false, std::nullopt, "Helper"},
                              {"/c/held-by-quit-app", 100, false, std::nullopt, "Mail", "com.mail"},
                              {"/c/held-by-running-app", 100, false, std::nullopt, "Tool", "com.running"}}),
        result("large_file", {{"/f/big"}}, false),
        scanFinished(),
    }));
    makeState();
    state_->rescan();
    WAIT_FOR(state_->phase().is<Phase::Ready>());
    // Only /c/plain and the item held by a non-running application are selected. The elevated
    // item, the item whose holder has no bundle id and the item held by the running application
    // stay out, and large_file is not preselected.
    QCOMPARE(state_->selection(), (selects ? Paths{"/c/plain", "/c/held-by-quit-app"} : Paths{}));
  }

  void errorMidStreamKeepsFolding() {
    const DiskInfo fromStatus{1000, 400, 600};
    statusScript(lines({statusLine(true, fromStatus)}));
    scanScript(lines({result("user_cache", {{"/c/a"}}), errorLine("The scan broke off."), result("logs", {{"/l/b"}})}));
    makeState();
    state_->rescan();
    // Waiting for the run to complete ensures the result after the error has been read before the
    // checks below.
    WAIT_FOR(runsOf("scan").size() == 1 && runsOf("scan")[0]["completed"].toBool());
    WAIT_FOR(describe(state_->categories()) == "user_cache:1:100|logs:1:100");
    // The error is recorded, but results after it are still folded into the categories.
    QCOMPARE(state_->scanError(), std::optional<std::string>("The scan broke off."));
    // The late result no longer moves the phase, and no scan time is stored without
    // "scan_finished".
    QCOMPARE(phases_, (QStringList{"scanning 0/9", "scanning 1/9", "ready"}));
    QVERIFY(!rig_->defaults.floatingPoint(DefaultKeys::lastScanDate));
    // Without scan_finished, the disk stays at the status step's value.
    QVERIFY(state_->disk() == fromStatus);
    // Both results are selected, including the one that arrived after the error.
    QCOMPARE(state_->selection(), (Paths{"/c/a", "/l/b"}));
  }

  void missingAgentEndsTheScanWithItsMessage() {
    // With no override set, agentURL searches next to the test program; if it finds an agent
    // there, this case cannot be produced.
    qunsetenv("VELLORAN_AGENT");
    if (const auto found = AgentClient::agentURL()) {
      QSKIP(qPrintable("an agent was found near the test program: " + QString::fromStdString(*found)));
    }
    makeState();
    state_->rescan();
    WAIT_FOR(state_->phase().is<Phase::Ready>());
    // Here the agent's absence ends the scan with AgentClient's message as the scan error.
    QCOMPARE(state_->scanError(), std::optional<std::string>(AgentClient::kMissingAgent));
    QVERIFY(state_->fullDiskAccess());  // the status step's error changes nothing
    QVERIFY(state_->categories().empty());
  }

  void demonstrationModeRunsNoAgent() {
    statusScript(lines({statusLine(true, std::nullopt)}));
    scanScript(lines({result("logs", {{"/l/1"}}), scanFinished()}));
    makeState();
    state_->rescan();
    WAIT_FOR(state_->phase().is<Phase::Ready>());
    state_->toggle(itemAt(*state_, "logs", "/l/1"));

    qputenv("VELLORAN_MOCK", "");
    state_->rescan();  // the usual reset, then the sample content instead of the agent
    // The rescan clears the agent's results at once and fills in the samples before returning, so
    // logs is either gone or no longer starts with /l/1.
    QVERIFY(!state_->category("logs") || state_->category("logs")->items.front().path != "/l/1");
    // The old selection is cleared by the rescan, not carried over to the samples.
    QVERIFY(!state_->selection().count("/l/1"));
    QCoreApplication::processEvents();
    // The counts stay at one each: the second rescan started no agent process.
    QCOMPARE(runsOf("status").size(), 1);
    QCOMPARE(runsOf("scan").size(), 1);
  }

  // ---- Demonstration data

  void demonstrationScanShowsTheSamples() {
    rig_->defaults.setBoolean(DefaultKeys::autoSelectRecommended, false);  // not consulted
    rig_->runningApps.launch("com.apple.Safari");                          // Safari holds its own cache
    makeState();
    rig_->clock.now = 1'700'000'000.75;
    qputenv("VELLORAN_MOCK", "");
    qunsetenv("VELLORAN_MOCK_HUGE");
    state_->rescan();

    QVERIFY(state_->phase().is<Phase::Ready>());  // at once: nothing is measured
    QCOMPARE(state_->disk(), std::optional<DiskInfo>(DiskInfo{494'384'795'648, 55'586'156'544, 438'798'639'104}));
    QCOMPARE(state_->purgeableBytes(), uint64_t{25'098'527'744});
    QVERIFY(state_->fullDiskAccess());
    QCOMPARE(describe(state_->categories()),
             QString("user_cache:6:7226282472|browser_data:3:2609192630|dev_tools:4:14817637170|"
                     "build_artifact:3:7505455349|large_file:4:1105954076|app_remnant:3:2566242958|"
                     "logs:2:75161926|installer:3:654982512"));
    QCOMPARE(state_->category("dev_tools")->displayName, std::string("Developer Tools"));
    QCOMPARE(state_->category("installer")->summary, std::string("Downloaded .dmg / .pkg / .iso files in ~/Downloads"));

    const Item& chrome = itemAt(*state_, "user_cache", "/u/c/google");
    QCOMPARE(chrome.sizeBytes, uint64_t{2'480'343'613});
    // The date is derived from clock.now with the fraction dropped: 1'700'000'000 − 86'400 =
    // 1'699'913'600.
    QCOMPARE(chrome.lastUsedEpoch, std::optional<uint64_t>(1'700'000'000 - 86'400));
    QCOMPARE(chrome.risk, std::string("low"));
    QCOMPARE(chrome.description, std::string("Cache: com.google.Chrome"));
    QCOMPARE(chrome.owner, std::optional<ItemOwner>(ItemOwner{"Google Chrome", "com.google.Chrome", "app"}));
    QCOMPARE(chrome.evidence, (Evidence{"Caches are scratch data apps rebuild on demand",
                                        "Google Chrome will rebuild its cache on next launch", true}));
    const Item& firefox = itemAt(*state_, "browser_data", "/b/firefox");
    QCOMPARE(firefox.heldBy, firefox.owner);
    const Item& docker = itemAt(*state_, "dev_tools", "/d/docker-buildx");
    QCOMPARE(docker.risk, std::string("high"));
    QCOMPARE(docker.evidence.afterEffect,
             std::string("The next Docker build or install will be slower while it re-fetches"));
    const Item& gradle = itemAt(*state_, "build_artifact", "/p/pembrik/android/build");
    QCOMPARE(gradle.toolchain, std::optional<std::string>("Gradle"));
    // 34 days before the clock: 1'700'000'000 − 34 × 86'400 = 1'697'062'400.
    QCOMPARE(gradle.lastUsedEpoch, std::optional<uint64_t>(1'700'000'000 - 34 * 86'400));
    const Item& logs = itemAt(*state_, "logs", "/l/google");
    QCOMPARE(logs.description, std::string("Google"));  // an empty text falls back to the name
    QCOMPARE(logs.evidence.safeBecause, std::string("Logs are diagnostic history, not app data"));
    QCOMPARE(itemAt(*state_, "app_remnant", "/r/docker").evidence.safeBecause,
             std::string("Docker Desktop is no longer installed; nothing reads this data"));
    QVERIFY(!itemAt(*state_, "large_file", "/h/Downloads/ubuntu.iso").owner);
    for (const CategoryResult& c : state_->categories()) {
      // No sample needs elevation, and each item's preselected flag matches its category's.
      for (const Item& item : c.items) QVERIFY(!item.needsElevation && item.preselected == c.preselected);
    }

    // The samples are selected even with automatic selection off. Unlike
    // demonstrationHugeBuildArtefacts, where all three browser_data samples are selected, one is
    // missing here because com.apple.Safari was launched first.
    QCOMPARE(state_->selection(),
             (Paths{"/u/c/google", "/u/c/xcode", "/u/c/spotify", "/u/c/figma", "/u/c/slack", "/u/c/telegram",
                    "/b/chrome", "/b/firefox", "/p/velloran/target", "/p/pembrik/android/build", "/p/ml/.venv"}));
    // No agent process ran for either step.
    QCOMPARE(runsOf("status").size(), 0);
    QCOMPARE(runsOf("scan").size(), 0);

    // Each scan rebuilds the samples: an item taken out comes back.
    state_->toggle(itemAt(*state_, "user_cache", "/u/c/slack"));
    state_->rescan();
    // The rescan rebuilt the samples and their selection, so the item removed by toggle is
    // selected again.
    QVERIFY(state_->selection().count("/u/c/slack"));
  }

  // Only a plain positive decimal, optionally with a leading "+", replaces the three samples with
  // that many generated items. Zero, negatives, a trailing space, text or an empty value keep the
  // samples.
  void demonstrationHugeBuildArtefacts_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("count");  // of Build Artifacts items; 3 = the samples
    QTest::newRow("1") << QByteArray("1") << 1;
    QTest::newRow("100") << QByteArray("100") << 100;
    QTest::newRow("+2") << QByteArray("+2") << 2;
    QTest::newRow("0") << QByteArray("0") << 3;
    QTest::newRow("-4") << QByteArray("-4") << 3;
    QTest::newRow("trailing space") << QByteArray("5 ") << 3;
    QTest::newRow("not a number") << QByteArray("many") << 3;
    QTest::newRow("empty") << QByteArray("") << 3;
  }

  void demonstrationHugeBuildArtefacts() {
    QFETCH(QByteArray, value);
    QFETCH(int, count);
    makeState();
    rig_->clock.now = 1'700'000'000.0;
    qputenv("VELLORAN_MOCK", "1");
    qputenv("VELLORAN_MOCK_HUGE", value);
    state_->rescan();
    // Cleared right after the rescan, which builds the samples before returning, so the value
    // cannot reach later rescans or slots.
    qunsetenv("VELLORAN_MOCK_HUGE");

    const CategoryResult* builds = state_->category("build_artifact");
    QCOMPARE(builds->items.size(), size_t(count));
    uint64_t sum = 0;
    for (const Item& item : builds->items) {
      sum += item.sizeBytes;
      QVERIFY(state_->selection().count(item.path));  // all selected
    }
    QCOMPARE(builds->totalBytes, sum);
    // The expected size is 6 user_cache items, plus 3 browser_data items, plus every build
    // artifact. No application is launched here, so all browser samples are selected.
    QCOMPARE(state_->selection().size(), size_t(6 + 3 + count));
    if (count == 3) {
      QCOMPARE(builds->items.front().path, std::string("/p/velloran/target"));
      return;
    }
    const Item& first = builds->items.front();
    QCOMPARE(first.name, std::string("project-0"));
    QCOMPARE(first.path, std::string("/p/project-0/artifact-0"));
    QCOMPARE(first.sizeBytes, uint64_t{53'687'091});
    QCOMPARE(first.toolchain, std::optional<std::string>("Rust"));
    // The first generated item uses clock.now exactly. The later checks show each item is one day
    // older: item 99 gets 1'700'000'000 − 99 × 86'400 = 1'691'446'400.
    QCOMPARE(first.lastUsedEpoch, std::optional<uint64_t>(1'700'000'000));
    QCOMPARE(first.description, std::string("Rust build output for project-0"));
    QCOMPARE(first.owner, std::optional<ItemOwner>(ItemOwner{"project-0", std::nullopt, "project"}));
    QCOMPARE(first.evidence.afterEffect, std::string("The next build of project-0 runs from scratch (slower once)"));
    if (count == 100) {
      QCOMPARE(builds->totalBytes, uint64_t{505'625'024'882});
      QCOMPARE(builds->items[7].toolchain, std::optional<std::string>("Rust"));
      QCOMPARE(builds->items[6].toolchain, std::optional<std::string>(".NET"));
      QCOMPARE(builds->items[97].sizeBytes, uint64_t{53'687'091});
      QCOMPARE(builds->items[96].sizeBytes, uint64_t(9.65 * 1'073'741'824.0));
      QCOMPARE(builds->items[99].lastUsedEpoch, std::optional<uint64_t>(1'700'000'000 - 99 * 86'400));
    }
  }

  void skipProtectedOnlyWithoutAccessAndPermission_data() {
    QTest::addColumn<bool>("access");
    QTest::addColumn<QString>("allow");  // "allowProtectedScan": absent, true or false
    QTest::addColumn<bool>("skips");
    // Protected locations are skipped only when access is missing and allowProtectedScan is not
    // true.
    QTest::newRow("access") << true << "absent" << false;
    QTest::newRow("no access") << false << "absent" << true;
    QTest::newRow("no access, allowed") << false << "true" << false;
    QTest::newRow("no access, not allowed") << false << "false" << true;
  }

  void skipProtectedOnlyWithoutAccessAndPermission() {
    QFETCH(bool, access);
    QFETCH(QString, allow);
    QFETCH(bool, skips);
    if (allow != "absent") rig_->defaults.setBoolean(DefaultKeys::allowProtectedScan, allow == "true");
    makeState();
    scanWithAccess(access);
    QCOMPARE(state_->scanSkippedProtected(), skips);
    // value(0) returns an empty object when no run was recorded, instead of indexing out of range.
    const QJsonObject scanEnvironment = runsOf("scan").value(0)["env"].toObject();
    QCOMPARE(scanEnvironment.contains("VELLORAN_SKIP_PROTECTED"), skips);
    if (skips) QCOMPARE(scanEnvironment["VELLORAN_SKIP_PROTECTED"].toString(), QString("1"));
    // The status step never receives the variable, in any row.
    QVERIFY(!runsOf("status").value(0)["env"].toObject().contains("VELLORAN_SKIP_PROTECTED"));
  }

  void rescanDuringAScanDropsEveryLateEvent() {
    statusScript(lines({statusLine(true, std::nullopt)}));
    // The first scan sends one batch, then blocks at "wait-for go" until release("go"), so the
    // rescan below interrupts it mid-stream.
    scanScript({"line " + progress("user_cache", {{"/c/early"}}), "wait-for go",
                "line " + progress("user_cache", {{"/c/late"}}), "line " + scanFinished()});
    makeState();
    state_->rescan();
    WAIT_FOR(describe(state_->categories()) == "user_cache:1:100");
    const QJsonObject first = runsOf("scan").value(0);

    // Cleared so that only phase changes after the second rescan are recorded.
    phases_.clear();
    state_->rescan();
    // The rescan empties the categories before starting the new run.
    QVERIFY(state_->categories().empty());
    // The second run reaches its own early batch and blocks at the same point.
    WAIT_FOR(runsOf("scan").size() == 2 && describe(state_->categories()) == "user_cache:1:100");
    // The first run must have been ended by the rescan before "go" is released.
    WAIT_FOR(scenario_->terminated(first));
    release("go");
    WAIT_FOR(state_->phase().is<Phase::Ready>());
    // Only the second scan's two batches: nothing of the first landed after it was cancelled.
    QCOMPARE(pathsOf(state_->category("user_cache")->items), (QStringList{"/c/early", "/c/late"}));
    // The phase stayed scanning (0, 9), an equal value that notified nobody, until the end.
    QCOMPARE(phases_, QStringList{"ready"});
  }

  void rescanDuringTheStatusStepStartsOneScan() {
    statusScript({"line " + statusLine(false, std::nullopt), "wait-for go"});
    scanScript(lines({result("logs", {{"/l/1"}}), scanFinished()}));
    makeState();
    state_->rescan();
    // Waits until the first status report has been applied, so the rescan below interrupts a run
    // that is blocked after reporting.
    WAIT_FOR(runsOf("status").size() == 1 && !state_->fullDiskAccess());
    const QJsonObject first = runsOf("status").value(0);
    state_->rescan();
    WAIT_FOR(runsOf("status").size() == 2);
    WAIT_FOR(scenario_->terminated(first));
    release("go");
    WAIT_FOR(state_->phase().is<Phase::Ready>());
    // The first status run was terminated before it could start a scan, so only the second run's
    // status leads to the single scan.
    QCOMPARE(runsOf("scan").size(), 1);
    QCOMPARE(describe(state_->categories()), QString("logs:1:100"));
  }

  // ---- Results and selection

  void derivedListsAndSelectionOperations() {
    // Selection starts empty after the scan because automatic selection is off.
    rig_->defaults.setBoolean(DefaultKeys::autoSelectRecommended, false);
    statusScript(lines({statusLine(true, std::nullopt)}));
    scanScript(lines({
        result("user_cache", {{"/u/1"}, {"/u/elevated", 100, true}}),
        result("logs", {{"/g/1", 50}, {"/g/held", 50, false, std::nullopt, "Helper"}}, false),
        result("temp_files", {{"/t/1", 500}}),
        result("system_cache", {{"/s/1", 200}}),
        result("large_file", {{"/f/1", 300}}, false),
        scanFinished(),
    }));
    makeState();
    state_->rescan();
    WAIT_FOR(state_->phase().is<Phase::Ready>());

    QCOMPARE(keysOf(state_->recommended()), (QStringList{"temp_files", "user_cache", "system_cache"}));
    QCOMPARE(keysOf(state_->reviewNeeded()), (QStringList{"large_file", "logs"}));
    QVERIFY(state_->category("logs") != nullptr);
    // Lookup by key is case-sensitive.
    QVERIFY(state_->category("Logs") == nullptr);
    QVERIFY(state_->selection().empty());

    state_->selectRecommended();
    QCOMPARE(state_->selection(), (Paths{"/u/1", "/t/1", "/s/1"}));
    state_->selectEverything();
    // Review-needed items join, but the elevated and held items are still left out.
    QCOMPARE(state_->selection(), (Paths{"/u/1", "/g/1", "/t/1", "/s/1", "/f/1"}));
    state_->selectNone();
    QVERIFY(state_->selection().empty());

    // Toggling asks only about the holder: an item that needs elevation can be chosen this way.
    const Item& elevated = itemAt(*state_, "user_cache", "/u/elevated");
    const Item& held = itemAt(*state_, "logs", "/g/held");
    state_->toggle(elevated);
    state_->toggle(held);
    // The held item is refused, while the elevated one is accepted through toggle.
    QCOMPARE(state_->selection(), Paths{"/u/elevated"});
    QCOMPARE(state_->holder(held), std::optional<std::string>("Helper"));
    state_->setAll("user_cache", true);
    QCOMPARE(state_->selection(), (Paths{"/u/1", "/u/elevated"}));
    QCOMPARE(pathsOf(state_->selectedItems("user_cache")), (QStringList{"/u/1", "/u/elevated"}));
    QVERIFY(state_->selectedItems("missing").empty());
    state_->setAll("user_cache", false);  // also drops the item that needs elevation
    QVERIFY(state_->selection().empty());
    state_->setAll("user_cache", true);
    // setAll applies the selectable check, so the elevated item does not come back this way.
    QCOMPARE(state_->selection(), Paths{"/u/1"});
    state_->toggle(itemAt(*state_, "user_cache", "/u/1"));
    QVERIFY(state_->selection().empty());

    QSignalSpy selection(state_.get(), &AppState::selectionChanged);
    state_->setAll("missing", true);
    state_->setAll("missing", false);
    state_->selectNone();  // already empty
    // Unknown keys and no-op clears are silent.
    QCOMPARE(selection.count(), 0);
  }

  void selectStaleIsStrictlyOlder() {
    rig_->defaults.setBoolean(DefaultKeys::autoSelectRecommended, false);
    const uint64_t now = 1'750'000'000;
    rig_->clock.now = static_cast<double>(now);
    const uint64_t thirtyDays = 30 * 86'400;
    statusScript(lines({statusLine(true, std::nullopt)}));
    scanScript(lines({
        result("large_file",
               {{"/f/exactly-30-days", 100, false, now - thirtyDays},
                {"/f/older", 100, false, now - thirtyDays - 1},
                {"/f/recent", 100, false, now - 86'400},
                {"/f/never-used"},
                {"/f/older-elevated", 100, true, now - 3 * thirtyDays}},
               false),
        scanFinished(),
    }));
    makeState();
    state_->rescan();
    WAIT_FOR(state_->phase().is<Phase::Ready>());
    state_->toggle(itemAt(*state_, "large_file", "/f/recent"));
    // /f/exactly-30-days is on the boundary and not taken; /f/older, one second past it, is. An
    // item with no date or one needing elevation is never taken.
    state_->selectStale("large_file", 30);
    QCOMPARE(state_->selection(), (Paths{"/f/older", "/f/recent"}));  // adds, never removes
    state_->selectStale("missing", 30);
    QCOMPARE(state_->selection(), (Paths{"/f/older", "/f/recent"}));
  }

  void applicationsLaunchingAndQuittingPruneHeldItems() {
    statusScript(lines({statusLine(true, std::nullopt)}));
    scanScript(lines({result("browser_data", {{"/b/mail", 100, false, std::nullopt, "Mail", "com.mail"}, {"/b/plain"}}),
                      scanFinished()}));
    makeState();
    state_->rescan();
    WAIT_FOR(state_->phase().is<Phase::Ready>());
    // Both items start selected: automatic selection is on and com.mail is not running.
    QCOMPARE(state_->selection(), (Paths{"/b/mail", "/b/plain"}));
    const Item& mail = itemAt(*state_, "browser_data", "/b/mail");

    QSignalSpy generation(state_.get(), &AppState::processGenerationChanged);
    rig_->runningApps.launch("com.mail");
    QCOMPARE(state_->processGeneration(), int64_t{0});  // handled on a later turn, not inside the notification
    WAIT_FOR(state_->processGeneration() == 1);
    // The running holder's item is pruned from the selection.
    QCOMPARE(state_->selection(), Paths{"/b/plain"});
    QCOMPARE(state_->holder(mail), std::optional<std::string>("Mail"));
    state_->toggle(mail);
    // toggle refuses an item while its holder runs.
    QCOMPARE(state_->selection(), Paths{"/b/plain"});

    rig_->runningApps.quit("com.mail");
    WAIT_FOR(state_->processGeneration() == 2);
    // After the quit, holder() is empty and toggle accepts the item again.
    QVERIFY(!state_->holder(mail));
    state_->toggle(mail);
    QCOMPARE(state_->selection(), (Paths{"/b/mail", "/b/plain"}));

    // Two launches in quick succession: two steps, each followed by its own pruning.
    rig_->runningApps.launch("com.other");
    rig_->runningApps.launch("com.mail");
    WAIT_FOR(state_->processGeneration() == 4);
    QCOMPARE(generation.count(), 4);
    // The second launch's pruning removes /b/mail again.
    QCOMPARE(state_->selection(), Paths{"/b/plain"});
  }

  // ---- Access re-check

  void recheckGuards_data() {
    QTest::addColumn<QString>("condition");
    QTest::newRow("access already granted") << "granted";
    QTest::newRow("a scan runs") << "scanning";
    QTest::newRow("the review sheet is open") << "reviewing";
    QTest::newRow("demonstration mode") << "demonstration";
    QTest::newRow("a re-check runs") << "rechecking";
  }

  void recheckGuards() {
    QFETCH(QString, condition);
    makeState();
    // Only the "granted" row starts with access. The other rows start without it, so only the
    // guard named by the row can stop the re-check.
    scanWithAccess(condition == "granted");
    if (condition == "scanning") {
      // The scan never ends, keeping the state in a scan during the activation below.
      scanScript({"hang"});
      state_->rescan();
      // Two scan runs: the one from scanWithAccess and this hanging one.
      WAIT_FOR(runsOf("scan").size() == 2);
    } else if (condition == "reviewing") {
      state_->setCleanPhase(CleanPhase::reviewing());
    } else if (condition == "demonstration") {
      qputenv("VELLORAN_MOCK", "1");
    } else if (condition == "rechecking") {
      // The status run blocks before it reports, keeping the re-check started by the next
      // activation in progress.
      statusScript({"wait-for go", "line " + statusLine(false, std::nullopt)});
      rig_->activation.activate();
      // Status runs are now 2: scanWithAccess's and the blocked re-check's.
      WAIT_FOR(AppStateProbe::recheckRunning(*state_) && runsOf("status").size() == 2);
    }
    // Baseline for checking that the activation below starts no new status run.
    const qsizetype statusRuns = runsOf("status").size();

    rig_->activation.activate();
    QCoreApplication::processEvents();  // the activation is handled on a later turn
    // Only the "rechecking" row has a re-check in progress, the one started before; this
    // activation started none in any row.
    QCOMPARE(AppStateProbe::recheckRunning(*state_), condition == "rechecking");
    if (condition == "rechecking") {
      release("go");
      // Releasing lets the earlier re-check finish, so nothing is left running when the slot ends.
      WAIT_FOR(!AppStateProbe::recheckRunning(*state_));
    }
    QCoreApplication::processEvents();
    QCOMPARE(runsOf("status").size(), statusRuns);  // no status run started by this activation
  }

  void recheckRescansOnceWhenAccessAppears() {
    // Three different totals show which status report the state applied at each step.
    const DiskInfo before{1000, 100, 900}, still{1000, 200, 800}, after{1000, 300, 700};
    makeState();
    scanWithAccess(false, before);
    QCOMPARE(runsOf("scan").size(), 1);

    // Still missing: only the volume's totals change.
    statusScript(lines({statusLine(false, still)}));
    QSignalSpy categories(state_.get(), &AppState::categoriesChanged);
    rig_->activation.activate();
    // Waits for the second status run and for the re-check to end.
    WAIT_FOR(runsOf("status").size() == 2 && !AppStateProbe::recheckRunning(*state_));
    QVERIFY(state_->disk() == still);
    QVERIFY(!state_->fullDiskAccess());
    // With access still missing, the re-check starts no rescan, so the categories are untouched.
    QCOMPARE(categories.count(), 0);
    QCOMPARE(runsOf("scan").size(), 1);

    // Granted: recorded, then exactly one scan.
    statusScript(lines({statusLine(true, after)}));
    rig_->activation.activate();
    // Granted access leads to exactly one new scan run.
    WAIT_FOR(runsOf("scan").size() == 2 && state_->phase().is<Phase::Ready>());
    QVERIFY(state_->fullDiskAccess());
    QVERIFY(state_->disk() == after);
    QVERIFY(!AppStateProbe::recheckRunning(*state_));
    // Four status runs in all: the first scan's, the two re-checks', and the new scan's status
    // step.
    QCOMPARE(runsOf("status").size(), 4);  // this re-check's and the new scan's

    rig_->activation.activate();  // access is there now: nothing to re-check
    QCoreApplication::processEvents();
    QVERIFY(!AppStateProbe::recheckRunning(*state_));
  }

  // ---- Scheduled scans

  void scheduledScanWhenDue_data() {
    QTest::addColumn<QString>("schedule");  // empty: absent
    QTest::addColumn<QString>("lastScan");  // seconds before now, "absent" or an absolute "=value"
    QTest::addColumn<bool>("starts");
    // Under a daily schedule a scan is due once 86'400 seconds have passed, so 86'399 is not due.
    // Under weekly, 6 × 86'400 = 518'400 is not due and 604'800 is. A missing, zero or negative
    // date is always due. The schedule text must match exactly: "Daily" and "monthly" schedule
    // nothing.
    QTest::newRow("daily, never scanned") << "daily"
                                          << "absent" << true;
    QTest::newRow("daily, last scan at 0") << "daily"
                                           << "=0" << true;
    QTest::newRow("daily, last scan negative") << "daily"
                                               << "=-5" << true;
    QTest::newRow("daily, a second early") << "daily"
                                           << "86399" << false;
    QTest::newRow("daily, one day") << "daily"
                                    << "86400" << true;
    QTest::newRow("weekly, six days") << "weekly" << QString::number(6 * kDay) << false;
    QTest::newRow("weekly, seven days") << "weekly"
                                        << "604800" << true;
    QTest::newRow("weekly, a month") << "weekly" << QString::number(30 * kDay) << true;
    QTest::newRow("off") << "off"
                         << "absent" << false;
    QTest::newRow("absent") << ""
                            << "absent" << false;
    QTest::newRow("another text") << "monthly"
                                  << "absent" << false;
    QTest::newRow("other case") << "Daily"
                                << "absent" << false;
  }

  void scheduledScanWhenDue() {
    QFETCH(QString, schedule);
    QFETCH(QString, lastScan);
    QFETCH(bool, starts);
    if (!schedule.isEmpty()) rig_->defaults.setText(DefaultKeys::scanSchedule, schedule);
    if (lastScan.startsWith('=')) {
      rig_->defaults.setFloatingPoint(DefaultKeys::lastScanDate, lastScan.mid(1).toDouble());
    } else if (lastScan != "absent") {
      // A relative row stores clock.now minus that many seconds as the last scan date.
      rig_->defaults.setFloatingPoint(DefaultKeys::lastScanDate, rig_->clock.now - lastScan.toDouble());
    }
    makeState();
    AppStateProbe::runScheduledScanIfDue(*state_);
    // The check starts the scan before returning, so the phase is already Scanning right after the
    // call.
    QCOMPARE(state_->phase().is<Phase::Scanning>(), starts);
  }

  void scheduledScanWaitsWhileBusy() {
    rig_->defaults.setText(DefaultKeys::scanSchedule, "daily");
    makeState();
    QSignalSpy rescans(state_.get(), &AppState::categoriesChanged);  // every rescan() empties them

    scanScript({"hang"});
    state_->rescan();
    // One categoriesChanged per rescan, since each rescan empties the categories.
    QCOMPARE(rescans.count(), 1);
    AppStateProbe::runScheduledScanIfDue(*state_);
    QCOMPARE(rescans.count(), 1);  // a scan runs

    // The new run has an empty script, so the rescan below replaces the hanging scan with one that
    // ends.
    scanScript({});
    state_->rescan();
    WAIT_FOR(state_->phase().is<Phase::Ready>());
    // Removing the date makes a scan due again under the daily schedule.
    rig_->defaults.remove(DefaultKeys::lastScanDate);
    state_->setCleanPhase(CleanPhase::reviewing());
    const int before = rescans.count();
    AppStateProbe::runScheduledScanIfDue(*state_);
    QCOMPARE(rescans.count(), before);  // the review sheet is open
    state_->setCleanPhase(std::nullopt);
    AppStateProbe::runScheduledScanIfDue(*state_);
    // Once the review sheet is closed, the due scan starts.
    QCOMPARE(rescans.count(), before + 1);
  }

  void scheduleChecksAfterEachIntervalNotAtLaunch() {
    rig_->defaults.setText(DefaultKeys::scanSchedule, "weekly");
    statusScript(lines({statusLine(true, std::nullopt)}));
    scanScript(lines({scanFinished()}));
    makeState();  // checks hourly: a due scan does not start at launch
    QCoreApplication::processEvents();
    QVERIFY(state_->phase().is<Phase::Idle>());

    state_.reset();
    // With a 20 ms interval the first check comes shortly after construction. The scan that
    // follows comes from that timer, not from start-up.
    makeState(std::chrono::milliseconds(20));
    WAIT_FOR(!state_->phase().is<Phase::Idle>());
    WAIT_FOR(state_->phase().is<Phase::Ready>());
    // The finished scan stored its time, so the next checks find nothing due.
    QVERIFY(rig_->defaults.floatingPoint(DefaultKeys::lastScanDate).has_value());
    const qsizetype scans = runsOf("scan").size();
    AppStateProbe::runScheduledScanIfDue(*state_);
    WAIT_UNTIL_SETTLED();
    // No new scan run: the stored date made the next check find nothing due.
    QCOMPARE(runsOf("scan").size(), scans);
  }

  // ---- The real agent

  void scanAgainstTheRealAgentOnAFakeHome() {
    // Provides a temporary home directory for the real agent to scan.
    velloran_test::AgentSandbox sandbox;
    const auto home = sandbox.home();
    const auto cache = home / "Library" / "Caches" / "com.example.demo";
    velloran_test::AgentSandbox::writeBlocks(cache / "blob", 40);  // 2.5 MiB
    if (::geteuid() == 0) {
      // The agent marks what the superuser owns as needing elevation; the user owns this.
      for (const auto& p : {cache, cache / "blob"}) QVERIFY(::chown(p.c_str(), 65534, 65534) == 0);
    }

    // Kept as a local, so whatever it sets up lasts until the slot returns, covering both the
    // state's scan and the direct run below.
    const velloran_test::SandboxEnvironment sandboxed(sandbox, VELLORAN_AGENT_PATH);

    makeState();
    state_->rescan();
    WAIT_FOR(state_->phase().is<Phase::Ready>());
    // Skipped rather than failed when the built agent has no scan command.
    if (state_->scanError() && state_->scanError()->find("is not available in this build") != std::string::npos) {
      QSKIP(qPrintable("the agent has no scan yet: " + QString::fromStdString(*state_->scanError())));
    }
    QVERIFY2(!state_->scanError(), state_->scanError() ? state_->scanError()->c_str() : "");
    QVERIFY(state_->disk().has_value());
    QVERIFY(rig_->defaults.floatingPoint(DefaultKeys::lastScanDate).has_value());

    // What the agent itself reports for this fake home: the state shows exactly its non-empty
    // categories, item for item.
    QProcess direct;
    direct.start(QStringLiteral(VELLORAN_AGENT_PATH), {QStringLiteral("scan")});
    // Allows the direct agent run up to 120 seconds.
    QVERIFY(direct.waitForFinished(120000));
    std::map<std::string, std::vector<std::string>> reported;
    for (const QByteArray& line : direct.readAllStandardOutput().split('\n')) {
      const auto event = AgentEvent::decode(line.toStdString());
      // Lines that do not decode are skipped, including the empty piece after the final newline.
      if (!event) continue;
      // Only non-empty results are collected, to match the check below that the state holds no
      // empty category.
      if (const auto* result = event->get<AgentEvent::CategoryResult>(); result && !result->result.items.empty()) {
        auto& paths = reported[result->result.category];
        for (const Item& item : result->result.items) paths.push_back(item.path);
      }
    }

    std::set<std::string> keys;
    for (const CategoryResult& c : state_->categories()) {
      // insert().second is false for a repeated key, so the check fails on duplicate categories.
      QVERIFY2(keys.insert(c.category).second, c.category.c_str());  // one entry per key
      QVERIFY(!c.items.empty());
      std::vector<std::string> paths;
      uint64_t sum = 0;
      for (const Item& item : c.items) {
        sum += item.sizeBytes;
        paths.push_back(item.path);
        // Selected exactly when selectable in a preselected category.
        QCOMPARE(state_->selection().count(item.path) == 1, c.preselected && state_->isSelectable(item));
      }
      QCOMPARE(c.totalBytes, sum);
      QVERIFY2(reported.count(c.category) == 1, c.category.c_str());
      // The paths must match the agent's report in the same order.
      QCOMPARE(paths, reported[c.category]);
    }
    // With every state category found in the report, equal counts mean both sides have exactly the
    // same categories.
    QCOMPARE(keys.size(), reported.size());

    // Once the agent offers user caches, the fixture's cache folder is among them, selected.
    if (const CategoryResult* userCache = state_->category("user_cache")) {
      const auto found = std::find_if(userCache->items.begin(), userCache->items.end(),
                                      [&](const Item& item) { return item.path == cache.string(); });
      QVERIFY(found != userCache->items.end());
      // The fixture wrote 40 blocks of 64 KiB, which is 2'621'440 bytes, so the reported size must
      // be at least that.
      QVERIFY(found->sizeBytes >= 40 * 64 * 1024);
      QVERIFY(state_->selection().count(cache.string()) == 1);
    }
  }
};

int runAppStateTest(int argc, char** argv) {
  AppStateTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "app_state_test.moc"

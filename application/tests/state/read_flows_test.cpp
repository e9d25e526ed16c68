// The application state's read-mostly flows without any window: the space map, the
// diagnostics copy and the developer inventory with its removals, against the fake agent (and
// the real agent on a fake home).

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "agent_client.hpp"
#include "agent_event.hpp"
#include "agent_lines.hpp"
#include "agent_sandbox.hpp"
#include "app_state.hpp"
#include "defaults.hpp"
#include "fake_agent_scenario.hpp"
#include "fake_platform.hpp"
#include "settled.hpp"
#include "state_services.hpp"
#include "history_store.hpp"
#include "project_roots_store.hpp"

namespace velloran {

// The tests' view of the private setters: a state as an earlier run would have left it.
struct AppStateProbe {
  // Each probe call forwards to a setter that is not public on AppState, so a test can seed a
  // state directly instead of driving an agent run to fill it.
  static void setSpaceBuckets(AppState& s, std::vector<SpaceBucket> b) { s.setSpaceBuckets(std::move(b)); }
  static void setInvToolchains(AppState& s, std::vector<ToolchainGroup> g) { s.setInvToolchains(std::move(g)); }
  // The list and its byte total are set separately, and the total is not derived from the list, so
  // a test may give a total that disagrees with it: 3 GiB and 1 byte of emulators against a 2 GiB
  // total.
  static void setInvEmulators(AppState& s, std::vector<AvdDevice> e, uint64_t bytes) {
    s.setInvEmulators(std::move(e));
    s.setInvEmulatorBytes(bytes);
  }
  static void setInvSimulators(AppState& s, std::optional<SimulatorSection> section) {
    s.setInvSimulators(std::move(section));
  }
  // Roots and project count are set together, as one inventory_scope line would set them.
  static void setInvScope(AppState& s, std::vector<std::string> roots, int64_t count) {
    s.setInvScannedRoots(std::move(roots));
    s.setInvProjectsScanned(count);
  }
  static void setInventoryComplete(AppState& s, bool complete) { s.setInventoryComplete(complete); }
  static void setInvDocker(AppState& s, std::optional<DockerSection> d) { s.setInvDocker(std::move(d)); }
  static void setInvHomebrew(AppState& s, std::optional<HomebrewSection> h) { s.setInvHomebrew(std::move(h)); }
};

}  // namespace velloran

using namespace velloran;
using namespace velloran_test::agent_lines;
using velloran_test::FakeAgentScenario;
using Strings = std::vector<std::string>;

// Polls the condition for up to 20 seconds while processing events between tries, and fails and
// leaves the test function if it never holds.
#define WAIT_FOR(condition) QTRY_VERIFY_WITH_TIMEOUT(condition, 20000)

namespace {

// 1073741824 bytes, so 3 * kGiB exceeds the 32-bit signed range and checks that the sizes are kept
// as 64-bit values.
constexpr uint64_t kGiB = 1024ull * 1024 * 1024;

// ---- Event lines of the read-mostly commands

std::string spaceMapStarted(uint64_t total, uint64_t free, uint64_t used) {
  // The bucket count is fixed at 10, and no test below depends on it.
  return json{{"type", "space_map_started"}, {"total_bytes", total}, {"free_bytes", free}, {"used_bytes", used},
              {"buckets", 10}}
      .dump();
}
// Name and key are the same text, so a test can identify a bucket by its key alone.
std::string spaceBucket(const std::string& key, uint64_t size) {
  return json{{"type", "space_bucket"}, {"key", key},        {"name", key},         {"detail", "detail"},
              {"roots", Strings{"/r"}}, {"size_bytes", size}, {"unreadable", Strings{}}}
      .dump();
}
// Accounted bytes are fixed at 1, and only the unaccounted figure and the off-volume roots are
// checked.
std::string spaceMapFinished(uint64_t unaccounted, const Strings& offVolume) {
  return json{{"type", "space_map_finished"}, {"accounted_bytes", 1}, {"unaccounted_bytes", unaccounted},
              {"off_volume_roots", offVolume}}
      .dump();
}

// Matches version() field for field: declared_by 0, status unknown and a null last use that maps
// to std::nullopt.
json versionJson(const std::string& version, const std::string& path, uint64_t size) {
  return {{"version", version}, {"path", path}, {"size_bytes", size}, {"declared_by", 0}, {"status", "unknown"},
          {"last_used_epoch", nullptr}};
}
ToolchainVersion version(const std::string& text, const std::string& path, uint64_t size) {
  return ToolchainVersion{text, path, size, 0, VersionStatus::unknown, std::nullopt};
}
// A single version sized to the whole total, so the group total equals the sum of its versions.
std::string toolchainLine(const std::string& name, uint64_t total) {
  return json{{"type", "inventory_toolchain"}, {"name", name}, {"root", "/t/" + name},
              {"versions", json::array({versionJson("1", "/t/" + name + "/1", total)})}, {"missing", json::array()},
              {"total_bytes", total}}
      .dump();
}
std::string inventoryScope(const Strings& roots, int64_t count) {
  return json{{"type", "inventory_scope"}, {"scanned_roots", roots}, {"projects_scanned", count}}.dump();
}
// One emulator whose size is also the section total.
std::string emulatorsLine(const std::string& name, uint64_t size) {
  return json{{"type", "inventory_emulators"},
              {"emulators", json::array({{{"name", name}, {"path", "/avd/" + name}, {"size_bytes", size}}})},
              {"total_bytes", size}}
      .dump();
}
std::string simulatorsLine() {
  return json{{"type", "inventory_simulators"}, {"devices", json::array()}, {"total_bytes", 0},
              {"unavailable_bytes", 0}}
      .dump();
}
std::string dockerLine() {
  return json{{"type", "inventory_docker"}, {"on_disk_bytes", 5}, {"daemon_running", false}, {"note", "n"}}.dump();
}
std::string homebrewLine(uint64_t bytes) {
  return json{{"type", "inventory_homebrew"}, {"cleanup_bytes", bytes}, {"cleanup_items", 3}}.dump();
}
std::string simple(const std::string& type) { return json{{"type", type}}.dump(); }
// The error key is added only when text is given, so the "refused without text" row sends no error
// field at all.
std::string inventoryRemoved(bool ok, const std::optional<std::string>& error) {
  json line = {{"type", "inventory_removed"}, {"kind", "k"}, {"id", "i"}, {"ok", ok}};
  if (error) line["error"] = *error;
  return line.dump();
}
std::string diagnosticsLine(const std::string& report) {
  return json{{"type", "diagnostics"}, {"report", report}}.dump();
}

// Keeps the groups' order, so a comparison checks the sorting as well as the membership.
QStringList namesOf(const std::vector<ToolchainGroup>& groups) {
  QStringList out;
  for (const ToolchainGroup& g : groups) out << QString::fromStdString(g.name);
  return out;
}

}  // namespace

class ReadFlowsTest : public QObject {
  Q_OBJECT

 private:
  // rig_ and agent_ are rebuilt for each test in init(). state_ is built later by each test
  // through makeState(), so the agent can be scripted before the state exists.
  std::unique_ptr<velloran_test::StateServices> rig_;
  std::unique_ptr<FakeAgentScenario> agent_;
  std::unique_ptr<AppState> state_;

  // Replacing state_ destroys any earlier state. Only diagnosticsCopiedFor differs from the rig's
  // services, with a default of 2 seconds.
  void makeState(std::chrono::milliseconds copiedFor = std::chrono::seconds(2)) {
    AppState::Services services = rig_->services();
    services.diagnosticsCopiedFor = copiedFor;
    state_ = std::make_unique<AppState>(services);
  }

  // Whether `count` runs of `command` have ended normally.
  bool completedRuns(const QString& command, int count) const {
    // True only when exactly count runs exist and every one of them completed, so an extra run or
    // one still in flight gives false.
    const QList<QJsonObject> runs = agent_->runsOf(command);
    return runs.size() == count &&
           std::all_of(runs.begin(), runs.end(), [](const QJsonObject& run) { return run["completed"].toBool(); });
  }

  bool terminated(const QJsonObject& run) const {
    // A run counts as terminated when the fake agent has left a runs/<pid>.terminated marker file.
    return QFile::exists(agent_->filePath("runs/" + QString::number(run["pid"].toInt()) + ".terminated"));
  }

 private slots:
  void initTestCase() {
    // Static, so the directory outlives this function and exists for every test in the class,
    // because initTestCase runs only once.
    static QTemporaryDir config;  // nothing may reach the real settings location
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  }

  void init() {
    rig_ = std::make_unique<velloran_test::StateServices>();
    QVERIFY(rig_->home.isValid());
    // Demonstration mode stays off unless a test turns it on itself.
    qunsetenv("VELLORAN_MOCK");
    // VELLORAN_FAKE_AGENT_PATH must be defined at build time, and a scenario that fails to start
    // fails the test right here.
    agent_ = std::make_unique<FakeAgentScenario>(VELLORAN_FAKE_AGENT_PATH);
    QVERIFY(agent_->isValid());
  }

  void cleanup() {
    state_.reset();  // cancels what still runs
    // The state goes first, then the objects whose deletion was deferred during teardown are
    // deleted, so none of them outlives this test into the next one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Undoes the demonstration test's setting, so later tests talk to the agent again.
    qunsetenv("VELLORAN_MOCK");
  }

  // ---- Space map

  void spaceMapFoldsItsEventsAndRunsOnce() {
    // The error line falls between two buckets, and "wait-for go" pauses the run after the first
    // bucket so the test can inspect the state mid-run.
    agent_->script("space-map", {"line " + spaceMapStarted(1000, 300, 700), "line " + spaceBucket("apps", 400),
                                 "line " + errorLine("Could not read /Users/b"), "wait-for go",
                                 "line " + spaceBucket("docs", 200), "line " + spaceMapFinished(100, {"/Volumes/X"})});
    makeState();
    state_->reloadSpaceMap();
    // The second call is made while the first run is live, so at most one space-map run may exist.
    state_->reloadSpaceMap();  // ignored: one measurement at a time
    QVERIFY(state_->spaceMapLoading());
    // The error arrives before the pause, so at this point exactly the "apps" bucket and the
    // started figures have been folded in.
    WAIT_FOR(state_->spaceMapError().has_value());
    QCOMPARE(state_->spaceBuckets().size(), size_t{1});
    // The used bytes come from the started event: 700 of 1000, with 300 free.
    QCOMPARE(state_->spaceUsedBytes(), uint64_t{700});
    state_->reloadSpaceMap();  // still ignored while it runs
    agent_->release("go");
    WAIT_FOR(!state_->spaceMapLoading());
    // The three reload calls produced a single run.
    QCOMPARE(agent_->runsOf("space-map").size(), 1);

    // The error did not stop the run: the later bucket and the end arrived beside it.
    QCOMPARE(state_->spaceBuckets().size(), size_t{2});
    QCOMPARE(state_->spaceBuckets()[1].key, std::string("docs"));
    QCOMPARE(*state_->spaceMapError(), std::string("Could not read /Users/b"));
    QVERIFY(state_->spaceMapComplete());
    QCOMPARE(state_->spaceTotalBytes(), uint64_t{1000});
    QCOMPARE(state_->spaceFreeBytes(), uint64_t{300});
    QCOMPARE(state_->spaceUnaccountedBytes(), uint64_t{100});
    QCOMPARE(state_->spaceOffVolumeRoots(), Strings{"/Volumes/X"});

    // A new measurement starts empty but keeps the last figures until new ones arrive; one
    // that ends early is not complete.
    agent_->script("space-map", {"wait-for go2"});
    state_->reloadSpaceMap();
    // Buckets, error and completeness are cleared as soon as reload is called, without waiting for
    // a line from the agent.
    QVERIFY(state_->spaceBuckets().empty() && !state_->spaceMapError() && !state_->spaceMapComplete());
    QCOMPARE(state_->spaceTotalBytes(), uint64_t{1000});
    QCOMPARE(state_->spaceOffVolumeRoots(), Strings{"/Volumes/X"});
    agent_->release("go2");
    WAIT_FOR(!state_->spaceMapLoading());
    // No space_map_finished line arrived, so the run is not complete even though it ended.
    QVERIFY(!state_->spaceMapComplete());
  }

  void missingAgentShowsInTheSpaceMap() {
    // Without VELLORAN_AGENT the client searches for an agent on its own, and the test can only
    // check the missing case when that search finds nothing.
    qunsetenv("VELLORAN_AGENT");
    if (const auto found = AgentClient::agentURL()) {
      QSKIP(qPrintable("an agent was found near the test program: " + QString::fromStdString(*found)));
    }
    makeState();
    state_->reloadSpaceMap();
    WAIT_FOR(!state_->spaceMapLoading());
    // The error shown is the client's kMissingAgent text, and no run takes place.
    QCOMPARE(state_->spaceMapError(), std::optional<std::string>(AgentClient::kMissingAgent));
    QVERIFY(!state_->spaceMapComplete());
  }

  // ---- Diagnostics

  void diagnosticsGoToThePasteboardAndShowForAWhile() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // The clipboard is seeded, so the copy must replace existing text.
    clipboard->setText("before");
    // The newlines and indentation check that the report is copied byte for byte.
    const std::string report = "Velloran agent 0.6.4\nmacOS: unknown\n  indented line\n";
    // An unrelated browse_started event comes first, so the diagnostics event need not be the
    // agent's first line.
    agent_->script("diagnostics", FakeAgentScenario::lines({simple("browse_started"), diagnosticsLine(report)}));
    makeState(std::chrono::milliseconds(400));
    QSignalSpy copied(state_.get(), &AppState::diagnosticsCopiedChanged);
    QElapsedTimer clock;
    clock.start();
    state_->copyDiagnostics();
    WAIT_FOR(state_->diagnosticsCopied());
    const qint64 raised = clock.elapsed();
    QCOMPARE(clipboard->text().toStdString(), report);
    WAIT_FOR(!state_->diagnosticsCopied());
    QVERIFY2(clock.elapsed() - raised >= 350, qPrintable(QString::number(clock.elapsed() - raised)));
    // The count is 2, one signal for raising the flag and one for lowering it.
    QCOMPARE(copied.count(), 2);

    // An agent that reports an error, or nothing, leaves the pasteboard alone.
    clipboard->setText("kept");
    agent_->script("diagnostics", FakeAgentScenario::lines({errorLine("no report")}));
    state_->copyDiagnostics();
    // The test waits for the second run to finish and then for events to settle, so any late
    // clipboard write or signal would be seen before the checks.
    WAIT_FOR(completedRuns("diagnostics", 2));
    WAIT_UNTIL_SETTLED();
    QCOMPARE(clipboard->text(), QString("kept"));
    QCOMPARE(copied.count(), 2);
  }

  // ---- Developer inventory

  void inventoryFoldsSortsAndRunsOnce() {
    // "wait-for go" comes first, so both reload calls below happen before the agent writes
    // anything.
    agent_->script("inventory",
                   {"wait-for go", "line " + simple("inventory_started"), "line " + inventoryScope({"/p"}, 4),
                    "line " + toolchainLine("first", 100), "line " + toolchainLine("second", 100),
                    "line " + toolchainLine("large", 500), "line " + errorLine("sdkmanager failed"),
                    "line " + emulatorsLine("Pixel", 30), "line " + simulatorsLine(), "line " + dockerLine(),
                    "line " + homebrewLine(9), "line " + toolchainLine("small", 50),
                    "line " + simple("inventory_finished")});
    makeState();
    state_->reloadInventory();
    state_->reloadInventory();
    QVERIFY(state_->inventoryLoading());
    agent_->release("go");
    WAIT_FOR(!state_->inventoryLoading());
    QCOMPARE(agent_->runsOf("inventory").size(), 1);
    // Groups are ordered by total, largest first, and the two 100-byte groups keep their arrival
    // order. "small" arrived last, after the other sections, and still takes its place by size.
    QCOMPARE(namesOf(state_->invToolchains()), (QStringList{"large", "first", "second", "small"}));
    QCOMPARE(*state_->inventoryError(), std::string("sdkmanager failed"));  // kept beside the sections
    // The error line did not stop the run, so completeness and content hold beside the error.
    QVERIFY(state_->inventoryComplete() && state_->inventoryHasContent());
    QCOMPARE(state_->invEmulatorBytes(), uint64_t{30});
    QVERIFY(state_->invSimulators() && state_->invDocker() && state_->invHomebrew());
    QCOMPARE(state_->invScannedRoots(), Strings{"/p"});
    QCOMPARE(state_->invProjectsScanned(), int64_t{4});

    // A run that reports only its scope and Homebrew has nothing to show, and one that stops
    // before its end is not complete.
    agent_->script("inventory", FakeAgentScenario::lines({inventoryScope({"/q"}, 0), homebrewLine(7)}));
    state_->reloadInventory();
    // A new run clears the sections and the error at once.
    QVERIFY(state_->invToolchains().empty() && !state_->invSimulators() && !state_->inventoryError());
    QCOMPARE(state_->invScannedRoots(), Strings{"/p"});  // until the new scope arrives
    WAIT_FOR(!state_->inventoryLoading());
    // The state's own error, used when a run yields nothing to show.
    QCOMPARE(*state_->inventoryError(), std::string("The engine returned no inventory."));
    QCOMPARE(state_->invHomebrew()->cleanupBytes, uint64_t{7});
    // Homebrew alone is kept and readable, but it does not count as content.
    QVERIFY(!state_->inventoryComplete() && !state_->inventoryHasContent());
  }

  void removalIsGuardedAndSendsItsRequest() {
    // "read-stdin" lets the fake agent record the request it was sent, and "wait-for go" keeps the
    // run live while the second call is tried.
    agent_->script("remove-inventory", {"read-stdin", "wait-for go", "line " + inventoryRemoved(true, {})});
    makeState();
    AppStateProbe::setSpaceBuckets(*state_, {SpaceBucket{"apps", "Apps", "", {}, 5, {}}});
    // A stale error is cleared when a new removal starts.
    state_->setRemovalError(std::string("old"));
    state_->removeInventoryItem({"avd", "Pixel_7", "Pixel 7", "avdmanager", std::nullopt, "Delete"});
    state_->removeInventoryItem({"simulator", "U-1", "iPhone", "simctl", std::nullopt, "Delete"});
    // Removal is one at a time: the simulator request is ignored, and the live id is "kind:id".
    QCOMPARE(state_->removingId(), std::optional<std::string>("avd:Pixel_7"));
    QVERIFY(!state_->removalError());
    agent_->release("go");
    WAIT_FOR(!state_->removingId());
    QCOMPARE(agent_->runsOf("remove-inventory").size(), 1);
    QCOMPARE(FakeAgentScenario::requestOf(agent_->runsOf("remove-inventory").value(0)),
             QJsonObject({{"kind", "avd"}, {"id", "Pixel_7"}}));
    QVERIFY(state_->spaceBuckets().empty());  // emptied although the emulator was not listed
    QVERIFY(!state_->removalError());
  }

  void failedRemovalChangesNothing_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");
    QTest::newRow("refused with text") << QString::fromStdString(inventoryRemoved(false, "emulator is running"))
                                       << "emulator is running";
    QTest::newRow("refused without text") << QString::fromStdString(inventoryRemoved(false, {}))
                                          << "The tool refused.";
    QTest::newRow("error event") << QString::fromStdString(errorLine("bad request")) << "bad request";
    // An agent killed before it wrote anything removed nothing the page may drop.
    QTest::newRow("no answer") << QString() << QString(AppState::kNoRemovalAnswer);
  }
  void failedRemovalChangesNothing() {
    QFETCH(QString, line);
    QFETCH(QString, expected);
    std::vector<std::string> steps{"read-stdin"};
    // Every row reads the request first, so the agent does not end before the state has written
    // it.
    if (!line.isEmpty()) steps.push_back("line " + line.toStdString());
    agent_->script("remove-inventory", steps);
    makeState();
    const std::vector<SpaceBucket> buckets{SpaceBucket{"apps", "Apps", "", {}, 5, {}}};
    AppStateProbe::setSpaceBuckets(*state_, buckets);
    AppStateProbe::setInvEmulators(*state_, {AvdDevice{"Pixel", "/avd/Pixel", 10}}, 10);
    // "brew-cleanup" is a kind whose success triggers new status and inventory runs (see
    // remeasuredRemovalRefreshesDiskAndInventory), so trying it here checks that a failure starts
    // neither.
    for (const std::string kind : {"avd", "brew-cleanup"}) {
      state_->removeInventoryItem({kind, "Pixel", "Pixel", "tool", std::nullopt, "Delete"});
      WAIT_FOR(!state_->removingId());
      QCOMPARE(QString::fromStdString(state_->removalError().value_or("")), expected);
      QCOMPARE(state_->invEmulators().size(), size_t{1});
      QVERIFY(state_->spaceBuckets() == buckets);
    }
    // No follow-up measurement ran for any failed removal.
    QCOMPARE(agent_->runsOf("status").size() + agent_->runsOf("inventory").size(), 0);
  }

  void localUpdatesAfterARemoval() {
    // Totals are 20 bytes, 8 of them unavailable: U-ok holds 4 available bytes and U-gone holds 6
    // unavailable bytes.
    const SimulatorSection simulators{
        {SimDevice{"U-ok", "iPhone", "iOS 17", true, 4}, SimDevice{"U-gone", "iPad", "iOS 15", false, 6}},
        std::nullopt, 20, 8, std::string("runtime missing")};
    const std::vector<ToolchainGroup> toolchains{
        ToolchainGroup{"Android NDK", "/sdk/ndk", {version("26.1.10909125", "/sdk/ndk/26.1.10909125", 900)}, {}, 900},
        ToolchainGroup{"System images", "/sdk/system-images",
                       {version("android-34/google_apis/arm64-v8a", "/sdk/system-images/android-34/google_apis/arm64-v8a",
                                300),
                        version("26.1.10909125", "/elsewhere", 1)},
                       {},
                       200},
        ToolchainGroup{"Gradle", "/g", {version("8.5", "/g/caches/8.5", 70)}, {}, 70},
    };
    struct Case {
      const char* name;
      InventoryRemoval removal;
      std::function<void(const AppState&)> check;
    };
    const auto removal = [](std::string kind, std::string id) {
      return InventoryRemoval{std::move(kind), std::move(id), "label", "tool", std::nullopt, "Delete"};
    };
    const Case cases[] = {
        {"an emulator larger than the total leaves 0", removal("avd", "Pixel"),
         [](const AppState& s) {
           QCOMPARE(s.invEmulators().size(), size_t{1});
           QCOMPARE(s.invEmulators()[0].name, std::string("Tablet"));
           QCOMPARE(s.invEmulatorBytes(), uint64_t{0});
         }},
        {"an available simulator lowers the total only", removal("simulator", "U-ok"),
         [](const AppState& s) {
           QCOMPARE(s.invSimulators()->devices.size(), size_t{1});
           // 20 - 4 leaves 16, and the unavailable figure stays at 8 because U-ok was available.
           QCOMPARE(s.invSimulators()->totalBytes, uint64_t{16});
           QCOMPARE(s.invSimulators()->unavailableBytes, uint64_t{8});
           QCOMPARE(*s.invSimulators()->unavailableReason, std::string("runtime missing"));
         }},
        {"an unavailable simulator lowers both", removal("simulator", "U-gone"),
         [](const AppState& s) {
           // Total 20 - 6 = 14, and unavailable 8 - 6 = 2.
           QCOMPARE(s.invSimulators()->totalBytes, uint64_t{14});
           QCOMPARE(s.invSimulators()->unavailableBytes, uint64_t{2});
         }},
        {"a system image by its package path, floored at 0",
         removal("sdk", "system-images;android-34;google_apis;arm64-v8a"),
         [](const AppState& s) {
           QCOMPARE(s.invToolchains()[1].versions.size(), size_t{1});
           QCOMPARE(s.invToolchains()[1].totalBytes, uint64_t{0});
           QCOMPARE(s.invToolchains()[0].versions.size(), size_t{1});
         }},
        {"an NDK: the first match in list order only", removal("sdk", "ndk;26.1.10909125"),
         [](const AppState& s) {
           QVERIFY(s.invToolchains()[0].versions.empty());  // the group stays listed
           QCOMPARE(s.invToolchains()[0].totalBytes, uint64_t{0});
           QCOMPARE(s.invToolchains()[1].versions.size(), size_t{2});
           QCOMPARE(s.invToolchains()[1].totalBytes, uint64_t{200});
         }},
        {"a folder by its path", removal("directory", "/g/caches/8.5"),
         [](const AppState& s) {
           // The directory path matches Gradle's only version, leaving 70 - 70 = 0.
           QVERIFY(s.invToolchains()[2].versions.empty());
           QCOMPARE(s.invToolchains()[2].totalBytes, uint64_t{0});
         }},
        {"a kind this state does not know changes no list", removal("mystery", "x"),
         [&](const AppState& s) {
           QVERIFY(s.invToolchains() == toolchains);
           QCOMPARE(s.invEmulators().size(), size_t{2});
         }},
    };
    // One script serves every case, and each removal starts its own run.
    agent_->script("remove-inventory", {"read-stdin", "line " + inventoryRemoved(true, {})});
    for (const Case& c : cases) {
      // A fresh state for each case, so one case's removal never shows in the next.
      makeState();
      AppStateProbe::setSpaceBuckets(*state_, {SpaceBucket{"apps", "Apps", "", {}, 5, {}}});
      AppStateProbe::setInvEmulators(*state_, {AvdDevice{"Pixel", "/avd/Pixel", 3 * kGiB}, AvdDevice{"Tablet", "/avd/T", 1}},
                                     2 * kGiB);
      AppStateProbe::setInvSimulators(*state_, simulators);
      AppStateProbe::setInvToolchains(*state_, toolchains);
      state_->removeInventoryItem(c.removal);
      QTRY_VERIFY2_WITH_TIMEOUT(!state_->removingId(), c.name, 20000);
      QVERIFY2(!state_->removalError(), c.name);
      QVERIFY2(state_->spaceBuckets().empty(), c.name);
      c.check(*state_);
      // QCOMPARE inside the check lambda only returns from the lambda, so the loop goes on; this
      // warning names the case that failed.
      if (QTest::currentTestFailed()) qWarning("case: %s", c.name);
    }
    // None of these kinds starts a new inventory run.
    QCOMPARE(agent_->runsOf("inventory").size(), 0);
  }

  // Demonstration mode asks no tool to remove anything: the list shown changes as the removal
  // would have changed it, the kinds that are measured again included, and nothing runs.
  void demonstrationRemovalsChangeOnlyTheList() {
    // Set before any state is built, so every state made below runs in demonstration mode.
    qputenv("VELLORAN_MOCK", "1");
    const auto removal = [](std::string kind, std::string id) {
      return InventoryRemoval{std::move(kind), std::move(id), "label", "tool", std::nullopt, "Delete"};
    };
    struct Case {
      const char* name;
      InventoryRemoval removal;
      std::function<void(const AppState&)> check;
    };
    const Case cases[] = {
        {"an emulator", removal("avd", "Pixel"),
         [](const AppState& s) {
           QCOMPARE(s.invEmulators().size(), size_t{1});
           // Pixel's 100 bytes leave 110 - 100 = 10.
           QCOMPARE(s.invEmulatorBytes(), uint64_t{10});
         }},
        {"an emulator's snapshots", removal("avd-snapshots", "Pixel"),
         [](const AppState& s) {
           // The snapshots' 30 bytes come off the device size, 100 - 30 = 70, and off the total,
           // 110 - 30 = 80.
           QCOMPARE(s.invEmulators()[0].snapshotBytes, uint64_t{0});
           QCOMPARE(s.invEmulators()[0].sizeBytes, uint64_t{70});
           QCOMPARE(s.invEmulatorBytes(), uint64_t{80});
         }},
        {"an emulator's data", removal("avd-wipe", "Pixel"),
         [](const AppState& s) {
           // The data's 20 bytes come off the device size, 100 - 20 = 80.
           QCOMPARE(s.invEmulators()[0].dataBytes, uint64_t{0});
           QCOMPARE(s.invEmulators()[0].sizeBytes, uint64_t{80});
         }},
        {"a simulator runtime", removal("sim-runtime", "R-1"),
         [](const AppState& s) { QVERIFY(s.invSimulators()->runtimes->empty()); }},
        {"the simulators whose runtime is gone", removal("sim-unavailable", "unavailable"),
         [](const AppState& s) {
           // Only U-gone was unavailable: 10 - 6 = 4 in total and 6 - 6 = 0 unavailable.
           QCOMPARE(s.invSimulators()->devices.size(), size_t{1});
           QCOMPARE(s.invSimulators()->totalBytes, uint64_t{4});
           QCOMPARE(s.invSimulators()->unavailableBytes, uint64_t{0});
         }},
        {"Docker's build cache", removal("docker-build-cache", "build-cache"),
         [](const AppState& s) {
           // The build cache drops its 30 reclaimable bytes from its size (50 - 30 = 20) and from
           // the on-disk figure (200 - 30 = 170). The images store is left at 50.
           const auto& stores = *s.invDocker()->stores;
           QCOMPARE(stores[0].reclaimableBytes, uint64_t{0});
           QCOMPARE(stores[0].sizeBytes, uint64_t{20});
           QCOMPARE(stores[1].reclaimableBytes, uint64_t{50});
           QCOMPARE(s.invDocker()->onDiskBytes, uint64_t{170});
         }},
        {"Docker's unused images", removal("docker-images", "images"),
         [](const AppState& s) {
           // The images store's 50 reclaimable bytes come off the on-disk figure: 200 - 50 = 150.
           QCOMPARE((*s.invDocker()->stores)[1].reclaimableBytes, uint64_t{0});
           QCOMPARE(s.invDocker()->onDiskBytes, uint64_t{150});
         }},
        {"Homebrew's cleanup", removal("brew-cleanup", "cleanup"),
         [](const AppState& s) { QVERIFY(*s.invHomebrew() == (HomebrewSection{0, 0})); }},
    };
    for (const Case& c : cases) {
      makeState();
      const std::vector<SpaceBucket> buckets{SpaceBucket{"apps", "Apps", "", {}, 5, {}}};
      AppStateProbe::setSpaceBuckets(*state_, buckets);
      AvdDevice pixel{"Pixel", "/avd/Pixel", 100};
      // The snapshot and data sizes are set after construction, so the avd-snapshots and avd-wipe
      // cases have bytes to take away.
      pixel.snapshotBytes = 30;
      pixel.dataBytes = 20;
      AppStateProbe::setInvEmulators(*state_, {pixel, AvdDevice{"Tablet", "/avd/T", 10}}, 110);
      AppStateProbe::setInvSimulators(
          *state_, SimulatorSection{{SimDevice{"U-ok", "iPhone", "iOS 17", true, 4}, SimDevice{"U-gone", "iPad", "iOS 15", false, 6}},
                                    std::vector<SimRuntime>{SimRuntime{"R-1", "iOS 17", 1000, 1, true}}, 10, 6, std::nullopt});
      AppStateProbe::setInvDocker(*state_, DockerSection{200, true, std::nullopt, "",
                                                         std::vector<DockerStore>{{"build_cache", 50, 30, 3, 0},
                                                                                  {"images", 100, 50, 4, 1}}});
      AppStateProbe::setInvHomebrew(*state_, HomebrewSection{700, 3});
      state_->removeInventoryItem(c.removal);
      QTRY_VERIFY2_WITH_TIMEOUT(!state_->removingId(), c.name, 20000);
      QVERIFY2(!state_->removalError(), c.name);
      // Unlike a real removal, a demonstration removal keeps the space buckets.
      QVERIFY2(state_->spaceBuckets() == buckets, c.name);  // nothing on the disk changed
      c.check(*state_);
      if (QTest::currentTestFailed()) qWarning("case: %s", c.name);
    }
    // Neither the removal nor any follow-up measurement reached the agent.
    for (const QString command : {"remove-inventory", "status", "inventory"}) QCOMPARE(agent_->runsOf(command).size(), 0);
  }

  void remeasuredRemovalRefreshesDiskAndInventory() {
    agent_->script("remove-inventory", {"read-stdin", "line " + inventoryRemoved(true, {})});
    // The status script answers with new disk figures, and the inventory script waits, so the test
    // can see the state between the two runs.
    agent_->script("status", FakeAgentScenario::lines({statusLine(true, DiskInfo{1000, 600, 400})}));
    agent_->script("inventory", {"wait-for go", "line " + toolchainLine("fresh", 10), "line " + simple("inventory_finished")});
    makeState();
    AppStateProbe::setSpaceBuckets(*state_, {SpaceBucket{"apps", "Apps", "", {}, 5, {}}});
    AppStateProbe::setInvToolchains(*state_, {ToolchainGroup{"old", "/old", {}, {}, 1}});
    AppStateProbe::setInventoryComplete(*state_, true);
    // After a successful brew-cleanup, a status run and then an inventory run follow.
    state_->removeInventoryItem({"brew-cleanup", "all", "Homebrew", "brew", std::nullopt, "Clean Up"});
    WAIT_FOR(state_->inventoryLoading());
    // The removal is already over while the follow-up inventory still runs.
    QVERIFY(!state_->removingId());
    QVERIFY(state_->spaceBuckets().empty());
    // Disk figures come from the status run: 1000 total, 600 free and 400 used.
    QCOMPARE(state_->disk(), std::optional<DiskInfo>(DiskInfo{1000, 600, 400}));
    QVERIFY(state_->invToolchains().empty() && !state_->inventoryComplete());  // sections empty while it runs
    agent_->release("go");
    WAIT_FOR(!state_->inventoryLoading());
    QCOMPARE(namesOf(state_->invToolchains()), QStringList{"fresh"});
    QVERIFY(state_->inventoryComplete());

    // A failed status run is still followed by a new inventory.
    agent_->script("status", FakeAgentScenario::lines({errorLine("status failed")}));
    state_->removeInventoryItem({"docker-images", "all", "Images", "docker", std::nullopt, "Remove"});
    // The inventory run still starts, and the disk figures stay at the last good values.
    WAIT_FOR(agent_->runsOf("inventory").size() == 2);
    QCOMPARE(state_->disk(), std::optional<DiskInfo>(DiskInfo{1000, 600, 400}));
    agent_->release("go");
    // The inventory script still waits for "go", so it is released again before the state is torn
    // down.
    WAIT_FOR(!state_->inventoryLoading() && !state_->removingId());
  }

  void projectFolderChangesForgetTheInventory() {
    makeState();
    AppStateProbe::setInvToolchains(*state_, {ToolchainGroup{"old", "/old", {}, {}, 1}});
    AppStateProbe::setInvScope(*state_, {"/before"}, 3);
    AppStateProbe::setInventoryComplete(*state_, true);
    AppStateProbe::setSpaceBuckets(*state_, {SpaceBucket{"apps", "Apps", "", {}, 5, {}}});
    // The root is written to the settings store under the temporary XDG_CONFIG_HOME, and the state
    // sees it only when projectRootsChanged() is called.
    ProjectRootsStore::add("/Users/a/Code");
    QSignalSpy roots(state_.get(), &AppState::projectRootsUpdated);
    state_->projectRootsChanged();
    QCOMPARE(state_->projectRoots(), Strings{"/Users/a/Code"});
    QCOMPARE(roots.count(), 1);
    // The inventory is marked incomplete and emptied, and the space buckets are cleared, but the
    // scope figures stay.
    QVERIFY(!state_->inventoryComplete() && !state_->inventoryHasContent());
    QVERIFY(state_->spaceBuckets().empty());
    QCOMPARE(state_->invScannedRoots(), Strings{"/before"});  // until the next run reports its scope
    QCOMPARE(state_->invProjectsScanned(), int64_t{3});
    WAIT_UNTIL_SETTLED();
    QCOMPARE(agent_->runsOf("inventory").size(), 0);  // measured when the page is next shown
  }

  // ---- The real agent on a fake home

  void readFlowsAgainstTheRealAgent() {
    // The sandbox provides a fake home for the real agent, so its measurements read only the files
    // made here.
    velloran_test::AgentSandbox sandbox;
    const auto folder = sandbox.home() / "Documents" / "Big";
    std::filesystem::create_directories(folder);
    {
      std::ofstream blob(folder / "blob", std::ios::binary);
      const std::string block(64 * 1024, 'x');
      for (int i = 0; i < 16; ++i) blob << block;  // 1 MiB of real blocks
    }
    // For the rest of this scope the state talks to the real agent built at VELLORAN_AGENT_PATH
    // inside the sandbox.
    const velloran_test::SandboxEnvironment sandboxed(sandbox, VELLORAN_AGENT_PATH);

    makeState();
    state_->reloadSpaceMap();
    WAIT_FOR(!state_->spaceMapLoading());
    // On failure the agent's error text is printed.
    QVERIFY2(state_->spaceMapComplete(), state_->spaceMapError().value_or("").c_str());
    QVERIFY(!state_->spaceBuckets().empty());
    QVERIFY(state_->spaceTotalBytes() > 0);

    // The inventory of a home without developer tools: the simulator and Docker sections
    // explain themselves, and the run completes without an error.
    state_->reloadInventory();
    WAIT_FOR(!state_->inventoryLoading());
    QVERIFY2(!state_->inventoryError(), state_->inventoryError().value_or("").c_str());
    QVERIFY(state_->inventoryComplete() && state_->inventoryHasContent());
    QVERIFY(state_->invSimulators() && state_->invDocker());

    // A removal whose tool is missing is refused with the agent's own words; nothing changes.
    const std::vector<SpaceBucket> buckets = state_->spaceBuckets();
    state_->removeInventoryItem({"avd", "Nope", "Nope", "avdmanager", std::nullopt, "Delete"});
    WAIT_FOR(!state_->removingId());
    QVERIFY(state_->removalError().has_value() && !state_->removalError()->empty());
    QVERIFY(state_->spaceBuckets() == buckets);

    // The diagnostic report lands on the pasteboard exactly as the agent wrote it.
    QProcess direct;
    // Running the agent directly gives the report to compare against. The 60-second wait allows
    // for a slow first run.
    direct.start(QStringLiteral(VELLORAN_AGENT_PATH), {QStringLiteral("diagnostics")});
    QVERIFY(direct.waitForFinished(60000));
    std::optional<std::string> report;
    for (const QByteArray& line : direct.readAllStandardOutput().split('\n')) {
      const auto event = AgentEvent::decode(line.toStdString());
      // Lines that do not decode are skipped, and a later diagnostics event replaces an earlier
      // one.
      if (const auto* diagnostics = event ? event->get<AgentEvent::Diagnostics>() : nullptr) report = diagnostics->report;
    }
    if (!report) QSKIP("the agent wrote no diagnostic report");
    QGuiApplication::clipboard()->setText("before");
    state_->copyDiagnostics();
    WAIT_FOR(state_->diagnosticsCopied());
    QCOMPARE(QGuiApplication::clipboard()->text().toStdString(), *report);
  }
};

int runReadFlowsTest(int argc, char** argv) {
  // Returns QTest's count of failed test functions, so 0 means every test passed.
  ReadFlowsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "read_flows_test.moc"

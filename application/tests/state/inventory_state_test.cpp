// The development page's state without any window: the developer inventory folded from the
// agent's events, the removal of one item with what follows it (a local update, or the volume's
// totals and the inventory measured again, and the space map forgotten), the project folders,
// and the diagnostic report copied to the pasteboard, against the fake agent (and the real
// agent on a fake home).

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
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
#include "fake_agent_scenario.hpp"
#include "fake_platform.hpp"
#include "inventory_state.hpp"
#include "project_roots_store.hpp"
#include "settled.hpp"
#include "space_map_state.hpp"
#include "state_probes.hpp"
#include "state_services.hpp"

using namespace velloran;
using namespace velloran_test::agent_lines;
using velloran_test::FakeAgentScenario;
using Strings = std::vector<std::string>;

// Polls the condition while the event loop keeps running, so the state's slots and the agent's
// answers get delivered, and fails the test after 20 seconds.
#define WAIT_FOR(condition) QTRY_VERIFY_WITH_TIMEOUT(condition, 20000)

namespace {

// Unsigned 64-bit arithmetic, so 3 * kGiB (3221225472) does not overflow a 32-bit int.
constexpr uint64_t kGiB = 1024ull * 1024 * 1024;

// ---- Event lines of the inventory, its removals and the diagnostics

json versionJson(const std::string& version, const std::string& path, uint64_t size) {
  return {{"version", version}, {"path", path},        {"size_bytes", size},
          {"declared_by", 0},   {"status", "unknown"}, {"last_used_epoch", nullptr}};
}
// The same fields as versionJson, but as the struct the probes put straight into the state.
ToolchainVersion version(const std::string& text, const std::string& path, uint64_t size) {
  return ToolchainVersion{text, path, size, 0, VersionStatus::unknown, std::nullopt};
}
// One toolchain group under /t/<name> with a single version "1" whose size equals the group total,
// so the sort order depends only on the total.
std::string toolchainLine(const std::string& name, uint64_t total) {
  return json{
      {"type", "inventory_toolchain"}, {"name", name},
      {"root", "/t/" + name},          {"versions", json::array({versionJson("1", "/t/" + name + "/1", total)})},
      {"missing", json::array()},      {"total_bytes", total}}
      .dump();
}
// Scope event: the roots the run scanned and how many projects it found there.
std::string inventoryScope(const Strings& roots, int64_t count) {
  return json{{"type", "inventory_scope"}, {"scanned_roots", roots}, {"projects_scanned", count}}.dump();
}
// One emulator whose size is also the section total, which is why emulatorBytes reads 30 after the
// fold.
std::string emulatorsLine(const std::string& name, uint64_t size) {
  return json{{"type", "inventory_emulators"},
              {"emulators", json::array({{{"name", name}, {"path", "/avd/" + name}, {"size_bytes", size}}})},
              {"total_bytes", size}}
      .dump();
}
// An empty simulator section that still makes the state's simulators field present.
std::string simulatorsLine() {
  return json{
      {"type", "inventory_simulators"}, {"devices", json::array()}, {"total_bytes", 0}, {"unavailable_bytes", 0}}
      .dump();
}
// Docker section with the daemon reported as not running.
std::string dockerLine() {
  return json{{"type", "inventory_docker"}, {"on_disk_bytes", 5}, {"daemon_running", false}, {"note", "n"}}.dump();
}
// Homebrew section with a variable cleanup size and a fixed three items.
std::string homebrewLine(uint64_t bytes) {
  return json{{"type", "inventory_homebrew"}, {"cleanup_bytes", bytes}, {"cleanup_items", 3}}.dump();
}
// Event carrying only its type, such as inventory_started, inventory_finished or browse_started.
std::string simple(const std::string& type) { return json{{"type", type}}.dump(); }
// The "error" key is written only when a text is given, so refusals with and without text can both
// be tested; kind and id are fixed and not compared with the request.
std::string inventoryRemoved(bool ok, const std::optional<std::string>& error) {
  json line = {{"type", "inventory_removed"}, {"kind", "k"}, {"id", "i"}, {"ok", ok}};
  if (error) line["error"] = *error;
  return line.dump();
}
// Diagnostics event whose report text must reach the pasteboard unchanged.
std::string diagnosticsLine(const std::string& report) {
  return json{{"type", "diagnostics"}, {"report", report}}.dump();
}

// Group names as a QStringList, so that a failed order comparison prints both lists in full.
QStringList namesOf(const std::vector<ToolchainGroup>& groups) {
  QStringList out;
  for (const ToolchainGroup& g : groups) out << QString::fromStdString(g.name);
  return out;
}

}  // namespace

// Drives InventoryState against the scripted fake agent; each test builds its own state objects
// through makeState.
class InventoryStateTest : public QObject {
  Q_OBJECT

 private:
  // Services and fake home, built anew in init before each test.
  std::unique_ptr<velloran_test::StateServices> rig_;
  std::unique_ptr<FakeAgentScenario> agent_;
  // Passed by reference to InventoryState; its disk() value is what a remeasured removal
  // refreshes.
  std::unique_ptr<AppState> state_;          // the volume's totals the removals refresh
  std::unique_ptr<SpaceMapState> spaceMap_;  // forgotten after removals
  // Holds references to state_ and spaceMap_, so it must be destroyed before either of them.
  std::unique_ptr<InventoryState> inventory_;

  // The inventory is reset before spaceMap_ and state_ are replaced, so it never outlives the
  // objects it refers to. copiedFor is how long diagnosticsCopied stays raised after a copy; the
  // default is two seconds.
  void makeState(std::chrono::milliseconds copiedFor = std::chrono::seconds(2)) {
    inventory_.reset();
    spaceMap_.reset();
    state_ = std::make_unique<AppState>(rig_->services());
    spaceMap_ = std::make_unique<SpaceMapState>();
    inventory_ = std::make_unique<InventoryState>(*state_, *spaceMap_, copiedFor);
  }

 private slots:
  // Runs once, before any test, so the tests do not touch the user's stored settings.
  void initTestCase() { velloran_test::keepSettingsAway(); }

  // VELLORAN_MOCK is cleared so that demonstration mode set by one test cannot leak into the next.
  void init() {
    rig_ = std::make_unique<velloran_test::StateServices>();
    QVERIFY(rig_->home.isValid());
    qunsetenv("VELLORAN_MOCK");
    agent_ = std::make_unique<FakeAgentScenario>(VELLORAN_FAKE_AGENT_PATH);
    QVERIFY(agent_->isValid());
  }

  // Tears down in the reverse order of the references. The posted DeferredDelete events are
  // flushed so that objects released with deleteLater are gone before the next test starts.
  void cleanup() {
    inventory_.reset();  // cancels what still runs
    spaceMap_.reset();
    state_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    qunsetenv("VELLORAN_MOCK");
  }

  // ---- Diagnostics

  void diagnosticsGoToThePasteboardAndShowForAWhile() {
    // The pasteboard is set to a known value first, so a real copy can be told apart from a
    // leftover.
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText("before");
    // Indentation and the trailing newline must both survive the trip to the pasteboard.
    const std::string report = "Velloran agent 0.6.4\nmacOS: unknown\n  indented line\n";
    // An unrelated browse_started event comes before the report; the state must skip it and still
    // copy the report.
    agent_->script("diagnostics", FakeAgentScenario::lines({simple("browse_started"), diagnosticsLine(report)}));
    // A 400 ms display window keeps the wait for the flag to drop short.
    makeState(std::chrono::milliseconds(400));
    // Counts changed emissions. The expected 2 is one when the flag is raised and one when it
    // drops.
    QSignalSpy copied(inventory_.get(), &InventoryState::changed);
    QElapsedTimer clock;
    clock.start();
    inventory_->copyDiagnostics();
    WAIT_FOR(inventory_->inventory().diagnosticsCopied);
    // The time at which the raised flag was first seen; the flag must not drop earlier than about
    // 400 ms after it.
    const qint64 raised = clock.elapsed();
    QCOMPARE(clipboard->text().toStdString(), report);
    WAIT_FOR(!inventory_->inventory().diagnosticsCopied);
    // 350 rather than 400 leaves slack, because the raise may have happened up to one polling
    // interval before it was seen.
    QVERIFY2(clock.elapsed() - raised >= 350, qPrintable(QString::number(clock.elapsed() - raised)));
    QCOMPARE(copied.count(), 2);

    // An agent that reports an error, or nothing, leaves the pasteboard alone.
    clipboard->setText("kept");
    // A run that answers only with an error event, and no report.
    agent_->script("diagnostics", FakeAgentScenario::lines({errorLine("no report")}));
    inventory_->copyDiagnostics();
    // Waits for the second run itself to end, then lets pending events settle, so the checks below
    // see the final state and not a run still in flight.
    WAIT_FOR(agent_->completedRuns("diagnostics", 2));
    WAIT_UNTIL_SETTLED();
    QCOMPARE(clipboard->text(), QString("kept"));
    // Still 2: a failed copy neither raises the flag nor emits changed.
    QCOMPARE(copied.count(), 2);
  }

  // ---- Developer inventory

  void inventoryFoldsSortsAndRunsOnce() {
    // "wait-for go" holds the run open, so the second reload below and the loading check both
    // happen while the first run is still running.
    agent_->script("inventory", {"wait-for go", "line " + simple("inventory_started"),
                                 "line " + inventoryScope({"/p"}, 4), "line " + toolchainLine("first", 100),
                                 "line " + toolchainLine("second", 100), "line " + toolchainLine("large", 500),
                                 "line " + errorLine("sdkmanager failed"), "line " + emulatorsLine("Pixel", 30),
                                 "line " + simulatorsLine(), "line " + dockerLine(), "line " + homebrewLine(9),
                                 "line " + toolchainLine("small", 50), "line " + simple("inventory_finished")});
    makeState();
    inventory_->reloadInventory();
    // A reload while one is already running starts no second run; the check on runsOf below
    // expects exactly one.
    inventory_->reloadInventory();
    QVERIFY(inventory_->inventory().loading);
    agent_->release("go");
    WAIT_FOR(!inventory_->inventory().loading);
    QCOMPARE(agent_->runsOf("inventory").size(), 1);
    // Sorted by total, largest first: large (500) leads, first and second (100 each) keep that
    // order, and small (50) ends last although it arrived last of all.
    QCOMPARE(namesOf(inventory_->inventory().toolchains), (QStringList{"large", "first", "second", "small"}));
    QCOMPARE(*inventory_->inventory().error, std::string("sdkmanager failed"));  // kept beside the sections
    QVERIFY(inventory_->inventory().complete && inventory_->inventoryHasContent());
    QCOMPARE(inventory_->inventory().emulatorBytes, uint64_t{30});
    QVERIFY(inventory_->inventory().simulators && inventory_->inventory().docker && inventory_->inventory().homebrew);
    QCOMPARE(inventory_->inventory().scannedRoots, Strings{"/p"});
    QCOMPARE(inventory_->inventory().projectsScanned, int64_t{4});

    // A run that reports only its scope and Homebrew has nothing to show, and one that stops
    // before its end is not complete.
    agent_->script("inventory", FakeAgentScenario::lines({inventoryScope({"/q"}, 0), homebrewLine(7)}));
    inventory_->reloadInventory();
    // A reload clears the sections and the old error at once, before the agent answers.
    QVERIFY(inventory_->inventory().toolchains.empty() && !inventory_->inventory().simulators &&
            !inventory_->inventory().error);
    QCOMPARE(inventory_->inventory().scannedRoots, Strings{"/p"});  // until the new scope arrives
    WAIT_FOR(!inventory_->inventory().loading);
    // The state's own message when a run produced nothing to list.
    QCOMPARE(*inventory_->inventory().error, std::string("The engine returned no inventory."));
    QCOMPARE(inventory_->inventory().homebrew->cleanupBytes, uint64_t{7});
    // Homebrew alone does not count as content, and without inventory_finished the run is not
    // complete.
    QVERIFY(!inventory_->inventory().complete && !inventory_->inventoryHasContent());
  }

  void removalIsGuardedAndSendsItsRequest() {
    // "read-stdin" lets the fake agent capture the request for requestOf; "wait-for go" keeps the
    // removal pending while the second request is made.
    agent_->script("remove-inventory", {"read-stdin", "wait-for go", "line " + inventoryRemoved(true, {})});
    makeState();
    // A bucket is seeded so the test can check that the space map is forgotten.
    SpaceMapStateProbe::setSpaceBuckets(*spaceMap_, {SpaceBucket{"apps", "Apps", "", {}, 5, {}}});
    // A stale error that starting a new removal must clear.
    inventory_->setRemovalError(std::string("old"));
    inventory_->removeInventoryItem({"avd", "Pixel_7", "Pixel 7", "avdmanager", std::nullopt, "Delete"});
    // Made while the first removal is pending, so it is ignored: removingId stays "avd:Pixel_7",
    // which is kind and id joined by a colon, and only one run starts.
    inventory_->removeInventoryItem({"simulator", "U-1", "iPhone", "simctl", std::nullopt, "Delete"});
    QCOMPARE(inventory_->inventory().removingId, std::optional<std::string>("avd:Pixel_7"));
    QVERIFY(!inventory_->inventory().removalError);
    agent_->release("go");
    WAIT_FOR(!inventory_->inventory().removingId);
    QCOMPARE(agent_->runsOf("remove-inventory").size(), 1);
    // The request written to the agent carries only the kind and the id.
    QCOMPARE(FakeAgentScenario::requestOf(agent_->runsOf("remove-inventory").value(0)),
             QJsonObject({{"kind", "avd"}, {"id", "Pixel_7"}}));
    QVERIFY(spaceMap_->map().buckets.empty());  // emptied although the emulator was not listed
    QVERIFY(!inventory_->inventory().removalError);
  }

  // Four ways a removal can fail, each paired with the removalError text it must leave.
  void failedRemovalChangesNothing_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");
    QTest::newRow("refused with text") << QString::fromStdString(inventoryRemoved(false, "emulator is running"))
                                       << "emulator is running";
    // A refusal with no error text falls back to the state's own wording.
    QTest::newRow("refused without text") << QString::fromStdString(inventoryRemoved(false, {})) << "The tool refused.";
    QTest::newRow("error event") << QString::fromStdString(errorLine("bad request")) << "bad request";
    // An agent killed before it wrote anything removed nothing the page may drop.
    QTest::newRow("no answer") << QString() << QString(InventoryState::kNoRemovalAnswer);
  }
  void failedRemovalChangesNothing() {
    QFETCH(QString, line);
    QFETCH(QString, expected);
    // With no line the agent writes nothing and ends, which is the "no answer" row.
    std::vector<std::string> steps{"read-stdin"};
    if (!line.isEmpty()) steps.push_back("line " + line.toStdString());
    agent_->script("remove-inventory", steps);
    makeState();
    const std::vector<SpaceBucket> buckets{SpaceBucket{"apps", "Apps", "", {}, 5, {}}};
    SpaceMapStateProbe::setSpaceBuckets(*spaceMap_, buckets);
    // A listed emulator that a wrongly applied local update would drop.
    InventoryStateProbe::setInvEmulators(*inventory_, {AvdDevice{"Pixel", "/avd/Pixel", 10}}, 10);
    // avd is updated locally on success and brew-cleanup is remeasured, so both success paths are
    // held back on failure. Neither may change the list or the buckets, or start a status or
    // inventory run.
    for (const std::string kind : {"avd", "brew-cleanup"}) {
      inventory_->removeInventoryItem({kind, "Pixel", "Pixel", "tool", std::nullopt, "Delete"});
      WAIT_FOR(!inventory_->inventory().removingId);
      QCOMPARE(QString::fromStdString(inventory_->inventory().removalError.value_or("")), expected);
      QCOMPARE(inventory_->inventory().emulators.size(), size_t{1});
      QVERIFY(spaceMap_->map().buckets == buckets);
    }
    QCOMPARE(agent_->runsOf("status").size() + agent_->runsOf("inventory").size(), 0);
  }

  void localUpdatesAfterARemoval() {
    // Two devices: U-ok is available with 4 bytes, U-gone is unavailable with 6. The total is 20,
    // of which 8 are unavailable.
    const SimulatorSection simulators{
        {SimDevice{"U-ok", "iPhone", "iOS 17", true, 4}, SimDevice{"U-gone", "iPad", "iOS 15", false, 6}},
        std::nullopt,
        20,
        8,
        std::string("runtime missing")};
    // The version text "26.1.10909125" appears both in the NDK group and in System images. The
    // System images total (200) is below its 300-byte image, so removing that image exercises the
    // floor at 0.
    const std::vector<ToolchainGroup> toolchains{
        ToolchainGroup{"Android NDK", "/sdk/ndk", {version("26.1.10909125", "/sdk/ndk/26.1.10909125", 900)}, {}, 900},
        ToolchainGroup{
            "System images",
            "/sdk/system-images",
            {version("android-34/google_apis/arm64-v8a", "/sdk/system-images/android-34/google_apis/arm64-v8a", 300),
             version("26.1.10909125", "/elsewhere", 1)},
            {},
            200},
        ToolchainGroup{"Gradle", "/g", {version("8.5", "/g/caches/8.5", 70)}, {}, 70},
    };
    // One removal, together with what the inventory must look like after it succeeds.
    struct Case {
      const char* name;
      InventoryRemoval removal;
      std::function<void(const InventoryState&)> check;
    };
    // Builds a removal in which only kind and id vary; label, tool and verb are fixed.
    const auto removal = [](std::string kind, std::string id) {
      return InventoryRemoval{std::move(kind), std::move(id), "label", "tool", std::nullopt, "Delete"};
    };
    const Case cases[] = {
        {"an emulator larger than the total leaves 0", removal("avd", "Pixel"),
         [](const InventoryState& s) {
           QCOMPARE(s.inventory().emulators.size(), size_t{1});
           QCOMPARE(s.inventory().emulators[0].name, std::string("Tablet"));
           QCOMPARE(s.inventory().emulatorBytes, uint64_t{0});
         }},
        {"an available simulator lowers the total only", removal("simulator", "U-ok"),
         [](const InventoryState& s) {
           QCOMPARE(s.inventory().simulators->devices.size(), size_t{1});
           QCOMPARE(s.inventory().simulators->totalBytes, uint64_t{16});
           QCOMPARE(s.inventory().simulators->unavailableBytes, uint64_t{8});
           QCOMPARE(*s.inventory().simulators->unavailableReason, std::string("runtime missing"));
         }},
        {"an unavailable simulator lowers both", removal("simulator", "U-gone"),
         [](const InventoryState& s) {
           QCOMPARE(s.inventory().simulators->totalBytes, uint64_t{14});
           QCOMPARE(s.inventory().simulators->unavailableBytes, uint64_t{2});
         }},
        {"a system image by its package path, floored at 0",
         removal("sdk", "system-images;android-34;google_apis;arm64-v8a"),
         [](const InventoryState& s) {
           QCOMPARE(s.inventory().toolchains[1].versions.size(), size_t{1});
           QCOMPARE(s.inventory().toolchains[1].totalBytes, uint64_t{0});
           QCOMPARE(s.inventory().toolchains[0].versions.size(), size_t{1});
         }},
        {"an NDK: the first match in list order only", removal("sdk", "ndk;26.1.10909125"),
         [](const InventoryState& s) {
           // The group stays listed even with no versions left.
           QVERIFY(s.inventory().toolchains[0].versions.empty());  // the group stays listed
           QCOMPARE(s.inventory().toolchains[0].totalBytes, uint64_t{0});
           QCOMPARE(s.inventory().toolchains[1].versions.size(), size_t{2});
           QCOMPARE(s.inventory().toolchains[1].totalBytes, uint64_t{200});
         }},
        {"a folder by its path", removal("directory", "/g/caches/8.5"),
         [](const InventoryState& s) {
           QVERIFY(s.inventory().toolchains[2].versions.empty());
           QCOMPARE(s.inventory().toolchains[2].totalBytes, uint64_t{0});
         }},
        {"a kind this state does not know changes no list", removal("mystery", "x"),
         [&](const InventoryState& s) {
           QVERIFY(s.inventory().toolchains == toolchains);
           QCOMPARE(s.inventory().emulators.size(), size_t{2});
         }},
    };
    // Scripted once for every case: each case builds a new state, but every run answers with the
    // same success line.
    agent_->script("remove-inventory", {"read-stdin", "line " + inventoryRemoved(true, {})});
    for (const Case& c : cases) {
      makeState();
      SpaceMapStateProbe::setSpaceBuckets(*spaceMap_, {SpaceBucket{"apps", "Apps", "", {}, 5, {}}});
      InventoryStateProbe::setInvEmulators(
          *inventory_, {AvdDevice{"Pixel", "/avd/Pixel", 3 * kGiB}, AvdDevice{"Tablet", "/avd/T", 1}}, 2 * kGiB);
      InventoryStateProbe::setInvSimulators(*inventory_, simulators);
      InventoryStateProbe::setInvToolchains(*inventory_, toolchains);
      inventory_->removeInventoryItem(c.removal);
      // The VERIFY2 form attaches the case name to a timeout.
      QTRY_VERIFY2_WITH_TIMEOUT(!inventory_->inventory().removingId, c.name, 20000);
      // The success path clears the error and forgets the space map, whatever kind was removed.
      QVERIFY2(!inventory_->inventory().removalError, c.name);
      QVERIFY2(spaceMap_->map().buckets.empty(), c.name);
      c.check(*inventory_);
      // Every case runs inside one test function, so this warning names the case that failed.
      if (QTest::currentTestFailed()) qWarning("case: %s", c.name);
    }
    // Local updates never measure the inventory again.
    QCOMPARE(agent_->runsOf("inventory").size(), 0);
  }

  // Demonstration mode measures the real inventory but removes nothing: every kind of removal
  // fails with the client's reason, no tool is asked, and the item stays listed as it was.
  void demonstrationRemovalsFailAndKeepTheItem() {
    // Demonstration mode; init and cleanup clear it again.
    qputenv("VELLORAN_MOCK", "1");
    // The removal kinds exercised, each paired with an id that exists in the seeded sections.
    const std::pair<const char*, const char*> removals[] = {
        {"avd", "Pixel"},
        {"avd-snapshots", "Pixel"},
        {"avd-wipe", "Pixel"},
        {"simulator", "U-gone"},
        {"sim-runtime", "R-1"},
        {"sim-unavailable", "unavailable"},
        {"sdk", "ndk;26.1"},
        {"directory", "/g/caches/8.5"},
        {"docker-build-cache", "build-cache"},
        {"docker-images", "images"},
        {"brew-cleanup", "cleanup"},
    };
    for (const auto& [kind, id] : removals) {
      makeState();
      const std::vector<SpaceBucket> buckets{SpaceBucket{"apps", "Apps", "", {}, 5, {}}};
      SpaceMapStateProbe::setSpaceBuckets(*spaceMap_, buckets);
      // Snapshot and data bytes give avd-snapshots and avd-wipe something they could change.
      AvdDevice pixel{"Pixel", "/avd/Pixel", 100};
      pixel.snapshotBytes = 30;
      pixel.dataBytes = 20;
      InventoryStateProbe::setInvEmulators(*inventory_, {pixel, AvdDevice{"Tablet", "/avd/T", 10}}, 110);
      InventoryStateProbe::setInvSimulators(
          *inventory_, SimulatorSection{{SimDevice{"U-ok", "iPhone", "iOS 17", true, 4},
                                         SimDevice{"U-gone", "iPad", "iOS 15", false, 6}},
                                        std::vector<SimRuntime>{SimRuntime{"R-1", "iOS 17", 1000, 1, true}},
                                        10,
                                        6,
                                        std::nullopt});
      InventoryStateProbe::setInvToolchains(
          *inventory_, {ToolchainGroup{"Android NDK", "/n", {version("26.1", "/n/26.1", 40)}, {}, 40},
                        ToolchainGroup{"Gradle", "/g", {version("8.5", "/g/caches/8.5", 30)}, {}, 30}});
      InventoryStateProbe::setInvDocker(
          *inventory_,
          DockerSection{200, true, std::nullopt, "",
                        std::vector<DockerStore>{{"build_cache", 50, 30, 3, 0}, {"images", 100, 50, 4, 1}}});
      InventoryStateProbe::setInvHomebrew(*inventory_, HomebrewSection{700, 3});
      // A copy of every section; after the removal only removalError may differ.
      const Inventory before = inventory_->inventory();
      inventory_->removeInventoryItem({kind, id, "label", "tool", std::nullopt, "Delete"});
      QTRY_VERIFY2_WITH_TIMEOUT(!inventory_->inventory().removingId, kind, 20000);
      QCOMPARE(inventory_->inventory().removalError,
               std::optional<std::string>(AgentClient::kDemonstrationRemovesNothing));
      Inventory after = inventory_->inventory();
      after.removalError = std::nullopt;
      QVERIFY2(after == before, kind);                      // every section as it was
      QVERIFY2(spaceMap_->map().buckets == buckets, kind);  // nothing on the disk changed
      QVERIFY2(!inventory_->inventory().loading, kind);     // and nothing is measured again
    }
    // No process was started for any of the three commands.
    for (const QString command : {"remove-inventory", "status", "inventory"})
      QCOMPARE(agent_->runsOf(command).size(), 0);
  }

  void remeasuredRemovalRefreshesDiskAndInventory() {
    // Success is followed by a status run that reports 1000/600/400 and an inventory run that
    // "wait-for go" holds open.
    agent_->script("remove-inventory", {"read-stdin", "line " + inventoryRemoved(true, {})});
    agent_->script("status", FakeAgentScenario::lines({statusLine(true, DiskInfo{1000, 600, 400})}));
    agent_->script("inventory",
                   {"wait-for go", "line " + toolchainLine("fresh", 10), "line " + simple("inventory_finished")});
    makeState();
    SpaceMapStateProbe::setSpaceBuckets(*spaceMap_, {SpaceBucket{"apps", "Apps", "", {}, 5, {}}});
    // A complete inventory with one old group, which the remeasure must clear.
    InventoryStateProbe::setInvToolchains(*inventory_, {ToolchainGroup{"old", "/old", {}, {}, 1}});
    InventoryStateProbe::setInventoryComplete(*inventory_, true);
    // brew-cleanup is a kind that triggers a remeasure rather than a local update.
    inventory_->removeInventoryItem({"brew-cleanup", "all", "Homebrew", "brew", std::nullopt, "Clean Up"});
    // By the time the new inventory is loading, the removal has ended, the map has been forgotten
    // and the status answer has been applied.
    WAIT_FOR(inventory_->inventory().loading);
    QVERIFY(!inventory_->inventory().removingId);
    QVERIFY(spaceMap_->map().buckets.empty());
    QCOMPARE(state_->disk(), std::optional<DiskInfo>(DiskInfo{1000, 600, 400}));
    QVERIFY(inventory_->inventory().toolchains.empty() &&
            !inventory_->inventory().complete);  // sections empty while it runs
    agent_->release("go");
    WAIT_FOR(!inventory_->inventory().loading);
    QCOMPARE(namesOf(inventory_->inventory().toolchains), QStringList{"fresh"});
    QVERIFY(inventory_->inventory().complete);

    // A failed status run is still followed by a new inventory.
    agent_->script("status", FakeAgentScenario::lines({errorLine("status failed")}));
    inventory_->removeInventoryItem({"docker-images", "all", "Images", "docker", std::nullopt, "Remove"});
    // The inventory still runs after the failed status run; this is the second inventory run of
    // this test.
    WAIT_FOR(agent_->runsOf("inventory").size() == 2);
    QCOMPARE(state_->disk(), std::optional<DiskInfo>(DiskInfo{1000, 600, 400}));
    // Releases the held run, so teardown does not have to cut it off.
    agent_->release("go");
    WAIT_FOR(!inventory_->inventory().loading && !inventory_->inventory().removingId);
  }

  void projectFolderChangesForgetTheInventory() {
    makeState();
    InventoryStateProbe::setInvToolchains(*inventory_, {ToolchainGroup{"old", "/old", {}, {}, 1}});
    InventoryStateProbe::setInvScope(*inventory_, {"/before"}, 3);
    InventoryStateProbe::setInventoryComplete(*inventory_, true);
    SpaceMapStateProbe::setSpaceBuckets(*spaceMap_, {SpaceBucket{"apps", "Apps", "", {}, 5, {}}});
    // Stored first; projectRootsChanged reads the roots back from the store.
    ProjectRootsStore::add("/Users/a/Code");
    // Expects a single changed emission for the whole update.
    QSignalSpy roots(inventory_.get(), &InventoryState::changed);
    inventory_->projectRootsChanged();
    QCOMPARE(inventory_->inventory().projectRoots, Strings{"/Users/a/Code"});
    QCOMPARE(roots.count(), 1);
    // The inventory is forgotten and so is the space map, but the old scope is kept.
    QVERIFY(!inventory_->inventory().complete && !inventory_->inventoryHasContent());
    QVERIFY(spaceMap_->map().buckets.empty());
    QCOMPARE(inventory_->inventory().scannedRoots, Strings{"/before"});  // until the next run reports its scope
    QCOMPARE(inventory_->inventory().projectsScanned, int64_t{3});
    WAIT_UNTIL_SETTLED();
    // No run starts on its own; the inventory is measured when the page is next shown.
    QCOMPARE(agent_->runsOf("inventory").size(), 0);  // measured when the page is next shown
  }

  // ---- The real agent on a fake home

  void inventoryAgainstTheRealAgent() {
    // The real agent runs against a throwaway home that holds only what this test writes into it.
    velloran_test::AgentSandbox sandbox;
    const auto folder = sandbox.home() / "Documents" / "Big";
    // A 1 MiB file that gives the space map something to find.
    velloran_test::AgentSandbox::writeBlocks(folder / "blob", 16);  // 1 MiB
    const velloran_test::SandboxEnvironment sandboxed(sandbox, VELLORAN_AGENT_PATH);

    makeState();
    // The space map is measured first, so a refused removal has buckets to leave alone.
    spaceMap_->reloadSpaceMap();
    WAIT_FOR(!spaceMap_->map().loading);
    QVERIFY2(spaceMap_->map().complete, spaceMap_->map().error.value_or("").c_str());
    QVERIFY(!spaceMap_->map().buckets.empty());  // what a refused removal must leave alone

    // The inventory of a home without developer tools: the simulator and Docker sections
    // explain themselves, and the run completes without an error.
    inventory_->reloadInventory();
    WAIT_FOR(!inventory_->inventory().loading);
    QVERIFY2(!inventory_->inventory().error, inventory_->inventory().error.value_or("").c_str());
    QVERIFY(inventory_->inventory().complete && inventory_->inventoryHasContent());
    QVERIFY(inventory_->inventory().simulators && inventory_->inventory().docker);

    // A removal whose tool is missing is refused with the agent's own words; nothing changes.
    const std::vector<SpaceBucket> buckets = spaceMap_->map().buckets;
    // The sandbox has no emulator tooling, so the agent refuses; the error must be non-empty, with
    // its wording left to the agent.
    inventory_->removeInventoryItem({"avd", "Nope", "Nope", "avdmanager", std::nullopt, "Delete"});
    WAIT_FOR(!inventory_->inventory().removingId);
    QVERIFY(inventory_->inventory().removalError.has_value() && !inventory_->inventory().removalError->empty());
    QVERIFY(spaceMap_->map().buckets == buckets);

    // The diagnostic report lands on the pasteboard exactly as the agent wrote it.
    QProcess direct;
    // Runs the agent directly to learn the exact report it writes, independently of the state.
    direct.start(QStringLiteral(VELLORAN_AGENT_PATH), {QStringLiteral("diagnostics")});
    QVERIFY(direct.waitForFinished(60000));
    std::optional<std::string> report;
    // Decodes each line of output; if more than one diagnostics event appears, the last one is
    // kept.
    for (const QByteArray& line : direct.readAllStandardOutput().split('\n')) {
      const auto event = AgentEvent::decode(line.toStdString());
      if (const auto* diagnostics = event ? event->get<AgentEvent::Diagnostics>() : nullptr)
        report = diagnostics->report;
    }
    // Skipped rather than failed when this agent writes no report.
    if (!report) QSKIP("the agent wrote no diagnostic report");
    QGuiApplication::clipboard()->setText("before");
    inventory_->copyDiagnostics();
    WAIT_FOR(inventory_->inventory().diagnosticsCopied);
    QCOMPARE(QGuiApplication::clipboard()->text().toStdString(), *report);
  }
};

// Runs every private slot, with initTestCase, init and cleanup around them; the result is nonzero
// when any test failed.
int runInventoryStateTest(int argc, char** argv) {
  InventoryStateTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "inventory_state_test.moc"

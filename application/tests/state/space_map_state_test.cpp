// The space map's state without any window: a measurement folded from the agent's events, one
// at a time, and a missing agent, against the fake agent (and the real agent on a fake home).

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
#include "defaults.hpp"
#include "fake_agent_scenario.hpp"
#include "fake_platform.hpp"
#include "history_store.hpp"
#include "project_roots_store.hpp"
#include "settled.hpp"
#include "space_map_state.hpp"
#include "state_services.hpp"

using namespace velloran;
using namespace velloran_test::agent_lines;
using velloran_test::FakeAgentScenario;
using Strings = std::vector<std::string>;

// WAIT_FOR re-checks its condition while QTRY_VERIFY_WITH_TIMEOUT keeps processing events. It
// fails the slot only after 20000 ms, which leaves a slow agent launch plenty of margin.
#define WAIT_FOR(condition) QTRY_VERIFY_WITH_TIMEOUT(condition, 20000)

namespace {

// ---- Event lines of the read-mostly commands

std::string spaceMapStarted(uint64_t total, uint64_t free, uint64_t used) {
  // Each helper returns one event as compact JSON text, since dump() is called with no indent. The
  // fake agent then prints it after the "line " prefix the tests add. Here "buckets" is always 10,
  // whatever number of bucket lines a script actually sends.
  return json{{"type", "space_map_started"},
              {"total_bytes", total},
              {"free_bytes", free},
              {"used_bytes", used},
              {"buckets", 10}}
      .dump();
}
// The key also serves as the bucket's name, and detail, roots and unreadable are fixed, so a test
// varies only the key and the size.
std::string spaceBucket(const std::string& key, uint64_t size) {
  return json{{"type", "space_bucket"},
              {"key", key},
              {"name", key},
              {"detail", "detail"},
              {"roots", Strings{"/r"}},
              {"size_bytes", size},
              {"unreadable", Strings{}}}
      .dump();
}
// accounted_bytes is always 1 here. The tests read only the unaccounted bytes and the off-volume
// roots from the finished event.
std::string spaceMapFinished(uint64_t unaccounted, const Strings& offVolume) {
  return json{{"type", "space_map_finished"},
              {"accounted_bytes", 1},
              {"unaccounted_bytes", unaccounted},
              {"off_volume_roots", offVolume}}
      .dump();
}

}  // namespace

// Each slot gets fresh services and a fresh fake agent from init. makeState then creates the
// state, and cleanup destroys it before the next init runs.
class SpaceMapStateTest : public QObject {
  Q_OBJECT

 private:
  // Rebuilt in init for every slot; init checks its temporary home before any test uses it.
  std::unique_ptr<velloran_test::StateServices> rig_;
  // Tests call script() on this before starting a measurement, so the agent's output for that run
  // is fixed in advance.
  std::unique_ptr<FakeAgentScenario> agent_;
  // Left empty until makeState, so a test can script the agent or change the environment before
  // the state exists.
  std::unique_ptr<SpaceMapState> spaceMap_;

  void makeState() { spaceMap_ = std::make_unique<SpaceMapState>(); }

 private slots:
  // Runs once before all slots, not per test.
  void initTestCase() { velloran_test::keepSettingsAway(); }

  void init() {
    rig_ = std::make_unique<velloran_test::StateServices>();
    QVERIFY(rig_->home.isValid());
    // VELLORAN_MOCK is unset here and again in cleanup, so no slot starts or ends with it set.
    qunsetenv("VELLORAN_MOCK");
    // The path comes from a build definition; isValid is checked at once so a bad fake agent fails
    // init, not a later wait.
    agent_ = std::make_unique<FakeAgentScenario>(VELLORAN_FAKE_AGENT_PATH);
    QVERIFY(agent_->isValid());
  }

  void cleanup() {
    spaceMap_.reset();  // cancels what still runs
    // Destroys objects queued with deleteLater during the slot before the next init builds new
    // ones.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    qunsetenv("VELLORAN_MOCK");
  }

  // ---- Space map

  void spaceMapFoldsItsEventsAndRunsOnce() {
    // The agent prints started, the "apps" bucket and an error, then blocks at "wait-for go" until
    // released. This lets the test look at the state halfway: one bucket, 700 used bytes, an
    // error, still loading.
    agent_->script("space-map", {"line " + spaceMapStarted(1000, 300, 700), "line " + spaceBucket("apps", 400),
                                 "line " + errorLine("Could not read /Users/b"), "wait-for go",
                                 "line " + spaceBucket("docs", 200), "line " + spaceMapFinished(100, {"/Volumes/X"})});
    makeState();
    spaceMap_->reloadSpaceMap();
    spaceMap_->reloadSpaceMap();  // ignored: one measurement at a time
    QVERIFY(spaceMap_->map().loading);
    // Waiting for the error, not for the end, proves that lines before the pause were folded in
    // while the run is still open.
    WAIT_FOR(spaceMap_->map().error.has_value());
    QCOMPARE(spaceMap_->map().buckets.size(), size_t{1});
    QCOMPARE(spaceMap_->map().usedBytes, uint64_t{700});
    spaceMap_->reloadSpaceMap();  // still ignored while it runs
    // Releasing "go" lets the "docs" bucket and the finished event through.
    agent_->release("go");
    WAIT_FOR(!spaceMap_->map().loading);
    // Exactly one launch shows that the three reloads made while loading started nothing.
    QCOMPARE(agent_->runsOf("space-map").size(), 1);

    // The error did not stop the run: the later bucket and the end arrived beside it.
    QCOMPARE(spaceMap_->map().buckets.size(), size_t{2});
    QCOMPARE(spaceMap_->map().buckets[1].key, std::string("docs"));
    QCOMPARE(*spaceMap_->map().error, std::string("Could not read /Users/b"));
    // Only the finished event sets complete; it also carries the unaccounted bytes and off-volume
    // roots checked below.
    QVERIFY(spaceMap_->map().complete);
    QCOMPARE(spaceMap_->map().totalBytes, uint64_t{1000});
    QCOMPARE(spaceMap_->map().freeBytes, uint64_t{300});
    QCOMPARE(spaceMap_->map().unaccountedBytes, uint64_t{100});
    QCOMPARE(spaceMap_->map().offVolumeRoots, Strings{"/Volumes/X"});

    // A new measurement starts empty but keeps the last figures until new ones arrive; one
    // that ends early is not complete.
    agent_->script("space-map", {"wait-for go2"});
    // This script only waits, so the second run ends with no started, bucket or finished event.
    spaceMap_->reloadSpaceMap();
    QVERIFY(spaceMap_->map().buckets.empty() && !spaceMap_->map().error && !spaceMap_->map().complete);
    QCOMPARE(spaceMap_->map().totalBytes, uint64_t{1000});
    QCOMPARE(spaceMap_->map().offVolumeRoots, Strings{"/Volumes/X"});
    agent_->release("go2");
    WAIT_FOR(!spaceMap_->map().loading);
    // With no finished event the run ends with complete still false.
    QVERIFY(!spaceMap_->map().complete);
  }

  void missingAgentShowsInTheSpaceMap() {
    // Without VELLORAN_AGENT the client searches for an agent itself. If it finds one, the
    // missing-agent case cannot be produced here, so the slot skips.
    qunsetenv("VELLORAN_AGENT");
    if (const auto found = AgentClient::agentURL()) {
      QSKIP(qPrintable("an agent was found near the test program: " + QString::fromStdString(*found)));
    }
    makeState();
    spaceMap_->reloadSpaceMap();
    WAIT_FOR(!spaceMap_->map().loading);
    // The error must equal the client's kMissingAgent text exactly, and loading must still end.
    QCOMPARE(spaceMap_->map().error, std::optional<std::string>(AgentClient::kMissingAgent));
    QVERIFY(!spaceMap_->map().complete);
  }

  // ---- The real agent on a fake home

  void spaceMapAgainstTheRealAgent() {
    velloran_test::AgentSandbox sandbox;
    const auto folder = sandbox.home() / "Documents" / "Big";
    // Sixteen blocks make 1 MiB, so each block is 65,536 bytes, giving the measurement a folder
    // with real size under Documents.
    velloran_test::AgentSandbox::writeBlocks(folder / "blob", 16);  // 1 MiB
    // The named object stays alive until the slot returns, covering the whole measurement.
    const velloran_test::SandboxEnvironment sandboxed(sandbox, VELLORAN_AGENT_PATH);

    makeState();
    spaceMap_->reloadSpaceMap();
    WAIT_FOR(!spaceMap_->map().loading);
    // On failure the message is the run's error text, or empty when it has none.
    QVERIFY2(spaceMap_->map().complete, spaceMap_->map().error.value_or("").c_str());
    // Only loose checks follow, because a real measurement of the sandbox home has no fixed
    // figures.
    QVERIFY(!spaceMap_->map().buckets.empty());
    QVERIFY(spaceMap_->map().totalBytes > 0);
  }
};

// Runs every private slot of a fresh test object through QTest::qExec and returns its result,
// which is nonzero when any slot fails.
int runSpaceMapStateTest(int argc, char** argv) {
  SpaceMapStateTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "space_map_state_test.moc"

// The application state at start-up: the launch values, and the stored files it reads.

#include <QDir>
#include <QtTest>
#include <cstdint>
#include <string>
#include <vector>

#include "app_files.hpp"
#include "app_state_fixture.hpp"
#include "history_store.hpp"
#include "inventory_state.hpp"
#include "space_map_state.hpp"

// The stored files are written before makeState in each slot, because the state reads them while
// it is built.
class AppStateStartUpTest : public AppStateFixture {
  Q_OBJECT

 private slots:
  void firstLaunchHasTheLaunchValues() {
    makeState();
    QVERIFY(state_->phase().is<Phase::Idle>());
    // Full disk access counts as granted until a status step reports otherwise.
    QVERIFY(state_->fullDiskAccess());
    QVERIFY(!state_->disk());
    QCOMPARE(state_->purgeableBytes(), uint64_t{0});
    QCOMPARE(rig_->volumes.probes, 0);  // start-up does not probe
    QVERIFY(state_->history().empty());
    QVERIFY(state_->protectedPaths().empty());
    SpaceMapState spaceMap;
    QVERIFY(InventoryState(*state_, spaceMap).inventory().projectRoots.empty());
    QVERIFY(state_->categories().empty() && state_->selection().empty());
    QVERIFY(!state_->cleanPhase() && !state_->uninstallStep() && !state_->permanentDelete());
    QVERIFY(!QDir(AppFiles::supportDir()).exists());  // reading creates nothing
  }

  void startUpReadsTheStoredFiles() {
    AppFiles::ensureSupportDir();
    // The "#" header line is skipped, so only /Users/a/Keep becomes a protected path.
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
    // The appended session reads back equal field for field, including the fractional date.
    QVERIFY(state_->history().front() == session);
    QCOMPARE(state_->protectedPaths(), std::vector<std::string>{"/Users/a/Keep"});
    SpaceMapState spaceMap;
    QCOMPARE(InventoryState(*state_, spaceMap).inventory().projectRoots,
             (std::vector<std::string>{"/Users/a/Code", "/Volumes/X"}));

    // A history file that is not a list of sessions gives an empty history and is left alone.
    for (const QByteArray& damaged : {QByteArray(R"({"id":"x"})"), QByteArray("[{"), QByteArray("")}) {
      QVERIFY(AppFiles::writeAtomically(AppFiles::historyFile(), damaged));
      // Destroying the old state first makes each damaged variant be read afresh by a new state.
      state_.reset();
      makeState();
      QVERIFY2(state_->history().empty(), damaged.constData());
      // A damaged history file is not rewritten, so its bytes stay exactly as they were written.
      QCOMPARE(AppFiles::readWhole(AppFiles::historyFile()).bytes, damaged);
    }
  }
};

int runAppStateStartUpTest(int argc, char** argv) {
  AppStateStartUpTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "app_state_start_up_test.moc"

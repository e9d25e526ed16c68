// The access re-check when the application comes to the front: when it runs, and the one scan it
// starts once Full Disk Access appears.

#include <QSignalSpy>
#include <QtTest>

#include "app_state_fixture.hpp"

class AppStateAccessRecheckTest : public AppStateFixture {
  Q_OBJECT

 private slots:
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
    scanWithAccess(condition == "granted");
    if (condition == "scanning") {
      scanScript({"hang"});
      state_->rescan();
      WAIT_FOR(runsOf("scan").size() == 2);
    } else if (condition == "reviewing") {
      state_->setCleanPhase(CleanPhase::reviewing());
    } else if (condition == "demonstration") {
      qputenv("VELLORAN_MOCK", "1");
    } else if (condition == "rechecking") {
      statusScript({"wait-for go", "line " + statusLine(false, std::nullopt)});
      rig_->activation.activate();
      WAIT_FOR(AppStateProbe::recheckRunning(*state_) && runsOf("status").size() == 2);
    }
    const qsizetype statusRuns = runsOf("status").size();

    rig_->activation.activate();
    QCoreApplication::processEvents();  // the activation is handled on a later turn
    QCOMPARE(AppStateProbe::recheckRunning(*state_), condition == "rechecking");
    if (condition == "rechecking") {
      release("go");
      WAIT_FOR(!AppStateProbe::recheckRunning(*state_));
    }
    QCoreApplication::processEvents();
    QCOMPARE(runsOf("status").size(), statusRuns);  // no status run started by this activation
  }

  void recheckRescansOnceWhenAccessAppears() {
    const DiskInfo before{1000, 100, 900}, still{1000, 200, 800}, after{1000, 300, 700};
    makeState();
    scanWithAccess(false, before);
    QCOMPARE(runsOf("scan").size(), 1);

    // Still missing: only the volume's totals change.
    statusScript(lines({statusLine(false, still)}));
    QSignalSpy categories(state_.get(), &AppState::categoriesChanged);
    rig_->activation.activate();
    WAIT_FOR(runsOf("status").size() == 2 && !AppStateProbe::recheckRunning(*state_));
    QVERIFY(state_->disk() == still);
    QVERIFY(!state_->fullDiskAccess());
    QCOMPARE(categories.count(), 0);
    QCOMPARE(runsOf("scan").size(), 1);

    // Granted: recorded, then exactly one scan.
    statusScript(lines({statusLine(true, after)}));
    rig_->activation.activate();
    WAIT_FOR(runsOf("scan").size() == 2 && state_->phase().is<Phase::Ready>());
    QVERIFY(state_->fullDiskAccess());
    QVERIFY(state_->disk() == after);
    QVERIFY(!AppStateProbe::recheckRunning(*state_));
    QCOMPARE(runsOf("status").size(), 4);  // this re-check's and the new scan's

    rig_->activation.activate();  // access is there now: nothing to re-check
    QCoreApplication::processEvents();
    QVERIFY(!AppStateProbe::recheckRunning(*state_));
  }
};

int runAppStateAccessRecheckTest(int argc, char** argv) {
  AppStateAccessRecheckTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "app_state_access_recheck_test.moc"

// The scan flow against the fake agent: the status step, progress and results folded into the
// categories, the automatic selection, errors, demonstration mode, the protected folders and a
// rescan that replaces the scan still running.

#include <sys/resource.h>

#include <QJsonObject>
#include <QtTest>
#include <algorithm>
#include <optional>
#include <string>

#include "agent_client.hpp"
#include "app_state_fixture.hpp"
#include "default_keys.hpp"

// Most slots script the fake agent's status and scan runs, then make the state and rescan; runsOf
// then shows how often each command ran and with which nice value and environment.
class AppStateScanFlowTest : public AppStateFixture {
  Q_OBJECT

 private slots:
  void scanFoldsProgressThenResults() {
    // The status step's disk is replaced by the one scan_finished carries.
    const DiskInfo fromStatus{1000, 400, 600}, fromScan{1000, 900, 100};
    statusScript(lines({statusLine(true, fromStatus)}));
    // Entries without a size count 100 bytes each, as the 300 and 500 totals show; the false on
    // installer leaves that category unpreselected, so /i/1 stays out of the selection.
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
    // scanStarted(10) later replaces the placeholder total with 10.
    QCOMPARE(phaseText(state_->phase()), QString("scanning 0/9"));  // a placeholder count
    WAIT_FOR(state_->phase().is<Phase::Ready>());

    // The empty first entry is the reset at rescan; each progress batch adds items, a result
    // replaces them (4 × 1000 = 4000), an empty result removes its category, and an empty one for
    // a category never seen adds no entry at all.
    QCOMPARE(categories_,
             (QStringList{"", "user_cache:3:300", "user_cache:5:500", "user_cache:5:500|logs:1:10",
                          "user_cache:4:4000|logs:1:10", "user_cache:4:4000", "user_cache:4:4000|installer:1:7"}));
    // Only results advance done, empty ones included: the four results give 1/10 through 4/10,
    // while progress batches leave the count alone.
    QCOMPARE(phases_, (QStringList{"scanning 0/9", "scanning 0/10", "scanning 1/10", "scanning 2/10", "scanning 3/10",
                                   "scanning 4/10", "ready"}));
    QCOMPARE(pathsOf(state_->category("user_cache")->items), (QStringList{"/c/r1", "/c/r2", "/c/r3", "/c/r4"}));
    QVERIFY(state_->disk() == fromScan);
    // The date is stored on scan_finished with the clock's fraction kept.
    QCOMPARE(rig_->defaults.floatingPoint(DefaultKeys::lastScanDate), std::optional<double>(1'750'000'000.25));
    QVERIFY(!state_->scanError());
    // Selecting recommended items is on unless the user turned it off.
    QCOMPARE(state_->selection(), (Paths{"/c/r1", "/c/r2", "/c/r3", "/c/r4"}));

    // The scan runs below the default priority, the status step at the application's own; an
    // application that already runs nicer (a niced test runner) passes its value on.
    const auto status = runsOf("status"), scan = runsOf("scan");
    QCOMPARE(status.size(), 1);
    QCOMPARE(scan.size(), 1);
    // getpriority reports this process's nice value, which the status run gets unchanged.
    QCOMPARE(status[0]["nice"].toInt(), getpriority(PRIO_PROCESS, 0));
    // The scan runs at nice 10 at least: a runner at 0 gives 10, one at 15 gives 15.
    QCOMPARE(scan[0]["nice"].toInt(), std::max(status[0]["nice"].toInt(), 10));
  }

  // Only an explicit false turns automatic selection off; a missing or non-Boolean value counts as
  // on.
  void automaticSelection_data() {
    QTest::addColumn<QString>("setting");  // how "autoSelectRecommended" is stored
    QTest::addColumn<bool>("selects");
    QTest::newRow("absent") << "absent" << true;
    QTest::newRow("on") << "true" << true;
    QTest::newRow("off") << "false" << false;
    QTest::newRow("not a Boolean") << "text" << true;
  }

  // Of the user caches, an elevated item, one held by a helper with no bundle identifier and one
  // held by a running app are left out, while the plain item and one held by an app that has quit
  // are selected; large_file is not preselected.
  void automaticSelection() {
    QFETCH(QString, setting);
    QFETCH(bool, selects);
    if (setting == "true" || setting == "false")
      rig_->defaults.setBoolean(DefaultKeys::autoSelectRecommended, setting == "true");
    if (setting == "text") rig_->defaults.setText(DefaultKeys::autoSelectRecommended, "yes");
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
    QCOMPARE(state_->selection(), (selects ? Paths{"/c/plain", "/c/held-by-quit-app"} : Paths{}));
  }

  // An error line sets scanError and ends the phase, yet a result arriving after it is still
  // folded in and selected.
  void errorMidStreamKeepsFolding() {
    const DiskInfo fromStatus{1000, 400, 600};
    statusScript(lines({statusLine(true, fromStatus)}));
    scanScript(lines({result("user_cache", {{"/c/a"}}), errorLine("The scan broke off."), result("logs", {{"/l/b"}})}));
    makeState();
    state_->rescan();
    // Waiting for the fake agent to mark its run completed makes sure every scripted line was
    // written before the categories are checked.
    WAIT_FOR(runsOf("scan").size() == 1 && runsOf("scan")[0]["completed"].toBool());
    WAIT_FOR(describe(state_->categories()) == "user_cache:1:100|logs:1:100");
    QCOMPARE(state_->scanError(), std::optional<std::string>("The scan broke off."));
    // The late result no longer moves the phase, and no scan time is stored without
    // "scan_finished".
    QCOMPARE(phases_, (QStringList{"scanning 0/9", "scanning 1/9", "ready"}));
    QVERIFY(!rig_->defaults.floatingPoint(DefaultKeys::lastScanDate));
    // The disk stays the status step's, since no scan_finished replaced it.
    QVERIFY(state_->disk() == fromStatus);
    QCOMPARE(state_->selection(), (Paths{"/c/a", "/l/b"}));
  }

  void missingAgentEndsTheScanWithItsMessage() {
    qunsetenv("VELLORAN_AGENT");
    // When agentURL still finds an agent next to the test program, the missing-agent path cannot
    // be reached, so the test skips.
    if (const auto found = AgentClient::agentURL()) {
      QSKIP(qPrintable("an agent was found near the test program: " + QString::fromStdString(*found)));
    }
    makeState();
    state_->rescan();
    WAIT_FOR(state_->phase().is<Phase::Ready>());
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
    QVERIFY(!state_->category("logs") || state_->category("logs")->items.front().path != "/l/1");
    QVERIFY(!state_->selection().count("/l/1"));
    // Processing pending events gives any agent run a chance to be recorded, so the unchanged
    // counts show that none started.
    QCoreApplication::processEvents();
    QCOMPARE(runsOf("status").size(), 1);
    QCOMPARE(runsOf("scan").size(), 1);
  }

  // The scan skips protected folders only when the status step reports no full disk access and
  // allowProtectedScan is not true.
  void skipProtectedOnlyWithoutAccessAndPermission_data() {
    QTest::addColumn<bool>("access");
    QTest::addColumn<QString>("allow");  // "allowProtectedScan": absent, true or false
    QTest::addColumn<bool>("skips");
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
    // value(0) gives an empty object when no scan ran, so contains is then false.
    const QJsonObject scanEnvironment = runsOf("scan").value(0)["env"].toObject();
    QCOMPARE(scanEnvironment.contains("VELLORAN_SKIP_PROTECTED"), skips);
    if (skips) QCOMPARE(scanEnvironment["VELLORAN_SKIP_PROTECTED"].toString(), QString("1"));
    QVERIFY(!runsOf("status").value(0)["env"].toObject().contains("VELLORAN_SKIP_PROTECTED"));
  }

  void rescanDuringAScanDropsEveryLateEvent() {
    statusScript(lines({statusLine(true, std::nullopt)}));
    // In a raw script "line" writes an event and "wait-for go" blocks that run until
    // release("go"), leaving the late batch pending.
    scanScript({"line " + progress("user_cache", {{"/c/early"}}), "wait-for go",
                "line " + progress("user_cache", {{"/c/late"}}), "line " + scanFinished()});
    makeState();
    state_->rescan();
    WAIT_FOR(describe(state_->categories()) == "user_cache:1:100");
    const QJsonObject first = runsOf("scan").value(0);

    phases_.clear();
    // The rescan clears the categories at once, before the replacement scan delivers anything.
    state_->rescan();
    QVERIFY(state_->categories().empty());
    WAIT_FOR(runsOf("scan").size() == 2 && describe(state_->categories()) == "user_cache:1:100");
    // The first run is terminated before the release, so only the second run writes its late batch
    // and scan_finished.
    WAIT_FOR(scenario_->terminated(first));
    release("go");
    WAIT_FOR(state_->phase().is<Phase::Ready>());
    // Only the second scan's two batches: nothing of the first landed after it was cancelled.
    QCOMPARE(pathsOf(state_->category("user_cache")->items), (QStringList{"/c/early", "/c/late"}));
    // The phase stayed scanning (0, 9), an equal value that notified nobody, until the end.
    QCOMPARE(phases_, QStringList{"ready"});
  }

  void rescanDuringTheStatusStepStartsOneScan() {
    // The status run reports no access and then blocks; a rescan in that gap terminates it and
    // starts a new status step.
    statusScript({"line " + statusLine(false, std::nullopt), "wait-for go"});
    scanScript(lines({result("logs", {{"/l/1"}}), scanFinished()}));
    makeState();
    state_->rescan();
    WAIT_FOR(runsOf("status").size() == 1 && !state_->fullDiskAccess());
    const QJsonObject first = runsOf("status").value(0);
    state_->rescan();
    WAIT_FOR(runsOf("status").size() == 2);
    WAIT_FOR(scenario_->terminated(first));
    release("go");
    WAIT_FOR(state_->phase().is<Phase::Ready>());
    // Only the second status step led to a scan; the terminated one started none.
    QCOMPARE(runsOf("scan").size(), 1);
    QCOMPARE(describe(state_->categories()), QString("logs:1:100"));
  }
};

int runAppStateScanFlowTest(int argc, char** argv) {
  AppStateScanFlowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "app_state_scan_flow_test.moc"

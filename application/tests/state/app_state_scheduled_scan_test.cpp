// The scheduled scans: when one is due, that it waits while the state is busy, and that the
// schedule is checked after each interval rather than at launch.

#include <QtTest>
#include <chrono>

#include "app_state_fixture.hpp"
#include "default_keys.hpp"
#include "settled.hpp"

namespace {

constexpr double kDay = 86'400.0;

}  // namespace

class AppStateScheduledScanTest : public AppStateFixture {
  Q_OBJECT

 private slots:
  void scheduledScanWhenDue_data() {
    QTest::addColumn<QString>("schedule");  // empty: absent
    QTest::addColumn<QString>("lastScan");  // seconds before now, "absent" or an absolute "=value"
    QTest::addColumn<bool>("starts");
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
      rig_->defaults.setFloatingPoint(DefaultKeys::lastScanDate, rig_->clock.now - lastScan.toDouble());
    }
    makeState();
    AppStateProbe::runScheduledScanIfDue(*state_);
    QCOMPARE(state_->phase().is<Phase::Scanning>(), starts);
  }

  void scheduledScanWaitsWhileBusy() {
    rig_->defaults.setText(DefaultKeys::scanSchedule, "daily");
    makeState();
    QSignalSpy rescans(state_.get(), &AppState::categoriesChanged);  // every rescan() empties them

    scanScript({"hang"});
    state_->rescan();
    QCOMPARE(rescans.count(), 1);
    AppStateProbe::runScheduledScanIfDue(*state_);
    QCOMPARE(rescans.count(), 1);  // a scan runs

    scanScript({});
    state_->rescan();
    WAIT_FOR(state_->phase().is<Phase::Ready>());
    // The last scan long ago: another is due.
    rig_->defaults.setFloatingPoint(DefaultKeys::lastScanDate, rig_->clock.now - 400 * 86'400.0);
    state_->setCleanPhase(CleanPhase::reviewing());
    const int before = rescans.count();
    AppStateProbe::runScheduledScanIfDue(*state_);
    QCOMPARE(rescans.count(), before);  // the review sheet is open
    state_->setCleanPhase(std::nullopt);
    AppStateProbe::runScheduledScanIfDue(*state_);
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
    makeState(std::chrono::milliseconds(20));
    WAIT_FOR(!state_->phase().is<Phase::Idle>());
    WAIT_FOR(state_->phase().is<Phase::Ready>());
    // The finished scan stored its time, so the next checks find nothing due.
    QVERIFY(rig_->defaults.floatingPoint(DefaultKeys::lastScanDate).has_value());
    const qsizetype scans = runsOf("scan").size();
    AppStateProbe::runScheduledScanIfDue(*state_);
    WAIT_UNTIL_SETTLED();
    QCOMPARE(runsOf("scan").size(), scans);
  }
};

int runAppStateScheduledScanTest(int argc, char** argv) {
  AppStateScheduledScanTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "app_state_scheduled_scan_test.moc"

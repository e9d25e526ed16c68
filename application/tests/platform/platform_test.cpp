// The application's platform services: the user defaults' typed reads (in the running session
// and after a restart), their registration domain and change signal, and the Linux stand-ins.

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

#include <cmath>
#include <memory>
#include <optional>

#include "app_activation.hpp"
#include "defaults.hpp"
#include "state_services.hpp"
#include "system_platform.hpp"

using velloran::platform::Defaults;

class PlatformTest : public QObject {
  Q_OBJECT

 private:
  // Replaced in init() before every test function and every data row. Assigning a new one drops
  // the previous directory object, so each test's settings location lives until the next test
  // starts.
  std::unique_ptr<QTemporaryDir> dir_;

 private slots:
  // Runs once, before any test.
  void initTestCase() {
    // Static so both directories outlive every test in the run. HOME and XDG_CONFIG_HOME then
    // point into throwaway directories, so any path the code derives from them lands there and not
    // in the user's own home.
    static QTemporaryDir home, config;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  }

  void init() {
    // A new directory for each test function, and for each row of a data-driven test. A Defaults
    // object created later in that test therefore reads only what the same test wrote.
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    velloran_test::settingsIn(dir_->path());  // each test its own settings file
  }

  // Typed values read back as written, in the session and after a restart (the INI file
  // keeps them as text).
  void typedValuesSurviveARestart() {
    // A double with many significant digits. Any rounding in its stored text form would change the
    // value read back after the restart below.
    const double lastScan = 1'750'000'000.123456;
    {
      Defaults defaults;
      defaults.setBoolean("menuBarEnabled", false);
      defaults.setFloatingPoint("lastScanDate", lastScan);
      defaults.setInteger("agreedTermsVersion", 3);
      defaults.setText("scanSchedule", "weekly");
      // Reads through the same object that wrote the values, before the scope closes. This is the
      // in-session half of the check.
      for (Defaults* d : {&defaults}) {
        QCOMPARE(d->boolean("menuBarEnabled"), std::optional<bool>(false));
        QCOMPARE(d->floatingPoint("lastScanDate"), std::optional<double>(lastScan));
        QCOMPARE(d->integer("agreedTermsVersion"), std::optional<int64_t>(3));
        QCOMPARE(d->text("scanSchedule"), std::optional<QString>("weekly"));
      }
    }
    // Built after the first object is destroyed at the closing brace. It reads the values back
    // from the settings file, which models a restart.
    Defaults restarted;
    QCOMPARE(restarted.boolean("menuBarEnabled"), std::optional<bool>(false));
    QCOMPARE(restarted.floatingPoint("lastScanDate"), std::optional<double>(lastScan));  // to the last bit
    QCOMPARE(restarted.integer("agreedTermsVersion"), std::optional<int64_t>(3));
    // An integer stored as 3 also reads as the double 3.0.
    QCOMPARE(restarted.floatingPoint("agreedTermsVersion"), std::optional<double>(3.0));
    QCOMPARE(restarted.text("scanSchedule"), std::optional<QString>("weekly"));
    // Absent or of another type: nothing, so the reader's own default applies.
    QCOMPARE(restarted.boolean("autoSelectRecommended"), std::nullopt);
    // The text "weekly" gives no boolean.
    QCOMPARE(restarted.boolean("scanSchedule"), std::nullopt);
    // A stored boolean gives no integer, so false is not read as 0.
    QCOMPARE(restarted.integer("menuBarEnabled"), std::nullopt);
    QCOMPARE(restarted.floatingPoint("scanSchedule"), std::nullopt);
  }

  // Each row stores one text and states what the boolean, double and integer readers must return.
  // For example, "1e3" reads as the double 1000 but as no integer. "9223372036854775808" is 2^63,
  // one past the largest int64_t, so it reads as a double but as no integer.
  void textsReadAsOtherTypesOnlyWhenWholeAndExact_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("asBoolean");  // "-" for nothing
    QTest::addColumn<QString>("asDouble");
    QTest::addColumn<QString>("asInteger");
    QTest::newRow("true") << "true"
                          << "true"
                          << "-"
                          << "-";
    QTest::newRow("false") << "false"
                           << "false"
                           << "-"
                           << "-";
    QTest::newRow("capitalised") << "True"
                                 << "-"
                                 << "-"
                                 << "-";
    QTest::newRow("integer") << "12"
                             << "-"
                             << "12"
                             << "12";
    QTest::newRow("negative") << "-4"
                              << "-"
                              << "-4"
                              << "-4";
    QTest::newRow("fraction") << "1.5"
                              << "-"
                              << "1.5"
                              << "-";
    QTest::newRow("exponent") << "1e3"
                              << "-"
                              << "1000"
                              << "-";
    QTest::newRow("leading space") << " 12"
                                   << "-"
                                   << "-"
                                   << "-";
    QTest::newRow("trailing text") << "12abc"
                                   << "-"
                                   << "-"
                                   << "-";
    QTest::newRow("comma") << "1,5"
                           << "-"
                           << "-"
                           << "-";
    QTest::newRow("not a number") << "nan"
                                  << "-"
                                  << "-"
                                  << "-";
    QTest::newRow("infinite") << "inf"
                              << "-"
                              << "-"
                              << "-";
    QTest::newRow("empty") << ""
                           << "-"
                           << "-"
                           << "-";
    QTest::newRow("too large") << "9223372036854775808"
                               << "-"
                               << "9223372036854775808"
                               << "-";
  }

  void textsReadAsOtherTypesOnlyWhenWholeAndExact() {
    QFETCH(QString, stored);
    QFETCH(QString, asBoolean);
    QFETCH(QString, asDouble);
    QFETCH(QString, asInteger);
    { Defaults().setText("key", stored); }
    Defaults defaults;
    const auto b = defaults.boolean("key");
    const auto d = defaults.floatingPoint("key");
    const auto i = defaults.integer("key");
    // Each optional is turned into the table's text form, with nullopt shown as "-".
    QCOMPARE(b ? QString(*b ? "true" : "false") : QString("-"), asBoolean);
    // Twenty significant digits with 'g' prints 1000 as "1000" and prints 2^63 with every digit.
    // Each row's text therefore matches only the exact value.
    QCOMPARE(d ? QString::number(*d, 'g', 20) : QString("-"), asDouble);
    QCOMPARE(i ? QString::number(*i) : QString("-"), asInteger);
    QCOMPARE(defaults.text("key"), std::optional<QString>(stored));
  }

  void registeredValuesApplyWhereNothingIsStored() {
    Defaults defaults;
    // The registered value is answered when nothing is stored under the key.
    defaults.registerDefaults({{"ApplePersistenceIgnoreState", true}});
    QCOMPARE(defaults.boolean("ApplePersistenceIgnoreState"), std::optional<bool>(true));
    // A second Defaults created afterwards does not see the registration made on the first object.
    QCOMPARE(Defaults().boolean("ApplePersistenceIgnoreState"), std::nullopt);  // never written
    defaults.setText("ApplePersistenceIgnoreState", "no");                      // stored, of another type
    // A stored value of the wrong type hides the registered value instead of falling back to it.
    // The boolean reader returns nothing, not true.
    QCOMPARE(defaults.boolean("ApplePersistenceIgnoreState"), std::nullopt);
  }

  void everyChangeIsSignalled() {
    Defaults defaults;
    QSignalSpy changed(&defaults, &Defaults::valueChanged);
    defaults.setBoolean("menuBarEnabled", true);
    // Writing the same value again still signals, so the count of 3 includes this repeat.
    defaults.setBoolean("menuBarEnabled", true);
    defaults.setText("scanSchedule", "weekly");
    QCOMPARE(changed.count(), 3);
    // The signal's first argument is the key that was written.
    QCOMPARE(changed.at(0).at(0).toString(), QString("menuBarEnabled"));
    QCOMPARE(changed.at(2).at(0).toString(), QString("scanSchedule"));
  }

  void linuxStandInsReportNothing() {
    const auto apps = velloran::platform::systemRunningApps();
    // Both a real bundle identifier and the empty string report not running.
    QVERIFY(!apps->isRunning("com.apple.Safari"));
    QVERIFY(!apps->isRunning(""));
    // No root volume capacities are reported.
    QVERIFY(!velloran::platform::systemVolumeInfo()->rootVolumeCapacities());
  }

  void activationFollowsTheApplicationState() {
    velloran::platform::GuiAppActivation activation;
    // The spy connects through the base class's becameActive signal, so it counts what any
    // AppActivation user would receive.
    QSignalSpy active(&activation, &velloran::platform::AppActivation::becameActive);
    QWindow window;
    window.show();
    window.requestActivate();
    // Skipped, not failed, where the window system never activates the window.
    if (!QTest::qWaitForWindowActive(&window)) QSKIP("this platform activates no window");
    // Polls while processing events until the application state turns active. The state change has
    // then been delivered before becameActive is counted, and it must have fired exactly once.
    QTRY_COMPARE(QGuiApplication::applicationState(), Qt::ApplicationActive);
    QCOMPARE(active.count(), 1);
  }
};

// Creates the application object that the window and application-state test needs, then runs every
// private slot in declaration order.
QTEST_MAIN(PlatformTest)
#include "platform_test.moc"

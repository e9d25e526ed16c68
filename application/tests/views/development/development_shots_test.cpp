// The development page's pictures as real windows under Xvfb, in light and dark, kept for a
// person to look at (build/view-shots).

#include <QMessageBox>

#include "development_fixture.hpp"
#include "settled.hpp"

// Builds a believable inventory and saves pictures of the page in light and dark, plus the
// removing, confirmation, tail and error states in light; it needs the xcb platform and skips
// otherwise.
class DevelopmentPageShots : public DevelopmentFixture {
  Q_OBJECT

  static void saveShot(QWidget& widget, const QString& name) {
    // keepShot writes the picture; the log line gives its path under VELLORAN_VIEW_SHOTS_DIR for
    // whoever looks at the run.
    velloran_test::keepShot(&widget, name);
    qInfo("screenshot: %s/%s.png", VELLORAN_VIEW_SHOTS_DIR, qPrintable(name));
  }

  // A believable developer's machine for the pictures.
  void fillDemonstration() {
    // Epoch seconds for a number of days before kNow: ago(12) is 1,700,000,000 − 1,036,800 =
    // 1,698,963,200, used as the last run of the recently used Gradle 8.2.
    const auto ago = [](int64_t days) { return static_cast<uint64_t>(kNow) - static_cast<uint64_t>(days * kDay); };
    // The four groups cover every status dot: in use, unreferenced, recently used, shared, missing
    // in the NDK's second list, and unknown for the JDK.
    Probe::setInvToolchains(
        inventory(),
        {group("Android system images", "/Users/me/Library/Android/sdk/system-images",
               {version("android-34/google_apis/arm64-v8a", "/s/34", 6'400'000'000, VersionStatus::inUse, 2),
                version("android-30/google_apis_playstore/x86_64", "/s/30", 4'100'000'000, VersionStatus::unreferenced,
                        0)}),
         group("Gradle caches", "/Users/me/.gradle/caches",
               {version("8.5", "/g/8.5", 1'900'000'000, VersionStatus::inUse, 3),
                version("7.6.1", "/g/7.6.1", 1'200'000'000, VersionStatus::unreferenced),
                version("8.2", "/g/8.2", 640'000'000, VersionStatus::recentlyUsed, 0, ago(12)),
                version("modules-2", "/g/modules-2", 2'300'000'000, VersionStatus::shared)}),
         group("Android NDK", "/Users/me/Library/Android/sdk/ndk",
               {version("26.1.10909125", "/n/26", 2'700'000'000, VersionStatus::inUse, 1),
                version("23.1.7779620", "/n/23", 2'500'000'000, VersionStatus::unreferenced)},
               {version("25.2.9519653", "/n/25", 0, VersionStatus::missing, 3)}),
         group("Java JDKs", "/Library/Java/JavaVirtualMachines",
               {version("17.0.9", "/j/17", 320'000'000, VersionStatus::unknown)})});
    // One running emulator modified 2 days ago, and one 95 days old with 1,100,000,000 snapshot
    // bytes and no data.
    Probe::setInvEmulators(
        inventory(),
        {emulator("Pixel_7_API_34", static_cast<int64_t>(kNow) - 2 * kDay, true),
         emulator("Pixel_4_API_30", static_cast<int64_t>(kNow) - 95 * kDay, false, 1'100'000'000, 0)},
        12'000'000'000);
    SimulatorSection sims;
    sims.runtimes =
        std::vector<SimRuntime>{{"com.apple.CoreSimulator.SimRuntime.iOS-17-2", "iOS 17.2", 7'200'000'000, 2, true},
                                {"com.apple.CoreSimulator.SimRuntime.iOS-16-4", "iOS 16.4", 6'800'000'000, 0, false}};
    // The second device is marked unavailable, matching the 900,000,000 unavailable bytes set just
    // below.
    sims.devices = {{"A1B2C3D4-0000-4000-8000-000000000001", "iPhone 15 Pro", "iOS 17.2", true, 1'400'000'000},
                    {"A1B2C3D4-0000-4000-8000-000000000002", "iPhone 12", "iOS 15.5", false, 900'000'000}};
    sims.totalBytes = 2'300'000'000;
    sims.unavailableBytes = 900'000'000;
    Probe::setInvSimulators(inventory(), sims);
    Probe::setInvDocker(inventory(),
                        DockerSection{31'000'000'000, true, std::nullopt,
                                      "Docker keeps its data in one disk image; pruning frees space inside it.",
                                      std::vector<DockerStore>{{"images", 9'000'000'000, 5'500'000'000, 14, 4},
                                                               {"build_cache", 3'000'000'000, 2'800'000'000, 40, 0},
                                                               {"volumes", 1'200'000'000, 0, 3, 2},
                                                               {"containers", 80'000'000, 0, 6, 2}}});
    Probe::setInvHomebrew(inventory(), HomebrewSection{1'350'000'000, 23});
    // Four project roots and 42 files fill the footer's projects text.
    Probe::setInvScope(inventory(), {"/Users/me/code", "/Users/me/work", "/Users/me/oss", "/Volumes/ext/games"}, 42);
  }

 private slots:
  void screenshotUnderXvfb() {
    if (QGuiApplication::platformName() != "xcb") QSKIP("needs a display (runs under xvfb-run)");
    // Each pass sets its palette first, then init() and cleanup() bracket it, so the dark pass
    // starts from fresh state rather than from the light pass's edits.
    for (const char* appearance : {"light", "dark"}) {
      QApplication::setPalette(ui::palette(QString(appearance) == "dark" ? ui::Theme::dark : ui::Theme::light));
      init();
      fillDemonstration();
      complete();
      auto view = makeView();
      // Tall enough for every section in one picture.
      view->resize(860, 1500);
      settleWindows();
      saveShot(*view, QString("development-") + appearance);

      if (QString(appearance) == "light") {
        // Marking the NDK 23.1.7779620 removal as running pictures its progress slot and the
        // disabled buttons around it.
        Probe::setRemovingId(inventory(), "sdk:ndk;23.1.7779620");
        settleWindows();
        saveShot(*view, "development-removing");
        Probe::setRemovingId(inventory(), std::nullopt);
        // A shorter window; clicking the unreferenced Gradle 7.6.1 row's button opens the
        // confirmation, which is saved as its own picture and then rejected.
        view->resize(860, 640);
        click(*view, "toolchain:/Users/me/.gradle/caches:version:/g/7.6.1");
        QVERIFY(confirmation(*view));
        settleWindows();
        saveShot(*confirmation(*view), "development-confirmation");
        confirmation(*view)->reject();

        // A second view made while VELLORAN_SHOT_DEV_TAIL is set pictures the part after the
        // toolchains; unsetting it at once keeps later views whole.
        qputenv("VELLORAN_SHOT_DEV_TAIL", "1");
        auto tail = makeView();
        tail->resize(860, 1100);
        settleWindows();
        saveShot(*tail, "development-tail");
        qunsetenv("VELLORAN_SHOT_DEV_TAIL");

        // Emptying every section and setting an error turns the first view into its error picture.
        Probe::setInvToolchains(inventory(), {});
        Probe::setInvEmulators(inventory(), {}, 0);
        Probe::setInvSimulators(inventory(), std::nullopt);
        Probe::setInvDocker(inventory(), std::nullopt);
        Probe::setInventoryError(inventory(), "The engine returned no inventory.");
        settleWindows();
        saveShot(*view, "development-error");
      }
      cleanup();
    }
  }
};

// QTest::qExec runs the slot and returns non-zero when it fails.
int runDevelopmentPageShots(int argc, char** argv) {
  DevelopmentPageShots test;
  return QTest::qExec(&test, argc, argv);
}

#include "development_shots_test.moc"

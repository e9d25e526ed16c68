// Demonstration mode's sample data: what a scan shows without any agent, and the huge set of
// build artefacts asked for by number.

#include <QByteArray>
#include <QtTest>
#include <cstdint>
#include <optional>
#include <string>

#include "app_state_fixture.hpp"
#include "default_keys.hpp"

// Each slot starts from the fixture's fresh rig and fake agent and has no state until it calls
// makeState, so every test sets the clock and environment around that call.
class AppStateDemonstrationTest : public AppStateFixture {
  Q_OBJECT

 private slots:
  // Demonstration mode is switched on when VELLORAN_MOCK is present, here with an empty value, and
  // one rescan must yield the whole sample set with no agent run at all.
  void demonstrationScanShowsTheSamples() {
    // A real scan with this off selects nothing (see automaticSelection), so the full selection
    // checked below shows that the samples carry their own preselection.
    rig_->defaults.setBoolean(DefaultKeys::autoSelectRecommended, false);  // not consulted
    rig_->runningApps.launch("com.apple.Safari");                          // Safari holds its own cache
    makeState();
    // The clock is set after makeState but is still the one the samples use; the .75 is dropped in
    // their ages, so one day before gives 1,700,000,000 − 86,400.
    rig_->clock.now = 1'700'000'000.75;
    qputenv("VELLORAN_MOCK", "");
    // Unsetting the huge variable keeps the three sample build artefacts.
    qunsetenv("VELLORAN_MOCK_HUGE");
    state_->rescan();

    QVERIFY(state_->phase().is<Phase::Ready>());  // at once: nothing is measured
    // The second and third figures add up to the first: 55,586,156,544 + 438,798,639,104 =
    // 494,384,795,648.
    QCOMPARE(state_->disk(), std::optional<DiskInfo>(DiskInfo{494'384'795'648, 55'586'156'544, 438'798'639'104}));
    // A fixed sample value; the observation test shows that demonstration mode reports it without
    // probing any volume.
    QCOMPARE(state_->purgeableBytes(), uint64_t{25'098'527'744});
    QVERIFY(state_->fullDiskAccess());
    // Eight categories in this order with 6+3+4+3+4+3+2+3 = 28 items; describe writes each one as
    // key, item count and total bytes.
    QCOMPARE(describe(state_->categories()),
             QString("user_cache:6:7226282472|browser_data:3:2609192630|dev_tools:4:14817637170|"
                     "build_artifact:3:7505455349|large_file:4:1105954076|app_remnant:3:2566242958|"
                     "logs:2:75161926|installer:3:654982512"));
    QCOMPARE(state_->category("dev_tools")->displayName, std::string("Developer Tools"));
    QCOMPARE(state_->category("installer")->summary, std::string("Downloaded .dmg / .pkg / .iso files in ~/Downloads"));

    // itemAt ends the whole run through qFatal when the path is missing, so each lookup also
    // asserts that the item exists.
    const Item& chrome = itemAt(*state_, "user_cache", "/u/c/google");
    QCOMPARE(chrome.sizeBytes, uint64_t{2'480'343'613});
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
    QCOMPARE(gradle.lastUsedEpoch, std::optional<uint64_t>(1'700'000'000 - 34 * 86'400));
    const Item& logs = itemAt(*state_, "logs", "/l/google");
    QCOMPARE(logs.description, std::string("Google"));  // an empty text falls back to the name
    QCOMPARE(logs.evidence.safeBecause, std::string("Logs are diagnostic history, not app data"));
    QCOMPARE(itemAt(*state_, "app_remnant", "/r/docker").evidence.safeBecause,
             std::string("Docker Desktop is no longer installed; nothing reads this data"));
    QVERIFY(!itemAt(*state_, "large_file", "/h/Downloads/ubuntu.iso").owner);
    // An installer says only what is known of it: that it is a leftover download.
    QCOMPARE(itemAt(*state_, "installer", "/h/Downloads/figma.dmg").evidence,
             (Evidence{"The installer is a leftover download", "You'd need to re-download it to reinstall", false}));
    // Every sample item runs without elevation and takes its category's preselection, so the
    // selection is exactly the items of the preselected categories.
    for (const CategoryResult& c : state_->categories()) {
      for (const Item& item : c.items) QVERIFY(!item.needsElevation && item.preselected == c.preselected);
    }

    // Eleven paths: six user caches, two browser items and three build artefacts, the same 6 + 3
    // split the huge-artefact test counts on.
    QCOMPARE(state_->selection(),
             (Paths{"/u/c/google", "/u/c/xcode", "/u/c/spotify", "/u/c/figma", "/u/c/slack", "/u/c/telegram",
                    "/b/chrome", "/b/firefox", "/p/velloran/target", "/p/pembrik/android/build", "/p/ml/.venv"}));
    QCOMPARE(runsOf("status").size(), 0);
    QCOMPARE(runsOf("scan").size(), 0);

    // Each scan rebuilds the samples: an item taken out comes back.
    state_->toggle(itemAt(*state_, "user_cache", "/u/c/slack"));
    // The toggle removed /u/c/slack from the selection; the rescan rebuilds both the samples and
    // the selection.
    state_->rescan();
    QVERIFY(state_->selection().count("/u/c/slack"));
  }

  // Only a plain positive decimal, optionally with a plus sign, replaces the samples; zero,
  // negatives, trailing spaces, words and the empty value keep the three samples.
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

  // The huge variable is unset right after the rescan because the fixture's cleanup unsets only
  // VELLORAN_MOCK.
  void demonstrationHugeBuildArtefacts() {
    QFETCH(QByteArray, value);
    QFETCH(int, count);
    makeState();
    rig_->clock.now = 1'700'000'000.0;
    qputenv("VELLORAN_MOCK", "1");
    qputenv("VELLORAN_MOCK_HUGE", value);
    state_->rescan();
    qunsetenv("VELLORAN_MOCK_HUGE");

    const CategoryResult* builds = state_->category("build_artifact");
    QCOMPARE(builds->items.size(), size_t(count));
    uint64_t sum = 0;
    for (const Item& item : builds->items) {
      sum += item.sizeBytes;
      QVERIFY(state_->selection().count(item.path));  // all selected
    }
    QCOMPARE(builds->totalBytes, sum);
    // Six user caches and three browser items stay selected beside every build item, so 100
    // generated items give 109 paths.
    QCOMPARE(state_->selection().size(), size_t(6 + 3 + count));
    // Three items means the samples were kept, so only their first path is checked.
    if (count == 3) {
      QCOMPARE(builds->items.front().path, std::string("/p/velloran/target"));
      return;
    }
    const Item& first = builds->items.front();
    QCOMPARE(first.name, std::string("project-0"));
    QCOMPARE(first.path, std::string("/p/project-0/artifact-0"));
    // 53,687,091 is 0.05 × 1,073,741,824 with the fraction cut off, the same scaling spelled out
    // at index 96.
    QCOMPARE(first.sizeBytes, uint64_t{53'687'091});
    QCOMPARE(first.toolchain, std::optional<std::string>("Rust"));
    // Generated item i was last used i days before the clock: item 0 at the clock itself, item 99
    // at 99 × 86,400 seconds earlier.
    QCOMPARE(first.lastUsedEpoch, std::optional<uint64_t>(1'700'000'000));
    QCOMPARE(first.description, std::string("Rust build output for project-0"));
    QCOMPARE(first.owner, std::optional<ItemOwner>(ItemOwner{"project-0", std::nullopt, "project"}));
    QCOMPARE(first.evidence.afterEffect, std::string("The next build of project-0 runs from scratch (slower once)"));
    if (count == 100) {
      QCOMPARE(builds->totalBytes, uint64_t{505'625'024'882});
      QCOMPARE(builds->items[7].toolchain, std::optional<std::string>("Rust"));
      QCOMPARE(builds->items[6].toolchain, std::optional<std::string>(".NET"));
      QCOMPARE(builds->items[97].sizeBytes, uint64_t{53'687'091});
      // The cast truncates 9.65 × 1,073,741,824 to a whole byte count.
      QCOMPARE(builds->items[96].sizeBytes, uint64_t(9.65 * 1'073'741'824.0));
      QCOMPARE(builds->items[99].lastUsedEpoch, std::optional<uint64_t>(1'700'000'000 - 99 * 86'400));
    }
  }
};

int runAppStateDemonstrationTest(int argc, char** argv) {
  AppStateDemonstrationTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "app_state_demonstration_test.moc"

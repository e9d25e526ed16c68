// The development page's other sections, offscreen: the emulators', simulators', Docker's and
// Homebrew's records and rows, and hundreds of versions kept as plain rows.

#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSignalSpy>

#include <variant>

#include "development_fixture.hpp"

// Runs the emulator, simulator, Docker, Homebrew and many-version cases on the fixture: each slot
// fills the inventory through Probe, marks it complete so showing the page starts no measuring
// run, builds the view and reads its model's rows by id.
class DevelopmentSectionsTest : public DevelopmentFixture {
  Q_OBJECT

 private slots:
  // ---- Emulators

  void emulatorRecordsAndRows() {
    // Dated at epoch 0, which none of the three records below reflects; they carry only the name,
    // apostrophe unchanged, as both id and display name.
    const AvdDevice d = emulator("Pixel's", 0);
    QVERIFY(dev::emulatorRemoval(d) ==
            (InventoryRemoval{"avd", "Pixel's", "the emulator “Pixel's”", "avdmanager",
                              "Its system image re-downloads. Anything you installed inside it does not.", "Remove"}));
    QVERIFY(
        dev::snapshotsRemoval(d) ==
        (InventoryRemoval{"avd-snapshots", "Pixel's", "the Quick Boot snapshots of “Pixel's”", "deleting them directly",
                          "Its next start is a cold boot; Quick Boot then saves a fresh snapshot.", "Delete"}));
    QVERIFY(
        dev::wipeRemoval(d) ==
        (InventoryRemoval{
            "avd-wipe", "Pixel's", "“Pixel's”", "the same reset as Android Studio's Wipe Data",
            "Apps, accounts and files inside the emulator are erased. The emulator itself stays, like a new device.",
            "Wipe"}));

    // Inline removal needs a date strictly older than 30 days: with kNow 1,700,000,000 and 30 ×
    // 86,400 = 2,592,000, a date of 1,697,408,000 gets no button and 1,697,407,999 gets one.
    // Running or undated emulators get none, however old.
    const int64_t now = static_cast<int64_t>(kNow);
    QVERIFY(!dev::offersInlineRemoval(emulator("a", now - 30 * kDay), kNow));
    QVERIFY(dev::offersInlineRemoval(emulator("a", now - 30 * kDay - 1), kNow));
    QVERIFY(!dev::offersInlineRemoval(emulator("a", now - 300 * kDay, true), kNow));
    QVERIFY(!dev::offersInlineRemoval(emulator("a", std::nullopt), kNow));

    // One emulator per case: idle for 40 days, running, dated five days ahead with zero snapshot
    // and data bytes, and undated. The section total, 24,000,000,000, is passed alongside the
    // list.
    Probe::setInvEmulators(inventory(),
                           {emulator("Idle", now - 40 * kDay), emulator("Busy", now - 40 * kDay, true),
                            emulator("Future", now + 5 * kDay, false, 0, 0), emulator("Undated", std::nullopt)},
                           24'000'000'000);
    complete();
    auto view = makeView();
    // Row ids are "emulator:" plus the path the emulator helper builds from the name, with
    // ":snapshots" or ":data" appended for the two child rows.
    const auto id = [](const char* name, const char* part = "") {
      return "emulator:/Users/me/.android/avd/" + std::string(name) + ".avd" + part;
    };
    QCOMPARE(row(*view, "emulators").headerTotal, QString("24 GB"));
    QCOMPARE(row(*view, id("Idle")).note, QString("API 34"));
    // Forty days before the clock reads as "1 month ago"; that is past the 30-day cutoff, so the
    // row also carries a removal.
    QCOMPARE(row(*view, id("Idle")).lastNote, QString("1 month ago"));
    QVERIFY(row(*view, id("Idle")).removal.has_value());
    QCOMPARE(row(*view, id("Idle", ":snapshots")).detail, QString("The next start is a cold boot"));
    QCOMPARE(row(*view, id("Idle", ":snapshots")).removal->kind, std::string("avd-snapshots"));
    QCOMPARE(row(*view, id("Idle", ":data")).detail, QString("Wiping resets it to a new device"));

    // Running: no button anywhere, "Remove…" disabled, the rest of the menu works.
    for (const char* part : {"", ":snapshots", ":data"}) QVERIFY(!row(*view, id("Busy", part)).removal);
    QCOMPARE(row(*view, id("Busy", ":data")).detail, QString("Running. Close the emulator first."));
    QCOMPARE(row(*view, id("Busy", ":snapshots")).detail, QString("Running. Close the emulator first."));
    // The detail says why there is no button; no hover text claims there is nothing to reclaim.
    for (const char* part : {":snapshots", ":data"}) {
      const QModelIndex at = developmentModel(*view)->index(rowOfId(*view, id("Busy", part)));
      QVERIFY2(at.data(Qt::ToolTipRole).toString().isEmpty(), part);
    }
    // The caller owns the returned menu. Only "Remove…" is disabled; copying the command still
    // works and single-quotes the name.
    std::unique_ptr<QMenu> busy(view->contextMenu(rowOfId(*view, id("Busy"))));
    QCOMPARE(menuTitles(busy.get()), QStringList({"Remove… (disabled)", "Reveal in Finder", "Copy Removal Command"}));
    menuAction(busy.get(), "Copy Removal Command")->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("avdmanager delete avd -n 'Busy'"));

    // A modification date after the clock still reads "Today", and such a date gets no button.
    QCOMPARE(row(*view, id("Future")).lastNote, QString("Today"));
    QVERIFY(!row(*view, id("Future")).removal);
    QVERIFY(!row(*view, id("Future", ":snapshots")).removal);  // nothing to delete
    // With 0 snapshot bytes the size reads "Zero KB" and bytesTint holds the secondary label style
    // rather than its other alternative.
    QCOMPARE(row(*view, id("Future", ":snapshots")).bytes, QString("Zero KB"));
    QVERIFY(std::holds_alternative<ui::LabelStyle>(row(*view, id("Future", ":snapshots")).bytesTint));
    QCOMPARE(std::get<ui::LabelStyle>(row(*view, id("Future", ":snapshots")).bytesTint), ui::LabelStyle::secondary);

    // Undated: no date text and no button, yet unlike the running emulator the menu's "Remove…"
    // stays enabled.
    QVERIFY(row(*view, id("Undated")).lastNote.isEmpty());
    QVERIFY(!row(*view, id("Undated")).removal);
    std::unique_ptr<QMenu> undated(view->contextMenu(rowOfId(*view, id("Undated"))));
    QCOMPARE(menuTitles(undated.get()), QStringList({"Remove…", "Reveal in Finder", "Copy Removal Command"}));
    QCOMPARE(row(*view, "emulators:footer").title,
             QString("Removing an emulator re-downloads its system image when you create it again. Anything you "
                     "installed inside it does not come back."));

    // No emulators: no section at all.
    Probe::setInvEmulators(inventory(), {}, 0);
    // Homebrew with a single byte keeps something listed, so the check shows the emulator header,
    // rows and footer all went away.
    Probe::setInvHomebrew(inventory(), HomebrewSection{1, 1});
    QCOMPARE(rowIds(*view), QStringList({"homebrew", "homebrew:cleanup"}));
  }

  // ---- Simulators

  void simulatorRecordsAndRows() {
    // The fourth field is the availability flag: the available device's record carries a
    // consequence, the unavailable one's carries none.
    const SimDevice up{"U1", "iPhone 15", "iOS 17.2", true, 1'000'000'000};
    const SimDevice gone{"U2", "iPhone 8", "iOS 12", false, 500'000'000};
    QVERIFY(dev::removeSimulator(up) ==
            (InventoryRemoval{"simulator", "U1", "the simulator “iPhone 15”", "simctl",
                              "Apps and data inside this simulator go with it.", "Remove"}));
    QVERIFY(dev::removeSimulator(gone) ==
            (InventoryRemoval{"simulator", "U2", "the simulator “iPhone 8”", "simctl", std::nullopt, "Remove"}));
    QVERIFY(dev::unavailableSimulatorsRemoval() ==
            (InventoryRemoval{"sim-unavailable", "unavailable", "every simulator whose runtime is gone", "simctl",
                              std::nullopt, "Delete"}));
    // Detail and consequence follow the number of simulators using the runtime: none gives "No
    // simulator uses it" and the re-download consequence, one or more give the warning, with
    // "simulator" plural from 2. The last field false gives the Xcode-managed detail, but a record
    // is still built.
    const struct {
      SimRuntime runtime;
      QString detail;
      std::string consequence;
    } runtimes[] = {
        {{"r0", "iOS 16", 1, 0, true}, "No simulator uses it", "Xcode downloads it again if a project needs it."},
        {{"r1", "iOS 16", 1, 1, true},
         "1 simulator uses it and stops working without it",
         "Simulators built on it stop working until you download it again in Xcode."},
        {{"r2", "iOS 16", 1, 2, true},
         "2 simulators use it and stop working without it",
         "Simulators built on it stop working until you download it again in Xcode."},
        {{"rx", "iOS 16", 1, 0, false},
         "Managed by Xcode; remove it in Xcode's Components settings",
         "Xcode downloads it again if a project needs it."},
    };
    for (const auto& c : runtimes) {
      QCOMPARE(dev::runtimeDetail(c.runtime), c.detail);
      QVERIFY(dev::runtimeRemoval(c.runtime) ==
              (InventoryRemoval{"sim-runtime", c.runtime.identifier, "the iOS 16 runtime", "simctl", c.consequence,
                                "Delete"}));
    }

    SimulatorSection section;
    section.devices = {up, gone};
    section.runtimes = std::vector<SimRuntime>{{"r1", "iOS 17.2", 7'000'000'000, 1, true}, runtimes[3].runtime};
    section.totalBytes = 1'500'000'000;
    section.unavailableBytes = 500'000'000;
    Probe::setInvSimulators(inventory(), section);
    complete();
    auto view = makeView();
    QCOMPARE(rowIds(*view), QStringList({"simulators", "simulators:runtime:r1", "simulators:runtime:rx",
                                         "simulators:device:U1", "simulators:device:U2", "simulators:unavailable"}));
    // The header adds the runtime sizes to totalBytes: 1,500,000,000 + 7,000,000,000 + 1 byte for
    // "rx" reads as "8.5 GB"; unavailableBytes is not added.
    QCOMPARE(row(*view, "simulators").headerTotal, QString("8.5 GB"));
    QCOMPARE(row(*view, "simulators:runtime:r1").title, QString("iOS 17.2 runtime"));
    QCOMPARE(row(*view, "simulators:runtime:r1").removal->kind, std::string("sim-runtime"));
    QVERIFY(!row(*view, "simulators:runtime:rx").removal);
    QCOMPARE(row(*view, "simulators:device:U1").note, QString("iOS 17.2"));
    // The available device shows its runtime name, the in-use dot and no button; the unavailable
    // one shows "runtime removed", the unreferenced dot and a button.
    QCOMPARE(*row(*view, "simulators:device:U1").dot, VersionStatus::inUse);
    QVERIFY(!row(*view, "simulators:device:U1").removal);
    QCOMPARE(row(*view, "simulators:device:U2").note, QString("runtime removed"));
    QCOMPARE(*row(*view, "simulators:device:U2").dot, VersionStatus::unreferenced);
    QCOMPARE(row(*view, "simulators:device:U2").removal->kind, std::string("simulator"));
    QCOMPARE(row(*view, "simulators:unavailable").removal->kind, std::string("sim-unavailable"));

    // An available device is removed from the menu, with its consequence.
    std::unique_ptr<QMenu> menu(view->contextMenu(rowOfId(*view, "simulators:device:U1")));
    // A simulator row's menu has neither "Reveal in Finder" nor "Copy Path"; the copied command
    // uses the bare udid.
    QCOMPARE(menuTitles(menu.get()), QStringList({"Remove…", "Copy Removal Command"}));
    menuAction(menu.get(), "Copy Removal Command")->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("xcrun simctl delete U1"));
    menuAction(menu.get(), "Remove…")->trigger();
    // The informative text is the record's consequence followed by the tool sentence.
    QCOMPARE(confirmation(*view)->informativeText(),
             QString("Apps and data inside this simulator go with it. Handled by simctl."));
    confirmation(*view)->reject();

    // Runtimes without devices: only the empty text and the unavailable row; sizes still count.
    section.devices.clear();
    Probe::setInvSimulators(inventory(), section);
    // With no devices, a "none" row replaces the device rows while the unavailable row and the
    // header total stay.
    QCOMPARE(rowIds(*view), QStringList({"simulators", "simulators:none", "simulators:unavailable"}));
    QCOMPARE(row(*view, "simulators:none").title, QString("No simulators installed."));
    QCOMPARE(row(*view, "simulators").headerTotal, QString("8.5 GB"));
    // A listing failure: the reason only; no runtimes counted without them.
    section.unavailableReason = "simctl is not installed";
    section.runtimes.reset();
    section.unavailableBytes = 0;
    Probe::setInvSimulators(inventory(), section);
    // With unavailableReason set and runtimes reset, only the reason row remains and the header
    // falls back to totalBytes alone, "1.5 GB".
    QCOMPARE(rowIds(*view), QStringList({"simulators", "simulators:reason"}));
    QCOMPARE(row(*view, "simulators:reason").symbol, QString("questionmark.circle"));
    QCOMPARE(row(*view, "simulators").headerTotal, QString("1.5 GB"));
  }

  // ---- Docker and Homebrew

  void dockerAndHomebrew() {
    QVERIFY(
        dev::buildCacheRemoval() ==
        (InventoryRemoval{"docker-build-cache", "build-cache", "Docker's unused build cache", "docker builder prune",
                          "Your next image builds run slower once while layers rebuild.", "Clear"}));
    QVERIFY(dev::imagesRemoval() ==
            (InventoryRemoval{"docker-images", "images", "images no container uses", "docker image prune",
                              "They download again the next time you pull or run them.", "Remove"}));
    QVERIFY(dev::brewCleanupRemoval() ==
            (InventoryRemoval{"brew-cleanup", "cleanup", "Homebrew's old versions and downloads", "brew cleanup",
                              "What you have installed keeps working; you can't roll back to the removed versions.",
                              "Clean up"}));

    // The daemon is marked not running, and the stores are listed in an order the page does not
    // keep.
    DockerSection docker{20'000'000'000, false, "usage", "The note.",
                         std::vector<DockerStore>{{"volumes", 700, 100, 2, 1},
                                                  {"build_cache", 3'000, 100, 5, 0},
                                                  {"images", 9'000, 0, 3, 3},
                                                  {"networks", 50, 200, 1, 1}}};
    Probe::setInvDocker(inventory(), docker);
    Probe::setInvHomebrew(inventory(), HomebrewSection{0, 9});
    complete();
    // Reclaimable bytes of 200 for networks, 100 for volumes, 100 for build_cache and 0 for images
    // give the order checked next; volumes stays ahead of build_cache because both hold 100 and it
    // came first. Homebrew at 0 bytes adds no rows.
    auto view = makeView();
    // Sorted by reclaimable bytes; equal ones keep their order; no Homebrew at 0 bytes.
    QCOMPARE(rowIds(*view), QStringList({"docker", "docker:summary", "docker:store:networks", "docker:store:volumes",
                                         "docker:store:build_cache", "docker:store:images", "docker:footer"}));
    // While the daemon is not running the header has no total and the summary row says so with the
    // unknown dot.
    QVERIFY(row(*view, "docker").headerTotal.isEmpty());
    QCOMPARE(row(*view, "docker:summary").title, QString("Docker is not running"));
    QCOMPARE(*row(*view, "docker:summary").dot, VersionStatus::unknown);
    // The store named "networks" shows the title "Containers" and gets no button.
    QCOMPARE(row(*view, "docker:store:networks").title, QString("Containers"));
    QVERIFY(!row(*view, "docker:store:networks").removal);
    // Volumes never get a button and show their full 700 bytes, not the 100 reclaimable.
    QCOMPARE(row(*view, "docker:store:volumes").detail, QString("Kept: can hold your data"));
    QCOMPARE(row(*view, "docker:store:volumes").bytes, QString("700 bytes"));
    // No container uses the cache: all of it goes.
    QCOMPARE(row(*view, "docker:store:build_cache").bytes, QString("3 KB"));
    QCOMPARE(row(*view, "docker:store:build_cache").removal->kind, std::string("docker-build-cache"));
    QCOMPARE(row(*view, "docker:store:build_cache").actionTitle, QString("Clear…"));
    QCOMPARE(row(*view, "docker:store:images").detail,
             QString("3 of 3 are used by a container; the rest download again when you pull them"));
    // Images with 3 of 3 in use and 0 reclaimable bytes get no button.
    QVERIFY(!row(*view, "docker:store:images").removal);
    QCOMPARE(row(*view, "docker:footer").title, QString("The note."));

    (*docker.stores)[1].active = 2;  // in use: only the reclaimable part
    (*docker.stores)[2].reclaimableBytes = 4'000;
    // After these changes build_cache has 2 active users, so its row shows only the 100
    // reclaimable bytes; images hold 4,000 reclaimable bytes and the daemon runs, after which
    // images get a removal.
    docker.daemonRunning = true;
    Probe::setInvDocker(inventory(), docker);
    Probe::setInvHomebrew(inventory(), HomebrewSection{1'350'000'000, 1});
    QCOMPARE(row(*view, "docker:summary").title, QString("Docker's disk image"));
    QCOMPARE(row(*view, "docker:store:build_cache").bytes, QString("100 bytes"));
    QCOMPARE(row(*view, "docker:store:images").removal->kind, std::string("docker-images"));
    QCOMPARE(row(*view, "homebrew").headerTotal, QString("1.35 GB"));
    // The item count goes in unchanged, so 1 reads "1 items".
    QCOMPARE(row(*view, "homebrew:cleanup").detail, QString("1 items no installed formula needs"));
    QCOMPARE(row(*view, "homebrew:cleanup").removal->kind, std::string("brew-cleanup"));

    // No stores: the summary and the footer only.
    docker.stores.reset();
    Probe::setInvDocker(inventory(), docker);
    // std::nullopt drops the Homebrew section entirely, not just its cleanup row.
    Probe::setInvHomebrew(inventory(), std::nullopt);
    QCOMPARE(rowIds(*view), QStringList({"docker", "docker:summary", "docker:footer"}));
  }

  // ---- Many versions

  // Hundreds of versions are rows of one model, not widgets; a running removal only repaints.
  void manyVersionsStayPlainRows() {
    // 500 versions of 1,000,000 bytes each; odd indexes are unreferenced, even ones in use.
    std::vector<ToolchainVersion> versions;
    for (int i = 0; i < 500; ++i)
      versions.push_back(version("1." + std::to_string(i), "/g/" + std::to_string(i), 1'000'000,
                                 i % 2 ? VersionStatus::unreferenced : VersionStatus::inUse));
    Probe::setInvToolchains(inventory(), {group("Gradle caches", "/g", versions)});
    complete();
    // Counting every application widget before and after building the view isolates the page's
    // own; fewer than 60 against 501 rows, one group header plus 500 versions, shows rows are not
    // widgets.
    const int widgetsBefore = static_cast<int>(QApplication::allWidgets().size());
    auto view = makeView();
    const int pageWidgets = static_cast<int>(QApplication::allWidgets().size()) - widgetsBefore;
    QCOMPARE(developmentModel(*view)->rowCount(), 501);
    QVERIFY2(pageWidgets < 60, qPrintable(QString::number(pageWidgets)));

    // The spy counts full model resets; setting and clearing a running removal must change rows in
    // place and reset nothing.
    QSignalSpy resets(developmentModel(*view), &QAbstractItemModel::modelReset);
    // The id has the kind:id form of a removal key, here the directory record for "/g/1".
    Probe::setRemovingId(inventory(), "directory:/g/1");
    Probe::setRemovingId(inventory(), std::nullopt);
    QCOMPARE(resets.count(), 0);
    // An update that keeps the same rows repaints them in place.
    auto groups = inventory().inventory().toolchains;
    // One byte more changes the group's total but keeps every row id, so this update also goes
    // through without a reset.
    groups[0].totalBytes += 1;
    Probe::setInvToolchains(inventory(), groups);
    QCOMPARE(resets.count(), 0);
  }
};

// QTest::qExec runs every private slot of the object with the given arguments and returns non-zero
// when any fails.
int runDevelopmentSectionsTest(int argc, char** argv) {
  DevelopmentSectionsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "development_sections_test.moc"

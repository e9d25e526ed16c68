// The development page's records and texts, offscreen: the confirmation and footer texts, the
// removal record each toolchain version gets, the copied commands (quoted so that pasting runs
// nothing), the evidence texts, and the toolchain rows with their menus.

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>

#include "development_fixture.hpp"

// Checks the pure text and record functions directly, and the toolchain rows and menus through the
// view.
class DevelopmentRecordsTest : public DevelopmentFixture {
  Q_OBJECT

 private slots:
  void confirmationAndFooterTexts() {
    // As these cases show, the title is the action title and the name with a question mark. The
    // message is the optional note followed by "Handled by" and the tool.
    const InventoryRemoval plain{"sdk", "ndk;1", "NDK 1", "sdkmanager", std::nullopt, "Remove"};
    const InventoryRemoval told{"avd", "P", "the emulator “P”", "avdmanager", "It goes.", "Remove"};
    QCOMPARE(dev::confirmationTitle(plain), QString("Remove NDK 1?"));
    // With no record at all, the title falls back to "Remove this?".
    QCOMPARE(dev::confirmationTitle(std::nullopt), QString("Remove this?"));
    // A long name without a space may wrap anywhere: it is never cut at the alert's edge.
    const std::string longName = "com.example.this.is.an.extremely.long.bundle.identifier";
    const InventoryRemoval longOne{"avd",        longName,     "the emulator “" + longName + "”",
                                   "avdmanager", std::nullopt, "Remove"};
    // Only the quoted name goes through ui::wholeName, so the wrapping stays inside the name.
    QCOMPARE(dev::confirmationTitle(longOne),
             "Remove the emulator " + ui::wholeName(QString::fromStdString("“" + longName + "”")) + "?");
    QCOMPARE(dev::confirmationMessage(plain), QString("Handled by sdkmanager."));
    // A note comes before the "Handled by" sentence, with one space between them.
    QCOMPARE(dev::confirmationMessage(told), QString("It goes. Handled by avdmanager."));
    // The removal key joins the kind and id with a colon.
    QCOMPARE(dev::removalKey(told), std::string("avd:P"));

    const struct {
      std::vector<std::string> roots;
      QString names;
    } cases[] = {
        {{}, "no project folders"},
        {{"/Users/me/code/"}, "code"},
        {{"/a/one", "/b/two", "/c/three"}, "one, two, and three"},
        {{"/a/one", "/b/two", "/c/three", "/d/four"}, "one, two and 2 more"},
        {{"/"}, "/"},
    };
    // rootNames uses last components, with a comma before "and" for three names. Four or more keep
    // the first two and count the rest: four give "2 more". A bare "/" stays "/".
    for (const auto& c : cases) QCOMPARE(dev::rootNames(c.roots), c.names);
    QCOMPARE(dev::projectsText(1, {}), QString("Read 1 project files in no project folders"));
    // The file count is written without grouping separators, even under the English locale: 12345.
    QCOMPARE(dev::projectsText(12345, {"/x/a"}), QString("Read 12345 project files in a"));
  }

  void toolchainRemovalRecords() {
    using R = std::optional<InventoryRemoval>;
    // The groups have no versions of their own; removal looks only at the given version and the
    // group's name and root.
    const auto ndk = group("Android NDK", "/n", {});
    const auto platforms = group("Android platforms", "/p", {});
    const auto images = group("Android system images", "/s", {});
    const auto gradle = group("Gradle caches", "/g", {});
    const struct {
      const char* name;
      ToolchainVersion v;
      ToolchainGroup g;
      R expected;
    } cases[] = {
        {"ndk in use", version("26.1.1", "/n/26", 1, VersionStatus::inUse, 2), ndk,
         InventoryRemoval{"sdk", "ndk;26.1.1", "NDK 26.1.1", "sdkmanager", std::nullopt, "Remove"}},
        {"platform", version("android-34", "/p/34", 1, VersionStatus::unreferenced), platforms,
         InventoryRemoval{"sdk", "platforms;android-34", "platform android-34", "sdkmanager", std::nullopt, "Remove"}},
        {"image used by an emulator", version("android-34/google_apis/arm64-v8a", "/s/x", 1, VersionStatus::inUse, 1),
         images,
         InventoryRemoval{"sdk", "system-images;android-34;google_apis;arm64-v8a",
                          "the android-34/google_apis/arm64-v8a system image", "sdkmanager",
                          "Emulators that boot it stop working until you download it again.", "Remove"}},
        {"image used by none", version("android-30/default/x86", "/s/y", 1, VersionStatus::unreferenced, 0), images,
         InventoryRemoval{"sdk", "system-images;android-30;default;x86", "the android-30/default/x86 system image",
                          "sdkmanager", "Android Studio downloads it again if you create an emulator that needs it.",
                          "Remove"}},
        {"gradle", version("7.6", "/g/7.6", 1, VersionStatus::unreferenced), gradle,
         InventoryRemoval{"directory", "/g/7.6", "the Gradle 7.6 cache", "moving it to the Trash",
                          "Gradle re-downloads what it needs on the next build.", "Remove"}},
        {"gradle shared", version("modules-2", "/g/m", 1, VersionStatus::shared), gradle, std::nullopt},
        {"system JDK", version("17", "/j/17", 1, VersionStatus::unreferenced), group("Java JDKs", "/j", {}),
         std::nullopt},
        {"user JDK", version("17", "/u/17", 1, VersionStatus::unreferenced), group("Java JDKs (user)", "/u", {}),
         std::nullopt},
        {"other group", version("1", "/o/1", 1, VersionStatus::unreferenced), group("android ndk", "/o", {}),
         std::nullopt},
    };
    // The mapping goes by the exact group name: "android ndk" in lower case gets no record. A
    // shared Gradle folder and both JDK groups get none either.
    for (const auto& c : cases) QVERIFY2(dev::removal(c.v, c.g) == c.expected, c.name);
  }

  // The copied commands keep an ordinary version's exact text; anything else is quoted so that
  // pasting it into a shell runs nothing: checked by letting /bin/sh read the arguments.
  void copiedCommandsQuoteCraftedText() {
    const auto ndk = group("Android NDK", "/n", {});
    const auto images = group("Android system images", "/s", {});
    const struct {
      ToolchainVersion v;
      ToolchainGroup g;
      std::string command;
    } exact[] = {
        {version("25.2.9519653", "/n/25", 1, VersionStatus::inUse), ndk,
         R"(sdkmanager --uninstall "ndk;25.2.9519653")"},
        {version("android-34", "/p", 1, VersionStatus::inUse), group("Android platforms", "/p", {}),
         R"(sdkmanager --uninstall "platforms;android-34")"},
        {version("android-34/google_apis/arm64-v8a", "/s/a", 1, VersionStatus::inUse), images,
         R"(sdkmanager --uninstall "system-images;android-34;google_apis;arm64-v8a")"},
        {version("a+b@c%d=e,f:g", "/n/x", 1, VersionStatus::inUse), ndk,
         R"(sdkmanager --uninstall "ndk;a+b@c%d=e,f:g")"},
        {version("crafted $(x)", "/g/it's here", 1, VersionStatus::shared), group("Gradle caches", "/g", {}),
         R"(rm -rf '/g/it'\''s here')"},
        {version("17", "/Library/Java/JavaVirtualMachines/jdk-17.jdk", 1, VersionStatus::unknown),
         group("Java JDKs", "/j", {}), "sudo rm -rf '/Library/Java/JavaVirtualMachines/jdk-17.jdk'"},
        {version("17", "/Users/me/.sdkman/17", 1, VersionStatus::unknown), group("Java JDKs (user)", "/u", {}),
         "rm -rf '/Users/me/.sdkman/17'"},
    };
    // Ordinary sdkmanager ids stay double-quoted and readable. The Gradle path is single-quoted
    // with '\'' for its apostrophe, and only the system JDK folder gets sudo.
    for (const auto& c : exact) QCOMPARE(dev::removalCommand(c.v, c.g), c.command);

    QTemporaryDir scratch;
    // Each crafted version, including the empty one, must come back unchanged as one argument, and
    // none may run anything.
    const std::vector<std::string> crafted = {
        "$(touch pwned)",      "`touch pwned`", "$HOME",       "it's", "two words", "a\"b",
        "semi;$(touch pwned)", "line\nbreak",   "back\\slash", "*",    "",
    };
    for (const std::string& v : crafted) {
      const std::string command = dev::removalCommand(version(v, "/n/x", 1, VersionStatus::inUse), ndk);
      // Crafted text switches to the single-quoted form. The empty version is excused from this
      // prefix check only.
      QVERIFY2(command.rfind("sdkmanager --uninstall 'ndk;", 0) == 0 || v.empty(), command.c_str());
      QCOMPARE(pastedArguments(command, "sdkmanager --uninstall", scratch.path()), QString::fromStdString("ndk;" + v));
      // A system image's slashes become semicolons inside the same quoted word.
      const std::string image = dev::removalCommand(version("x/" + v, "/s/x", 1, VersionStatus::inUse), images);
      // "x/" + v becomes "system-images;x;" + v, and v stays whole inside the same word.
      QCOMPARE(pastedArguments(image, "sdkmanager --uninstall", scratch.path()),
               QString::fromStdString("system-images;x;" + v));
    }
    // For example, "it's" closes the quote, adds an escaped quote and reopens it: 'ndk;it'\''s'.
    QCOMPARE(dev::removalCommand(version("it's", "/n/x", 1, VersionStatus::inUse), ndk),
             std::string(R"(sdkmanager --uninstall 'ndk;it'\''s')"));

    // The simulator's udid: as it is when ordinary, quoted otherwise.
    SimDevice device{"A1B2C3D4-0000-4000-8000-000000000001", "iPhone", "iOS 17", true, 1};
    // An ordinary udid is left bare.
    QCOMPARE(dev::simulatorRemovalCommand(device),
             std::string("xcrun simctl delete A1B2C3D4-0000-4000-8000-000000000001"));
    for (const std::string& udid :
         {std::string("x; touch pwned"), std::string("$(touch pwned)"), std::string("it's"), std::string("")}) {
      device.udid = udid;
      // Crafted udids, including empty, are read back by the shell exactly.
      QCOMPARE(pastedArguments(dev::simulatorRemovalCommand(device), "xcrun simctl delete", scratch.path()),
               QString::fromStdString(udid));
    }
    // The emulator's name and a path are always single-quoted.
    AvdDevice avd = emulator("Bob's $(touch pwned)", std::nullopt);
    // The emulator name is always single-quoted, so $(…) inside it stays text.
    QCOMPARE(dev::emulatorRemovalCommand(avd), std::string(R"(avdmanager delete avd -n 'Bob'\''s $(touch pwned)')"));
    QCOMPARE(pastedArguments(dev::emulatorRemovalCommand(avd), "avdmanager delete avd -n", scratch.path()),
             QString("Bob's $(touch pwned)"));
    // Even a plain name like Pixel is quoted.
    QCOMPARE(dev::emulatorRemovalCommand(emulator("Pixel", std::nullopt)),
             std::string("avdmanager delete avd -n 'Pixel'"));
    // Checked last, after every pasted command in this slot: no file in the scratch folder means
    // nothing ran.
    QVERIFY2(!QFile::exists(scratch.filePath("pwned")), "a pasted command ran something");
  }

  void evidenceAndMissingTexts() {
    const auto images = group("Android system images", "/s", {});
    const auto ndk = group("Android NDK", "/n", {});
    const struct {
      ToolchainVersion v;
      const ToolchainGroup* g;
      QString text;
    } cases[] = {
        {version("a", "/a", 1, VersionStatus::inUse, 1), &images, "used by 1 emulator"},
        {version("a", "/a", 1, VersionStatus::unreferenced, 0), &images, "no emulator uses it"},
        {version("a", "/a", 1, VersionStatus::inUse, 3), &images, "used by 3 emulators"},
        {version("a", "/a", 1, VersionStatus::inUse, 1), &ndk, "used by 1 project"},
        {version("a", "/a", 1, VersionStatus::inUse, 1234), &ndk, "used by 1234 projects"},
        {version("a", "/a", 1, VersionStatus::unreferenced), &ndk, "no project declares it"},
        {version("a", "/a", 1, VersionStatus::recentlyUsed), &ndk, "ran recently · no scanned project declares it"},
        {version("a", "/a", 1, VersionStatus::recentlyUsed, 0, static_cast<uint64_t>(kNow) - 3 * kDay), nullptr,
         "ran 3 days ago · no scanned project declares it"},
        {version("a", "/a", 1, VersionStatus::missing), &ndk, "not installed"},
        {version("a", "/a", 1, VersionStatus::shared), &ndk, "shared by every version"},
        {version("a", "/a", 1, VersionStatus::unknown), &ndk, "no projects scanned"},
    };
    // System images count emulators, while other groups count projects, in singular or plural.
    // recentlyUsed without lastUsed reads "ran recently"; with lastUsed three days before kNow it
    // reads "ran 3 days ago".
    for (const auto& c : cases) QCOMPARE(dev::evidence(c.v, c.g, kNow), c.text);
    QCOMPARE(dev::missingText(1), QString("required by 1 project · not installed"));
    // The missing text counts projects in the same singular and plural way.
    QCOMPARE(dev::missingText(3), QString("required by 3 projects · not installed"));
  }

  void toolchainRows() {
    Probe::setInvToolchains(inventory(),
                            {group("Android NDK", "/n",
                                   {version("26", "/n/26", 3'000'000'000, VersionStatus::inUse, 2),
                                    version("23", "/n/23", 1'500'000'000, VersionStatus::unreferenced)},
                                   {version("25", "/n/25", 0, VersionStatus::missing, 1)}),
                             group("Java JDKs", "/j", {version("17", "/j/17", 300, VersionStatus::unknown)})});
    complete();
    auto view = makeView();
    QCOMPARE(shownContent(*view), QString("list"));
    // Each group header is followed by its versions and then its missing ones. A gap row comes
    // before every later group's header.
    QCOMPARE(rowIds(*view), QStringList({"toolchain:/n", "toolchain:/n:version:/n/26", "toolchain:/n:version:/n/23",
                                         "toolchain:/n:missing:/n/25", "gap:toolchain:/j", "toolchain:/j",
                                         "toolchain:/j:version:/j/17"}));
    const DevRow& head = row(*view, "toolchain:/n");
    QCOMPARE(head.title, QString("Android NDK"));
    // The unreferenced figure sums only unreferenced versions (1.5 GB). The total is the group's
    // installed sum: 3 + 1.5 = 4.5 GB.
    QCOMPARE(head.headerUnreferenced, QString("1.5 GB unreferenced"));
    QCOMPARE(head.headerTotal, QString("4.5 GB"));
    QVERIFY(row(*view, "toolchain:/j").headerUnreferenced.isEmpty());

    const DevRow& used = row(*view, "toolchain:/n:version:/n/26");
    QCOMPARE(used.note, QString("used by 2 projects"));
    QVERIFY(!used.titleMedium);
    // A version in use gets no row button; only the menu below offers its removal.
    QVERIFY(!used.removal);  // in use: no button, but the menu offers removal
    const DevRow& unused = row(*view, "toolchain:/n:version:/n/23");
    QVERIFY(unused.titleMedium);
    QCOMPARE(unused.removal->id, std::string("ndk;23"));
    QCOMPARE(unused.actionTitle, QString("Remove…"));
    const DevRow& missing = row(*view, "toolchain:/n:missing:/n/25");
    QCOMPARE(missing.note, QString("required by 1 project · not installed"));
    // A missing version shows an em dash for its size and has no menu, so contextMenu returns null
    // for it.
    QCOMPARE(missing.bytes, QString("—"));
    QVERIFY(missing.menu.empty());

    // The caller owns the returned menu, so unique_ptr deletes it.
    std::unique_ptr<QMenu> menu(view->contextMenu(rowOfId(*view, "toolchain:/n:version:/n/26")));
    QCOMPARE(menuTitles(menu.get()), QStringList({"Remove…", "Reveal in Finder", "Copy Removal Command", "Copy Path"}));
    QStringList revealed;
    // reveal is replaced so the test records the path instead of opening a window.
    view->reveal = [&](const QString& path) { revealed << path; };
    menuAction(menu.get(), "Reveal in Finder")->trigger();
    QCOMPARE(revealed, QStringList({"/n/26"}));
    menuAction(menu.get(), "Copy Removal Command")->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QString(R"(sdkmanager --uninstall "ndk;26")"));
    menuAction(menu.get(), "Copy Path")->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("/n/26"));
    // Removing a version in use goes through the same confirmation.
    menuAction(menu.get(), "Remove…")->trigger();
    // The menu's Remove… opens the same confirmation as a row button.
    QVERIFY(confirmation(*view));
    QCOMPARE(confirmation(*view)->text(), QString("Remove NDK 26?"));
    confirmation(*view)->reject();
    QVERIFY(!confirmation(*view));

    std::unique_ptr<QMenu> jdk(view->contextMenu(rowOfId(*view, "toolchain:/j:version:/j/17")));
    // A JDK has no removal record, so its menu has no Remove…, and its copied command is the sudo
    // one.
    QCOMPARE(menuTitles(jdk.get()), QStringList({"Reveal in Finder", "Copy Removal Command", "Copy Path"}));
    menuAction(jdk.get(), "Copy Removal Command")->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("sudo rm -rf '/j/17'"));
    QVERIFY(!view->contextMenu(rowOfId(*view, "toolchain:/n:missing:/n/25")));
  }
};

int runDevelopmentRecordsTest(int argc, char** argv) {
  DevelopmentRecordsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "development_records_test.moc"

// The development page, offscreen: the removal records and copyable commands each section
// builds, what the rows show, the confirmation and failure alerts around a removal run by the
// fake agent, the footer, the content states, and (under Xvfb) pictures of the page.

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include "development_model.hpp"
#include "development_sections.hpp"
#include "development_view.hpp"
#include "kit.hpp"
#include "settled.hpp"
#include "views_fixture.hpp"

using namespace velloran;
using namespace velloran::views;
namespace dev = velloran::views::development;
using Probe = velloran::InventoryStateProbe;
using velloran_test::FakeAgentScenario;
using velloran_test::ViewsWorld;

namespace {

// Constant clock in epoch seconds; every relative date in these tests, such as "3 days ago", is
// measured from it. kDay is one day in seconds.
constexpr double kNow = 1'700'000'000.0;
constexpr int64_t kDay = 86'400;

// The aggregate's fields run version, path, size, declaredBy, status, last use, so status and
// declaredBy swap places against the parameters. Defaults: declared by nobody, no last-use time.
ToolchainVersion version(const std::string& v, const std::string& path, uint64_t size, VersionStatus status,
                         int64_t declaredBy = 0, std::optional<uint64_t> lastUsed = std::nullopt) {
  return ToolchainVersion{v, path, size, declaredBy, status, lastUsed};
}

// totalBytes is the sum of the installed versions' sizes only; the missing list adds nothing.
ToolchainGroup group(const std::string& name, const std::string& root, std::vector<ToolchainVersion> versions,
                     std::vector<ToolchainVersion> missing = {}) {
  ToolchainGroup g{name, root, std::move(versions), std::move(missing), 0};
  for (const ToolchainVersion& v : g.versions) g.totalBytes += v.sizeBytes;
  return g;
}

// Every emulator gets the same 6,000,000,000-byte size and "API 34". The path, which ends up in
// row ids, is built from the name, e.g. "Old" gives "/Users/me/.android/avd/Old.avd". Snapshots
// and data default to 800,000,000 and 2,000,000,000 bytes; callers pass 0 for an empty one.
AvdDevice emulator(const std::string& name, std::optional<int64_t> modified, bool running = false,
                   uint64_t snapshots = 800'000'000, uint64_t data = 2'000'000'000) {
  AvdDevice d;
  d.name = name;
  d.path = "/Users/me/.android/avd/" + name + ".avd";
  d.sizeBytes = 6'000'000'000;
  d.apiLevel = "API 34";
  d.modifiedEpoch = modified;
  d.snapshotBytes = snapshots;
  d.dataBytes = data;
  d.running = running;
  return d;
}

// The outcome of a removal as the agent reports it.
std::string removedLine(const InventoryRemoval& r, bool ok, std::optional<std::string> error = std::nullopt) {
  // One JSON line of type "inventory_removed" naming the record's kind and id; "error" is added
  // only when given, so ok false without it tests the view's own message.
  nlohmann::json line = {{"type", "inventory_removed"}, {"kind", r.kind}, {"id", r.id}, {"ok", ok}};
  if (error) line["error"] = *error;
  return line.dump();
}

QStringList menuTitles(QMenu* menu) {
  QStringList out;
  if (!menu) return out;
  // Disabled actions get " (disabled)" appended so one list comparison checks text and enabled
  // state together; a null menu gives an empty list.
  for (QAction* a : menu->actions()) out << a->text() + (a->isEnabled() ? "" : " (disabled)");
  return out;
}

// Returns the first action with exactly that text, or null when there is none.
QAction* menuAction(QMenu* menu, const QString& title) {
  for (QAction* a : menu->actions())
    if (a->text() == title) return a;
  return nullptr;
}

// What /bin/sh makes of a copied command's arguments once pasted: the command word is replaced
// by printf, which writes each argument on its own line; the scratch folder shows whether
// anything ran.
QString pastedArguments(const std::string& command, const std::string& commandWords, const QString& folder) {
  // rfind(prefix, 0) == 0 is a starts-with test; any other start returns a marker no expected
  // value equals, so the comparison fails with a readable message.
  const std::string prefix = commandWords + " ";
  if (command.rfind(prefix, 0) != 0) return "<not " + QString::fromStdString(commandWords) + ">";
  QProcess shell;
  shell.setWorkingDirectory(folder);
  // Only the arguments go to the shell, behind printf '%s\n'. For sdkmanager --uninstall
  // 'ndk;it'\''s' the shell prints ndk;it's on one line; a value split into two words would print
  // two lines and fail the comparison.
  shell.start("/bin/sh", {"-c", QString::fromStdString("printf '%s\\n' " + command.substr(prefix.size()))});
  shell.waitForFinished(10000);
  // chopped(1) removes the newline printf writes after the last argument; the wait is capped at 10
  // seconds.
  return QString::fromUtf8(shell.readAllStandardOutput()).chopped(1);
}

}  // namespace

// Drives DevelopmentView against a ViewsWorld whose agent is a fake: each slot gets a fresh world
// in init(), fills the inventory through Probe, and checks rows, menus, dialogs and the requests
// the agent received.
class DevelopmentTest : public QObject {
  Q_OBJECT

  std::unique_ptr<ViewsWorld> world_;
  // Both dereference world_, so they hold only between init() and cleanup().
  AppState& state() { return *world_->state; }
  InventoryState& inventory() { return world_->inventory(); }

  // The view takes the world's inventory, clock and pasteboard. Showing waits for the window to be
  // exposed so clicks and visibility checks see a laid-out page, warning only if that fails;
  // passing false keeps the page hidden, so showing cannot start a measuring run.
  std::unique_ptr<DevelopmentView> makeView(bool show = true) {
    auto view = std::make_unique<DevelopmentView>(inventory(), state().clock(), state().pasteboard());
    view->resize(820, 640);
    if (show) {
      view->show();
      if (!QTest::qWaitForWindowExposed(view.get())) qWarning("page not exposed");
    }
    return view;
  }

  // A measured inventory, so that showing the page starts nothing.
  void complete() { Probe::setInventoryComplete(inventory(), true); }

  // Ids in model order, converted so QCOMPARE can print a mismatch.
  QStringList rowIds(const DevelopmentView& view) {
    QStringList out;
    for (const DevRow& r : view.model()->rows()) out << QString::fromStdString(r.id);
    return out;
  }
  // An unknown id stops the whole run with qFatal, since there is no row to return a reference to.
  const DevRow& row(const DevelopmentView& view, const std::string& id) {
    const int i = view.model()->indexOf(id);
    if (i < 0) qFatal("no row %s", id.c_str());
    return view.model()->rows()[static_cast<size_t>(i)];
  }
  // The slot the view would draw, computed from the row's removal record and the inventory's
  // current running id.
  dev::SlotState slot(const DevelopmentView& view, const std::string& id) {
    return dev::slotState(row(view, id).removal, inventory().inventory().removingId);
  }
  // A row without a button stops the run. The row is scrolled into view first and its button
  // rectangle read again, since scrolling moves it; the click lands on the viewport at that
  // rectangle's centre.
  void click(DevelopmentView& view, const std::string& id) {
    const int i = view.model()->indexOf(id);
    const QRect button = view.buttonRect(i);
    if (button.isEmpty()) qFatal("row %s has no button", id.c_str());
    view.list()->scrollTo(view.model()->index(i));
    QTest::mouseClick(view.list()->viewport(), Qt::LeftButton, {}, view.buttonRect(i).center());
  }

  // keepShot writes the picture; the log line names where it went under VELLORAN_VIEW_SHOTS_DIR.
  static void saveShot(QWidget& widget, const QString& name) {
    velloran_test::keepShot(&widget, name);
    qInfo("screenshot: %s/%s.png", VELLORAN_VIEW_SHOTS_DIR, qPrintable(name));
  }

  // A believable developer's machine for the pictures.
  void fillDemonstration() {
    // Epoch seconds so many days before kNow: ago(12) = 1,700,000,000 − 1,036,800 = 1,698,963,200,
    // used as the Gradle 8.2 cache's last run.
    const auto ago = [](int64_t days) { return static_cast<uint64_t>(kNow) - static_cast<uint64_t>(days * kDay); };
    // The groups cover every status: in use, unreferenced, recently used, shared, missing in the
    // NDK's second list, and unknown for the JDK.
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
    // One running emulator modified 2 days ago; another 95 days old with 1,100,000,000 snapshot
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
    // The second device is unavailable, matching the 900,000,000 unavailable bytes set below.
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
    // Four roots and 42 files fill the footer's projects text.
    Probe::setInvScope(inventory(), {"/Users/me/code", "/Users/me/work", "/Users/me/oss", "/Volumes/ext/games"}, 42);
  }

 private slots:
  // Once per run. The folder is static so it outlives this function and stays until the program
  // ends, holding whatever is written under XDG_CONFIG_HOME; a VELLORAN_SHOT_DEV_TAIL left in the
  // environment is cleared. US English keeps number and date texts such as "1.35 GB" as expected,
  // and Fusion with the light palette sets the look instead of taking the platform's.
  void initTestCase() {
    static QTemporaryDir config;  // nothing may reach the real settings location
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qunsetenv("VELLORAN_SHOT_DEV_TAIL");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QApplication::setPalette(ui::palette(ui::Theme::light));
  }

  // Before each slot: a new world with the fake agent at VELLORAN_FAKE_AGENT_PATH, and its clock
  // at kNow so dated rows read the same every time.
  void init() {
    world_ = std::make_unique<ViewsWorld>(VELLORAN_FAKE_AGENT_PATH);
    QVERIFY(world_->agent->isValid());
    world_->clock.now = kNow;
  }

  // After each slot: the variable is cleared in case a slot stopped before unsetting it, the world
  // and its agent go away, and the palette returns to light after a dark picture.
  void cleanup() {
    qunsetenv("VELLORAN_SHOT_DEV_TAIL");
    world_.reset();
    QApplication::setPalette(ui::palette(ui::Theme::light));
  }

  // ---- Records and texts

  void confirmationAndFooterTexts() {
    // Two records that differ in the consequence: without one the message is just the tool
    // sentence; with one the consequence comes first.
    const InventoryRemoval plain{"sdk", "ndk;1", "NDK 1", "sdkmanager", std::nullopt, "Remove"};
    const InventoryRemoval told{"avd", "P", "the emulator “P”", "avdmanager", "It goes.", "Remove"};
    // The title joins the action word, the display name and "?"; with no record it falls back to
    // "Remove this?".
    QCOMPARE(dev::confirmationTitle(plain), QString("Remove NDK 1?"));
    QCOMPARE(dev::confirmationTitle(std::nullopt), QString("Remove this?"));
    QCOMPARE(dev::confirmationMessage(plain), QString("Handled by sdkmanager."));
    QCOMPARE(dev::confirmationMessage(told), QString("It goes. Handled by avdmanager."));
    // Kind and id joined by a colon; running removals are tracked in this form, e.g.
    // "sdk:ndk;23.1" further down.
    QCOMPARE(dev::removalKey(told), std::string("avd:P"));

    // Each root becomes its last path component, a trailing slash ignored and "/" kept as is.
    // Three names get a serial comma; four or more show the first two and the rest as a count, 4 −
    // 2 giving "2 more"; two join with "and", as the footer test shows.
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
    for (const auto& c : cases) QCOMPARE(dev::rootNames(c.roots), c.names);
    // The count goes in without a singular form, so 1 reads "1 project files".
    QCOMPARE(dev::projectsText(1, {}), QString("Read 1 project files in no project folders"));
    QCOMPARE(dev::projectsText(12345, {"/x/a"}), QString("Read 12345 project files in a"));
  }

  // The record depends on the group's exact name, case included ("android ndk" gets none), and for
  // system images on status and declaredBy; shared Gradle folders and both JDK groups get none. An
  // in-use NDK version still gets a record: being in use only takes the row's button away.
  void toolchainRemovalRecords() {
    using R = std::optional<InventoryRemoval>;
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
    // Each case name goes to QVERIFY2 so a failure says which record differed. A system image's
    // slashes become semicolons in its id: "android-34/google_apis/arm64-v8a" gives
    // "system-images;android-34;google_apis;arm64-v8a".
    for (const auto& c : cases) QVERIFY2(dev::removal(c.v, c.g) == c.expected, c.name);
  }

  // The copied commands keep an ordinary version's exact text; anything else is quoted so that
  // pasting it into a shell runs nothing: checked by letting /bin/sh read the arguments.
  void copiedCommandsQuoteCraftedText() {
    const auto ndk = group("Android NDK", "/n", {});
    const auto images = group("Android system images", "/s", {});
    // For ordinary values, sdkmanager ids go inside double quotes unchanged, even with + @ % = ,
    // and :. Paths go inside single quotes with each ' written as '\''; the Java JDKs group's
    // command adds sudo, the user group's does not, and the shared Gradle folder gets a command
    // although it has no removal record.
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
    for (const auto& c : exact) QCOMPARE(dev::removalCommand(c.v, c.g), c.command);

    // pastedArguments runs the shell in this scratch folder, so a "touch pwned" that ran would
    // leave a file there, checked at the end.
    QTemporaryDir scratch;
    // Values a shell would substitute, expand, split, glob, cut short or treat as an empty
    // argument.
    const std::vector<std::string> crafted = {
        "$(touch pwned)",      "`touch pwned`", "$HOME",       "it's", "two words", "a\"b",
        "semi;$(touch pwned)", "line\nbreak",   "back\\slash", "*",    "",
    };
    for (const std::string& v : crafted) {
      const std::string command = dev::removalCommand(version(v, "/n/x", 1, VersionStatus::inUse), ndk);
      // Every non-empty crafted value switches to single quotes; the empty one is exempt from this
      // form check.
      QVERIFY2(command.rfind("sdkmanager --uninstall 'ndk;", 0) == 0 || v.empty(), command.c_str());
      // Read back through the shell, the command must yield exactly "ndk;" plus the value as one
      // argument.
      QCOMPARE(pastedArguments(command, "sdkmanager --uninstall", scratch.path()), QString::fromStdString("ndk;" + v));
      // A system image's slashes become semicolons inside the same quoted word.
      const std::string image = dev::removalCommand(version("x/" + v, "/s/x", 1, VersionStatus::inUse), images);
      QCOMPARE(pastedArguments(image, "sdkmanager --uninstall", scratch.path()),
               QString::fromStdString("system-images;x;" + v));
    }
    // The single-quote form closes the quote, adds an escaped quote and reopens it: it's becomes
    // 'ndk;it'\''s'.
    QCOMPARE(dev::removalCommand(version("it's", "/n/x", 1, VersionStatus::inUse), ndk),
             std::string(R"(sdkmanager --uninstall 'ndk;it'\''s')"));

    // The simulator's udid: as it is when ordinary, quoted otherwise.
    SimDevice device{"A1B2C3D4-0000-4000-8000-000000000001", "iPhone", "iOS 17", true, 1};
    QCOMPARE(dev::simulatorRemovalCommand(device),
             std::string("xcrun simctl delete A1B2C3D4-0000-4000-8000-000000000001"));
    // A separator with a command, a substitution, a quote and an empty value must each read back
    // as one argument equal to the udid.
    for (const std::string& udid :
         {std::string("x; touch pwned"), std::string("$(touch pwned)"), std::string("it's"), std::string("")}) {
      device.udid = udid;
      QCOMPARE(pastedArguments(dev::simulatorRemovalCommand(device), "xcrun simctl delete", scratch.path()),
               QString::fromStdString(udid));
    }
    // The emulator's name and a path are always single-quoted.
    AvdDevice avd = emulator("Bob's $(touch pwned)", std::nullopt);
    // The name is quoted whole, its apostrophe written as '\''; the "Pixel" case below shows
    // quoting applies to ordinary names too.
    QCOMPARE(dev::emulatorRemovalCommand(avd), std::string(R"(avdmanager delete avd -n 'Bob'\''s $(touch pwned)')"));
    QCOMPARE(pastedArguments(dev::emulatorRemovalCommand(avd), "avdmanager delete avd -n", scratch.path()),
             QString("Bob's $(touch pwned)"));
    QCOMPARE(dev::emulatorRemovalCommand(emulator("Pixel", std::nullopt)),
             std::string("avdmanager delete avd -n 'Pixel'"));
    // Last check, covering every crafted value above: none made the shell create the file.
    QVERIFY2(!QFile::exists(scratch.filePath("pwned")), "a pasted command ran something");
  }

  void evidenceAndMissingTexts() {
    const auto images = group("Android system images", "/s", {});
    const auto ndk = group("Android NDK", "/n", {});
    const struct {
      ToolchainVersion v;
      // A null group is allowed; the recently used case with a last-use time needs none.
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
    // System images count emulators and other groups count projects, plural from 2. A recently
    // used version with a last-use time reads relative to kNow: 3 × 86,400 seconds earlier is "3
    // days ago"; without one it reads "ran recently".
    for (const auto& c : cases) QCOMPARE(dev::evidence(c.v, c.g, kNow), c.text);
    // Unlike projectsText, the count is pluralised here.
    QCOMPARE(dev::missingText(1), QString("required by 1 project · not installed"));
    QCOMPARE(dev::missingText(3), QString("required by 3 projects · not installed"));
  }

  // The NDK holds an in-use, an unreferenced and a missing version; the JDK group's only version
  // has unknown status.
  void toolchainRows() {
    Probe::setInvToolchains(inventory(),
                            {group("Android NDK", "/n",
                                   {version("26", "/n/26", 3'000'000'000, VersionStatus::inUse, 2),
                                    version("23", "/n/23", 1'500'000'000, VersionStatus::unreferenced)},
                                   {version("25", "/n/25", 0, VersionStatus::missing, 1)}),
                             group("Java JDKs", "/j", {version("17", "/j/17", 300, VersionStatus::unknown)})});
    complete();
    auto view = makeView();
    QCOMPARE(view->content(), QString("list"));
    // Ids nest the group root, then ":version:" or ":missing:" and the path; each group after the
    // first is preceded by a "gap:" row.
    QCOMPARE(rowIds(*view), QStringList({"toolchain:/n", "toolchain:/n:version:/n/26", "toolchain:/n:version:/n/23",
                                         "toolchain:/n:missing:/n/25", "gap:toolchain:/j", "toolchain:/j",
                                         "toolchain:/j:version:/j/17"}));
    const DevRow& head = row(*view, "toolchain:/n");
    QCOMPARE(head.title, QString("Android NDK"));
    // Only unreferenced versions count toward this text, 1,500,000,000 giving "1.5 GB"; the total,
    // 3 GB + 1.5 GB = "4.5 GB", leaves the missing version out, and a group with nothing
    // unreferenced shows no text.
    QCOMPARE(head.headerUnreferenced, QString("1.5 GB unreferenced"));
    QCOMPARE(head.headerTotal, QString("4.5 GB"));
    QVERIFY(row(*view, "toolchain:/j").headerUnreferenced.isEmpty());

    // The in-use row keeps plain title weight; the unreferenced one gets medium weight and the
    // button.
    const DevRow& used = row(*view, "toolchain:/n:version:/n/26");
    QCOMPARE(used.note, QString("used by 2 projects"));
    QVERIFY(!used.titleMedium);
    QVERIFY(!used.removal);  // in use: no button, but the menu offers removal
    const DevRow& unused = row(*view, "toolchain:/n:version:/n/23");
    QVERIFY(unused.titleMedium);
    QCOMPARE(unused.removal->id, std::string("ndk;23"));
    QCOMPARE(unused.actionTitle, QString("Remove…"));
    // A missing version has no size, shown as a dash, and no menu; contextMenu gives null for it,
    // checked at the end.
    const DevRow& missing = row(*view, "toolchain:/n:missing:/n/25");
    QCOMPARE(missing.note, QString("required by 1 project · not installed"));
    QCOMPARE(missing.bytes, QString("—"));
    QVERIFY(missing.menu.empty());

    // The in-use version's menu still offers removal along with reveal and the two copies.
    std::unique_ptr<QMenu> menu(view->contextMenu(view->model()->indexOf("toolchain:/n:version:/n/26")));
    QCOMPARE(menuTitles(menu.get()), QStringList({"Remove…", "Reveal in Finder", "Copy Removal Command", "Copy Path"}));
    QStringList revealed;
    // The reveal hook is replaced so the test records the path instead of opening a file browser.
    view->reveal = [&](const QString& path) { revealed << path; };
    menuAction(menu.get(), "Reveal in Finder")->trigger();
    QCOMPARE(revealed, QStringList({"/n/26"}));
    menuAction(menu.get(), "Copy Removal Command")->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QString(R"(sdkmanager --uninstall "ndk;26")"));
    menuAction(menu.get(), "Copy Path")->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("/n/26"));
    // Removing a version in use goes through the same confirmation.
    menuAction(menu.get(), "Remove…")->trigger();
    // pending holds the record until the dialog closes; rejecting clears it and runs nothing.
    QVERIFY(view->confirmation());
    QCOMPARE(view->confirmation()->text(), QString("Remove NDK 26?"));
    QCOMPARE(view->pending()->id, std::string("ndk;26"));
    view->confirmation()->reject();
    QVERIFY(!view->pending());

    // The JDK has no removal record, so its menu starts with reveal; its copied command still
    // removes the path with sudo.
    std::unique_ptr<QMenu> jdk(view->contextMenu(view->model()->indexOf("toolchain:/j:version:/j/17")));
    QCOMPARE(menuTitles(jdk.get()), QStringList({"Reveal in Finder", "Copy Removal Command", "Copy Path"}));
    menuAction(jdk.get(), "Copy Removal Command")->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("sudo rm -rf '/j/17'"));
    QVERIFY(!view->contextMenu(view->model()->indexOf("toolchain:/n:missing:/n/25")));
  }

  // ---- The frame

  void contentStates() {
    // Kept hidden so no measuring run starts; with neither inventory nor error the page shows
    // progress.
    auto view = makeView(false);
    QCOMPARE(view->content(), QString("progress"));
    Probe::setInventoryError(inventory(), "The engine returned no inventory.");
    QCOMPARE(view->content(), QString("error"));
    // The error view shows a set title, the error text as description, and its symbol.
    QCOMPARE(view->unavailableView()->title(), QString("Can't read your toolchains"));
    QCOMPARE(view->unavailableView()->description(), QString("The engine returned no inventory."));
    QCOMPARE(view->unavailableView()->symbol(), QString("hammer.slash"));
    // Content wins over an error.
    Probe::setInvToolchains(inventory(),
                            {group("Gradle caches", "/g", {version("8", "/g/8", 1, VersionStatus::inUse)})});
    // Once a section has rows, the list shows even though the error remains.
    QCOMPARE(view->content(), QString("list"));
    // Homebrew alone is no content.
    Probe::setInvToolchains(inventory(), {});
    // Homebrew rows alone count as no content, so the error shows again.
    Probe::setInvHomebrew(inventory(), HomebrewSection{5, 1});
    QCOMPARE(view->content(), QString("error"));
    // Clearing the error with nothing listed returns to progress, as before any result.
    Probe::setInventoryError(inventory(), std::nullopt);
    QCOMPARE(view->content(), QString("progress"));
  }

  // Showing the page measures once when nothing is measured; an inventory that finds only
  // Homebrew's cleanup ends in the error view.
  void showingThePageMeasuresOnlyWhenNeeded() {
    // The fake inventory run waits for "go" before sending one Homebrew line, holding the run open
    // while the page is shown again.
    world_->agent->script(
        "inventory",
        {"wait-for go",
         "line " + nlohmann::json{{"type", "inventory_homebrew"}, {"cleanup_bytes", 7}, {"cleanup_items", 3}}.dump()});
    auto view = makeView();
    // Showing the incomplete inventory started a run, which is now loading.
    WAIT_FOR(inventory().inventory().loading);
    QCOMPARE(view->content(), QString("progress"));
    QVERIFY(view->footerProgress()->isVisible());
    QVERIFY(!view->measureAgainButton()->isVisible());
    view->hide();
    view->show();  // while the run is under way: no second run
    // Releasing lets the run send its line and finish.
    world_->agent->release("go");
    WAIT_FOR(!inventory().inventory().loading);
    // Settling lets pending events run, so a second run, had one started, would show in runsOf.
    WAIT_UNTIL_SETTLED();
    QCOMPARE(world_->agent->runsOf("inventory").size(), 1);
    // The run found only Homebrew, so the page ends in the error view with the engine's text and
    // offers Measure Again.
    QCOMPARE(view->content(), QString("error"));
    QCOMPARE(view->unavailableView()->description(), QString("The engine returned no inventory."));
    QVERIFY(view->measureAgainButton()->isVisible());

    // After a complete run, showing the page again starts nothing.
    Probe::setInventoryComplete(inventory(), true);
    view->hide();
    view->show();
    WAIT_UNTIL_SETTLED();
    QCOMPARE(world_->agent->runsOf("inventory").size(), 1);
    // "Measure Again" does.
    QTest::mouseClick(view->measureAgainButton(), Qt::LeftButton);
    // Measure Again starts a run even though the inventory is complete.
    WAIT_FOR(world_->agent->runsOf("inventory").size() == 2);
  }

  void footer() {
    complete();
    auto view = makeView();
    // The projects text and its symbol stay hidden until a scope arrives.
    QVERIFY(!view->projectsLabel()->isVisible());
    QVERIFY(!view->projectsSymbol()->isVisible());
    // Even an empty root list with a single file shows the label.
    Probe::setInvScope(inventory(), {}, 1);
    QVERIFY(view->projectsLabel()->isVisible());
    QCOMPARE(view->projectsLabel()->text(), QString("Read 1 project files in no project folders"));
    Probe::setInvScope(inventory(), {"/Users/me/code", "/srv/work/"}, 42);
    // Two names join with "and"; the tooltip lists the full roots one per line, trailing slash
    // kept.
    QCOMPARE(view->projectsLabel()->text(), QString("Read 42 project files in code and work"));
    QCOMPARE(view->projectsLabel()->toolTip(), QString("/Users/me/code\n/srv/work/"));

    QCOMPARE(view->diagnosticsButton()->text(), QString("Copy Diagnostic Report"));
    QVERIFY(view->diagnosticsButton()->isEnabled());
    // The copied flag alone switches the text and disables the button.
    Probe::setDiagnosticsCopied(inventory(), true);
    QCOMPARE(view->diagnosticsButton()->text(), QString("Copied"));
    QVERIFY(!view->diagnosticsButton()->isEnabled());
    Probe::setDiagnosticsCopied(inventory(), false);
    // The scripted diagnostics reply ends on the clipboard and sets the flag; the button then
    // reads "Copied".
    world_->agent->script(
        "diagnostics",
        FakeAgentScenario::lines({nlohmann::json{{"type", "diagnostics"}, {"report", "the report"}}.dump()}));
    QTest::mouseClick(view->diagnosticsButton(), Qt::LeftButton);
    WAIT_FOR(inventory().inventory().diagnosticsCopied);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("the report"));
    QCOMPARE(view->diagnosticsButton()->text(), QString("Copied"));
  }

  void devTailLeavesOutTheToolchains() {
    // With VELLORAN_SHOT_DEV_TAIL in the environment the list holds only what follows the
    // toolchains, here Homebrew; cleanup() removes the variable again.
    qputenv("VELLORAN_SHOT_DEV_TAIL", "");
    Probe::setInvToolchains(inventory(),
                            {group("Gradle caches", "/g", {version("8", "/g/8", 1, VersionStatus::inUse)})});
    Probe::setInvHomebrew(inventory(), HomebrewSection{5, 1});
    complete();
    auto view = makeView();
    QCOMPARE(view->content(), QString("list"));
    QCOMPARE(rowIds(*view), QStringList({"homebrew", "homebrew:cleanup"}));
  }

  // A removal from a row's button: confirmation, cancel, confirm; the agent gets exactly the
  // record's kind and id; meanwhile the row shows progress and the other buttons are disabled.
  void removalRunsThroughTheConfirmation() {
    // Two unreferenced NDK versions: one is removed while the other's button is watched.
    Probe::setInvToolchains(inventory(), {group("Android NDK", "/n",
                                                {version("23.1", "/n/23", 1'500'000'000, VersionStatus::unreferenced),
                                                 version("21.4", "/n/21", 900'000'000, VersionStatus::unreferenced)})});
    complete();
    auto view = makeView();
    const std::string first = "toolchain:/n:version:/n/23";
    const std::string second = "toolchain:/n:version:/n/21";
    // Before any removal the first row's slot is an active button.
    QCOMPARE(slot(*view, first), dev::SlotState::button);

    click(*view, first);
    QVERIFY(view->confirmation());
    QCOMPARE(view->confirmation()->text(), QString("Remove NDK 23.1?"));
    QCOMPARE(view->confirmation()->informativeText(), QString("Handled by sdkmanager."));
    // Exactly two buttons, Remove with the destructive role.
    QStringList buttons;
    for (QAbstractButton* b : view->confirmation()->buttons()) buttons << b->text();
    QCOMPARE(buttons.size(), 2);
    QVERIFY(buttons.contains("Remove") && buttons.contains("Cancel"));
    QCOMPARE(view->confirmation()->buttonRole(velloran_test::buttonNamed(view->confirmation(), "Remove")),
             QMessageBox::DestructiveRole);

    // Cancel closes the dialog, clears pending and starts no run.
    velloran_test::buttonNamed(view->confirmation(), "Cancel")->click();
    QTRY_VERIFY(!view->confirmation());
    QVERIFY(!view->pending());
    QVERIFY(!inventory().inventory().removingId);
    // Settling lets pending events run, so a run started by the cancel would have reached the fake
    // agent.
    WAIT_UNTIL_SETTLED();
    QCOMPARE(world_->agent->runsOf("remove-inventory").size(), 0);

    const InventoryRemoval expected{"sdk", "ndk;23.1", "NDK 23.1", "sdkmanager", std::nullopt, "Remove"};
    // The fake agent reads the request from stdin, holds until "go", then reports success with the
    // record's own kind and id.
    world_->agent->script("remove-inventory", {"read-stdin", "wait-for go", "line " + removedLine(expected, true)});
    click(*view, first);
    // pending holds exactly the record the row's button carried.
    QCOMPARE(*view->pending(), expected);
    velloran_test::buttonNamed(view->confirmation(), "Remove")->click();
    QTRY_VERIFY(!view->confirmation());
    QVERIFY(!view->pending());
    // The running id is the record's removal key; the confirmed row shows progress and the other
    // row's button is disabled.
    QCOMPARE(inventory().inventory().removingId, std::optional<std::string>("sdk:ndk;23.1"));
    QCOMPARE(slot(*view, first), dev::SlotState::progress);
    QCOMPARE(slot(*view, second), dev::SlotState::disabledButton);
    // A disabled button does nothing.
    QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {},
                      view->buttonRect(view->model()->indexOf(second)).center());
    // A click on the disabled button opened no confirmation.
    QVERIFY(!view->confirmation());

    // The run starts asynchronously, so this waits until the agent has a run and has read its
    // request.
    WAIT_FOR(world_->agent->runsOf("remove-inventory").size() == 1 &&
             !FakeAgentScenario::requestOf(world_->agent->runsOf("remove-inventory")[0]).isEmpty());
    const QJsonObject request = FakeAgentScenario::requestOf(world_->agent->runsOf("remove-inventory")[0]);
    // The request carries only kind and id; keys() lists them sorted.
    QCOMPARE(request.keys(), QStringList({"id", "kind"}));
    QCOMPARE(request["kind"].toString(), QString("sdk"));
    QCOMPARE(request["id"].toString(), QString("ndk;23.1"));
    // On success the removed version leaves the list, the other button is active again and no
    // failure alert appears.
    world_->agent->release("go");
    WAIT_FOR(!inventory().inventory().removingId);
    QCOMPARE(view->model()->indexOf(first), -1);  // applied to the list
    QCOMPARE(slot(*view, second), dev::SlotState::button);
    QVERIFY(!view->failureAlert());
  }

  void failedRemovalShowsTheAlert() {
    // 90 days old, past the cutoff, so the data row has a Wipe button.
    Probe::setInvEmulators(inventory(), {emulator("Old", static_cast<int64_t>(kNow) - 90 * kDay)}, 6'000'000'000);
    complete();
    auto view = makeView();
    // The record uses only the name, so a copy dated 0 yields the same kind and id.
    const InventoryRemoval wipe = dev::wipeRemoval(emulator("Old", 0));
    // Three failure shapes: ok false with an error, ok false without one (the view supplies "The
    // tool refused."), and an engine error line.
    const struct {
      std::string line;
      QString message;
    } cases[] = {
        {removedLine(wipe, false, "The emulator is running."), "The emulator is running."},
        {removedLine(wipe, false), "The tool refused."},
        {nlohmann::json{{"type", "error"}, {"message", "engine broke"}}.dump(), "engine broke"},
    };
    for (const auto& c : cases) {
      // No "go" to wait for: the agent reads the request and answers at once.
      world_->agent->script("remove-inventory", {"read-stdin", "line " + c.line});
      click(*view, "emulator:" + emulator("Old", 0).path + ":data");
      QVERIFY(view->confirmation());
      QCOMPARE(view->confirmation()->text(), QString("Wipe “Old”?"));
      velloran_test::buttonNamed(view->confirmation(), "Wipe")->click();
      WAIT_FOR(view->failureAlert() != nullptr);
      WAIT_FOR(!inventory().inventory().removingId);  // the run ends after its failure arrived
      // Every failure shares the title; only the message differs per case.
      QCOMPARE(view->failureAlert()->text(), QString("Couldn't remove that"));
      QCOMPARE(view->failureAlert()->informativeText(), c.message);
      QCOMPARE(view->failureAlert()->buttons().size(), 1);
      QCOMPARE(view->failureAlert()->buttons()[0]->text(), QString("OK"));
      // Dismissing with OK clears removalError before the next case clicks again.
      view->failureAlert()->buttons()[0]->click();
      QTRY_VERIFY(!view->failureAlert());
      QVERIFY(!inventory().inventory().removalError);
      QCOMPARE(inventory().inventory().emulators.size(), size_t(1));  // the inventory stays as it was
    }
    // Three runs, each with the wipe record's kind and id.
    const auto runs = world_->agent->runsOf("remove-inventory");
    QCOMPARE(runs.size(), 3);
    for (const QJsonObject& run : runs) {
      QCOMPARE(FakeAgentScenario::requestOf(run)["kind"].toString(), QString("avd-wipe"));
      QCOMPARE(FakeAgentScenario::requestOf(run)["id"].toString(), QString("Old"));
    }
  }

  // ---- Emulators

  void emulatorRecordsAndRows() {
    // The records use only the name, dated here at 0; the apostrophe stays unchanged in id and
    // display name.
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

    // A date exactly 30 days before kNow, 1,700,000,000 − 2,592,000 = 1,697,408,000, gets no
    // inline button; one second older does. Running and undated emulators get none.
    const int64_t now = static_cast<int64_t>(kNow);
    QVERIFY(!dev::offersInlineRemoval(emulator("a", now - 30 * kDay), kNow));
    QVERIFY(dev::offersInlineRemoval(emulator("a", now - 30 * kDay - 1), kNow));
    QVERIFY(!dev::offersInlineRemoval(emulator("a", now - 300 * kDay, true), kNow));
    QVERIFY(!dev::offersInlineRemoval(emulator("a", std::nullopt), kNow));

    // Idle for 40 days, running, five days ahead with 0 snapshot and data bytes, and undated; the
    // total is passed as 24,000,000,000.
    Probe::setInvEmulators(inventory(),
                           {emulator("Idle", now - 40 * kDay), emulator("Busy", now - 40 * kDay, true),
                            emulator("Future", now + 5 * kDay, false, 0, 0), emulator("Undated", std::nullopt)},
                           24'000'000'000);
    complete();
    auto view = makeView();
    // "emulator:" plus the helper's path for the name, with ":snapshots" or ":data" for the child
    // rows.
    const auto id = [](const char* name, const char* part = "") {
      return "emulator:/Users/me/.android/avd/" + std::string(name) + ".avd" + part;
    };
    QCOMPARE(row(*view, "emulators").headerTotal, QString("24 GB"));
    QCOMPARE(row(*view, id("Idle")).note, QString("API 34"));
    // 40 days before the clock reads "1 month ago" and is past the cutoff, so the row has a
    // button.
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
      // ToolTipRole at the model index is what the list shows on hover.
      const QModelIndex at = view->model()->index(view->model()->indexOf(id("Busy", part)));
      QVERIFY2(at.data(Qt::ToolTipRole).toString().isEmpty(), part);
    }
    // The caller owns the menu; only "Remove…" is disabled, and the copied command single-quotes
    // the name.
    std::unique_ptr<QMenu> busy(view->contextMenu(view->model()->indexOf(id("Busy"))));
    QCOMPARE(menuTitles(busy.get()), QStringList({"Remove… (disabled)", "Reveal in Finder", "Copy Removal Command"}));
    menuAction(busy.get(), "Copy Removal Command")->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("avdmanager delete avd -n 'Busy'"));

    // A date after the clock reads "Today" and gets no button.
    QCOMPARE(row(*view, id("Future")).lastNote, QString("Today"));
    QVERIFY(!row(*view, id("Future")).removal);
    QVERIFY(!row(*view, id("Future", ":snapshots")).removal);  // nothing to delete
    // 0 bytes read "Zero KB", with bytesTint holding the secondary label style.
    QCOMPARE(row(*view, id("Future", ":snapshots")).bytes, QString("Zero KB"));
    QVERIFY(std::holds_alternative<ui::LabelStyle>(row(*view, id("Future", ":snapshots")).bytesTint));
    QCOMPARE(std::get<ui::LabelStyle>(row(*view, id("Future", ":snapshots")).bytesTint), ui::LabelStyle::secondary);

    // Undated: no date text and no button, but an enabled "Remove…" in the menu.
    QVERIFY(row(*view, id("Undated")).lastNote.isEmpty());
    QVERIFY(!row(*view, id("Undated")).removal);
    std::unique_ptr<QMenu> undated(view->contextMenu(view->model()->indexOf(id("Undated"))));
    QCOMPARE(menuTitles(undated.get()), QStringList({"Remove…", "Reveal in Finder", "Copy Removal Command"}));
    QCOMPARE(row(*view, "emulators:footer").title,
             QString("Removing an emulator re-downloads its system image when you create it again. Anything you "
                     "installed inside it does not come back."));

    // No emulators: no section at all.
    Probe::setInvEmulators(inventory(), {}, 0);
    // One Homebrew byte keeps the list non-empty, so the check shows only the emulator rows went.
    Probe::setInvHomebrew(inventory(), HomebrewSection{1, 1});
    QCOMPARE(rowIds(*view), QStringList({"homebrew", "homebrew:cleanup"}));
  }

  // ---- Simulators

  void simulatorRecordsAndRows() {
    // The fourth field false marks a device whose runtime is gone; its record carries no
    // consequence.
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
    // By number of users: none gives "No simulator uses it" and the re-download consequence, one
    // or more the warning, plural from 2. A runtime with its last field false gets the
    // Xcode-managed detail yet still a record.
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
    // totalBytes plus runtime sizes: 1,500,000,000 + 7,000,000,000 + 1 reads "8.5 GB";
    // unavailableBytes is not added.
    QCOMPARE(row(*view, "simulators").headerTotal, QString("8.5 GB"));
    QCOMPARE(row(*view, "simulators:runtime:r1").title, QString("iOS 17.2 runtime"));
    QCOMPARE(row(*view, "simulators:runtime:r1").removal->kind, std::string("sim-runtime"));
    QVERIFY(!row(*view, "simulators:runtime:rx").removal);
    QCOMPARE(row(*view, "simulators:device:U1").note, QString("iOS 17.2"));
    // Available: runtime name, in-use dot, no button. Unavailable: "runtime removed", unreferenced
    // dot, button.
    QCOMPARE(*row(*view, "simulators:device:U1").dot, VersionStatus::inUse);
    QVERIFY(!row(*view, "simulators:device:U1").removal);
    QCOMPARE(row(*view, "simulators:device:U2").note, QString("runtime removed"));
    QCOMPARE(*row(*view, "simulators:device:U2").dot, VersionStatus::unreferenced);
    QCOMPARE(row(*view, "simulators:device:U2").removal->kind, std::string("simulator"));
    QCOMPARE(row(*view, "simulators:unavailable").removal->kind, std::string("sim-unavailable"));

    // An available device is removed from the menu, with its consequence.
    std::unique_ptr<QMenu> menu(view->contextMenu(view->model()->indexOf("simulators:device:U1")));
    // No reveal or path copy for simulators; the udid is copied bare.
    QCOMPARE(menuTitles(menu.get()), QStringList({"Remove…", "Copy Removal Command"}));
    menuAction(menu.get(), "Copy Removal Command")->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("xcrun simctl delete U1"));
    menuAction(menu.get(), "Remove…")->trigger();
    // Consequence first, then the tool sentence.
    QCOMPARE(view->confirmation()->informativeText(),
             QString("Apps and data inside this simulator go with it. Handled by simctl."));
    view->confirmation()->reject();

    // Runtimes without devices: only the empty text and the unavailable row; sizes still count.
    section.devices.clear();
    Probe::setInvSimulators(inventory(), section);
    // Without devices a "none" row takes their place; the unavailable row and the total stay.
    QCOMPARE(rowIds(*view), QStringList({"simulators", "simulators:none", "simulators:unavailable"}));
    QCOMPARE(row(*view, "simulators:none").title, QString("No simulators installed."));
    QCOMPARE(row(*view, "simulators").headerTotal, QString("8.5 GB"));
    // A listing failure: the reason only; no runtimes counted without them.
    section.unavailableReason = "simctl is not installed";
    section.runtimes.reset();
    section.unavailableBytes = 0;
    Probe::setInvSimulators(inventory(), section);
    // With a reason and no runtimes only the reason row is left, and the total is totalBytes
    // alone, "1.5 GB".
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

    // Daemon not running; stores given in an order the page does not keep.
    DockerSection docker{20'000'000'000, false, "usage", "The note.",
                         std::vector<DockerStore>{{"volumes", 700, 100, 2, 1},
                                                  {"build_cache", 3'000, 100, 5, 0},
                                                  {"images", 9'000, 0, 3, 3},
                                                  {"networks", 50, 200, 1, 1}}};
    Probe::setInvDocker(inventory(), docker);
    Probe::setInvHomebrew(inventory(), HomebrewSection{0, 9});
    complete();
    // Reclaimable 200 for networks, 100 for volumes, 100 for build_cache and 0 for images set the
    // order below; volumes stays before build_cache at the tie. Homebrew at 0 bytes adds nothing.
    auto view = makeView();
    // Sorted by reclaimable bytes; equal ones keep their order; no Homebrew at 0 bytes.
    QCOMPARE(rowIds(*view), QStringList({"docker", "docker:summary", "docker:store:networks", "docker:store:volumes",
                                         "docker:store:build_cache", "docker:store:images", "docker:footer"}));
    // Not running: no header total, and the summary row says so with the unknown dot.
    QVERIFY(row(*view, "docker").headerTotal.isEmpty());
    QCOMPARE(row(*view, "docker:summary").title, QString("Docker is not running"));
    QCOMPARE(*row(*view, "docker:summary").dot, VersionStatus::unknown);
    // The "networks" store is titled "Containers" and has no button.
    QCOMPARE(row(*view, "docker:store:networks").title, QString("Containers"));
    QVERIFY(!row(*view, "docker:store:networks").removal);
    // Volumes show their full 700 bytes and never get a button.
    QCOMPARE(row(*view, "docker:store:volumes").detail, QString("Kept: can hold your data"));
    QCOMPARE(row(*view, "docker:store:volumes").bytes, QString("700 bytes"));
    // No container uses the cache: all of it goes.
    QCOMPARE(row(*view, "docker:store:build_cache").bytes, QString("3 KB"));
    QCOMPARE(row(*view, "docker:store:build_cache").removal->kind, std::string("docker-build-cache"));
    QCOMPARE(row(*view, "docker:store:build_cache").actionTitle, QString("Clear…"));
    QCOMPARE(row(*view, "docker:store:images").detail,
             QString("3 of 3 are used by a container; the rest download again when you pull them"));
    // 3 of 3 in use and 0 reclaimable bytes: no button.
    QVERIFY(!row(*view, "docker:store:images").removal);
    QCOMPARE(row(*view, "docker:footer").title, QString("The note."));

    (*docker.stores)[1].active = 2;  // in use: only the reclaimable part
    (*docker.stores)[2].reclaimableBytes = 4'000;
    // build_cache now has 2 active users and shows only its 100 reclaimable bytes; with 4,000
    // reclaimable bytes and the daemon running, images get a removal.
    docker.daemonRunning = true;
    Probe::setInvDocker(inventory(), docker);
    Probe::setInvHomebrew(inventory(), HomebrewSection{1'350'000'000, 1});
    QCOMPARE(row(*view, "docker:summary").title, QString("Docker's disk image"));
    QCOMPARE(row(*view, "docker:store:build_cache").bytes, QString("100 bytes"));
    QCOMPARE(row(*view, "docker:store:images").removal->kind, std::string("docker-images"));
    QCOMPARE(row(*view, "homebrew").headerTotal, QString("1.35 GB"));
    // The item count goes in unchanged: "1 items".
    QCOMPARE(row(*view, "homebrew:cleanup").detail, QString("1 items no installed formula needs"));
    QCOMPARE(row(*view, "homebrew:cleanup").removal->kind, std::string("brew-cleanup"));

    // No stores: the summary and the footer only.
    docker.stores.reset();
    Probe::setInvDocker(inventory(), docker);
    Probe::setInvHomebrew(inventory(), std::nullopt);
    QCOMPARE(rowIds(*view), QStringList({"docker", "docker:summary", "docker:footer"}));
  }

  // ---- Many versions

  // Hundreds of versions are rows of one model, not widgets; a running removal only repaints.
  void manyVersionsStayPlainRows() {
    // 500 versions at 1,000,000 bytes; odd indexes unreferenced, even ones in use.
    std::vector<ToolchainVersion> versions;
    for (int i = 0; i < 500; ++i)
      versions.push_back(version("1." + std::to_string(i), "/g/" + std::to_string(i), 1'000'000,
                                 i % 2 ? VersionStatus::unreferenced : VersionStatus::inUse));
    Probe::setInvToolchains(inventory(), {group("Gradle caches", "/g", versions)});
    complete();
    // The difference in application widgets is the page's own; under 60 for 501 rows, a header and
    // 500 versions, shows rows are painted, not widgets.
    const int widgetsBefore = static_cast<int>(QApplication::allWidgets().size());
    auto view = makeView();
    const int pageWidgets = static_cast<int>(QApplication::allWidgets().size()) - widgetsBefore;
    QCOMPARE(view->model()->rowCount(), 501);
    QVERIFY2(pageWidgets < 60, qPrintable(QString::number(pageWidgets)));

    // Counts full resets; a running removal set and cleared must repaint rows in place.
    QSignalSpy resets(view->model(), &QAbstractItemModel::modelReset);
    Probe::setRemovingId(inventory(), "directory:/g/1");
    Probe::setRemovingId(inventory(), std::nullopt);
    QCOMPARE(resets.count(), 0);
    // An update that keeps the same rows repaints them in place.
    auto groups = inventory().inventory().toolchains;
    // One byte more keeps every row id, so no reset.
    groups[0].totalBytes += 1;
    Probe::setInvToolchains(inventory(), groups);
    QCOMPARE(resets.count(), 0);
  }

  // ---- Pictures

  void screenshotUnderXvfb() {
    // Offscreen runs skip; pictures need the xcb platform.
    if (QGuiApplication::platformName() != "xcb") QSKIP("needs a display (runs under xvfb-run)");
    for (const char* appearance : {"light", "dark"}) {
      // The palette is set before init() builds the world; init() and cleanup() in the loop give
      // the dark pass a fresh start, on top of the pair the runner calls around the slot.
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
        // The NDK 23.1.7779620 removal marked as running pictures its progress and the disabled
        // buttons.
        Probe::setRemovingId(inventory(), "sdk:ndk;23.1.7779620");
        settleWindows();
        saveShot(*view, "development-removing");
        Probe::setRemovingId(inventory(), std::nullopt);
        // Shorter again; clicking Gradle 7.6.1's button opens the confirmation, saved as its own
        // picture and then rejected.
        view->resize(860, 640);
        click(*view, "toolchain:/Users/me/.gradle/caches:version:/g/7.6.1");
        QVERIFY(view->confirmation());
        settleWindows();
        saveShot(*view->confirmation(), "development-confirmation");
        view->confirmation()->reject();

        // A second view made with the variable set pictures the part after the toolchains;
        // unsetting it keeps later views whole.
        qputenv("VELLORAN_SHOT_DEV_TAIL", "1");
        auto tail = makeView();
        tail->resize(860, 1100);
        settleWindows();
        saveShot(*tail, "development-tail");
        qunsetenv("VELLORAN_SHOT_DEV_TAIL");

        // All sections emptied plus an error turn the first view into its error picture.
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

// qExec runs every slot, with init() and cleanup() around each, and returns non-zero if any fails.
int runDevelopmentTest(int argc, char** argv) {
  DevelopmentTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "development_test.moc"

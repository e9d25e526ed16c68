// Inventory removals in a fake machine: exact argument vectors to fake tools, the failure
// messages, the managed cache folders, and emulator files deleted only inside the emulator's own
// folder and never while it runs. Links are aimed at folders of the fake home only.
#include "inventory/removals.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "support/scoped_machine.hpp"
#include "text.hpp"

namespace velloran_test {
namespace {

namespace inv = velloran_core::inventory;
using inv::Removal;
using inv::RemovalKind;
using Argv = std::vector<std::string>;

// symlink_status makes a link count as present even when its target is gone, and the link is not
// replaced by its target. The error_code form gives false for a missing path instead of throwing.
bool exists_here(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// Nothing for a removal that was done, else its message.
std::optional<std::string> failure_of(const inv::RemovalResult& result) {
  // A result that tests true is a completed removal; otherwise error() carries the message.
  if (result) return std::nullopt;
  return result.error();
}

// An unparsable kind returns "unknown kind", which no case expects, so a mistyped kind word shows
// up as a mismatch.
std::optional<std::string> remove(const std::string& kind, const std::string& id, const fs::path& home) {
  const auto removal = Removal::parse(kind, id);
  if (!removal) return "unknown kind";
  return failure_of(inv::remove(*removal, home));
}

// The argument vectors a fake tool laid somewhere outside the fake tools folder logged.
std::vector<Argv> calls_in(const fs::path& folder) {
  std::vector<Argv> out;
  const std::string log = read_file(folder / "calls.log");
  size_t start = 0;
  // A final newline ends the loop without an extra empty call, because start then equals the log's
  // size.
  while (start < log.size()) {
    const size_t nl = log.find('\n', start);
    const std::string line = log.substr(start, nl - start);
    Argv argv;
    size_t from = 0;
    while (true) {
      const size_t tab = line.find('\t', from);
      argv.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
      if (tab == std::string::npos) break;
      from = tab + 1;
    }
    out.push_back(std::move(argv));
    // When the last line has no newline, find gives npos and start jumps to the end.
    start = nl == std::string::npos ? log.size() : nl + 1;
  }
  return out;
}

// Links the tool path to the fake tool program and writes, beside it, what it is to print
// (<name>.stdout) and the status it is to exit with (<name>.status). Fakes in one folder share
// that folder's calls.log.
void install_fake(const fs::path& tool, const std::string& out = "", int status = 0) {
  fs::create_directories(tool.parent_path());
  fs::create_symlink(VELLORAN_FAKE_TOOL, tool);
  const std::string name = tool.filename().native();
  write_file(tool.parent_path() / (name + ".stdout"), out);
  write_file(tool.parent_path() / (name + ".status"), std::to_string(status));
}

// Only exact lower-case words with hyphens parse; case, spaces and underscores all fail. Kinds
// that act on everything (docker caches, unavailable simulators, brew cleanup) reset the id to
// empty. The others keep it byte for byte.
TEST(Removals, KindWordsAreExactAndOnlySomeCarryTheId) {
  const struct {
    const char* word;
    std::optional<RemovalKind> kind;
    bool keeps_id;
  } cases[] = {
      {"avd", RemovalKind::Avd, true},
      {"simulator", RemovalKind::Simulator, true},
      {"sdk", RemovalKind::Sdk, true},
      {"directory", RemovalKind::Directory, true},
      {"docker-build-cache", RemovalKind::DockerBuildCache, false},
      {"docker-images", RemovalKind::DockerImages, false},
      {"avd-snapshots", RemovalKind::AvdSnapshots, true},
      {"avd-wipe", RemovalKind::AvdWipe, true},
      {"sim-runtime", RemovalKind::SimRuntime, true},
      {"sim-unavailable", RemovalKind::SimUnavailable, false},
      {"brew-cleanup", RemovalKind::BrewCleanup, false},
      {"AVD", std::nullopt, false},
      {"avd ", std::nullopt, false},
      {" avd", std::nullopt, false},
      {"", std::nullopt, false},
      {"docker_images", std::nullopt, false},
  };
  const std::string id = " My Pixel 7 ";  // kept exactly, blanks included
  for (const auto& c : cases) {
    const auto r = Removal::parse(c.word, id);
    ASSERT_EQ(r.has_value(), c.kind.has_value()) << c.word;
    if (!r) continue;
    EXPECT_EQ(r->kind, *c.kind) << c.word;
    EXPECT_EQ(r->id, c.keeps_id ? id : "") << c.word;
  }
}

// avdmanager and sdkmanager are taken from the SDK's cmdline-tools/latest/bin in the home, and
// brew from opt/homebrew/bin under the system root. xcrun and docker come from the fake system's
// tools. Quotes and an empty name reach the tool as single arguments, unquoted.
TEST(Removals, ToolsGetTheirExactArgumentVectors) {
  ScopedMachine machine;
  FakeSystem& sys = machine.system();
  const fs::path home = machine.home();
  const fs::path sdk_bin = home / "Library/Android/sdk/cmdline-tools/latest/bin";
  install_fake(sdk_bin / "avdmanager");
  install_fake(sdk_bin / "sdkmanager");
  install_fake(sys.system_root() / "opt/homebrew/bin/brew");
  for (const char* tool : {"xcrun", "docker"}) sys.add_tool(tool, "", 0);

  EXPECT_EQ(remove("avd", "My \"Pixel\" 7", home), std::nullopt);
  EXPECT_EQ(remove("avd", "", home), std::nullopt);
  EXPECT_EQ(remove("sdk", "platforms;android-34", home), std::nullopt);
  // Both SDK tools log into the same calls.log, so the order of the three calls is checked across
  // the two tools.
  EXPECT_EQ(calls_in(sdk_bin), (std::vector<Argv>{{"avdmanager", "delete", "avd", "-n", "My \"Pixel\" 7"},
                                                  {"avdmanager", "delete", "avd", "-n", ""},
                                                  {"sdkmanager", "--uninstall", "platforms;android-34"}}));

  EXPECT_EQ(remove("simulator", "A1B2 C3", home), std::nullopt);
  EXPECT_EQ(remove("sim-runtime", "B2E8 4F", home), std::nullopt);
  // The id is ignored here: the fixed word unavailable is passed to simctl whatever the caller
  // gave.
  EXPECT_EQ(remove("sim-unavailable", "ignored", home), std::nullopt);
  EXPECT_EQ(remove("docker-build-cache", "ignored", home), std::nullopt);
  EXPECT_EQ(remove("docker-images", "", home), std::nullopt);
  EXPECT_EQ(sys.calls(), (std::vector<Argv>{{"xcrun", "simctl", "delete", "A1B2 C3"},
                                            {"xcrun", "simctl", "runtime", "delete", "B2E8 4F"},
                                            {"xcrun", "simctl", "delete", "unavailable"},
                                            {"docker", "builder", "prune", "-a", "-f"},
                                            {"docker", "image", "prune", "-a", "-f"}}));

  EXPECT_EQ(remove("brew-cleanup", "x", home), std::nullopt);
  EXPECT_EQ(calls_in(sys.system_root() / "opt/homebrew/bin"), (std::vector<Argv>{{"brew", "cleanup", "--prune=all"}}));
}

// An avdmanager found on the search path is not used, because only the SDK's own copy counts, so
// the message names the missing tool. When xcrun is missing, the failure comes from trying to run
// it. Nothing is called at all.
TEST(Removals, MissingToolsSayWhichOne) {
  ScopedMachine machine;
  FakeSystem& sys = machine.system();
  const fs::path home = machine.home();
  sys.add_tool("avdmanager", "", 0);  // on the search path only: not the SDK's
  sys.add_tool("brew", "", 0);
  sys.remove_tool("xcrun");
  EXPECT_EQ(remove("avd", "Pixel", home), "avdmanager isn't installed \u2014 install Android SDK command-line tools.");
  EXPECT_EQ(remove("sdk", "ndk;26.1.10909125", home),
            "sdkmanager isn't installed \u2014 install Android SDK command-line tools.");
  EXPECT_EQ(remove("brew-cleanup", "", home), "Homebrew isn't installed.");
  EXPECT_EQ(remove("simulator", "A1", home), "couldn't run the tool: No such file or directory");
  EXPECT_TRUE(sys.calls().empty());
}

// An id beginning with - is refused for all four kinds that pass the id to a tool. For the simctl
// kinds, all, booted and unavailable are refused as whole ids. Neither the system tools nor the
// SDK tools are run; the SDK folder gets no calls.log.
TEST(Removals, IdsThatToolsWouldReadAsMoreThanOneItemAreRefused) {
  ScopedMachine machine;
  FakeSystem& sys = machine.system();
  const fs::path home = machine.home();
  install_fake(home / "Library/Android/sdk/cmdline-tools/latest/bin/avdmanager");
  install_fake(home / "Library/Android/sdk/cmdline-tools/latest/bin/sdkmanager");
  sys.add_tool("xcrun", "", 0);
  const std::string option =
      "\u201C--all\u201D can't be removed: a name that begins with \u201C-\u201D would be taken for an option.";
  for (const char* kind : {"avd", "sdk", "simulator", "sim-runtime"})
    EXPECT_EQ(remove(kind, "--all", home), option) << kind;
  EXPECT_EQ(remove("simulator", "-", home),
            "\u201C-\u201D can't be removed: a name that begins with \u201C-\u201D would be taken for an option.");
  // Each of these words would make simctl act on a group, so it is checked against both simulator
  // kinds.
  for (const char* id : {"all", "booted", "unavailable"}) {
    const std::string refused =
        std::string("\u201C") + id + "\u201D can't be removed: simctl would take it for more than one item.";
    EXPECT_EQ(remove("simulator", id, home), refused);
    EXPECT_EQ(remove("sim-runtime", id, home), refused);
  }
  EXPECT_TRUE(sys.calls().empty());
  EXPECT_FALSE(exists_here(home / "Library/Android/sdk/cmdline-tools/latest/bin/calls.log"));

  // Such words are ordinary names elsewhere, and in other places of an id.
  EXPECT_EQ(remove("avd", "all", home), std::nullopt);
  EXPECT_EQ(remove("simulator", "booted-2", home), std::nullopt);
  EXPECT_EQ(remove("sim-unavailable", "", home), std::nullopt);
  EXPECT_EQ(sys.calls(), (std::vector<Argv>{{"xcrun", "simctl", "delete", "booted-2"},
                                            {"xcrun", "simctl", "delete", "unavailable"}}));
}

// The message is the first non-blank line of stderr, trimmed, or else of stdout. Traced: in case
// two stderr is all blanks, so stdout gives "only this line". In case five, the leading CRLF and
// spaces are skipped. Exit status 0 is success whatever the output.
TEST(Removals, AFailingToolIsToldByItsFirstLine) {
  ScopedMachine machine;
  FakeSystem& sys = machine.system();
  const fs::path home = machine.home();
  const struct {
    std::string out, err;
    int status;
    std::optional<std::string> message;
  } cases[] = {
      {"", "Error: no such image\nsecond line\n", 1, "Error: no such image"},
      {"only this line\nand this\n", " \t\n", 2, "only this line"},
      {"", "", 1, "the tool reported an error but said nothing more"},
      {"  \n", "\r\n", 3, "the tool reported an error but said nothing more"},
      {"ignored", "\r\n  indented failure\r\nmore\n", 1, "indented failure"},
      {"Total reclaimed space: 0B\n", "warning\n", 0, std::nullopt},  // success whatever it says
  };
  for (const auto& c : cases) {
    sys.add_tool("docker", c.out, c.status, c.err);
    EXPECT_EQ(remove("docker-images", "", home), c.message) << c.err;
  }
  // A tool killed by a signal still fails, and what it wrote to stderr before dying becomes the
  // message.
  sys.add_script("docker", "echo 'going down' >&2\nkill -9 $$");
  EXPECT_EQ(remove("docker-images", "", home), "going down");
  // run_tool called directly on a path that does not exist reports the system's error text.
  EXPECT_EQ(failure_of(inv::run_tool({.program = (home / "nowhere/tool").native(), .args = {}, .env = {}})),
            "couldn't run the tool: No such file or directory");
}

// Allowed means a direct child of ~/.gradle/caches or of the SDK's ndk, platforms or build-tools
// folder. Repeated slashes, trailing slashes and . segments are normalised away. A .. segment is
// not, so that path is refused. The roots themselves, grandchildren, other folders, / and the
// empty path are refused too.
TEST(Removals, ManagedCacheFoldersAreDirectChildrenOfTheirRoots) {
  ScopedMachine machine;
  const fs::path home = machine.home();
  const fs::path sdk = home / "Library/Android/sdk";
  const struct {
    fs::path path;
    bool allowed;
  } cases[] = {
      {home / ".gradle/caches/8.5", true},
      {fs::path(home.native() + "//.gradle/caches//8.5/"), true},
      {fs::path(home.native() + "/.gradle/./caches/8.5/."), true},
      {home / ".gradle/caches", false},
      {home / ".gradle/caches/8.5/x", false},
      {home / ".gradle/wrapper/dists/y", false},
      {home / ".gradle/caches/../caches/8.5", false},  // ".." is not resolved
      {sdk / "ndk/26.1.10909125", true},
      {sdk / "platforms/android-34", true},
      {sdk / "build-tools/34.0.0", true},
      {sdk / "system-images/android-34", false},
      {sdk / "ndk", false},
      {"/", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(inv::directory_removal_allowed(c.path, home), c.allowed) << c.path;

  // The SDK roots follow an exported ANDROID_HOME.
  const fs::path elsewhere = home / "dev/android-sdk";
  fs::create_directories(elsewhere);
  write_file(home / ".zshrc", "export ANDROID_HOME=$HOME/dev/android-sdk\n");
  EXPECT_TRUE(inv::directory_removal_allowed(elsewhere / "ndk/25.2.9519653", home));
  EXPECT_FALSE(inv::directory_removal_allowed(sdk / "ndk/25.2.9519653", home));
}

// The version folder is moved into the fake home's .Trash rather than deleted, and its parent
// caches folder stays.
TEST(Removals, ACacheFolderGoesToTheTrash) {
  ScopedMachine machine;
  const fs::path home = machine.home();
  const fs::path version = home / ".gradle/caches/8.5";
  write_file(version / "transforms/a.bin", "data");

  EXPECT_EQ(remove("directory", version.native(), home), std::nullopt);
  EXPECT_FALSE(exists_here(version));
  EXPECT_TRUE(exists_here(home / ".gradle/caches"));
  EXPECT_FALSE(fs::is_empty(home / ".Trash"));

  // Gone already: the cache-root test passes, the safety layer says why nothing can be done
  // (in its validation or its deletion message, which both name the folder).
  const auto again = remove("directory", version.native(), home);
  ASSERT_TRUE(again);
  EXPECT_NE(again->find(version.native()), std::string::npos) << *again;

  // A grandchild is refused by the cache-root check itself, with its own fixed message.
  const fs::path deeper = home / ".gradle/caches/8.5/x";
  EXPECT_EQ(remove("directory", deeper.native(), home),
            deeper.native() + " isn't one of the caches this page manages.");
}

// With caches a link to Documents, a child path resolves to Documents/thesis. That is not a cache,
// so the removal is refused and the message names both the given path and the path it leads to.
TEST(Removals, ACacheFolderReachedThroughALinkIsNotFollowed) {
  ScopedMachine machine;
  const fs::path home = machine.home();
  const fs::path documents = home / "Documents";
  write_file(documents / "thesis/chapter1.txt", "precious");
  write_file(documents / "photos/1.jpg", "precious");

  // The cache folder itself is a link into Documents: its "children" are the user's folders.
  fs::create_directories(home / ".gradle");
  fs::create_directory_symlink(documents, home / ".gradle/caches");
  const fs::path via_link = home / ".gradle/caches/thesis";
  EXPECT_EQ(remove("directory", via_link.native(), home), via_link.native() + " leads to " +
                                                              (documents / "thesis").native() +
                                                              ", which isn't one of the caches this page manages.");
  EXPECT_TRUE(exists_here(documents / "thesis/chapter1.txt"));

  // A version entry that is itself a link goes as the link; what it points to stays.
  fs::remove(home / ".gradle/caches");
  fs::create_directories(home / ".gradle/caches");
  fs::create_directory_symlink(documents / "photos", home / ".gradle/caches/8.5");
  EXPECT_EQ(remove("directory", (home / ".gradle/caches/8.5").native(), home), std::nullopt);
  EXPECT_FALSE(exists_here(home / ".gradle/caches/8.5"));
  EXPECT_TRUE(exists_here(documents / "photos/1.jpg"));

  // The same through the SDK's ndk folder.
  fs::create_directories(home / "Library/Android/sdk");
  fs::create_directory_symlink(documents, home / "Library/Android/sdk/ndk");
  EXPECT_TRUE(remove("directory", (home / "Library/Android/sdk/ndk/photos").native(), home)->find(" leads to ") !=
              std::string::npos);
  EXPECT_TRUE(exists_here(documents / "photos/1.jpg"));
}

// The development page's cache folders go to the Trash through safe deletion, which keeps the
// Trash folder and what it holds out of it: a home folder that lies where an SDK keeps its
// platforms makes the Trash one of the page's "caches", an SDK kept in the Trash makes a folder of
// the Trash one, and either removal is refused, with the Trash left as it was.
TEST(Removals, TheTrashFolderIsNoCacheThatGoesToTheTrash) {
  ScopedMachine machine;
  // Canonical form, so the paths built here match the resolved paths that appear in the messages.
  const fs::path sdk = fs::canonical(machine.system().root()) / "sdk";
  const fs::path home = sdk / "platforms";
  const fs::path trash = home / ".Trash";
  // HOME is set to a home that lies inside the SDK's platforms folder, so the home's .Trash
  // becomes a platforms version.
  ScopedEnv env;
  env.set("HOME", home.string());
  write_file(home / ".zshrc", "export ANDROID_HOME=" + sdk.string() + "\n");
  write_file(trash / "old/f", "old");
  // Confirms that the cache-root check accepts the Trash, so the refusal that follows comes from
  // the Trash step.
  ASSERT_TRUE(inv::directory_removal_allowed(trash, home));
  EXPECT_EQ(remove("directory", trash.native(), home),
            "Failed to move to Trash: " + trash.native() + " (the Trash cannot be moved into itself)");
  EXPECT_EQ(read_file(trash / "old/f"), "old");

  // Here the SDK lies inside the Trash, so the ndk version is already in it. The removal is
  // refused, and the version is neither moved to the Trash's top level nor lost.
  const fs::path ndk = trash / "sdk/ndk/25.2.9519653";
  write_file(ndk / "source.properties", "ndk");
  write_file(home / ".zshrc", "export ANDROID_HOME=" + (trash / "sdk").string() + "\n");
  ASSERT_TRUE(inv::directory_removal_allowed(ndk, home));
  EXPECT_EQ(remove("directory", ndk.native(), home),
            "Failed to move to Trash: " + ndk.native() + " (it is already in the Trash)");
  EXPECT_EQ(read_file(ndk / "source.properties"), "ndk");
  EXPECT_FALSE(exists_here(trash / "25.2.9519653"));
}

// An emulator registered in the fake home's AVD folder.
fs::path make_avd(const fs::path& home, const std::string& name) {
  const fs::path folder = home / ".android/avd" / (name + ".avd");
  write_file(home / ".android/avd" / (name + ".ini"), "avd.ini.encoding=UTF-8\npath=" + folder.native() + "\n");
  write_file(folder / "config.ini", "abi.type=arm64-v8a\n");
  return folder;
}

// ps lists only a different emulator, so Pixel_7 counts as stopped. avd-wipe deletes the disk
// image outright, and no .Trash is even created. Images that are not there are skipped.
TEST(Removals, EmulatorFilesGoPermanentlyWhenTheEmulatorIsStopped) {
  ScopedMachine machine;
  FakeSystem& sys = machine.system();
  const fs::path home = machine.home();
  const fs::path avd = make_avd(home, "Pixel_7");
  write_blocks(avd / "userdata-qemu.img.qcow2", 8192);
  sys.add_tool("ps", "COMMAND\n/sdk/emulator/qemu-system-aarch64 -avd Other\n", 0);

  // Only the qcow2 image is there: it goes, the missing ones are passed over.
  EXPECT_EQ(remove("avd-wipe", "Pixel_7", home), std::nullopt);
  EXPECT_FALSE(exists_here(avd / "userdata-qemu.img.qcow2"));
  EXPECT_TRUE(exists_here(avd / "config.ini"));
  EXPECT_FALSE(exists_here(home / ".Trash"));  // permanently, not to the Trash

  write_file(avd / "snapshots/default_boot/ram.bin", "ram");
  write_file(avd / "userdata-qemu.img", "data");
  // avd-snapshots removes only the snapshots folder and leaves the disk image; a repeat with
  // nothing left is still success.
  EXPECT_EQ(remove("avd-snapshots", "Pixel_7", home), std::nullopt);
  EXPECT_FALSE(exists_here(avd / "snapshots"));
  EXPECT_TRUE(exists_here(avd / "userdata-qemu.img"));
  EXPECT_EQ(remove("avd-snapshots", "Pixel_7", home), std::nullopt);  // nothing left is still success
}

// A running emulator is recognised by either ps line shape, -avd Pixel_7 or @Pixel_7. When ps is
// missing, the process list cannot be read, and the emulator counts as running. Files stay in
// every one of these cases.
TEST(Removals, EmulatorFilesStayWhileItRunsOrWhenItIsNotListed) {
  ScopedMachine machine;
  FakeSystem& sys = machine.system();
  const fs::path home = machine.home();
  const fs::path avd = make_avd(home, "Pixel_7");
  write_file(avd / "snapshots/s1/ram.bin", "ram");
  const std::string running = "\u201CPixel_7\u201D is running. Close the emulator first.";

  for (const char* line : {"/sdk/emulator/qemu/darwin-aarch64/qemu-system-aarch64 -netdelay none -avd Pixel_7\n",
                           "/sdk/emulator/emulator @Pixel_7 -no-boot-anim\n"}) {
    sys.add_tool("ps", line, 0);
    EXPECT_EQ(remove("avd-snapshots", "Pixel_7", home), running) << line;
    EXPECT_EQ(remove("avd-wipe", "Pixel_7", home), running) << line;
  }
  sys.remove_tool("ps");  // the process list cannot be read: counted as running
  EXPECT_EQ(remove("avd-wipe", "Pixel_7", home), running);
  EXPECT_TRUE(exists_here(avd / "snapshots/s1/ram.bin"));

  // The count of ps calls shows that an unlisted or path-like id is refused before ps is ever run.
  sys.add_tool("ps", "", 0);
  const auto ps_calls = sys.calls("ps").size();
  EXPECT_EQ(remove("avd-wipe", "../avd/Pixel_7", home),
            "\u201C../avd/Pixel_7\u201D isn't an emulator this page lists.");
  EXPECT_EQ(remove("avd-wipe", "Tablet", home), "\u201CTablet\u201D isn't an emulator this page lists.");
  EXPECT_EQ(sys.calls("ps").size(), ps_calls);  // refused before any process check
  EXPECT_TRUE(exists_here(avd / "snapshots/s1/ram.bin"));
}

// The emulator folder must resolve to a real folder whose name ends in .avd. A link into Documents
// is refused with the resolved path, whether it comes from the .avd entry or from the registry
// path line. A snapshots entry that is a link is removed as the link.
TEST(Removals, EmulatorFilesOnlyInsideTheEmulatorsOwnFolder) {
  ScopedMachine machine;
  FakeSystem& sys = machine.system();
  sys.add_tool("ps", "", 0);
  const fs::path home = machine.home();
  const fs::path documents = home / "Documents";
  write_file(documents / "snapshots/keep.txt", "precious");
  write_file(documents / "userdata-qemu.img", "precious");

  // The emulator's folder is a link into Documents.
  const fs::path avd = make_avd(home, "Pixel_7");
  fs::remove_all(avd);
  fs::create_directory_symlink(documents, avd);
  const auto refused = remove("avd-wipe", "Pixel_7", home);
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused, "\u201CPixel_7\u201D has no emulator folder of its own: " + documents.native() +
                          " isn't a folder whose name ends in \u201C.avd\u201D.");
  EXPECT_TRUE(exists_here(documents / "userdata-qemu.img"));

  // A registry "path" line through a linked folder.
  fs::create_directory_symlink(documents, home / "linked");
  write_file(home / ".android/avd/Tablet.ini", "path=" + (home / "linked").native() + "\n");
  EXPECT_TRUE(remove("avd-snapshots", "Tablet", home)->find(" has no emulator folder of its own: ") !=
              std::string::npos);
  EXPECT_TRUE(exists_here(documents / "snapshots/keep.txt"));

  // A snapshots entry that is itself a link goes as the link.
  const fs::path phone = make_avd(home, "Phone");
  fs::create_directory_symlink(documents / "snapshots", phone / "snapshots");
  EXPECT_EQ(remove("avd-snapshots", "Phone", home), std::nullopt);
  EXPECT_FALSE(exists_here(phone / "snapshots"));
  EXPECT_TRUE(exists_here(documents / "snapshots/keep.txt"));
}

// A registry "path" may name any folder: only a folder whose name ends in ".avd" holds an
// emulator's snapshots and disk images.
TEST(Removals, EmulatorFilesOnlyInAnEmulatorFolderWhateverTheRegistrySays) {
  // The expected message uses the canonical form of the declared path, because the refusal names
  // the resolved folder. For example, emulators/current/. resolves to emulators/current.
  ScopedMachine machine;
  FakeSystem& sys = machine.system();
  sys.add_tool("ps", "", 0);
  const fs::path home = machine.home();
  write_file(home / "snapshots/keep.txt", "precious");
  write_file(home / "userdata-qemu.img", "precious");
  write_file(home / "emulators/current/snapshots/keep.txt", "precious");
  const struct {
    const char* name;
    fs::path declared;
  } cases[] = {
      {"Q", home},
      {"Current", home / "emulators/current"},
      {"Dotted", home / "emulators/current/."},
  };
  for (const auto& c : cases) {
    write_file(home / ".android/avd" / (std::string(c.name) + ".ini"), "path=" + c.declared.native() + "\n");
    const std::string refused = "\u201C" + std::string(c.name) +
                                "\u201D has no emulator folder of its own: " + fs::canonical(c.declared).native() +
                                " isn't a folder whose name ends in \u201C.avd\u201D.";
    EXPECT_EQ(remove("avd-snapshots", c.name, home), refused) << c.name;
    EXPECT_EQ(remove("avd-wipe", c.name, home), refused) << c.name;
  }
  EXPECT_TRUE(exists_here(home / "snapshots/keep.txt"));
  EXPECT_TRUE(exists_here(home / "userdata-qemu.img"));
  EXPECT_TRUE(exists_here(home / "emulators/current/snapshots/keep.txt"));
}

// Users keep ~/.gradle, ~/.android or the SDK on another drive and link them back: what the
// inventory lists there can be removed. A link inside that leads elsewhere is still refused
// (the cases above).
TEST(Removals, LinkedToolFoldersStillRemoveWhatTheInventoryLists) {
  ScopedMachine machine;
  FakeSystem& sys = machine.system();
  sys.add_tool("ps", "", 0);
  const fs::path home = machine.home();
  const fs::path drive = home / "Volumes/External";  // stands for another drive
  const fs::path documents = home / "Documents";
  write_file(documents / "photos/1.jpg", "precious");

  write_file(drive / "gradle/caches/8.5/transforms/a.bin", "data");
  fs::create_directory_symlink(drive / "gradle", home / ".gradle");
  EXPECT_EQ(remove("directory", (home / ".gradle/caches/8.5").native(), home), std::nullopt);
  EXPECT_FALSE(exists_here(drive / "gradle/caches/8.5"));

  write_file(drive / "android-sdk/ndk/26.1.10909125/source.properties", "x");
  fs::create_directory_symlink(drive / "android-sdk", home / "sdk-link");
  write_file(home / ".zshrc", "export ANDROID_HOME=$HOME/sdk-link\n");
  EXPECT_EQ(remove("directory", (home / "sdk-link/ndk/26.1.10909125").native(), home), std::nullopt);
  EXPECT_FALSE(exists_here(drive / "android-sdk/ndk/26.1.10909125"));
  // ...but a cache root linked to a folder of another name is no cache root.
  fs::create_directory_symlink(documents, drive / "android-sdk/platforms");
  EXPECT_NE(remove("directory", (home / "sdk-link/platforms/photos").native(), home)->find(" leads to "),
            std::string::npos);
  EXPECT_TRUE(exists_here(documents / "photos/1.jpg"));

  fs::create_directories(drive / "android");
  fs::create_directory_symlink(drive / "android", home / ".android");
  const fs::path pixel = make_avd(home, "Pixel_7");
  write_file(pixel / "snapshots/default_boot/ram.bin", "ram");
  write_blocks(pixel / "userdata-qemu.img", 4096);
  EXPECT_EQ(remove("avd-snapshots", "Pixel_7", home), std::nullopt);
  EXPECT_FALSE(exists_here(drive / "android/avd/Pixel_7.avd/snapshots"));
  EXPECT_EQ(remove("avd-wipe", "Pixel_7", home), std::nullopt);
  EXPECT_FALSE(exists_here(drive / "android/avd/Pixel_7.avd/userdata-qemu.img"));
  EXPECT_TRUE(exists_here(drive / "android/avd/Pixel_7.avd/config.ini"));

  // An emulator folder moved on its own and linked back is still an emulator folder.
  const fs::path tablet = make_avd(home, "Tablet");
  fs::remove_all(tablet);
  write_file(drive / "Tablet.avd/snapshots/s/ram.bin", "ram");
  fs::create_directory_symlink(drive / "Tablet.avd", tablet);
  EXPECT_EQ(remove("avd-snapshots", "Tablet", home), std::nullopt);
  EXPECT_FALSE(exists_here(drive / "Tablet.avd/snapshots"));
  EXPECT_TRUE(exists_here(tablet));
}

// An id with NUL or another control character names no item: it never reaches a tool, a
// registry file or a folder, whatever the kind.
TEST(Removals, IdsHoldingControlCharactersAreRefusedForEveryKind) {
  // Each kind checks the id before anything else. No tool runs, no calls.log appears, and no file
  // is touched for any of these ids.
  ScopedMachine machine;
  FakeSystem& sys = machine.system();
  const fs::path home = machine.home();
  const fs::path sdk_bin = home / "Library/Android/sdk/cmdline-tools/latest/bin";
  install_fake(sdk_bin / "avdmanager");
  install_fake(sdk_bin / "sdkmanager");
  sys.add_tool("xcrun", "", 0);
  sys.add_tool("ps", "", 0);
  const fs::path pixel = make_avd(home, "Pixel_7");
  write_file(pixel / "snapshots/s/ram.bin", "ram");
  write_file(pixel / "userdata-qemu.img", "data");
  write_file(home / ".gradle/caches/8.5/a.bin", "data");

  using namespace std::string_literals;
  const std::string ids[] = {
      "all\0"s, "Pixel_7\0_backup"s, "\0"s,     "Pixel_7\n"s, "Pixel\t7"s,
      "\x7f"s,  "Pixel_7\u0085"s,    "\u009f"s, "\x1b[2J"s,   (home / ".gradle/caches/8.5").native() + "\0"s};
  // Every kind that uses its id is tried with every control-character id, so a kind that skipped
  // the check would show up here.
  for (const char* kind : {"avd", "simulator", "sdk", "directory", "avd-snapshots", "avd-wipe", "sim-runtime"}) {
    for (const auto& id : ids) {
      EXPECT_EQ(remove(kind, id, home),
                velloran_core::text::quoted(id) + " can't be removed: an id holding a control character names no item.")
          << kind << " " << velloran_core::text::quoted(id);
    }
  }
  EXPECT_TRUE(sys.calls().empty());
  EXPECT_FALSE(exists_here(sdk_bin / "calls.log"));
  EXPECT_TRUE(exists_here(pixel / "snapshots/s/ram.bin"));
  EXPECT_TRUE(exists_here(pixel / "userdata-qemu.img"));
  EXPECT_TRUE(exists_here(home / ".gradle/caches/8.5/a.bin"));

  const struct {
    std::string id;
    bool names_an_item;
  } cases[] = {{"Pixel_7", true}, {"", true},       {"Pixel 7 \u00e9\u2028", true},
               {"\xff", true},    {"a\0"s, false},  {"\x01", false},
               {"\u0080", false}, {"\u00a0x", true}};
  for (const auto& c : cases)
    EXPECT_EQ(inv::id_names_an_item(c.id), c.names_an_item) << velloran_core::text::quoted(c.id);
}

// affected_path gives the folder each removal changes; kinds that act on everything map to a fixed
// folder in the home. An avd removal uses the conventional .avd folder, while avd-wipe follows the
// registry's path line.
TEST(Removals, AffectedFolders) {
  ScopedMachine machine;
  const fs::path home = machine.home();
  const fs::path sdk = home / "Library/Android/sdk";
  const fs::path avds = home / ".android/avd";
  const struct {
    std::string kind, id;
    fs::path expected;
  } cases[] = {
      {"avd", "Pixel_7", avds / "Pixel_7.avd"},
      {"simulator", "A1B2", home / "Library/Developer/CoreSimulator/Devices/A1B2"},
      {"sdk", "platforms;android-34", sdk / "platforms/android-34"},
      {"sdk", "ndk;26.1.10909125", sdk / "ndk/26.1.10909125"},
      {"sdk", "emulator", sdk / "emulator"},
      {"directory", "/x/.gradle/caches/8.5", "/x/.gradle/caches/8.5"},
      {"docker-build-cache", "", home / "Library/Containers/com.docker.docker"},
      {"docker-images", "x", home / "Library/Containers/com.docker.docker"},
      {"avd-snapshots", "Pixel_7", avds / "Pixel_7.avd"},
      {"avd-wipe", "Pixel_7", avds / "Pixel_7.avd"},
      {"sim-runtime", "R1", home / "Library/Developer/CoreSimulator"},
      {"sim-unavailable", "", home / "Library/Developer/CoreSimulator"},
      {"brew-cleanup", "", home / "Library/Caches/Homebrew"},
  };
  for (const auto& c : cases) EXPECT_EQ(inv::affected_path(*Removal::parse(c.kind, c.id), home), c.expected) << c.kind;

  // An "avd" removal names the conventional folder even when the registry names another.
  const fs::path moved = home / "emulators/Pixel_7";
  fs::create_directories(moved);
  write_file(avds / "Pixel_7.ini", "path=" + moved.native() + "\n");
  EXPECT_EQ(inv::affected_path(*Removal::parse("avd", "Pixel_7"), home), avds / "Pixel_7.avd");
  EXPECT_EQ(inv::affected_path(*Removal::parse("avd-wipe", "Pixel_7"), home), moved);
}

// When no developer folder exists, xcode-select -p decides by exit status: 1 is false even with
// output, 0 is true, and a missing tool is false. Only two calls are logged, since the removed
// tool logs nothing.
TEST(DeveloperTools, XcodeTheCommandLineToolsOrXcodeSelect) {
  ScopedMachine machine;
  FakeSystem& sys = machine.system();
  const velloran_core::platform::SystemLayout layout(sys.system_root());
  sys.add_tool("xcode-select", "/Library/Developer/CommandLineTools\n", 1);
  EXPECT_FALSE(inv::developer_tools_present(layout));
  sys.add_tool("xcode-select", "", 0);
  EXPECT_TRUE(inv::developer_tools_present(layout));
  sys.remove_tool("xcode-select");
  EXPECT_FALSE(inv::developer_tools_present(layout));

  const auto calls = sys.calls("xcode-select");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], (Argv{"xcode-select", "-p"}));

  // A CommandLineTools folder under the system root, or an Xcode.app reached through a link in
  // Applications, also counts. The unchanged call count shows xcode-select is not run then.
  fs::create_directories(sys.system_root() / "Library/Developer/CommandLineTools");
  EXPECT_TRUE(inv::developer_tools_present(layout));
  fs::remove_all(sys.system_root() / "Library/Developer");
  fs::create_directories(sys.system_root() / "Volumes/Xcode-15/Xcode.app");
  fs::create_directories(sys.system_root() / "Applications");
  fs::create_directory_symlink(sys.system_root() / "Volumes/Xcode-15/Xcode.app",
                               sys.system_root() / "Applications/Xcode.app");
  EXPECT_TRUE(inv::developer_tools_present());
  EXPECT_EQ(sys.calls("xcode-select").size(), 2u);
}

}  // namespace
}  // namespace velloran_test

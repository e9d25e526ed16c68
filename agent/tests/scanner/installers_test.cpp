// Installer files: which names and archives count, where they are looked for, partial downloads
// and their activity, and what the large-file scan leaves to this category.
#include "scanner/installers.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <string>

#include "safety/whitelist.hpp"
#include "support/scoped_env.hpp"
#include "support/scoped_machine.hpp"

namespace velloran_core::scanner {
namespace {

using namespace std::chrono_literals;
using types::Category;
using types::CleanableItem;
using velloran_test::chown_tree;
using velloran_test::kNobody;
using velloran_test::ScopedEnv;
using velloran_test::ScopedMachine;
using velloran_test::set_atime;
using velloran_test::set_mtime;
using velloran_test::write_blocks;
using velloran_test::write_file;
namespace fs = std::filesystem;

// Captured once when the test binary starts. Times set below are offsets from it, and they are
// compared through epoch seconds, so only whole seconds must agree.
const auto kNow = std::chrono::system_clock::now();

// zipinfo answers by archive name: an application bundle, only documents, or a refusal.
const char* kZipinfo = R"(printf 'zipinfo\t%s\t%s\n' "$1" "$2" >> "${0%/*}/calls.log"
case "$2" in
  *tool.zip) printf 'Tool.app/\nTool.app/Contents/Info.plist\n' ;;
  *upper.zip) printf 'README.TXT\r\nSetup.PKG\r\n' ;;
  *docs.zip) printf 'notes.txt\nphotos/\nphotos/a.jpg\n' ;;
  *late.zip) i=0; while [ $i -lt 50 ]; do echo "doc$i.txt"; i=$((i+1)); done; echo "Late.app/" ;;
  *) echo "cannot find zipfile directory" >&2; exit 9 ;;
esac)";

// Keys each offered item by its path text and fails the test when a path comes twice, as a file
// reachable through two roots could. The std::map orders its keys, so iterating it gives the paths
// sorted as std::sort sorts strings. The pointers refer into items, which must outlive the map.
std::map<std::string, const CleanableItem*> by_path(const scanner::Items& items) {
  std::map<std::string, const CleanableItem*> out;
  for (const auto& i : items) EXPECT_TRUE(out.emplace(i.path.string(), &i).second) << "offered twice: " << i.path;
  return out;
}

// Only the last extension counts, and it is compared lower-cased: Setup.DMG counts, while
// a.dmg.txt, a bare dmg and the hidden .dmg do not. A zip counts only when its listing holds an
// application bundle or a package. upper.zip does through Setup.PKG on a CRLF line, docs.zip has
// neither, late.zip names its bundle only after fifty other entries, and broken.zip's listing
// fails with status 9.
TEST(InstallerFile, NamesAndArchiveListings) {
  ScopedMachine machine;
  // The script appends each call's arguments to calls.log beside itself, and the check at the end
  // expects one record per zip name.
  machine.system().add_script("zipinfo", kZipinfo);
  const fs::path d = machine.home() / "d";
  const std::pair<std::string, bool> cases[] = {
      {"Setup.DMG", true},  {"a.pkg", true},     {"a.mpkg", true},    {"disc.iso", true},    {"Xcode.xip", true},
      {"a.p\u212Ag", true},  // KELVIN SIGN lower-cases to k
      {"tool.zip", true},   {"upper.zip", true}, {"docs.zip", false}, {"late.zip", false},   {"broken.zip", false},
      {"a.dmg.txt", false}, {"dmg", false},      {".dmg", false},     {"a.\xff\xfe", false}, {"Tool.app", false},
  };
  for (const auto& [name, installer] : cases) EXPECT_EQ(is_installer_file(d / name), installer) << name;

  // The listing is asked for with "-1" and the archive's path, and only for zip archives.
  std::vector<std::vector<std::string>> expected;
  // Names of every other kind are decided without running zipinfo. broken.zip is still asked, even
  // though its answer fails.
  for (const char* zip : {"tool.zip", "upper.zip", "docs.zip", "late.zip", "broken.zip"})
    expected.push_back({"zipinfo", "-1", (d / zip).string()});
  EXPECT_EQ(machine.system().calls("zipinfo"), expected);
}

// With no zipinfo to list it, a zip's contents cannot be checked, and the zip is not counted.
TEST(InstallerFile, AnArchiveIsNoInstallerWhenTheListingCannotRun) {
  ScopedMachine machine;
  machine.system().remove_tool("zipinfo");
  EXPECT_FALSE(is_installer_file(machine.home() / "tool.zip"));
}

// Eight of the files laid out below are offered. These are the installers directly in a root or
// one folder down, a bundle package as one item, and the file in the downloads folder that is both
// a root of its own and a subfolder of Downloads, offered once. Too deep, hidden, wrongly named,
// unlisted or failing zips are left out, as are the whitelisted file, the file outside any root
// and the symlink.
TEST(InstallerScan, OffersInstallersInEachRootAndItsDirectSubfolders) {
  ScopedMachine machine;
  auto& sys = machine.system();
  sys.add_script("zipinfo", kZipinfo);
  const fs::path home = machine.home();
  const fs::path dl = home / "Downloads";
  write_blocks(dl / "Setup.DMG", 3000);
  write_file(dl / "a/x.pkg", "pkg");
  write_file(dl / "a/b/Setup.dmg", "too deep");
  write_file(dl / ".hidden.dmg", "hidden");
  write_file(dl / "notes.txt", "not an installer");
  write_file(dl / "Tool.P\xE2\x84\xAAG", "pkg");  // KELVIN SIGN: the extension lowers to "pkg"
  write_file(dl / "x.crdownloads", "no such extension");
  write_file(dl / "tool.zip", "zip");
  write_file(dl / "docs.zip", "zip");
  write_file(dl / "broken.zip", "zip");
  write_blocks(dl / "Bundle.pkg/Contents/Archive.pax", 8192);  // a bundle package is one item
  write_file(dl / "Telegram Desktop/chat.dmg", "reached through two roots");
  write_file(home / "Public/shared.iso", "iso");
  write_file(home / "Desktop/kept.dmg", "whitelisted");
  write_file(home / "elsewhere.dmg", "not in a root");
  // A link to an offered installer is not offered a second time.
  fs::create_symlink(dl / "Setup.DMG", dl / "link.dmg");
  // Everything so far becomes owned by nobody. RootTool.pkg is written afterwards, so it keeps the
  // test process's owner and is the one item expected to need elevation.
  chown_tree(home, kNobody);
  write_file(home / "Documents/RootTool.pkg", "owned by root");
  // Access time, not modification time, is what last_used is expected to report.
  set_atime(dl / "Setup.DMG", kNow - 48h);

  safety::Whitelist whitelist;
  // The pattern's ~ is read against home, so kept.dmg is left out although Desktop is a root.
  whitelist.add_pattern("~/Desktop/kept.dmg", home);
  const scanner::Items items = scan_installers(home, whitelist);
  const auto found = by_path(items);

  std::vector<std::string> expected = {
      (dl / "Setup.DMG").string(),
      (dl / "a/x.pkg").string(),
      (dl / "tool.zip").string(),
      (dl / "Tool.P\xE2\x84\xAAG").string(),
      (dl / "Bundle.pkg").string(),
      (dl / "Telegram Desktop/chat.dmg").string(),
      (home / "Documents/RootTool.pkg").string(),
      (home / "Public/shared.iso").string(),
  };
  // Sorted to match the order in which by_path's map yields its keys.
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> offered;
  for (const auto& [path, _] : found) offered.push_back(path);
  EXPECT_EQ(offered, expected);

  // Every field of a plain installer: medium risk, the generic installer evidence, and no owner,
  // toolchain or elevation.
  const CleanableItem& dmg = *found.at((dl / "Setup.DMG").string());
  EXPECT_EQ(dmg.category, Category::Installer);
  EXPECT_EQ(dmg.risk, types::Risk::Medium);
  EXPECT_EQ(dmg.size_bytes, velloran_test::allocated(dl / "Setup.DMG"));  // its blocks, not its 3000 bytes
  EXPECT_EQ(dmg.description, "Installer: Setup.DMG");
  EXPECT_EQ(dmg.evidence, types::SafetyEvidence::for_item(Category::Installer, std::nullopt));
  EXPECT_FALSE(dmg.owner);
  EXPECT_FALSE(dmg.toolchain);
  EXPECT_FALSE(dmg.needs_elevation);
  ASSERT_TRUE(dmg.last_used);
  EXPECT_EQ(clock::epoch_seconds(*dmg.last_used), clock::epoch_seconds(kNow - 48h));

  // A bundle package is measured whole by its allocated blocks; a root-owned one needs elevation.
  EXPECT_EQ(found.at((dl / "Bundle.pkg").string())->size_bytes, scanner::dir_size(dl / "Bundle.pkg"));
  // Its size is at least the 8192 bytes written inside the bundle, since the bundle is measured
  // with every file within it.
  EXPECT_GE(found.at((dl / "Bundle.pkg").string())->size_bytes, 8192u);
  EXPECT_TRUE(found.at((home / "Documents/RootTool.pkg").string())->needs_elevation);
}

// With VELLORAN_SKIP_PROTECTED set, the Downloads, Desktop and Documents roots are not read.
// Public, Library/Downloads and the downloads folder under Application Support still are.
TEST(InstallerScan, SkippingProtectedFoldersKeepsOnlyPublicAndLibraryDownloads) {
  ScopedMachine machine;
  ScopedEnv env;
  env.set("VELLORAN_SKIP_PROTECTED", "");
  const fs::path home = machine.home();
  for (const char* rel : {"Downloads/a.dmg", "Desktop/b.dmg", "Documents/c.dmg", "Public/d.dmg",
                          "Library/Downloads/e.dmg", "Library/Application Support/Telegram Desktop/f.dmg"})
    write_file(home / rel, "x");
  std::vector<std::string> offered;
  // An empty whitelist; the paths come out sorted through by_path.
  for (const auto& [path, _] : by_path(scan_installers(home, {}))) offered.push_back(path);
  EXPECT_EQ(offered, (std::vector<std::string>{
                         (home / "Library/Application Support/Telegram Desktop/f.dmg").string(),
                         (home / "Library/Downloads/e.dmg").string(),
                         (home / "Public/d.dmg").string(),
                     }));
}

// The shared folder and its Downloads are roots only for a home under the Users folder of the
// layout's system root. /sys-root/UsersX/alice shows that the check is not a plain text prefix.
TEST(InstallerScan, SharedUserFoldersOnlyForAHomeUnderUsers) {
  const platform::SystemLayout layout(fs::path("/sys-root"));
  const auto shared = [&](const fs::path& home) {
    const auto roots = installer_roots(home, layout);
    return std::count(roots.begin(), roots.end(), fs::path("/sys-root/Users/Shared")) == 1 &&
           std::count(roots.begin(), roots.end(), fs::path("/sys-root/Users/Shared/Downloads")) == 1;
  };
  EXPECT_TRUE(shared("/sys-root/Users/alice"));
  EXPECT_FALSE(shared("/var/root"));
  EXPECT_FALSE(shared("/sys-root/UsersX/alice"));
  // A home outside that folder gets eight roots, none of them shared.
  EXPECT_EQ(installer_roots("/var/root", layout).size(), 8u);

  // And the scan reads them, through the system root of the machine.
  ScopedMachine machine;
  // The scan finds the shared folder through the machine's system root, where these files are
  // written.
  const fs::path users = machine.system().system_root() / "Users";
  write_file(users / "Shared/Downloads/team.pkg", "x");
  write_file(users / "alice/Downloads/own.dmg", "x");
  std::vector<std::string> offered;
  for (const auto& [path, _] : by_path(scan_installers(users / "alice", {}))) offered.push_back(path);
  EXPECT_EQ(offered, (std::vector<std::string>{(users / "Shared/Downloads/team.pkg").string(),
                                               (users / "alice/Downloads/own.dmg").string()}));
  // The machine's own home holds none of the files written here, and the shared download is not
  // offered to it.
  EXPECT_TRUE(scan_installers(machine.home(), {}).empty());
}

// A partial download is offered only when it has been left alone for an hour or more and no
// process holds it open. recent.crdownload changed ten minutes ago, future.part carries a time
// ahead of the clock, and held.part is held, so free.download is the only item.
TEST(InstallerScan, PartialDownloadsOnlyWhenQuietAndClosed) {
  ScopedMachine machine;
  auto& sys = machine.system();
  const fs::path dl = machine.home() / "Downloads";
  // lsof finds a holder for the file that the browser still has open.
  sys.add_script("lsof", R"(printf 'lsof\t%s\n' "$@" >> "${0%/*}/calls.log"
case "$1" in *held*) exit 0 ;; esac
exit 1)");
  write_file(dl / "recent.crdownload", "x");
  set_mtime(dl / "recent.crdownload", kNow - 10min);
  write_file(dl / "held.part", "x");
  set_mtime(dl / "held.part", kNow - 48h);
  write_file(dl / "free.download", "x");
  set_mtime(dl / "free.download", kNow - 48h);
  write_file(dl / "future.part", "x");
  set_mtime(dl / "future.part", kNow + 48h);

  const auto items = scan_installers(machine.home(), {});
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].path, dl / "free.download");
  EXPECT_EQ(items[0].description, "Incomplete download: free.download");

  // Only the quiet ones were probed, each by its path alone.
  auto probed = sys.calls("lsof");
  // The order of the probes is not checked, only which files were probed.
  std::sort(probed.begin(), probed.end());
  EXPECT_EQ(probed, (std::vector<std::vector<std::string>>{{"lsof", (dl / "free.download").string()},
                                                           {"lsof", (dl / "held.part").string()}}));

  // Without the probe nothing can be cleared.
  sys.remove_tool("lsof");
  // With lsof gone, no partial download can be shown closed, and nothing else here is an
  // installer.
  EXPECT_TRUE(scan_installers(machine.home(), {}).empty());
}

// The hour boundary traced: 3599 seconds after the last change still counts as active and 3600
// does not. A clock one second before the change counts as active too.
TEST(InstallerScan, DownloadActivityFollowsTheClock) {
  ScopedMachine machine;
  machine.system().add_tool("lsof", "", 1);  // nobody holds anything
  const fs::path file = machine.home() / "x.part";
  write_file(file, "x");
  // lstat gives the stat the function takes and the whole-second modification time every clock
  // below is built from.
  struct stat st {};
  ASSERT_EQ(::lstat(file.c_str(), &st), 0);
  const auto modified = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec);
  EXPECT_TRUE(scanner::download_still_active(file, st, clock::Clock::fixed(modified + 3599s)));
  EXPECT_FALSE(scanner::download_still_active(file, st, clock::Clock::fixed(modified + 3600s)));
  EXPECT_TRUE(scanner::download_still_active(file, st, clock::Clock::fixed(modified - 1s)));
}

// A path is covered when it lies at most two levels under a root and has an installer or
// partial-download name: root/x/y.pkg is covered, root/x/y/z.pkg is not. Repeated and dot
// components are normalised first. Movies is no root and a .mov is no installer. The folder under
// Downloads that is itself a root starts its own two levels.
TEST(InstallerScanCovers, InstallersAndPartialDownloadsUpToTwoLevelsIntoARoot) {
  ScopedMachine machine;
  const fs::path home = machine.home();
  const std::pair<std::string, bool> cases[] = {
      {"Downloads/y.pkg", true},      {"Downloads/x/y.pkg", true},         {"Downloads/x/y/z.pkg", false},
      {"Downloads//x/./y.pkg", true}, {"Public/a/b.part", true},           {"Downloads/movie.mov", false},
      {"Movies/y.pkg", false},        {"Library/Downloads/a/b.iso", true}, {"Downloads/Telegram Desktop/a/b.dmg", true},
  };
  for (const auto& [rel, covered] : cases) EXPECT_EQ(installer_scan_covers(home / rel, home), covered) << rel;
}

}  // namespace
}  // namespace velloran_core::scanner

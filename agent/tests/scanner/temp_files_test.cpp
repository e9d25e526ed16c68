// Temporary files: the idle texts, the names never offered, the open-file set from lsof's
// output, and the whole scan of a fake per-user temporary folder with a fake lsof.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "safety/whitelist.hpp"
#include "scanner/temp_files.hpp"
#include "support/agent_harness.hpp"
#include "support/disk_usage.hpp"
#include "support/scoped_env.hpp"
#include "support/scoped_machine.hpp"

namespace velloran_core::scanner {
namespace {

using namespace std::chrono_literals;
using types::Owner;
using types::OwnerKind;
using velloran_test::ScopedEnv;
using velloran_test::ScopedMachine;
using velloran_test::set_mtime;
using velloran_test::write_blocks;
using velloran_test::write_file;
namespace fs = std::filesystem;

// One mebibyte; the temporary scan offers nothing with fewer allocated bytes, so fixtures sit at
// twice this or one 4096-byte block under it.
constexpr uint64_t kMiB = 1024 * 1024;

// An instant d before now, used both to backdate modification times and as the reference for
// last_used, which is why checks against it allow some slack.
std::chrono::system_clock::time_point ago(std::chrono::system_clock::duration d) {
  return std::chrono::system_clock::now() - d;
}

TEST(TempFiles, IdleTexts) {
  // format_idle buckets by whole units: below 3,600 s is "under an hour", 3,600 to 7,199 s is "an
  // hour", then whole hours rounded down (172,799 s is 47.99 hours, so "47 hours"), and from
  // 172,800 s, 48 hours, whole days (691,200 / 86,400 = 8).
  const std::vector<std::pair<uint64_t, std::string>> cases = {
      {0, "under an hour"}, {3'599, "under an hour"}, {3'600, "an hour"},  {7'199, "an hour"},
      {7'200, "2 hours"},   {172'799, "47 hours"},    {172'800, "2 days"}, {691'200, "8 days"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(format_idle(seconds), text) << seconds;
}

TEST(TempFiles, NamesNeverOfferedAndToolLeftovers) {
  // Names always kept: hidden entries, system folder names, database and property-list files with
  // their journal suffixes, and some vendor identifiers.
  for (const char* name : {".hidden", "TemporaryItems", "com.apple.launchd.abc", "cache.sqlite", "x.sqlite-shm",
                           "anything.sqlite-wal", "data.db", "prefs.plist", "com.crowdstrike.falcon", "com.jamf.x",
                           "com.cisco.anyconnect.vpn", "com.cisco.secureclient"})
    EXPECT_TRUE(never_offered(name)) << name;
  // The matches are exact names, prefixes followed by more components, or final extensions, not
  // loose substrings: "TemporaryItems2", bare "com.apple", "db" and "x.db.gz" all stay offerable.
  for (const char* name : {"render-output", "TemporaryItems2", "com.apple", "db", "x.db.gz", "com.example.x"})
    EXPECT_FALSE(never_offered(name)) << name;

  // leftover_tool maps a folder name, by its prefix, to the tool that leaves it behind.
  EXPECT_EQ(leftover_tool("puppeteer_dev_chrome_profile-abc"), "Puppeteer");
  EXPECT_EQ(leftover_tool("playwright_firefoxdev_profile-1"), "Playwright");
  EXPECT_EQ(leftover_tool("remotion-webpack-bundle-9"), "Remotion");
  // The bare tool name, with nothing after it, is not a leftover.
  EXPECT_EQ(leftover_tool("puppeteer"), std::nullopt);
}

TEST(TempFiles, OpenSetKeepsPathsUnderTheFolderInBothSpellings) {
  // Output in lsof's field format: each line starts with a field letter and only the "n" name
  // lines matter; "p" and "f" lines are skipped and CRLF endings are trimmed.
  const std::string output =
      "p123\r\nfcwd\r\nn/private/var/folders/ab/T/kept/file\r\n"
      "n/var/folders/ab/T/short/file\n"
      "n/var/folders/ab/other\n"
      "n/Users/a/doc.txt\n"
      "nopen-without-slash\n"
      "p9";
  // The folder is given in its "/private" spelling, so "/var/folders/ab/T/short/file" matches once
  // "/private" is prepended and comes back in that spelling; ".../ab/other" lies outside T,
  // "/Users/..." elsewhere, and a name without a leading slash is no path.
  EXPECT_EQ(open_set(output, "/private/var/folders/ab/T"),
            (std::vector<std::string>{"/private/var/folders/ab/T/kept/file", "/private/var/folders/ab/T/short/file"}));
  // A folder without the "/private" spelling takes paths as they are.
  EXPECT_EQ(open_set("n/tmp/t/x\nn/tmp/u\n", "/tmp/t"), std::vector<std::string>{"/tmp/t/x"});
  // No output gives an empty set, the same as output naming nothing under the folder.
  EXPECT_TRUE(open_set("", "/tmp/t").empty());
}

class TempScan : public ::testing::Test {
 protected:
  // machine_ is declared before temp_, so the fake system root exists when this initializer runs.
  TempScan() : temp_(machine_.system().root() / "user-temp") {
    fs::create_directories(temp_);
    env_.set("VELLORAN_USER_TEMP_DIR", temp_.string());
    // Resolved only after the folder exists, since canonical fails on a missing path; expected
    // item paths then match the resolved folder the scanner reports.
    temp_ = fs::canonical(temp_);
    // Every test starts with a working probe that reports nothing open in the folder.
    lsof_opens({});
  }

  // The fake lsof lists these paths as open (and one file elsewhere, so it never prints nothing).
  void lsof_opens(const std::vector<std::string>& open) {
    std::string out = "p1\nn/elsewhere/file\n";
    for (const auto& p : open) out += "n" + p + "\n";
    // A later add_tool for the same name replaces this fake, which exits with status 0.
    machine_.system().add_tool("lsof", out, 0);
  }

  // A folder of `bytes` whose newest entry was modified `idle` ago.
  fs::path old_folder(const std::string& name, uint64_t bytes, std::chrono::system_clock::duration idle) {
    const fs::path folder = temp_ / name;
    write_blocks(folder / "data.bin", bytes);
    set_mtime(folder / "data.bin", ago(idle));
    // The folder is backdated after its file because writing data.bin updated the folder's time;
    // the scan judges idleness by the newest time in the tree.
    set_mtime(folder, ago(idle));
    return folder;
  }

  std::vector<std::string> offered() {
    std::vector<std::string> names;
    for (const auto& i : scan_temp_files(whitelist_)) names.push_back(i.path.filename().string());
    // Sorted so expectations do not depend on the order in which the scan lists items.
    std::sort(names.begin(), names.end());
    return names;
  }

  ScopedMachine machine_;
  ScopedEnv env_;
  fs::path temp_;
  safety::Whitelist whitelist_;
};

TEST_F(TempScan, IdleForAWeekAndOpenNowhere) {
  // Eight days idle passes the bar; six days does not.
  const fs::path folder = old_folder("render-output", 2 * kMiB, 8 * 24h);
  old_folder("fresh-output", 2 * kMiB, 6 * 24h);
  // A folder counts what removing it gives back, as every folder figure does: the blocks of its
  // files, not its own, so this one stays one block short.
  old_folder("small-output", kMiB - 4096, 30 * 24h);

  const auto items = scan_temp_files(whitelist_);
  ASSERT_EQ(items.size(), 1u);
  const auto& i = items[0];
  EXPECT_EQ(i.path, folder);
  EXPECT_EQ(i.category, types::Category::TempFiles);
  EXPECT_EQ(i.risk, types::Risk::Low);
  EXPECT_EQ(i.size_bytes, velloran_test::allocated(folder / "data.bin"));
  EXPECT_EQ(i.description, "Temporary item \u2014 render-output");
  EXPECT_EQ(i.evidence.safe_because, "Temporary data unchanged for 8 days and open in no app");
  EXPECT_EQ(i.evidence.after_effect, "Nothing \u2014 macOS would delete it at the next restart");
  EXPECT_TRUE(i.evidence.regenerates);
  // A plain temporary item names no owner, unlike a tool leftover.
  EXPECT_FALSE(i.owner);
  EXPECT_FALSE(i.needs_elevation);
  EXPECT_TRUE(i.preselected());
  ASSERT_TRUE(i.last_used);
  // last_used reflects the backdated folder time, within a minute to cover the gap between the two
  // now() calls.
  EXPECT_LT(std::chrono::abs(*i.last_used - ago(8 * 24h)), 1min);
  // lsof runs exactly once per scan, with -n and -P to skip name lookups and -Fn for field output
  // with names.
  EXPECT_EQ(machine_.system().calls("lsof"), (std::vector<std::vector<std::string>>{{"lsof", "-nP", "-Fn"}}));
}

// Each item counts what removing it gives back: a file it shares with another item stays with
// that one, and frees nothing; so does a file linked from elsewhere.
TEST_F(TempScan, AFileWhoseOtherLinkStaysCountsNothing) {
  const fs::path first = old_folder("first-output", 2 * kMiB, 10 * 24h);
  const fs::path second = old_folder("second-output", 2 * kMiB, 10 * 24h);
  write_blocks(first / "shared.bin", 3 * kMiB);
  // shared.bin has a link in both first and second, so removing either folder alone frees none of
  // it; each folder counts only its own data.bin.
  fs::create_hard_link(first / "shared.bin", second / "shared.bin");
  write_blocks(temp_ / "linked.bin", 3 * kMiB);
  // Two top-level names for one inode: removing either leaves the other, so each counts zero bytes
  // and neither is offered.
  fs::create_hard_link(temp_ / "linked.bin", temp_ / "linked-again.bin");
  // linked-again.bin needs no call of its own, being the same inode as linked.bin; the folders
  // come last because creating the links touched them.
  for (const fs::path& p : {first / "shared.bin", second / "shared.bin", temp_ / "linked.bin", first, second})
    set_mtime(p, ago(10 * 24h));
  const auto items = scan_temp_files(whitelist_);
  ASSERT_EQ(items.size(), 2u);  // neither link of linked.bin frees anything: not offered
  for (const auto& i : items) {
    EXPECT_EQ(i.size_bytes, velloran_test::allocated(i.path / "data.bin")) << i.path;
    // freed_bytes reaches the same figure on its own.
    EXPECT_EQ(i.size_bytes, velloran_test::freed_bytes({i.path})) << i.path;
  }
}

TEST_F(TempScan, ToolLeftoversAfterAnHour) {
  // Tool leftovers need only an hour idle: two hours passes, thirty minutes does not.
  old_folder("puppeteer_dev_chrome_profile-x1", 3 * kMiB, 2h);
  old_folder("playwright_chromiumdev_profile-x2", 3 * kMiB, 30min);
  const auto items = scan_temp_files(whitelist_);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].description, "Puppeteer leftover \u2014 puppeteer_dev_chrome_profile-x1");
  // A leftover names its tool as a developer-tool owner with no bundle identifier.
  EXPECT_EQ(items[0].owner, (Owner{"Puppeteer", std::nullopt, OwnerKind::DeveloperTool}));
  // "2 hours" is format_idle of 7,200 seconds.
  EXPECT_EQ(items[0].evidence.safe_because,
            "Puppeteer writes a new copy on every run and never removes the old one; this one is unchanged for 2 "
            "hours and nothing has it open");
  EXPECT_EQ(items[0].evidence.after_effect, "Nothing \u2014 Puppeteer's next run writes a fresh copy");
}

TEST_F(TempScan, AllocatedBlocksDecideTheSize) {
  // 2,048 blocks allocated to a file of only 100 bytes; and a full file one block short.
  const fs::path allocated = temp_ / "preallocated.bin";
  write_file(allocated, std::string(100, 'x'));
  const int fd = ::open(allocated.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  // FALLOC_FL_KEEP_SIZE reserves a mebibyte of blocks while the length stays 100 bytes, so only a
  // count of allocated blocks puts this file over the bar.
  if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(kMiB)) != 0) {
    ::close(fd);
    // The descriptor is closed first because GTEST_SKIP returns from the test.
    GTEST_SKIP() << "the file system cannot preallocate";
  }
  ::close(fd);
  write_blocks(temp_ / "short.bin", kMiB - 4096);
  for (const char* name : {"preallocated.bin", "short.bin"}) set_mtime(temp_ / name, ago(10 * 24h));
  // Loose top-level files are items too; short.bin stays one block under a mebibyte.
  EXPECT_EQ(offered(), std::vector<std::string>{"preallocated.bin"});
}

TEST_F(TempScan, NeverOfferedNamesLinksAndOtherOwners) {
  // Each of these names is kept whatever its age and size.
  for (const char* name : {"data.db", "com.apple.thing", ".hidden-render", "TemporaryItems"})
    old_folder(name, 2 * kMiB, 10 * 24h);
  old_folder("target", 2 * kMiB, 10 * 24h);
  // The link is left out as a link, and its target is whitelisted, so neither entry is offered.
  fs::create_directory_symlink(temp_ / "target", temp_ / "link-to-target");
  whitelist_.add_pattern((temp_ / "target").string(), machine_.home());
  EXPECT_TRUE(offered().empty());

  // The checks above have already run; only the ownership part needs root.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give an entry another owner";
  old_folder("foreign", 2 * kMiB, 10 * 24h);
  velloran_test::chown_tree(temp_ / "foreign", velloran_test::kNobody);
  // An entry owned by another user is left out.
  EXPECT_TRUE(offered().empty());
}

TEST_F(TempScan, ANewerFileInsideAnOldFolderKeepsItFresh) {
  const fs::path folder = old_folder("render-output", 2 * kMiB, 20 * 24h);
  // Creating note.txt updated each folder on its path, so all three are backdated again before the
  // file gets its one-day-old time.
  write_file(folder / "deep/er/note.txt", "x");
  set_mtime(folder / "deep/er", ago(20 * 24h));
  set_mtime(folder / "deep", ago(20 * 24h));
  set_mtime(folder, ago(20 * 24h));
  set_mtime(folder / "deep/er/note.txt", ago(24h));
  // The newest time anywhere inside decides, so one day-old file keeps the twenty-day-old folder.
  EXPECT_TRUE(offered().empty());
}

TEST_F(TempScan, AnythingOpenInsideKeepsTheEntry) {
  const fs::path folder = old_folder("render-output", 2 * kMiB, 10 * 24h);
  old_folder("render-output-2", 2 * kMiB, 10 * 24h);
  // temp_ is canonical, so this path has the form open_set reports for names under the folder.
  lsof_opens({(folder / "data.bin").string()});
  EXPECT_EQ(offered(), std::vector<std::string>{"render-output-2"});
}

TEST_F(TempScan, WithoutAnOpenFileListNothingIsOffered) {
  old_folder("render-output", 2 * kMiB, 10 * 24h);
  // Without an open-file list the scan cannot rule out use and offers nothing; the same holds when
  // lsof is absent.
  machine_.system().add_tool("lsof", "", 0);  // prints nothing
  EXPECT_TRUE(offered().empty());
  machine_.system().remove_tool("lsof");  // missing
  EXPECT_TRUE(offered().empty());

  // Told to ignore running programs, it offers without asking (the fake would log a call).
  lsof_opens({});
  const size_t calls = machine_.system().calls("lsof").size();
  env_.set("VELLORAN_IGNORE_RUNNING_APPS", "1");
  EXPECT_EQ(offered(), std::vector<std::string>{"render-output"});
  // The count is unchanged: the variable skips the probe entirely.
  EXPECT_EQ(machine_.system().calls("lsof").size(), calls);
}

TEST_F(TempScan, NoCandidatesNoProbe) {
  // An hour-old ordinary folder is no candidate, and with no candidates lsof never runs.
  old_folder("fresh", 2 * kMiB, 1h);
  EXPECT_TRUE(offered().empty());
  EXPECT_TRUE(machine_.system().calls("lsof").empty());
}

TEST(TempFolder, ResolvedOrAbsent) {
  ScopedEnv env;
  velloran_test::TempDir dir;
  fs::create_directories(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "link");
  // Setting std::nullopt unsets the cache variable.
  env.set("VELLORAN_USER_TEMP_DIR", (dir / "link").string()).set("VELLORAN_USER_CACHE_DIR", std::nullopt);
  // The variable's symlink is resolved to the real folder.
  EXPECT_EQ(darwin_user_dir(kUserTempDir), fs::canonical(dir / "real"));
  // An unset variable gives no folder.
  EXPECT_EQ(darwin_user_dir(kUserCacheDir), std::nullopt);
  env.set("VELLORAN_USER_TEMP_DIR", (dir / "missing").string());
  // A path that does not exist gives no folder, and a scan without a folder returns nothing.
  EXPECT_EQ(darwin_user_dir(kUserTempDir), std::nullopt);
  EXPECT_TRUE(scan_temp_files(safety::Whitelist()).empty());
}

}  // namespace
}  // namespace velloran_core::scanner

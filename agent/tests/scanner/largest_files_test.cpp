// The largest files of the personal folders: the threshold by blocks on disk, media libraries measured
// whole, what the walk never enters, the installers left to their own category, the limit, the
// location texts and the whitelist.
#include "scanner/largest_files.hpp"

#include <gtest/gtest.h>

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
using velloran_test::allocated;
using velloran_test::ScopedEnv;
using velloran_test::ScopedMachine;
using velloran_test::set_atime;
using velloran_test::write_allocated;
using velloran_test::write_blocks;
using velloran_test::write_file;
using velloran_test::write_sparse;
namespace fs = std::filesystem;

constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kThreshold = 100 * kMiB;
constexpr uint64_t kBlock = 4096;

TEST(LargeFiles, OffersWhatTheCategoryMeansAndNothingElse) {
  ScopedMachine machine;
  const fs::path home = machine.home();
  // By the blocks they take on disk, which removing them gives back: a sparse file of a great
  // length takes next to none.
  write_allocated(home / "Movies/Project/clip.mov", kThreshold);
  write_allocated(home / "Movies/short.mov", kThreshold - kBlock);
  write_allocated(home / "Desktop/export.bin", 160 * kMiB);
  write_sparse(home / "Desktop/sparse.img", 200 * kMiB);
  // A disk image directly in Downloads is the installer category's; three levels deep it is ours.
  write_allocated(home / "Downloads/Big.dmg", kThreshold);
  write_allocated(home / "Downloads/a/b/c/Old.dmg", 180 * kMiB);
  // Media libraries by their real blocks, whole; the small one is not entered either.
  write_blocks(home / "Music/Song.band/Media/audio.aif", 150 * kMiB);
  write_blocks(home / "Music/Small.BAND/Media/audio.aif", 90 * kMiB);
  write_sparse(home / "Music/Small.BAND/Media/huge.aif", 500 * kMiB);
  // Never looked into: hidden folders, hidden files and links.
  write_allocated(home / "Documents/.stash/hidden-folder.bin", kThreshold);
  write_allocated(home / "Documents/.hidden.bin", kThreshold);
  write_allocated(home / "elsewhere/linked.bin", kThreshold);
  fs::create_symlink(home / "elsewhere", home / "Documents/link-to-folder");
  fs::create_symlink(home / "elsewhere/linked.bin", home / "Documents/link.bin");
  // A file with another hard link: removing it (or the other) gives nothing back.
  write_allocated(home / "Movies/linked.mov", 130 * kMiB);
  fs::create_hard_link(home / "Movies/linked.mov", home / "Desktop/linked-again.mov");
  // Six levels below a root at most.
  write_allocated(home / "Documents/1/2/3/4/5/deepest.bin", 110 * kMiB);
  write_allocated(home / "Documents/1/2/3/4/5/6/too-deep.bin", 110 * kMiB);
  // Outside the five roots.
  write_allocated(home / "Pictures/raw.bin", kThreshold);
  write_allocated(home / "huge.bin", kThreshold);
  const auto read_at = std::chrono::system_clock::now() - 72h;
  set_atime(home / "Desktop/export.bin", read_at);

  const Items items = scan_large_files(home, {});
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& i : items) got.emplace_back(fs::relative(i.path, home).string(), i.description);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Downloads/a/b/c/Old.dmg", "In Downloads \u203A a \u203A b \u203A c"},
      {"Desktop/export.bin", "In Desktop"},
      {"Music/Song.band", "In Music"},
      {"Documents/1/2/3/4/5/deepest.bin", "In Documents \u203A 1 \u203A 2 \u203A 3 \u203A 4 \u203A 5"},
      {"Movies/Project/clip.mov", "In Movies \u203A Project"},
  };
  EXPECT_EQ(got, expected);

  const auto& exported = items[1];
  EXPECT_EQ(exported.category, Category::LargeFile);
  EXPECT_EQ(exported.risk, types::Risk::High);
  EXPECT_EQ(exported.size_bytes, allocated(home / "Desktop/export.bin"));
  EXPECT_EQ(exported.evidence, types::SafetyEvidence::for_item(Category::LargeFile, std::nullopt));
  EXPECT_FALSE(exported.owner);
  EXPECT_FALSE(exported.needs_elevation);
  ASSERT_TRUE(exported.last_used);
  EXPECT_EQ(clock::epoch_seconds(*exported.last_used), clock::epoch_seconds(read_at));
  EXPECT_EQ(items[2].size_bytes, scanner::dir_size(home / "Music/Song.band"));
}

TEST(LargeFiles, TheFiftyLargestInDecreasingOrder) {
  ScopedMachine machine;
  const auto file = [&](size_t i) {
    return machine.home() / (i % 2 ? "Documents" : "Movies") / ("f" + std::to_string(i));
  };
  for (size_t i = 0; i < 60; ++i) write_allocated(file(i), kThreshold + i * kBlock);
  const Items items = scan_large_files(machine.home(), {});
  ASSERT_EQ(items.size(), 50u);
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].path, file(59 - i)) << i;
    EXPECT_EQ(items[i].size_bytes, allocated(file(59 - i))) << i;
  }
}

// Files of equal size keep the order in which a walk by one thread finds them, whichever thread
// read them: the roots in order, each folder in listing order, a subfolder's files where the
// subfolder is listed. A folder of thousands of entries is read in slices by several threads.
TEST(LargeFiles, EqualSizesKeepTheOrderOfAWalkByOneThread) {
  ScopedMachine machine;
  const fs::path home = machine.home();
  const fs::path inbox = home / "Documents/Inbox";
  for (int i = 0; i < 3000; ++i) {
    write_file(inbox / ("note-" + std::to_string(i) + ".txt"), "x");
    if (i % 300 == 7) write_allocated(inbox / ("big-" + std::to_string(i) + ".bin"), kThreshold);
  }
  write_allocated(inbox / "sub/deep.bin", kThreshold);
  write_allocated(home / "Downloads/x/y/z.bin", kThreshold);
  write_allocated(home / "Movies/m.mov", kThreshold);

  std::vector<fs::path> expected;
  for (const char* root : {"Downloads", "Desktop", "Documents", "Movies", "Music"}) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(home / root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (it->is_regular_file() && it->file_size() >= kThreshold) expected.push_back(it->path());
    }
  }
  ASSERT_EQ(expected.size(), 13u);
  std::vector<fs::path> got;
  for (const auto& i : scan_large_files(home, {})) got.push_back(i.path);
  EXPECT_EQ(got, expected);
}

TEST(LargeFiles, NothingWhileProtectedFoldersAreSkipped) {
  ScopedMachine machine;
  write_allocated(machine.home() / "Movies/holiday.mov", kThreshold);
  ASSERT_EQ(scan_large_files(machine.home(), {}).size(), 1u);
  ScopedEnv env;
  env.set("VELLORAN_SKIP_PROTECTED", "1");
  EXPECT_TRUE(scan_large_files(machine.home(), {}).empty());
}

// "Never Clean This" must hold here too: neither the file nor anything in a chosen folder
// comes back on the next scan.
TEST(LargeFiles, WhitelistedFilesAndFoldersAreNotOffered) {
  ScopedMachine machine;
  const fs::path home = machine.home();
  write_allocated(home / "Movies/keep.mov", kThreshold);
  write_allocated(home / "Movies/Archive/old.mov", kThreshold);
  write_allocated(home / "Movies/other.mov", kThreshold);
  write_allocated(home / "Documents/vm/disk.img", kThreshold);
  safety::Whitelist whitelist;
  whitelist.add_pattern("~/Movies/keep.mov", home);
  whitelist.add_pattern("~/Movies/Archive", home);
  whitelist.add_pattern("~/Documents/*/disk.img", home);
  const Items items = scan_large_files(home, whitelist);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].path, home / "Movies/other.mov");
}

}  // namespace
}  // namespace velloran_core::scanner

// Folder sizes: the two walks and the cached measurement that every folder figure comes from.
#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "folder_size/browse_cache.hpp"
#include "folder_size/folder_size.hpp"
#include "scanner/scanner.hpp"
#include "support/agent_harness.hpp"
#include "support/disk_usage.hpp"
#include "support/size_printers.hpp"
#include "support/unprivileged.hpp"

namespace velloran_core {
namespace {

namespace fs = std::filesystem;
using folder_size::BrowseCache;
using folder_size::SharedCache;
using folder_size::SizePair;
using velloran_test::allocated;
using velloran_test::TempDir;
using velloran_test::write_allocated;
using velloran_test::write_blocks;
using velloran_test::write_file;
using velloran_test::write_sparse;

// The measurement on one thread, without a cache.
SizePair walk(const fs::path& p) { return folder_size::cached_size_within(p, nullptr, folder_size::kDefaultMaxAge); }

TEST(FolderSize, HardLinksCountOncePerWalkAndInDirSize) {
  TempDir tmp;
  const fs::path root = tmp / "root";
  write_blocks(root / "a" / "big", 1 << 20);
  fs::create_directories(root / "b");
  fs::create_hard_link(root / "a" / "big", root / "b" / "same");
  const uint64_t one = allocated(root / "a" / "big");
  ASSERT_GE(one, 1u << 20);

  EXPECT_EQ(scanner::dir_size(root), one);
  EXPECT_EQ(walk(root), (SizePair{one, 1 << 20}));
  EXPECT_EQ(folder_size::cached_size_within(root, nullptr, folder_size::kDefaultMaxAge), (SizePair{one, 1 << 20}));
  // Kept in the cache all the same, saying whether every link of its files lies inside it.
  SharedCache shared;
  EXPECT_EQ(folder_size::cached_size_within(root, &shared, folder_size::kDefaultMaxAge), (SizePair{one, 1 << 20}));
  ASSERT_TRUE(shared.cache.entry_within(root, 60));
  EXPECT_TRUE(shared.cache.entry_within(root, 60)->links_inside);
  EXPECT_EQ(folder_size::cached_size_within(root / "a", &shared, folder_size::kDefaultMaxAge),
            (SizePair{one, 1 << 20}));
  ASSERT_TRUE(shared.cache.entry_within(root / "a", 60));
  EXPECT_FALSE(shared.cache.entry_within(root / "a", 60)->links_inside) << "b holds a link to its file";

  // A folder's own figure names the files it counted that have a link outside it, on one thread
  // and on several, and a kept figure serves only when it has none.
  write_blocks(root / "c" / "single", 100);
  fs::create_hard_link(root / "c" / "single", root / "c" / "twice");
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(fmt::format("{} threads", threads));
    SharedCache own_cache;
    for (int round = 0; round < 2; ++round) {
      const folder_size::OwnSize a =
          folder_size::cached_own_size(root / "a", &own_cache, folder_size::kDefaultMaxAge, threads);
      EXPECT_EQ(a.sizes, (SizePair{one, 1 << 20}));
      ASSERT_EQ(a.linked_outside.size(), 1u) << "round " << round;
      const folder_size::LinkedFile& big = a.linked_outside.begin()->second;
      EXPECT_EQ(big.allocated_bytes, one);
      EXPECT_EQ(big.links, 2u);
      EXPECT_EQ(big.met, 1u);
      const folder_size::OwnSize c =
          folder_size::cached_own_size(root / "c", &own_cache, folder_size::kDefaultMaxAge, threads);
      EXPECT_EQ(c.sizes.apparent_bytes, 100u) << "two links inside count once";
      EXPECT_TRUE(c.linked_outside.empty());
      EXPECT_TRUE(
          folder_size::cached_own_size(root, &own_cache, folder_size::kDefaultMaxAge, threads).linked_outside.empty());
    }
  }
}

TEST(FolderSize, WhatCountsAndWhatDoesNot) {
  TempDir tmp;
  const fs::path root = tmp / "root";
  write_blocks(root / "data", 10000);
  write_sparse(root / "sparse", 64 << 20);
  write_blocks(tmp / "outside" / "big", 1 << 20);
  fs::create_directory_symlink(tmp / "outside", root / "link-to-folder");
  fs::create_symlink(tmp / "nowhere", root / "dangling");
  fs::create_symlink(tmp / "outside" / "big", root / "link-to-file");
  ASSERT_EQ(mkfifo((root / "pipe").c_str(), 0644), 0);
  // A socket's address holds about a hundred bytes, less than a path below a long temp folder: it
  // is bound through the folder's handle.
  const int folder = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  fmt::format_to_n(addr.sun_path, sizeof addr.sun_path - 1, "/proc/self/fd/{}/sock", folder);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
  close(sock);
  close(folder);
  ASSERT_TRUE(fs::is_socket(fs::symlink_status(root / "sock")));

  // Where space lies counts the files; what removing the folder frees counts every entry that is
  // not a folder by its own blocks, the links' included (a block where a link's target is long),
  // never what a link leads to.
  const uint64_t files = allocated(root / "data") + allocated(root / "sparse");
  uint64_t others = 0;
  for (const char* entry : {"link-to-folder", "dangling", "link-to-file", "pipe", "sock"})
    others += allocated(root / entry);
  EXPECT_EQ(scanner::dir_size(root), files + others);
  const SizePair pair = walk(root);
  EXPECT_EQ(pair, (SizePair{files, 10000 + (64u << 20)}));
  EXPECT_LT(allocated(root / "sparse"), 64u << 20);
  EXPECT_LT(pair.allocated_bytes, pair.apparent_bytes) << "a sparse file is smaller on disk than its length";

  // A folder given through a link is listed; a file or a missing path in place of a folder is 0.
  EXPECT_EQ(scanner::dir_size(root / "link-to-folder"), allocated(tmp / "outside" / "big"));
  EXPECT_EQ(scanner::dir_size(root / "data"), 0u);
  EXPECT_EQ(walk(root / "data"), (SizePair{0, 0}));
  EXPECT_EQ(scanner::dir_size(tmp / "missing"), 0u);
  EXPECT_EQ(walk(tmp / "missing"), (SizePair{0, 0}));
}

// What removing a folder gives back is what the volume gains: a file counts once, and only when
// every one of its links goes with the folder; links inside count their own blocks.
TEST(FolderSize, RemovalFreesOnlyWhatLeavesTheVolume) {
  TempDir tmp;
  const fs::path root = tmp / "root";
  write_blocks(root / "a" / "big", 1 << 20);
  fs::create_directories(root / "b");
  fs::create_hard_link(root / "a" / "big", root / "b" / "same");
  write_blocks(tmp / "Documents" / "keep.bin", 3 << 20);
  fs::create_directories(root / "old");
  fs::create_hard_link(tmp / "Documents" / "keep.bin", root / "old" / "keep-link");
  fs::create_directories(root / "bin");
  for (int i = 0; i < 20; ++i)
    fs::create_symlink(std::string(120, static_cast<char>('a' + i)), root / "bin" / fmt::format("tool{}", i));
  write_blocks(root / "bin" / "single", 5000);

  const uint64_t big = allocated(root / "a" / "big");
  const uint64_t links = velloran_test::du_bytes({root / "bin"}) - allocated(root / "bin" / "single");
  struct Case {
    fs::path folder;
    uint64_t freed;
  };
  for (const Case& c : {Case{root, big + links + allocated(root / "bin" / "single")},
                        Case{root / "a", 0},  // b keeps a link to its file
                        Case{root / "old", 0}, Case{root / "bin", links + allocated(root / "bin" / "single")}}) {
    SCOPED_TRACE(c.folder.string());
    EXPECT_EQ(c.freed, velloran_test::freed_bytes({c.folder}));
    EXPECT_EQ(folder_size::freed_size(c.folder), c.freed);
    EXPECT_EQ(scanner::dir_size(c.folder), c.freed);
    for (const unsigned threads : {1u, 4u})
      EXPECT_EQ(folder_size::cached_freed_size(c.folder, nullptr, 0, threads), c.freed) << threads << " threads";
  }
  EXPECT_GT(links, 0u) << "a long link target takes a block of its own";
  // Where space lies is another figure: the file is there, whoever else links to it.
  EXPECT_EQ(folder_size::cached_size_within(root / "old", nullptr, 0).allocated_bytes,
            allocated(tmp / "Documents" / "keep.bin"));

  // The cache keeps the freed figure beside the sizes and answers it while the folder keeps its
  // time; an entry that does not say (browsing records none) is walked again.
  SharedCache shared;
  EXPECT_EQ(folder_size::cached_freed_size(root / "a", &shared, 900), 0u);
  ASSERT_TRUE(shared.cache.entry_within(root / "a", 60));
  EXPECT_EQ(shared.cache.entry_within(root / "a", 60)->freed_bytes, std::optional<uint64_t>(0));
  shared.cache.record_walked(root / "bin", folder_size::WalkedFigure{SizePair{1, 1}, folder_size::Links::all_inside},
                             *folder_size::mtime_ns(root / "bin"), shared.cache.now());
  EXPECT_EQ(folder_size::cached_freed_size(root / "bin", &shared, 900), links + allocated(root / "bin" / "single"));
  shared.cache.record_walked(root / "bin",
                             folder_size::WalkedFigure{SizePair{8, 8}, folder_size::Links::all_inside, 7, std::nullopt},
                             *folder_size::mtime_ns(root / "bin"), shared.cache.now());
  EXPECT_EQ(folder_size::cached_freed_size(root / "bin", &shared, 900), 7u) << "answered from the cache";
}

// Every walk that keeps a folder's figure keeps its largest files with it: the files of 10 MiB or
// more on disk, largest first, each once however many of its links lie inside, none inside a
// package; the list the explorer shows for the folder.
TEST(FolderSize, AKeptFigureCarriesTheFolderLargestFiles) {
  TempDir tmp;
  const fs::path root = tmp / "root";
  write_allocated(root / "big", 13u << 20);
  write_allocated(root / "sub" / "deeper" / "movie", 12u << 20);
  fs::create_hard_link(root / "sub" / "deeper" / "movie", root / "sub" / "movie-again");
  write_allocated(root / "sub" / "exactly", 10u << 20);
  write_allocated(root / "sub" / "below", (10u << 20) - 4096);
  write_sparse(root / "sparse", 64u << 20);
  write_allocated(root / "Library.photoslibrary" / "originals" / "clip", 14u << 20);
  write_allocated(root / "sub" / "Tool.app" / "Contents" / "blob", 14u << 20);
  fs::create_symlink("big", root / "link-to-big");
  if (allocated(root / "sub" / "exactly") != 10u << 20 || allocated(root / "sub" / "below") != (10u << 20) - 4096)
    GTEST_SKIP() << "this file system does not allocate exactly what was asked";
  const auto file = [](const fs::path& p) { return folder_size::TopFile{p.string(), allocated(p)}; };
  const auto movie = [&](const std::vector<folder_size::TopFile>& list, size_t at) {
    return at < list.size() &&
           (list[at] == file(root / "sub" / "deeper" / "movie") || list[at] == file(root / "sub" / "movie-again"));
  };
  // Both walks, through each of the measurements that keep figures.
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(fmt::format("{} threads", threads));
    SharedCache shared;
    folder_size::cached_size_within(root, &shared, 0, threads);
    const auto kept = shared.cache.entry_within(root, 60);
    ASSERT_TRUE(kept && kept->large_files);
    const std::vector<folder_size::TopFile>& list = *kept->large_files;
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], file(root / "big"));
    EXPECT_TRUE(movie(list, 1)) << list[1].path;
    EXPECT_EQ(list[2], file(root / "sub" / "exactly"));

    folder_size::cached_freed_size(root / "sub", &shared, 0, threads);
    ASSERT_TRUE(shared.cache.entry_within(root / "sub", 60));
    EXPECT_EQ(shared.cache.entry_within(root / "sub", 60)->large_files->size(), 2u);
    folder_size::cached_own_size(root / "sub" / "deeper", &shared, 0, threads);
    EXPECT_EQ(shared.cache.entry_within(root / "sub" / "deeper", 60)->large_files,
              std::vector<folder_size::TopFile>{file(root / "sub" / "deeper" / "movie")});
    // A package lists nothing, whatever it holds.
    folder_size::cached_size_within(root / "Library.photoslibrary", &shared, 0, threads);
    EXPECT_EQ(shared.cache.entry_within(root / "Library.photoslibrary", 60)->large_files,
              std::vector<folder_size::TopFile>{});
  }
}

// Creates `depth` nested folders with long names below `root` (far beyond the system's path
// length limit, so it is built handle by handle), with one file of `file_bytes` in each.
// Halfway down it adds a wide folder and a second link to `root`/top. Returns the number of
// files made (not counting the link).
int build_deep_chain(const fs::path& root, const std::string& name, int depth, size_t file_bytes) {
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
  int files = 0;
  const std::string data(file_bytes, 'x');
  for (int i = 0; i < depth; ++i) {
    EXPECT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
    const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
    const int f = openat(fd, "file", O_WRONLY | O_CREAT, 0644);
    EXPECT_EQ(write(f, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    close(f);
    ++files;
    if (i == depth / 2) {
      EXPECT_EQ(linkat(AT_FDCWD, (root / "top").c_str(), fd, "link", 0), 0);
      for (int k = 0; k < 30; ++k) {
        const std::string n = fmt::format("w{}", k);
        const int g = openat(fd, n.c_str(), O_WRONLY | O_CREAT, 0644);
        EXPECT_EQ(write(g, data.data(), data.size()), static_cast<ssize_t>(data.size()));
        close(g);
        ++files;
      }
    }
  }
  close(fd);
  return files;
}

// Removes what `build_deep_chain` made, handle by handle (paths that long cannot be removed by name).
void remove_below(int fd) {
  DIR* dir = fdopendir(fd);
  std::vector<std::string> names;
  while (const dirent* e = readdir(dir))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  for (const auto& n : names) {
    if (unlinkat(dirfd(dir), n.c_str(), 0) == 0) continue;
    const int sub = openat(dirfd(dir), n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (sub < 0) continue;
    remove_below(sub);
    unlinkat(dirfd(dir), n.c_str(), AT_REMOVEDIR);
  }
  closedir(dir);
}

TEST(FolderSize, DeepTreesBeyondThePathLengthLimitAreMeasuredWhole) {
  TempDir tmp;
  const fs::path root = tmp / "deep";
  fs::create_directory(root);
  write_file(root / "top", "x");
  const uint64_t per_file = allocated(root / "top");
  // Far more folders than a walk keeps open, and paths far beyond the length limit: one chain
  // of long names, one of short ones.
  for (const std::string& name : {std::string(150, 'L'), std::string("s")}) {
    const auto files = static_cast<uint64_t>(build_deep_chain(root, name, 400, 1) + 1);
    EXPECT_EQ(scanner::dir_size(root), per_file * files) << "the second link counts once";
    EXPECT_EQ(walk(root), (SizePair{per_file * files, files}));
    remove_below(open(root.c_str(), O_RDONLY | O_DIRECTORY));
    write_file(root / "top", "x");
  }
}

// Sizes of `folder` measured as uid/gid 65534, which cannot list folders of mode 000, the
// cached measurement on `threads` threads, and what the cache kept of it.
struct Unprivileged {
  uint64_t dir_size = 0;
  SizePair walked;
  SizePair cached;
  bool recorded = false;
  bool recorded_partial = false;
  bool names_locked = false;    // the kept figure names exactly `locked` as what it could not list
  bool answered_again = false;  // a second lookup, by the same user, answers from it
};

std::optional<Unprivileged> measure_unprivileged(const fs::path& folder, unsigned threads = 1,
                                                 std::vector<std::string> locked = {}) {
  return velloran_test::run_as_nobody([&] {
    Unprivileged r;
    r.dir_size = scanner::dir_size(folder);
    r.walked = walk(folder);
    SharedCache shared;
    r.cached = folder_size::cached_size_within(folder, &shared, folder_size::kDefaultMaxAge, threads);
    const auto kept = shared.cache.dirs().find(folder.string());
    r.recorded = kept != shared.cache.dirs().end();
    if (r.recorded) {
      r.recorded_partial = kept->second.partial;
      auto named = kept->second.unlistable;
      std::sort(named.begin(), named.end());
      std::sort(locked.begin(), locked.end());
      r.names_locked = named == locked;
      r.answered_again = shared.cache.entry_within(folder, folder_size::kMaxAgeSeconds).has_value();
    }
    return r;
  });
}

// A folder that cannot be listed counts nothing; one inside counts nothing of itself. On one
// thread or several, a figure that missed folders is kept with them (as paths below it), so that
// it answers while they still cannot be listed, and is measured again once they can; one that
// missed more than a few is not kept, nor is that of a folder that cannot be listed itself.
TEST(FolderSize, UnlistableFoldersCountNothingAndAreKeptWithTheFigure) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as the unprivileged user";
  TempDir tmp;
  const fs::path root = tmp / "root";
  write_blocks(root / "visible", 5000);
  write_blocks(root / "open" / "seen", 3000);
  write_blocks(root / "open" / "locked" / "hidden", 1 << 20);
  write_blocks(root / "open" / "deeper" / "still" / "locked" / "hidden", 1 << 20);
  write_blocks(tmp / "closed" / "hidden", 1 << 20);
  write_blocks(tmp / "whole" / "sub" / "seen", 700);
  for (size_t i = 0; i <= folder_size::kMaxUnlistable; ++i)
    fs::create_directories(tmp / "many" / ("part" + std::to_string(i % 4)) / ("locked" + std::to_string(i)));
  chmod((root / "open" / "locked").c_str(), 0);
  chmod((root / "open" / "deeper" / "still" / "locked").c_str(), 0);
  chmod((tmp / "closed").c_str(), 0);
  for (const auto& part : fs::recursive_directory_iterator(tmp / "many"))
    if (part.path().filename().string().starts_with("locked")) chmod(part.path().c_str(), 0);

  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(fmt::format("{} threads", threads));
    const auto closed = measure_unprivileged(tmp / "closed", threads);
    ASSERT_TRUE(closed.has_value()) << "the unprivileged child did not report";
    EXPECT_EQ(closed->dir_size, 0u);
    EXPECT_EQ(closed->walked, (SizePair{0, 0}));
    EXPECT_EQ(closed->cached, (SizePair{0, 0}));
    EXPECT_FALSE(closed->recorded);

    const auto partly = measure_unprivileged(root, threads, {"open/locked", "open/deeper/still/locked"});
    ASSERT_TRUE(partly.has_value());
    const SizePair seen{allocated(root / "visible") + allocated(root / "open" / "seen"), 8000};
    EXPECT_EQ(partly->dir_size, seen.allocated_bytes);
    EXPECT_EQ(partly->walked, seen);
    EXPECT_EQ(partly->cached, seen);
    EXPECT_TRUE(partly->recorded);
    EXPECT_TRUE(partly->recorded_partial);
    EXPECT_TRUE(partly->names_locked);
    EXPECT_TRUE(partly->answered_again);

    const auto many = measure_unprivileged(tmp / "many", threads);
    ASSERT_TRUE(many.has_value());
    EXPECT_FALSE(many->recorded) << "more folders missed than a figure names";

    const auto whole = measure_unprivileged(tmp / "whole", threads);
    ASSERT_TRUE(whole.has_value());
    EXPECT_TRUE(whole->recorded);
    EXPECT_FALSE(whole->recorded_partial);
  }
}

// A clock the test moves by hand.
struct TestClock {
  std::shared_ptr<std::atomic<long long>> seconds = std::make_shared<std::atomic<long long>>(1'700'000'000);
  clock::Clock clock() const {
    return clock::Clock([s = seconds] { return clock::TimePoint(std::chrono::seconds(s->load())); });
  }
};

TEST(FolderSize, CachedSizeAnswersFromTheCacheWhileTheFolderKeepsItsTime) {
  TempDir tmp;
  TestClock t;
  const fs::path folder = tmp / "folder";
  write_blocks(folder / "sub" / "a", 4096);
  SharedCache shared(BrowseCache(t.clock()));
  const SizePair first = folder_size::cached_size_within(folder, &shared, folder_size::kDefaultMaxAge);
  EXPECT_EQ(first.apparent_bytes, 4096u);
  ASSERT_EQ(shared.cache.dirs().count(folder.string()), 1u);

  // A change deep inside leaves the folder's own time alone: the cached pair still answers.
  write_blocks(folder / "sub" / "b", 8192);
  EXPECT_EQ(folder_size::cached_size_within(folder, &shared, folder_size::kDefaultMaxAge), first);
  EXPECT_EQ(folder_size::cached_size_within(folder, &shared, 900), first);
  // Maximum age 0 never hits: it walks and records again.
  const SizePair fresh = folder_size::cached_size_within(folder, &shared, 0);
  EXPECT_EQ(fresh.apparent_bytes, 4096u + 8192u);
  EXPECT_EQ(folder_size::cached_size_within(folder, &shared, folder_size::kDefaultMaxAge), fresh);
  // Without a cache it always walks.
  write_blocks(folder / "sub" / "c", 100);
  EXPECT_EQ(folder_size::cached_size_within(folder, nullptr, folder_size::kDefaultMaxAge).apparent_bytes,
            4096u + 8192u + 100u);
  // The default maximum age is seven days; a caller's own limit is taken as given.
  *t.seconds += 604'799;
  EXPECT_EQ(folder_size::cached_size_within(folder, &shared, folder_size::kDefaultMaxAge), fresh);
  EXPECT_EQ(folder_size::cached_size_within(folder, &shared, 900).apparent_bytes, 4096u + 8192u + 100u);
  write_blocks(folder / "sub" / "d", 1);
  *t.seconds += 604'800;
  EXPECT_EQ(folder_size::cached_size_within(folder, &shared, folder_size::kDefaultMaxAge).apparent_bytes,
            4096u + 8192u + 100u + 1u);
}

TEST(FolderSize, PathsThatAreNotUtf8AreWalkedButNeverRecorded) {
  TempDir tmp;
  const fs::path folder = tmp / "caf\xE9";
  write_blocks(folder / "f\xFF", 3000);
  SharedCache shared;
  EXPECT_EQ(folder_size::cached_size_within(folder, &shared, folder_size::kDefaultMaxAge).apparent_bytes, 3000u);
  EXPECT_TRUE(shared.cache.dirs().empty());
  // A valid folder whose files have such names is recorded as usual.
  write_blocks(tmp / "ok" / "f\xFF", 10);
  EXPECT_EQ(folder_size::cached_size_within(tmp / "ok", &shared, folder_size::kDefaultMaxAge).apparent_bytes, 10u);
  EXPECT_EQ(shared.cache.dirs().size(), 1u);
}

// A link whose target is too long to lie in its entry takes a block of its own, which removing the
// folder gives back besides its files: the kept figure still answers.
TEST(FolderSize, AFolderHoldingALinkWithALongTargetIsAnsweredFromTheCache) {
  TempDir tmp;
  const fs::path folder = tmp / "folder";
  write_blocks(folder / "sub" / "a", 4096);
  fs::create_symlink(tmp / std::string(200, 'x'), folder / "long-link");
  if (allocated(folder / "long-link") == 0) GTEST_SKIP() << "this file system keeps a link's target in its entry";
  SharedCache shared;
  const uint64_t freed = folder_size::cached_freed_size(folder, &shared, folder_size::kDefaultMaxAge);
  EXPECT_EQ(freed, allocated(folder / "sub" / "a") + allocated(folder / "long-link"));
  // A change deep inside leaves the folder's own time alone: the kept figures answer.
  write_blocks(folder / "sub" / "b", 8192);
  EXPECT_EQ(folder_size::cached_freed_size(folder, &shared, folder_size::kDefaultMaxAge), freed);
  EXPECT_EQ(folder_size::cached_size_within(folder, &shared, folder_size::kDefaultMaxAge).apparent_bytes, 4096u);
}

}  // namespace
}  // namespace velloran_core

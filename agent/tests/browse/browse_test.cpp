// Browsing one folder: entries as they are measured, totals, the largest files and what the size
// cache answers and keeps.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "browse/browse.hpp"
#include "browse/sized_walk.hpp"
#include "folder_size/browse_cache.hpp"
#include "support/agent_harness.hpp"
#include "support/disk_usage.hpp"
#include "support/kept_figures.hpp"
#include "support/scoped_env.hpp"
#include "support/unprivileged.hpp"

namespace velloran_core::browse {
namespace {

namespace fs = std::filesystem;
using folder_size::BrowseCache;
using velloran_test::allocated;
using velloran_test::TempDir;
using velloran_test::write_allocated;
using velloran_test::write_blocks;
using velloran_test::write_file;

struct Browsed {
  std::vector<BrowseEntry> entries;
  std::thread::id callback_thread;
  bool all_on_one_thread = true;
  BrowseResult result;

  const BrowseEntry* entry(const fs::path& p) const {
    for (const auto& e : entries)
      if (e.path == p) return &e;
    return nullptr;
  }
};

// A home folder and system root of the test's own; the browsed data lies outside the home.
class Browse : public ::testing::Test {
 protected:
  Browse() {
    env_.set("HOME", (tmp_ / "home").string()).set("VELLORAN_SYSTEM_ROOT", (tmp_ / "system").string());
    fs::create_directories(tmp_ / "home");
    fs::create_directories(data_);
  }

  Browsed run(const fs::path& folder) {
    Browsed b;
    b.callback_thread = std::this_thread::get_id();
    auto r = browse(folder, [&](const BrowseEntry& e) {
      if (std::this_thread::get_id() != b.callback_thread) b.all_on_one_thread = false;
      b.entries.push_back(e);
    });
    EXPECT_TRUE(r.ok()) << folder;
    if (r) b.result = std::move(*r);
    EXPECT_TRUE(b.all_on_one_thread) << "entries must reach the callback on the calling thread";
    // Every row is its folder's own size; a file linked from several rows counts once in the total.
    uint64_t sum = 0;
    for (const auto& e : b.entries) sum += e.size_bytes;
    if (holds_a_linked_file(folder))
      EXPECT_LE(b.result.total_bytes, sum);
    else
      EXPECT_EQ(b.result.total_bytes, sum);
    EXPECT_EQ(b.result.entry_count, b.entries.size());
    return b;
  }

  // A regular file with several links somewhere below `folder`, no link followed.
  static bool holds_a_linked_file(const fs::path& folder) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      struct stat st {};
      if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1) return true;
    }
    return false;
  }

  fs::path cache_file() const { return tmp_ / "home" / ".velloran" / "browse-cache.json"; }
  BrowseCache cache() const { return BrowseCache::load(cache_file()); }

  TempDir tmp_;
  velloran_test::ScopedEnv env_;
  fs::path data_ = tmp_ / "data";
};

TEST_F(Browse, AnEmptyFolderHasNothingAndRecordsNoList) {
  const Browsed b = run(data_);
  EXPECT_TRUE(b.entries.empty());
  EXPECT_EQ(b.result.total_bytes, 0u);
  EXPECT_FALSE(b.result.from_cache);
  EXPECT_TRUE(b.result.top.empty());
  EXPECT_EQ(cache().top_files().count(data_.string()), 0u);

  // A list kept for the folder itself never stands in for what it holds: it may be stale, and
  // anything may have written it.
  write_allocated(tmp_ / "kept.mov", 12u << 20);
  BrowseCache seeded;
  seeded.record_top_files(data_, {{tmp_ / "kept.mov", allocated(tmp_ / "kept.mov")}, {data_ / "gone.mov", 99u << 20}},
                          seeded.now());
  seeded.save(cache_file());
  EXPECT_TRUE(run(data_).result.top.empty());
}

TEST_F(Browse, ACachedLargestFileIsShownOnlyWhileItIsThereAsListed) {
  // One child answered from the cache keeps the cached list in place of the computed one.
  write_blocks(data_ / "a" / "small", 100);
  write_allocated(data_ / "b" / "big.mov", 20u << 20);
  write_allocated(data_ / "b" / "other.mov", 15u << 20);
  const Browsed first = run(data_);
  ASSERT_EQ(first.result.top.size(), 2u);
  // Removed outside the program: b changes and is walked again, a still comes from the cache.
  fs::remove(data_ / "b" / "big.mov");
  const Browsed second = run(data_);
  EXPECT_FALSE(second.result.from_cache);
  ASSERT_TRUE(second.entry(data_ / "a") && second.entry(data_ / "b"));
  ASSERT_EQ(second.result.top.size(), 1u);
  EXPECT_EQ(second.result.top[0].first, data_ / "b" / "other.mov");

  // Each entry of a child's kept list against what is on the disk now. The list comes from a
  // file anyone may have written: only a file below the child, reached by plain names, still a
  // regular file of the size listed and large enough, is shown.
  const fs::path c = data_ / "c";
  write_allocated(c / "same", 11u << 20);
  write_allocated(c / "grown", 11u << 20);
  write_allocated(c / "now-a-folder" / "x", 4096);
  fs::create_symlink(c / "same", c / "now-a-link");
  write_allocated(c / "deep" / "er" / "file", 11u << 20);
  write_allocated(c / "Tool.app" / "inside", 11u << 20);
  write_allocated(tmp_ / "outside" / "real", 11u << 20);
  fs::create_directory_symlink(tmp_ / "outside", c / "folder-link");
  write_allocated(data_ / "cc" / "sibling", 11u << 20);
  const uint64_t listed = allocated(c / "same");
  write_allocated(c / "grown", 13u << 20);
  struct stat passwd {};
  ASSERT_EQ(::lstat("/etc/passwd", &passwd), 0);
  const struct {
    std::string path;
    uint64_t size;
    bool shown;
  } cases[] = {
      {(c / "same").string(), listed, true},
      {(c / "deep" / "er" / "file").string(), listed, true},
      {(c / "missing").string(), listed, false},
      {(c / "grown").string(), listed, false},
      {(c / "now-a-folder").string(), listed, false},
      {(c / "now-a-link").string(), listed, false},
      {(c / "folder-link" / "real").string(), listed, false},  // through a link below the child
      {(c / "Tool.app" / "inside").string(), listed, false},   // inside a package
      {(tmp_ / "outside" / "real").string(), listed, false},   // outside the child
      {c.string() + "/../cc/sibling", listed, false},
      {c.string() + "/./same", listed, false},
      {c.string() + "//same", listed, false},
      {(data_ / "cc" / "sibling").string(), listed, false},  // a name that merely begins like the child's
      {"/etc/passwd", static_cast<uint64_t>(passwd.st_blocks) * 512, false},
      {(c / "same").string() + "/", listed, false},
  };
  std::vector<folder_size::TopFile> list;
  std::vector<std::pair<fs::path, uint64_t>> expected;
  for (const auto& k : cases) {
    list.push_back(folder_size::TopFile{k.path, k.size});
    if (k.shown) expected.emplace_back(k.path, k.size);
  }
  // Only as many entries as a list holds are looked at, and a file listed twice shows once.
  while (list.size() < kTopFiles) list.push_back(folder_size::TopFile{(c / "same").string(), listed});
  list.push_back(folder_size::TopFile{(c / "deep" / "er" / "file").string(), listed});
  list.push_back(folder_size::TopFile{(c / "grown").string(), allocated(c / "grown")});
  fs::remove_all(data_ / "a");
  fs::remove_all(data_ / "b");
  BrowseCache seeded;
  seeded.record_walked(c, folder_size::WalkedFigure{{1, 1}, folder_size::Links::all_inside, {}, list},
                       *folder_size::mtime_ns(c), seeded.now());
  seeded.record_walked(
      data_ / "cc",
      folder_size::WalkedFigure{{1, 1}, folder_size::Links::all_inside, {}, std::vector<folder_size::TopFile>{}},
      *folder_size::mtime_ns(data_ / "cc"), seeded.now());
  seeded.save(cache_file());
  const Browsed b = run(data_);
  EXPECT_TRUE(b.result.from_cache);
  EXPECT_EQ(b.result.top, expected);
}

TEST_F(Browse, AFolderOfFilesIsSizedOnTheCallingThread) {
  write_blocks(data_ / "a.bin", 5000);
  write_allocated(data_ / "big.mov", 12u << 20);
  fs::create_symlink(data_ / "a.bin", data_ / "link");
  fs::create_directory_symlink(tmp_ / "home", data_ / "folder-link");
  const Browsed b = run(data_);
  ASSERT_EQ(b.entries.size(), 2u) << "links give no entry";
  const BrowseEntry* a = b.entry(data_ / "a.bin");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->kind, kFile);
  EXPECT_EQ(a->size_bytes, allocated(data_ / "a.bin"));
  EXPECT_EQ(a->apparent_bytes, 5000u);
  EXPECT_FALSE(a->partial);
  EXPECT_FALSE(b.result.from_cache);
  ASSERT_EQ(b.result.top.size(), 1u);
  EXPECT_EQ(b.result.top[0].first, data_ / "big.mov");
  // No subfolder was walked, so the list is not recorded, and a kept one never replaces it.
  EXPECT_EQ(cache().top_files().count(data_.string()), 0u);
  BrowseCache seeded;
  seeded.record_top_files(data_, {}, seeded.now());
  seeded.save(cache_file());
  EXPECT_EQ(run(data_).result.top, b.result.top);
}

TEST_F(Browse, ASecondBrowseIsAnsweredFromTheCache) {
  write_blocks(data_ / "top.txt", 100);
  write_blocks(data_ / "alpha" / "one" / "f", 3000);
  write_allocated(data_ / "alpha" / "one" / "two" / "movie.mov", 11u << 20);
  write_blocks(data_ / "alpha" / "g", 700);
  write_blocks(data_ / "beta" / "h", 9000);
  fs::create_directories(data_ / "beta" / "empty");
  fs::create_directories(data_ / "App.app" / "Contents");

  const Browsed cold = run(data_);
  EXPECT_FALSE(cold.result.from_cache);
  ASSERT_EQ(cold.entries.size(), 4u);
  EXPECT_EQ(cold.entries[0].path, data_ / "top.txt") << "files come first";
  const BrowseEntry* alpha = cold.entry(data_ / "alpha");
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(alpha->size_bytes, allocated(data_ / "alpha" / "one" / "f") +
                                   allocated(data_ / "alpha" / "one" / "two" / "movie.mov") +
                                   allocated(data_ / "alpha" / "g"));
  EXPECT_EQ(alpha->apparent_bytes, 3000u + (11u << 20) + 700u);
  EXPECT_EQ(cold.entry(data_ / "App.app")->kind, kPackage);
  EXPECT_EQ(cold.entry(data_ / "beta")->kind, kDirectory);
  ASSERT_EQ(cold.result.top.size(), 1u);

  // The children and their own subfolders are in the cache now; packages only as children.
  const BrowseCache c = cache();
  for (const auto* p : {"alpha", "beta", "App.app", "alpha/one", "beta/empty"})
    EXPECT_EQ(c.dirs().count((data_ / p).string()), 1u) << p;
  EXPECT_EQ(c.dirs().count((data_ / "alpha/one/two").string()), 0u) << "two levels down is not recorded";
  EXPECT_EQ(c.dirs().count((data_ / "App.app/Contents").string()), 0u) << "nothing inside a package";
  EXPECT_EQ(c.dirs().at((data_ / "alpha/one").string()).apparent_bytes, 3000u + (11u << 20));
  // Each kept figure carries its folder's largest files; only the browsed folder's own list is
  // kept apart.
  const std::vector<folder_size::TopFile> movie = {
      {(data_ / "alpha/one/two/movie.mov").string(), allocated(data_ / "alpha/one/two/movie.mov")}};
  EXPECT_EQ(c.dirs().at((data_ / "alpha").string()).large_files, movie);
  EXPECT_EQ(c.dirs().at((data_ / "alpha/one").string()).large_files, movie);
  EXPECT_EQ(c.dirs().at((data_ / "beta").string()).large_files, std::vector<folder_size::TopFile>{});
  EXPECT_EQ(c.dirs().at((data_ / "App.app").string()).large_files, std::vector<folder_size::TopFile>{});
  ASSERT_EQ(c.top_files().size(), 1u);
  ASSERT_EQ(c.top_files().count(data_.string()), 1u);

  const Browsed warm = run(data_);
  EXPECT_TRUE(warm.result.from_cache);
  EXPECT_EQ(warm.result.total_bytes, cold.result.total_bytes);
  EXPECT_EQ(warm.result.top, cold.result.top);
  ASSERT_EQ(warm.entries.size(), 4u);
  for (const auto& e : cold.entries) {
    const BrowseEntry* w = warm.entry(e.path);
    ASSERT_NE(w, nullptr) << e.path;
    EXPECT_EQ(*w, e);
  }
  // Opening a child next is answered from the records one level down.
  EXPECT_TRUE(run(data_ / "alpha").result.from_cache);

  // One child changed: it is walked again, the rest come from the cache with their lists, and the
  // folder's list holds the new file with the others.
  write_allocated(data_ / "beta" / "new.iso", 15u << 20);
  const Browsed mixed = run(data_);
  EXPECT_FALSE(mixed.result.from_cache);
  EXPECT_EQ(mixed.result.top,
            (std::vector<std::pair<fs::path, uint64_t>>{{data_ / "beta" / "new.iso", allocated(data_ / "beta/new.iso")},
                                                        cold.result.top[0]}));
  EXPECT_EQ(mixed.entry(data_ / "beta")->apparent_bytes, 9000u + (15u << 20));
}

TEST_F(Browse, AWideFolderIsAnsweredFromTheCacheTheSecondTime) {
  // More subfolders below the children than the cache keeps: the children must survive the trim.
  for (int c = 0; c < 16; ++c) {
    for (int g = 0; g < 70; ++g)
      fs::create_directories(data_ / ("child" + std::to_string(c)) / ("sub" + std::to_string(g)));
  }
  const Browsed cold = run(data_);
  ASSERT_EQ(cold.entries.size(), 16u);
  EXPECT_FALSE(cold.result.from_cache);
  EXPECT_EQ(cache().dirs().size(), folder_size::kKeepDirs);
  const Browsed warm = run(data_);
  EXPECT_TRUE(warm.result.from_cache);
  EXPECT_EQ(warm.result.total_bytes, cold.result.total_bytes);
}

TEST_F(Browse, AChangeWhileTheBrowseRunsLeavesNoValidSizeBehind) {
  write_blocks(data_ / "child" / "sub" / "a", 3000);
  write_blocks(data_ / "child" / "sub" / "b", 5000);
  // The subfolders below a child are kept after every child has been handed over: a file
  // removed then, while the browse still runs, must not leave the size that counted it valid.
  const auto r = browse(data_, [&](const BrowseEntry& e) {
    if (e.path == data_ / "child") fs::remove(data_ / "child" / "sub" / "b");
  });
  ASSERT_TRUE(r.ok());
  const BrowseCache c = cache();
  ASSERT_EQ(c.dirs().count((data_ / "child" / "sub").string()), 1u);
  EXPECT_FALSE(velloran_test::kept_figure(c, data_ / "child" / "sub")) << "kept under the time from before the change";
  const Browsed child = run(data_ / "child");
  EXPECT_FALSE(child.result.from_cache);
  EXPECT_EQ(child.entry(data_ / "child" / "sub")->apparent_bytes, 3000u);
}

TEST_F(Browse, AKeptSizeWithoutItsLargestFilesIsMeasuredAgain) {
  write_allocated(data_ / "here.bin", 10u << 20);
  write_allocated(data_ / "sub" / "deep.bin", 30u << 20);
  const std::vector<std::pair<fs::path, uint64_t>> both = {
      {data_ / "sub" / "deep.bin", allocated(data_ / "sub/deep.bin")},
      {data_ / "here.bin", allocated(data_ / "here.bin")}};
  BrowseCache seeded;
  velloran_test::keep_figure(seeded, data_ / "sub", 1, 1, folder_size::Links::all_inside);  // sizes only, no list
  seeded.save(cache_file());
  const Browsed b = run(data_);
  EXPECT_FALSE(b.result.from_cache);
  EXPECT_EQ(b.entry(data_ / "sub")->size_bytes, allocated(data_ / "sub/deep.bin"));
  EXPECT_EQ(b.result.top, both);
  const Browsed again = run(data_);
  EXPECT_TRUE(again.result.from_cache);
  EXPECT_EQ(again.result.top, both);
}

// Every figure a browse keeps carries its own folder's largest files, exact on its own: a file
// linked into several of its folders is in its list once, and nothing inside a package is listed.
TEST_F(Browse, EveryKeptFigureCarriesItsOwnLargestFiles) {
  const fs::path c = data_ / "c";
  write_allocated(c / "big", 13u << 20);
  write_allocated(c / "g1" / "x", 12u << 20);
  write_allocated(c / "g2" / "y", 11u << 20);
  fs::create_hard_link(c / "g1" / "x", c / "g2" / "x-again");
  write_allocated(c / "g3" / "w", 10u << 20);
  write_allocated(c / "g3" / "Tool.app" / "z", 14u << 20);
  write_allocated(c / "Other.app" / "v", 14u << 20);
  write_blocks(data_ / "d" / "small", 1000);
  const auto file = [](const fs::path& p) { return folder_size::TopFile{p.string(), allocated(p)}; };
  const std::set<fs::path> x_links = {c / "g1" / "x", c / "g2" / "x-again"};
  const auto listed = [&](const Browsed& b) {
    std::vector<std::string> names;
    for (const auto& [path, size] : b.result.top) names.push_back(x_links.count(path) ? "x" : path.filename().string());
    return names;
  };

  const Browsed cold = run(data_);
  // x shows once, under whichever of its links was met first.
  ASSERT_EQ(cold.result.top.size(), 4u);
  EXPECT_EQ(cold.result.top[0], (std::pair<fs::path, uint64_t>{c / "big", allocated(c / "big")}));
  EXPECT_TRUE(x_links.count(cold.result.top[1].first)) << cold.result.top[1].first;
  EXPECT_EQ(cold.result.top[2], (std::pair<fs::path, uint64_t>{c / "g2" / "y", allocated(c / "g2" / "y")}));
  EXPECT_EQ(cold.result.top[3], (std::pair<fs::path, uint64_t>{c / "g3" / "w", allocated(c / "g3" / "w")}));

  const BrowseCache kept = cache();
  const auto list_of = [&](const fs::path& folder) {
    const auto it = kept.dirs().find(folder.string());
    EXPECT_NE(it, kept.dirs().end()) << folder;
    return it == kept.dirs().end() ? std::vector<folder_size::TopFile>{}
                                   : it->second.large_files.value_or(std::vector<folder_size::TopFile>{});
  };
  const std::vector<folder_size::TopFile> c_list = list_of(c);
  ASSERT_EQ(c_list.size(), 4u);
  EXPECT_EQ(c_list[0], file(c / "big"));
  EXPECT_TRUE(c_list[1].path == (c / "g1" / "x").string() || c_list[1].path == (c / "g2" / "x-again").string())
      << c_list[1].path;
  EXPECT_EQ(c_list[2], file(c / "g2" / "y"));
  EXPECT_EQ(c_list[3], file(c / "g3" / "w"));
  EXPECT_TRUE(kept.dirs().at(c.string()).links_inside) << "every link of x lies in c";
  EXPECT_EQ(list_of(data_ / "d"), std::vector<folder_size::TopFile>{});
  EXPECT_EQ(list_of(c / "g3"), std::vector<folder_size::TopFile>{file(c / "g3" / "w")});
  EXPECT_EQ(kept.dirs().count((c / "g1").string()), 0u) << "holds a file linked elsewhere";
  EXPECT_EQ(kept.dirs().count((c / "Other.app").string()), 0u) << "nothing inside a package is kept";

  // Answered from the cache, the list is the same.
  const Browsed warm = run(data_);
  EXPECT_TRUE(warm.result.from_cache);
  EXPECT_EQ(listed(warm), listed(cold));
  EXPECT_EQ(warm.result.top.size(), 4u);
  EXPECT_EQ(run(c).result.top.size(), 4u) << "and the child's own browse lists the same";
}

// Lists that others kept are never pushed out by a browse of a wide folder: every figure carries
// its own, and the sizes the cache keeps are far more than one browse records.
TEST_F(Browse, AWideFolderLeavesTheListsOfOtherFolders) {
  const fs::path a = data_ / "A";
  std::vector<std::pair<fs::path, uint64_t>> a_files;
  for (int i = 0; i < 6; ++i) {
    const fs::path f = a / (i < 3 ? "one" : "two") / ("file" + std::to_string(i));
    write_allocated(f, (10u << 20) + static_cast<uint64_t>(5 - i) * 4096);
    a_files.emplace_back(f, allocated(f));
  }
  EXPECT_EQ(run(a).result.top, a_files);
  // The wide folder is browsed a minute later. Each of its subfolders holds an 11 MB file, sparse
  // but for a few (real blocks for 120 of them would fill the disk for nothing): what matters is
  // that every one of its children is measured and kept.
  nlohmann::ordered_json aged = nlohmann::ordered_json::parse(velloran_test::read_file(cache_file()));
  for (const char* map : {"dirs", "top_files"})
    for (auto& [key, entry] : aged[map].items()) entry["computed_at"] = entry["computed_at"].get<uint64_t>() - 60;
  write_file(cache_file(), aged.dump());
  const fs::path b = data_ / "B";
  std::vector<std::pair<fs::path, uint64_t>> b_files;
  for (int i = 119; i >= 0; --i) {
    const fs::path f = b / fmt::format("part{:03}", i) / "file";
    if (i % 40 == 0) {
      write_allocated(f, (11u << 20) + static_cast<uint64_t>(i) * 4096);
      b_files.emplace_back(f, allocated(f));
    } else {
      velloran_test::write_sparse(f, 11u << 20);
    }
  }
  EXPECT_EQ(run(b).result.top, b_files);
  const Browsed again = run(a);
  EXPECT_TRUE(again.result.from_cache);
  EXPECT_EQ(again.result.top, a_files);
}

TEST_F(Browse, LargeFilesInsidePackagesCountButAreNeverListed) {
  write_allocated(data_ / "Photos Library.photoslibrary" / "originals" / "clip.mov", 12u << 20);
  write_allocated(data_ / "Photos" / "clip.mov", 12u << 20);
  const Browsed b = run(data_);
  const BrowseEntry* library = b.entry(data_ / "Photos Library.photoslibrary");
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(library->kind, kPackage);
  EXPECT_GE(library->size_bytes, 12u << 20);
  ASSERT_EQ(b.result.top.size(), 1u);
  EXPECT_EQ(b.result.top[0].first, data_ / "Photos" / "clip.mov");
}

TEST_F(Browse, TheLargeFileThresholdIsTenMebibytesAllocated) {
  // Real blocks at the boundary and one file-system block below it.
  write_allocated(data_ / "d" / "exactly", 10u << 20);
  write_allocated(data_ / "d" / "below", (10u << 20) - 4096);
  if (allocated(data_ / "d" / "exactly") != 10u << 20 || allocated(data_ / "d" / "below") != (10u << 20) - 4096)
    GTEST_SKIP() << "this file system does not allocate exactly what was asked";
  const Browsed b = run(data_);
  ASSERT_EQ(b.result.top.size(), 1u);
  EXPECT_EQ(b.result.top[0], (std::pair<fs::path, uint64_t>{data_ / "d" / "exactly", 10u << 20}));

  // The rule itself, byte for byte.
  struct stat st {};
  st.st_nlink = 1;
  for (const auto& [blocks, candidate] : {std::pair{20480, true}, std::pair{20479, false}}) {
    WalkShare share;
    st.st_blocks = blocks;
    const FileFigures f = counted_file_size(data_ / "f", st, false, share);
    EXPECT_EQ(f.row.allocated_bytes, static_cast<uint64_t>(blocks) * 512);
    EXPECT_EQ(share.largest_files().size(), candidate ? 1u : 0u) << blocks;
    WalkShare in_package;
    counted_file_size(data_ / "f", st, true, in_package);
    EXPECT_TRUE(in_package.largest_files().empty());
  }
}

// A row is the size of what its folder holds, each of its files once, whichever worker met a link
// first; the total counts a file linked from several rows (or beside them) once. So every walked
// child is kept as its own figure, and the next browse, answered from the cache, tells the same.
TEST_F(Browse, EveryRowIsItsFolderOwnSizeAndTheTotalCountsEachFileOnce) {
  write_blocks(data_ / "file.bin", 1 << 20);
  write_blocks(data_ / "a" / "small", 100);
  fs::create_hard_link(data_ / "file.bin", data_ / "a" / "same.bin");
  write_blocks(data_ / "b" / "shared.bin", 1 << 19);
  fs::create_directories(data_ / "c" / "deeper");
  fs::create_hard_link(data_ / "b" / "shared.bin", data_ / "c" / "deeper" / "shared.bin");
  fs::create_hard_link(data_ / "b" / "shared.bin", data_ / "c" / "again.bin");
  write_blocks(data_ / "c" / "own.bin", 300);
  const uint64_t one = allocated(data_ / "file.bin");
  const uint64_t shared = allocated(data_ / "b" / "shared.bin");
  const uint64_t a_row = allocated(data_ / "a" / "small") + one;
  const uint64_t c_row = shared + allocated(data_ / "c" / "own.bin");

  for (const unsigned workers : {1u, 2u, 8u}) {
    fs::remove_all(tmp_ / "home" / ".velloran");
    for (const char* pass : {"cold", "warm"}) {
      std::map<fs::path, std::pair<uint64_t, uint64_t>> rows;
      const auto r = browse(
          data_,
          [&](const BrowseEntry& e) {
            rows[e.path] = {e.size_bytes, e.apparent_bytes};
          },
          workers);
      ASSERT_TRUE(r.ok());
      const std::string at = fmt::format("{} workers, {}", workers, pass);
      EXPECT_EQ(rows, (std::map<fs::path, std::pair<uint64_t, uint64_t>>{
                          {data_ / "file.bin", {one, 1u << 20}},
                          {data_ / "a", {a_row, 100u + (1u << 20)}},
                          {data_ / "b", {shared, 1u << 19}},
                          {data_ / "c", {c_row, 300u + (1u << 19)}},
                      }))
          << at;
      EXPECT_EQ(r->total_bytes, velloran_test::du_bytes({data_})) << at;
      EXPECT_EQ(r->total_bytes, one + allocated(data_ / "a" / "small") + c_row) << at;
      EXPECT_EQ(r->from_cache, false) << at << ": a, b and c each hold a file linked from elsewhere";
    }
    // Each walked child is kept as its own figure, saying that a file of it has a link elsewhere.
    const BrowseCache kept = cache();
    for (const auto& [child, row] : {std::pair{data_ / "a", a_row}, {data_ / "b", shared}, {data_ / "c", c_row}}) {
      ASSERT_EQ(kept.dirs().count(child.string()), 1u) << child;
      EXPECT_EQ(kept.dirs().at(child.string()).size_bytes, row) << child;
      EXPECT_FALSE(kept.dirs().at(child.string()).links_inside) << child;
    }
    // And so is what a browse of the child totals.
    for (const fs::path& child : {data_ / "a", data_ / "b", data_ / "c"})
      EXPECT_EQ(run(child).result.total_bytes, kept.dirs().at(child.string()).size_bytes) << child;
  }
}

TEST_F(Browse, TheTwentyLargestOfAHundredFiles) {
  // Distinct sizes, spread over several subfolders walked by different workers.
  std::vector<std::pair<fs::path, uint64_t>> made;
  for (int i = 0; i < 100; ++i) {
    const fs::path p = data_ / ("part" + std::to_string(i % 5)) / ("file" + std::to_string(i));
    const uint64_t size = (20u << 20) + static_cast<uint64_t>(i) * 4096;
    write_allocated(p, size);
    made.emplace_back(p, allocated(p));
  }
  std::stable_sort(made.begin(), made.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  made.resize(20);
  const Browsed b = run(data_);
  EXPECT_EQ(b.result.top, made);
}

// What a browse with `workers` threads saw, as text: every entry in path order, the result, and
// the sizes it kept in the cache (their times aside). Run as the unprivileged user, for whom
// folders of mode 000 cannot be listed; none when the child could not run.
std::optional<std::string> browse_as_nobody(const fs::path& folder, unsigned workers, const fs::path& cache_file,
                                            const fs::path& out) {
  std::error_code ec;
  fs::remove_all(cache_file.parent_path(), ec);
  const auto ran = velloran_test::run_as_nobody([&] {
    std::vector<BrowseEntry> entries;
    const auto r = browse(
        folder, [&](const BrowseEntry& e) { entries.push_back(e); }, workers);
    if (!r) return 1;
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    std::string text;
    for (const auto& e : entries) {
      text += fmt::format("{} kind {} size {} apparent {} cleanable {} handled {} protected {} partial {}\n",
                          e.path.string(), e.kind, e.size_bytes, e.apparent_bytes, e.cleanable,
                          e.handled_by.value_or("-"), e.protected_reason.value_or("-"), e.partial);
    }
    for (const auto& [path, size] : r->top) text += fmt::format("top {} {}\n", path.string(), size);
    text += fmt::format("total {} count {} from cache {}\n", r->total_bytes, r->entry_count, r->from_cache);
    write_file(out, text);
    return 0;
  });
  if (!ran || *ran != 0) return std::nullopt;
  std::string text = velloran_test::read_file(out);
  const BrowseCache kept = BrowseCache::load(cache_file);
  for (const auto& [key, d] : kept.dirs()) {
    std::vector<std::string> missed = d.unlistable;
    std::sort(missed.begin(), missed.end());
    text += fmt::format("kept {} {} {} {}{}{}\n", key, d.size_bytes, d.apparent_bytes, d.mtime_ns,
                        d.partial ? " partial, missed " : "", fmt::join(missed, " "));
  }
  for (const auto& [key, list] : kept.top_files()) {
    text += "kept list " + key;
    for (const auto& f : list.files) text += fmt::format(" {} {}", f.path, f.size_bytes);
    text += "\n";
  }
  return text;
}

// The folders `browse_as_nobody` saw kept.
std::set<std::string> kept_folders(const std::string& seen) {
  std::set<std::string> kept;
  for (size_t at = seen.find("kept /"); at != std::string::npos; at = seen.find("kept /", at + 1)) {
    const size_t end = seen.find(' ', at + 5);
    kept.insert(seen.substr(at + 5, end - at - 5));
  }
  return kept;
}

TEST_F(Browse, AnUnbalancedFolderGivesTheSameFiguresWithOneWorkerOrMany) {
  if (!velloran_test::can_run_unprivileged()) GTEST_SKIP() << "needs root to act as the unprivileged user";
  // One child holds nearly everything, deep enough that its walk is split among the workers.
  const fs::path big = data_ / "big";
  uint64_t big_apparent = 0;
  int n = 0;
  const auto put = [&](const fs::path& file) {
    const uint64_t bytes = 512 + static_cast<uint64_t>(n++ * 37 % 3000);
    write_blocks(file, bytes);
    big_apparent += bytes;
  };
  for (int g = 0; g < 6; ++g) {
    const fs::path gf = big / fmt::format("g{}", g);
    put(gf / "f");
    for (int a = 0; a < 3; ++a) {
      const fs::path af = gf / fmt::format("a{}", a);
      put(af / "f");
      for (int b = 0; b < 3; ++b) {
        const fs::path bf = af / fmt::format("b{}", b);
        put(bf / "f");
        for (int c = 0; c < 3; ++c) {
          const fs::path cf = bf / fmt::format("c{}", c);
          put(cf / "f");
          for (int d = 0; d < 2; ++d) put(cf / fmt::format("d{}", d) / "f");
        }
      }
    }
  }
  // Hard links across the child's subfolders count once, and one to a file directly in the
  // browsed folder counts there and in the child's row.
  write_blocks(data_ / "top.bin", 5000);
  fs::create_hard_link(big / "g0/a0/f", big / "g3/a1/b1/again");
  fs::create_hard_link(data_ / "top.bin", big / "g5/a2/top-again");
  big_apparent += 5000;
  // Largest files, one of them inside a package, where it never counts as one.
  write_allocated(big / "g1/a0/b0/c0/large", 12u << 20);
  write_allocated(big / "g4/a2/b1/larger", 14u << 20);
  write_allocated(big / "g4/Inner.app/Contents/huge", 16u << 20);
  big_apparent += (12u << 20) + (14u << 20) + (16u << 20);
  // A folder deep inside that the user cannot list.
  write_blocks(big / "g2/a1/b2/locked/hidden", 7000);
  write_blocks(data_ / "small" / "x", 300);
  write_blocks(data_ / "Shot.app" / "Contents" / "y", 400);
  fs::create_directory_symlink(big, data_ / "link");
  velloran_test::chown_tree(tmp_.path(), velloran_test::kNobody);
  ASSERT_EQ(::chmod(tmp_.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod((big / "g2/a1/b2/locked").c_str(), 0), 0);

  const fs::path out = tmp_ / "seen.txt";
  const auto one = browse_as_nobody(data_, 1, cache_file(), out);
  ASSERT_TRUE(one) << "the unprivileged child did not report";
  for (const unsigned workers : {2u, 3u, 8u, 8u, 8u}) {
    const auto many = browse_as_nobody(data_, workers, cache_file(), out);
    ASSERT_TRUE(many) << "the unprivileged child did not report";
    EXPECT_EQ(*many, *one) << workers << " workers";
  }

  // And the figures themselves: the big child partial, its links counted once, the subfolders
  // without links kept one level down (the one past the locked folder, like the child, with the
  // folder it missed), the package's file no largest file.
  EXPECT_NE(one->find(fmt::format("{} kind 0 size ", big.string())), std::string::npos) << *one;
  EXPECT_NE(one->find(fmt::format(" apparent {} cleanable false handled - protected - partial true\n", big_apparent)),
            std::string::npos)
      << *one;
  EXPECT_NE(one->find(fmt::format("top {} {}\ntop {} {}\n", (big / "g4/a2/b1/larger").string(),
                                  allocated(big / "g4/a2/b1/larger"), (big / "g1/a0/b0/c0/large").string(),
                                  allocated(big / "g1/a0/b0/c0/large"))),
            std::string::npos)
      << *one;
  EXPECT_EQ(kept_folders(*one),
            (std::set<std::string>{(data_ / "Shot.app").string(), big.string(), (big / "g1").string(),
                                   (big / "g2").string(), (big / "g4").string(), (data_ / "small").string()}));
  EXPECT_NE(one->find(fmt::format("kept {} ", big.string())), std::string::npos);
  EXPECT_NE(one->find(" partial, missed g2/a1/b2/locked\n"), std::string::npos) << *one;
  EXPECT_NE(one->find(" partial, missed a1/b2/locked\n"), std::string::npos) << *one;
}

// A tampered list naming a path with a NUL or another control character in a piece: such a path
// would be opened only up to the NUL ("..\0" as ".."), reaching a file outside the folder, or
// names no file the user has. Neither the lists kept with folder sizes nor the browsed folder's
// own list show it.
TEST_F(Browse, AKeptListNamingAControlCharacterIsNeverOpened) {
  const fs::path f = data_ / "F";
  const fs::path c = f / "C";
  write_allocated(c / "real.bin", 11u << 20);
  write_allocated(c / "inner.bin", 11u << 20);
  write_allocated(c / "x\x01y", 11u << 20);
  write_allocated(c / "x\ny", 11u << 20);
  write_allocated(c / "\xc2\x85name", 11u << 20);
  // Where c/..\0/..\0/..\0 leads when the NULs end the path early.
  write_allocated(tmp_ / "outside" / "secret.bin", 11u << 20);
  ASSERT_TRUE(fs::equivalent(c / ".." / ".." / "..", tmp_.path()));
  const uint64_t listed = allocated(c / "real.bin");
  ASSERT_EQ(allocated(tmp_ / "outside" / "secret.bin"), listed);

  using namespace std::string_literals;
  const std::vector<std::string> poisoned = {
      c.string() + "/..\0/..\0/..\0/outside/secret.bin"s,
      c.string() + "/inner.bin\0tail"s,
      c.string() + "/x\x01y",
      c.string() + "/x\ny",
      c.string() + "/\xc2\x85name",
  };
  nlohmann::json files = nlohmann::json::array();
  files.push_back({{"path", (c / "real.bin").string()}, {"size_bytes", listed}});
  for (const std::string& path : poisoned) files.push_back({{"path", path}, {"size_bytes", listed}});
  const uint64_t now = static_cast<uint64_t>(::time(nullptr));
  nlohmann::json file = {
      {"version", 2},
      {"dirs",
       {{c.string(),
         {{"size_bytes", 1},
          {"apparent_bytes", 1},
          {"computed_at", now},
          {"mtime_ns", *folder_size::mtime_ns(c)},
          {"links_inside", true},
          {"large_files", files}}}}},
      {"top_files", {{f.string(), {{"computed_at", now}, {"files", files}}}}},
  };
  write_file(cache_file(), file.dump());
  ASSERT_EQ(cache().dirs().size(), 1u) << "the file is one the cache reads";

  const Browsed b = run(f);
  EXPECT_TRUE(b.result.from_cache);
  EXPECT_EQ(b.result.top, (std::vector<std::pair<fs::path, uint64_t>>{{c / "real.bin", listed}}));

  // What a walk met is shown whatever its name, and a list naming such a file is not kept.
  fs::remove(cache_file());
  const Browsed walked = run(f);
  EXPECT_EQ(walked.result.top.size(), 5u);
  const BrowseCache after_walk = cache();
  ASSERT_EQ(after_walk.dirs().count(c.string()), 1u);
  EXPECT_FALSE(after_walk.dirs().at(c.string()).large_files) << "kept without its list";
  EXPECT_EQ(run(f).result.top, walked.result.top) << "so the next browse walks it and shows them again";
}

// A home as a pnpm user keeps it: a file of Documents hard-linked into Library, and a package
// store in Library whose files two projects' node_modules link. Browsing the home shows every
// folder at its own size, each of its files once, and counts each file once in the total, in
// every run and whatever filled the size cache before (a browse, a space map, a scan, browses of
// the children) or happened to a link since: every figure is that of a browse with an empty cache.
TEST(BrowseLinkedHome, TheFiguresDoNotDependOnWhatFilledTheCache) {
  velloran_test::FakeSystem sys;
  const fs::path home = sys.home();
  velloran_test::ScopedEnv env;
  env.set("HOME", home.string()).set("VELLORAN_SYSTEM_ROOT", sys.system_root().string());
  write_blocks(home / "Documents" / "a.bin", 3u << 20);
  fs::create_directories(home / "Library" / "Media");
  fs::create_hard_link(home / "Documents" / "a.bin", home / "Library" / "Media" / "b.bin");
  for (int i = 0; i < 3; ++i) {
    const fs::path stored = home / "Library" / "pnpm" / "store" / fmt::format("f{}", i);
    write_blocks(stored, (i + 1u) << 20);
    for (const char* project : {"web", "api"}) {
      const fs::path linked = home / "Code" / project / "node_modules" / fmt::format("pkg{}", i) / "index.js";
      fs::create_directories(linked.parent_path());
      fs::create_hard_link(stored, linked);
    }
  }
  write_blocks(home / "Code" / "web" / "src" / "app.js", 100'000);
  write_blocks(home / "Pictures" / "p.jpg", 1u << 20);
  fs::create_directories(home / "Library" / "Caches");
  // The agent's log would grow Library with every run: it has nowhere to go.
  write_file(home / "Library" / "Logs", "not a folder");
  const std::vector<fs::path> children = {home / "Documents", home / "Library", home / "Code", home / "Pictures"};

  // Every child of the home but the size cache's own folder, with its sizes, and the total
  // without that folder (it holds no linked file).
  using Figures = std::map<std::string, std::pair<uint64_t, uint64_t>>;
  struct Browsed {
    Figures rows;
    uint64_t total = 0;
    bool operator==(const Browsed&) const = default;
  };
  const auto browse_folder = [](const fs::path& folder, unsigned workers) {
    Browsed b;
    uint64_t own_folder = 0;
    const auto r = browse(
        folder,
        [&](const BrowseEntry& e) {
          if (e.path.filename() == ".velloran")
            own_folder = e.size_bytes;
          else
            b.rows[e.path.string()] = {e.size_bytes, e.apparent_bytes};
        },
        workers);
    EXPECT_TRUE(r.ok()) << folder;
    if (r) b.total = r->total_bytes - own_folder;
    return b;
  };
  const auto browse_home = [&] { return browse_folder(home, 2); };
  const auto forget = [&] { fs::remove_all(home / ".velloran"); };

  const Browsed cold = browse_home();
  ASSERT_EQ(cold.rows.size(), children.size());
  EXPECT_EQ(cold.total, velloran_test::du_bytes(children)) << "each file once";
  for (const fs::path& child : children) {
    EXPECT_EQ(cold.rows.at(child.string()).first, velloran_test::du_bytes({child})) << child << ": its own size";
    forget();
    EXPECT_EQ(browse_folder(child, 1).total, cold.rows.at(child.string()).first) << child;
  }
  for (int run = 0; run < 3; ++run) {
    forget();
    EXPECT_EQ(browse_home(), cold) << "cold, run " << run;
  }
  const struct {
    const char* name;
    std::function<void()> fill;
  } fills[] = {
      {"a browse", [&] { browse_home(); }},
      {"a space map",
       [&] {
         forget();
         ASSERT_EQ(sys.run({"space-map"}).exit_status, 0);
       }},
      {"a scan",
       [&] {
         forget();
         ASSERT_EQ(sys.run({"scan"}).exit_status, 0);
       }},
      {"browses of the children",
       [&] {
         forget();
         for (const fs::path& child : children) browse_folder(child, 1);
       }},
      {"a space map and a browse",
       [&] {
         forget();
         ASSERT_EQ(sys.run({"space-map"}).exit_status, 0);
         browse_home();
       }},
  };
  for (const auto& fill : fills) {
    fill.fill();
    EXPECT_EQ(browse_home(), cold) << "after " << fill.name;
    EXPECT_EQ(browse_home(), cold) << "warm after " << fill.name;
  }

  // One link of each linked file goes while the cache holds figures that counted it.
  for (const fs::path& gone :
       {home / "Documents" / "a.bin", home / "Code" / "web" / "node_modules" / "pkg1" / "index.js",
        home / "Library" / "pnpm" / "store" / "f2"}) {
    forget();
    ASSERT_EQ(sys.run({"space-map"}).exit_status, 0);
    browse_home();
    fs::remove(gone);
    const Browsed warm = browse_home();
    forget();
    const Browsed fresh = browse_home();
    EXPECT_EQ(warm, fresh) << "after removing " << gone;
    EXPECT_EQ(warm.total, velloran_test::du_bytes(children)) << gone;
  }
}

// A walked child keeps, one level down, the subfolders it measured completely that hold no file
// with several links and are no package; its own figure is kept too, saying that a file of it
// has a link elsewhere, so that the next browse measures it again.
TEST_F(Browse, AWalkedChildKeepsWhatItMeasuredCompletely) {
  const fs::path child = data_ / "child";
  write_blocks(child / "plain" / "x", 10);
  write_blocks(child / "plain" / "deeper" / "y", 20);
  write_blocks(child / "linked" / "z", 30);
  fs::create_hard_link(child / "linked" / "z", tmp_ / "elsewhere");
  write_blocks(child / "Tool.app" / "Contents" / "bin", 40);
  // Deeper than the folders a walk keeps open at once.
  fs::path deep = child / "chain";
  for (int i = 0; i < 40; ++i) deep /= "level";
  write_blocks(deep / "bottom", 50);

  const Browsed b = run(data_);
  EXPECT_EQ(b.entry(child)->apparent_bytes, 150u);
  EXPECT_FALSE(b.entry(child)->partial);
  std::map<std::string, uint64_t> below;
  const BrowseCache kept = cache();
  for (const auto& [key, d] : kept.dirs())
    if (key.starts_with(child.string() + "/")) below[fs::path(key).filename().string()] = d.apparent_bytes;
  EXPECT_EQ(below, (std::map<std::string, uint64_t>{{"chain", 50}, {"plain", 30}}));
  ASSERT_EQ(kept.dirs().count(child.string()), 1u);
  EXPECT_FALSE(kept.dirs().at(child.string()).links_inside);

  const Browsed again = run(data_);
  EXPECT_FALSE(again.result.from_cache) << "a child with a file linked from elsewhere is measured again";
  EXPECT_EQ(again.entry(child)->apparent_bytes, 150u);
}

// A folder inside a child that the user cannot list: the child is partial, and its figure and
// that of the folder below it that holds the locked one are kept with the folder they missed.
// The next browse answers the child from them, still partial; once the folder can be listed the
// whole child is measured again and shows, and that is kept.
TEST_F(Browse, AnUnlistableFolderMakesTheChildPartial) {
  if (!velloran_test::can_run_unprivileged()) GTEST_SKIP() << "needs root to act as the unprivileged user";
  const fs::path child = data_ / "child";
  write_blocks(child / "open" / "a", 10);
  write_blocks(child / "sub" / "locked" / "hidden", 1000);
  write_blocks(child / "sub" / "b", 20);
  velloran_test::chown_tree(tmp_.path(), velloran_test::kNobody);
  ASSERT_EQ(::chmod(tmp_.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod((child / "sub" / "locked").c_str(), 0), 0);
  const auto seen = browse_as_nobody(data_, 1, cache_file(), tmp_ / "seen.txt");
  ASSERT_TRUE(seen) << "the unprivileged child did not report";
  const std::string child_line =
      fmt::format("{} kind 0 size {} apparent 30 cleanable false handled - protected - partial true\n", child.string(),
                  allocated(child / "open" / "a") + allocated(child / "sub" / "b"));
  EXPECT_NE(seen->find(child_line), std::string::npos) << *seen;
  EXPECT_EQ(kept_folders(*seen),
            (std::set<std::string>{child.string(), (child / "open").string(), (child / "sub").string()}));
  EXPECT_NE(seen->find(" partial, missed sub/locked\n"), std::string::npos) << *seen;
  EXPECT_NE(seen->find(" partial, missed locked\n"), std::string::npos) << *seen;

  const fs::path out = tmp_ / "seen-warm.txt";
  const auto again = [&](const fs::path& folder) {
    const auto ran = velloran_test::run_as_nobody([&] {
      std::set<std::string> rows;
      const auto r = browse(
          folder,
          [&](const BrowseEntry& e) {
            if (e.kind != kFile)
              rows.insert(fmt::format("{} apparent {} partial {}\n", e.path.string(), e.apparent_bytes, e.partial));
          },
          1);
      if (!r) return 1;
      std::string text;
      for (const std::string& row : rows) text += row;
      text += fmt::format("from cache {}\n", r->from_cache);
      write_file(out, text);
      return 0;
    });
    EXPECT_TRUE(ran && *ran == 0) << "the unprivileged child did not report";
    return velloran_test::read_file(out);
  };
  EXPECT_EQ(again(data_), fmt::format("{} apparent 30 partial true\nfrom cache true\n", child.string()));
  EXPECT_EQ(again(child), fmt::format("{} apparent 10 partial false\n{} apparent 20 partial true\nfrom cache true\n",
                                      (child / "open").string(), (child / "sub").string()));
  // Access granted: the folders' times are unchanged, and the whole child shows, measured again
  // and then kept.
  ASSERT_EQ(::chmod((child / "sub" / "locked").c_str(), 0755), 0);
  EXPECT_EQ(again(data_), fmt::format("{} apparent 1030 partial false\nfrom cache false\n", child.string()));
  EXPECT_EQ(again(data_), fmt::format("{} apparent 1030 partial false\nfrom cache true\n", child.string()));
  EXPECT_EQ(again(child), fmt::format("{} apparent 10 partial false\n{} apparent 1020 partial false\nfrom cache true\n",
                                      (child / "open").string(), (child / "sub").string()));
}

}  // namespace
}  // namespace velloran_core::browse

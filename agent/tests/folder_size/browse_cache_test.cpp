// The persistent folder-size cache: reading, validity, invalidation and the merging save that
// agents running at the same time rely on.
#include "folder_size/browse_cache.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <thread>

#include "platform/platform.hpp"
#include "support/agent_harness.hpp"
#include "support/kept_figures.hpp"
#include "support/size_printers.hpp"
#include "support/unprivileged.hpp"

namespace velloran_core::folder_size {
namespace {

namespace fs = std::filesystem;
using velloran_test::read_file;
using velloran_test::TempDir;
using velloran_test::write_file;

constexpr uint64_t kDay = 86'400;
// A "now" well after 1970 so that every age in these tests is plain arithmetic.
constexpr uint64_t kNow = 1'700'000'000;

// A clock the test moves by hand; every cache made from it reads the same time.
struct TestClock {
  std::shared_ptr<std::atomic<uint64_t>> seconds = std::make_shared<std::atomic<uint64_t>>(kNow);
  void set(uint64_t s) { seconds->store(s); }
  clock::Clock clock() const {
    return clock::Clock([s = seconds] { return clock::TimePoint(std::chrono::seconds(s->load())); });
  }
};

std::string dir_entry(const std::string& key, uint64_t computed_at, uint64_t size = 1) {
  return "\"" + key + "\":{\"size_bytes\":" + std::to_string(size) + ",\"apparent_bytes\":" + std::to_string(size) +
         ",\"computed_at\":" + std::to_string(computed_at) + ",\"mtime_ns\":1}";
}

std::string file_with_dirs(const std::vector<std::string>& entries, const std::string& extra = "") {
  std::string s = "{\"version\":2,\"dirs\":{";
  for (size_t i = 0; i < entries.size(); ++i) s += (i ? "," : "") + entries[i];
  return s + "},\"top_files\":{}" + extra + "}";
}

// Whether a save of `cache` now writes a file: it holds a change that no save has taken yet.
bool saves_a_change(BrowseCache cache) {
  TempDir probe;
  const fs::path file = probe / "probe.json";
  cache.save(file);
  return fs::exists(file);
}

std::set<std::string> keys(const BrowseCache::Dirs& dirs) {
  std::set<std::string> out;
  for (const auto& [k, v] : dirs) out.insert(k);
  return out;
}

TEST(BrowseCacheFile, LoadAcceptsOnlyTheExactFormat) {
  TempDir tmp;
  const fs::path file = tmp / "browse-cache.json";
  const std::string good_dir = dir_entry("/a", kNow);
  struct Case {
    std::string name;
    std::string content;
    size_t dirs;
    size_t invalidated;
  } cases[] = {
      {"complete", file_with_dirs({good_dir}, ",\"invalidated\":{\"/x\":5}"), 1, 1},
      {"no invalidations", file_with_dirs({good_dir}), 1, 0},
      {"unknown keys at every level",
       "{\"future\":[1,{}],\"version\":2,\"dirs\":{\"/a\":{\"size_bytes\":1,\"apparent_bytes\":1,\"computed_at\":1,"
       "\"mtime_ns\":1,\"note\":\"x\"}},\"top_files\":{\"/t\":{\"computed_at\":1,\"files\":[{\"path\":\"/t/f\","
       "\"size_bytes\":3,\"kind\":null}]}}}",
       1, 0},
      {"records as arrays", "{\"version\":2,\"dirs\":{\"/a\":[1,2,3,4]},\"top_files\":{\"/t\":[1,[[\"/t/f\",3]]]}}", 1,
       0},
      {"version 1", "{\"version\":1,\"dirs\":{" + good_dir + "},\"top_files\":{}}", 0, 0},
      {"dirs missing", "{\"version\":2,\"top_files\":{}}", 0, 0},
      {"top_files missing", "{\"version\":2,\"dirs\":{" + good_dir + "}}", 0, 0},
      {"field missing", file_with_dirs({"\"/a\":{\"size_bytes\":1,\"apparent_bytes\":1,\"computed_at\":1}"}), 0, 0},
      {"duplicate folder", file_with_dirs({good_dir, dir_entry("/a", kNow, 2)}), 0, 0},
      {"duplicate field",
       file_with_dirs({"\"/a\":{\"size_bytes\":1,\"size_bytes\":1,\"apparent_bytes\":1,"
                       "\"computed_at\":1,\"mtime_ns\":1}"}),
       0, 0},
      {"negative number", file_with_dirs({dir_entry("/a", kNow, 0)}, ",\"invalidated\":{\"/x\":-5}"), 0, 0},
      {"fractional number", file_with_dirs({dir_entry("/a", kNow, 0)}, ",\"invalidated\":{\"/x\":5.0}"), 0, 0},
      {"string for a number", file_with_dirs({dir_entry("/a", kNow, 0)}, ",\"invalidated\":{\"/x\":\"5\"}"), 0, 0},
      {"text after the object", file_with_dirs({good_dir}) + "x", 0, 0},
      {"truncated", file_with_dirs({good_dir}).substr(0, 30), 0, 0},
      {"empty", "", 0, 0},
  };
  for (const auto& c : cases) {
    write_file(file, c.content);
    const BrowseCache cache = BrowseCache::load(file);
    EXPECT_EQ(cache.dirs().size(), c.dirs) << c.name;
    EXPECT_EQ(cache.invalidated().size(), c.invalidated) << c.name;
    EXPECT_EQ(cache.version(), 2u) << c.name;
    EXPECT_FALSE(saves_a_change(cache)) << c.name;
  }

  write_file(file, "{\"version\":2,\"dirs\":{\"/a\":[1,2,3,4]},\"top_files\":{\"/t\":[1,[[\"/t/f\",3]]]}}");
  const BrowseCache arrays = BrowseCache::load(file);
  EXPECT_EQ(arrays.dirs().at("/a"), (DirSize{1, 2, 3, 4}));
  EXPECT_EQ(arrays.top_files().at("/t"), (TopFiles{1, {TopFile{"/t/f", 3}}}));

  // Up to the limit the file is read; one byte more and it is none of ours.
  std::string padded = file_with_dirs({good_dir});
  padded.resize(kMaxFileBytes, ' ');
  write_file(file, padded);
  EXPECT_EQ(BrowseCache::load(file).dirs().size(), 1u);
  write_file(file, padded + " ");
  EXPECT_TRUE(BrowseCache::load(file).dirs().empty());

  fs::remove(file);
  EXPECT_TRUE(BrowseCache::load(file).dirs().empty());
  fs::create_directory(file);  // a folder where the file should be
  EXPECT_TRUE(BrowseCache::load(file).dirs().empty());
}

TEST(BrowseCacheFile, SaveWritesTheCompactFormat) {
  TempDir tmp;
  TestClock t;
  const fs::path folder = tmp / "f\"older";
  fs::create_directory(folder);
  const fs::path file = tmp / "cache" / "browse-cache.json";
  BrowseCache cache(t.clock());
  velloran_test::keep_figure(cache, folder, 4096, 10);
  cache.record_top_files(folder, {{folder / "big", 8192}, {folder / "bad\xFFname", 4096}}, kNow);
  cache.invalidate_subtree("/gone");
  cache.save(file);
  EXPECT_FALSE(saves_a_change(cache));

  const std::string key = (tmp / "f\\\"older").string();
  const std::string expected = "{\"version\":2,\"dirs\":{\"" + key +
                               "\":{\"size_bytes\":4096,\"apparent_bytes\":10,\"computed_at\":1700000000,"
                               "\"mtime_ns\":" +
                               std::to_string(*mtime_ns(folder)) + "}},\"top_files\":{\"" + key +
                               "\":{\"computed_at\":1700000000,\"files\":[{\"path\":\"" + key +
                               "/big\",\"size_bytes\":8192},{\"path\":\"" + key +
                               "/bad\xEF\xBF\xBDname\",\"size_bytes\":4096}]}},\"invalidated\":{\"/gone\":1700000000}}";
  EXPECT_EQ(read_file(file), expected);
  for (const auto& e : fs::directory_iterator(file.parent_path()))
    EXPECT_EQ(e.path().filename(), "browse-cache.json") << "left behind: " << e.path();
}

// Only a figure every link of whose files lies inside its folder serves a measurement that counts
// a file with several links once over many folders; the file says so for those alone, so that an
// entry of an agent that did not say reads as possibly shared.
TEST(BrowseCacheFile, AFigureWhoseLinksLieInsideSaysSo) {
  TempDir tmp;
  TestClock t;
  const fs::path file = tmp / "browse-cache.json";
  for (const char* folder : {"single", "linked"}) fs::create_directory(tmp / folder);
  BrowseCache cache(t.clock());
  cache.record_walked(tmp / "single", WalkedFigure{SizePair{4096, 10}, Links::all_inside, {}, {}},
                      *mtime_ns(tmp / "single"), kNow);
  cache.record_walked(tmp / "linked", WalkedFigure{SizePair{4096, 10}, Links::may_be_shared, {}, {}},
                      *mtime_ns(tmp / "linked"), kNow);
  cache.save(file);
  const std::string text = read_file(file);
  EXPECT_NE(text.find("\"mtime_ns\":" + std::to_string(*mtime_ns(tmp / "single")) + ",\"links_inside\":true}"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("links_inside"), text.rfind("links_inside")) << text;

  const BrowseCache loaded = BrowseCache::load(file, t.clock());
  EXPECT_TRUE(loaded.entry_within(tmp / "single", kDay)->links_inside);
  EXPECT_FALSE(loaded.entry_within(tmp / "linked", kDay)->links_inside);
  EXPECT_EQ(velloran_test::kept_figure(loaded, tmp / "single"), (SizePair{4096, 10}));
}

// What a walk said besides the sizes goes with the figure through the file: what removing the
// folder gives back and its largest files, each written only when said. A list naming a path that
// is not valid text cannot name its file again, so the figure is kept without one. A figure from
// which a folder that could not be listed is missing is kept only with those folders, as paths
// below it that a lookup can try again; one an earlier agent kept without them, or with a list
// that names anything else, is dropped when the file is read.
TEST(BrowseCacheFile, AFigureKeepsWhatItsWalkSaid) {
  TempDir tmp;
  TestClock t;
  const fs::path file = tmp / "browse-cache.json";
  for (const char* folder : {"listed", "bare", "unnamed", "partial"}) fs::create_directory(tmp / folder);
  const std::vector<TopFile> listed = {{(tmp / "listed/a\"b").string(), 20u << 20},
                                       {(tmp / "listed/c").string(), 11u << 20}};
  BrowseCache cache(t.clock());
  cache.record_walked(tmp / "listed", WalkedFigure{SizePair{4096, 10}, Links::all_inside, 8192, listed},
                      *mtime_ns(tmp / "listed"), kNow);
  cache.record_walked(tmp / "bare", WalkedFigure{SizePair{4096, 10}, Links::may_be_shared, {}, {}},
                      *mtime_ns(tmp / "bare"), kNow);
  cache.record_walked(tmp / "unnamed",
                      WalkedFigure{SizePair{4096, 10},
                                   Links::may_be_shared,
                                   {},
                                   std::vector<TopFile>{{(tmp / "unnamed/ok").string(), 11u << 20},
                                                        {(tmp / "unnamed/bad\xFF").string(), 11u << 20}}},
                      *mtime_ns(tmp / "unnamed"), kNow);
  const std::vector<std::string> missed = {"Mail", "Containers/com.example.notes/Data"};
  cache.record_walked(tmp / "partial", WalkedFigure{SizePair{8192, 20}, Links::may_be_shared, 4096, {}, true, missed},
                      *mtime_ns(tmp / "partial"), kNow);
  cache.save(file);
  const std::string text = read_file(file);
  EXPECT_NE(text.find("\"mtime_ns\":" + std::to_string(*mtime_ns(tmp / "listed")) +
                      ",\"links_inside\":true,\"freed_bytes\":8192,\"large_files\":[{\"path\":\"" +
                      (tmp / "listed/a\\\"b").string() + "\",\"size_bytes\":20971520},{\"path\":\"" +
                      (tmp / "listed/c").string() + "\",\"size_bytes\":11534336}]}"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("large_files"), text.rfind("large_files")) << text;
  EXPECT_NE(text.find("\"freed_bytes\":4096,\"partial\":true,\"unlistable\":[\"Mail\","
                      "\"Containers/com.example.notes/Data\"]}"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("\"partial\":true"), text.rfind("\"partial\":true")) << "only the partial figure says so";

  const BrowseCache loaded = BrowseCache::load(file, t.clock());
  EXPECT_EQ(loaded.dirs().at((tmp / "listed").string()),
            (DirSize{4096, 10, kNow, *mtime_ns(tmp / "listed"), true, 8192, listed}));
  EXPECT_EQ(loaded.dirs().at((tmp / "bare").string()), (DirSize{4096, 10, kNow, *mtime_ns(tmp / "bare")}));
  EXPECT_EQ(loaded.dirs().at((tmp / "unnamed").string()), (DirSize{4096, 10, kNow, *mtime_ns(tmp / "unnamed")}));
  EXPECT_EQ(loaded.dirs().at((tmp / "partial").string()),
            (DirSize{8192, 20, kNow, *mtime_ns(tmp / "partial"), false, 4096, {}, true, missed}));
  EXPECT_EQ(loaded.dirs().size(), 4u);

  // A partial figure whose walk could not name what it missed, or named it as no walk does, is
  // not kept; nor is one read so from the file (an earlier agent wrote the mark alone).
  std::vector<std::string> too_many;
  for (size_t i = 0; i <= kMaxUnlistable; ++i) too_many.push_back("locked" + std::to_string(i));
  const struct {
    const char* name;
    std::optional<std::vector<std::string>> unlistable;
    const char* in_file;  // the key's value as a file gives it; none: left out
  } unnamed[] = {
      {"not named", std::nullopt, nullptr},
      {"none", std::vector<std::string>{}, "[]"},
      {"too many", too_many, nullptr},
      {"absolute", std::vector<std::string>{"/etc"}, "[\"/etc\"]"},
      {"above", std::vector<std::string>{"a/../../x"}, "[\"a/../../x\"]"},
      {"itself", std::vector<std::string>{"."}, "[\".\"]"},
      {"an empty piece", std::vector<std::string>{"a//b"}, "[\"a//b\"]"},
      {"a NUL", std::vector<std::string>{std::string("a\0b", 3)}, "[\"a\\u0000b\"]"},
      {"not text", std::vector<std::string>{"caf\xE9"}, nullptr},
      {"a number", std::nullopt, "[7]"},
  };
  const std::string mtime = std::to_string(*mtime_ns(tmp / "partial"));
  for (const auto& c : unnamed) {
    SCOPED_TRACE(c.name);
    BrowseCache fresh(t.clock());
    if (c.unlistable || !c.in_file) {
      fresh.record_walked(tmp / "partial",
                          WalkedFigure{SizePair{8192, 20}, Links::may_be_shared, {}, {}, true, c.unlistable},
                          *mtime_ns(tmp / "partial"), kNow);
      EXPECT_TRUE(fresh.dirs().empty());
    }
    const std::string list = c.in_file ? std::string(",\"unlistable\":") + c.in_file : "";
    write_file(
        file, file_with_dirs({dir_entry((tmp / "bare").string(), kNow),
                              "\"" + (tmp / "partial").string() +
                                  "\":{\"size_bytes\":8192,\"apparent_bytes\":20,\"computed_at\":" +
                                  std::to_string(kNow) + ",\"mtime_ns\":" + mtime + ",\"partial\":true" + list + "}"}));
    const BrowseCache earlier = BrowseCache::load(file, t.clock());
    // A list that is no list of names makes the file unreadable, as any wrong type does.
    if (std::string_view(c.name) == "a number") {
      EXPECT_TRUE(earlier.dirs().empty());
    } else {
      EXPECT_EQ(keys(earlier.dirs()), std::set<std::string>{(tmp / "bare").string()});
    }
  }
}

// A partial figure answers while every folder its walk could not list still exists and still
// cannot be listed, deep or not; once one can be listed, is gone, or is something else, the
// folder is measured again. Tried as the unprivileged user, who cannot list a folder of mode 0700
// that root owns.
TEST(BrowseCache, APartialFigureHoldsWhileWhatItMissedStillCannotBeListed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as the unprivileged user";
  TempDir tmp;
  const fs::path folder = tmp / "Library";
  const fs::path near = folder / "Mail";
  const fs::path deep = folder / "Containers/com.example.notes/Data";
  const fs::path outside = tmp / "elsewhere";
  for (const fs::path& f : {near, deep, outside}) fs::create_directories(f);
  ASSERT_EQ(chmod(tmp.path().c_str(), 0755), 0);
  const auto reset = [&] {
    for (const fs::path& f : {near, deep, outside}) {
      fs::remove_all(f);
      fs::create_directories(f);
      ASSERT_EQ(chmod(f.c_str(), 0700), 0);
    }
  };
  // Made and looked up by the unprivileged user, with the folder's time as it stands.
  const auto believed = [&] {
    const auto answer = velloran_test::run_as_nobody([&] {
      BrowseCache cache;
      cache.record_walked(folder,
                          WalkedFigure{SizePair{8192, 20},
                                       Links::all_inside,
                                       8192,
                                       {},
                                       true,
                                       std::vector<std::string>{"Mail", "Containers/com.example.notes/Data"}},
                          *mtime_ns(folder), cache.now());
      const auto hit = cache.entry_within(folder, kDay);
      return hit.has_value() && hit->partial && hit->size_bytes == 8192;
    });
    EXPECT_TRUE(answer.has_value()) << "the unprivileged child did not report";
    return answer.value_or(false);
  };
  const struct {
    const char* name;
    std::function<void()> change;
    bool holds;
  } cases[] = {
      {"nothing changed", [] {}, true},
      {"the near one can be listed", [&] { chmod(near.c_str(), 0755); }, false},
      {"the deep one can be listed", [&] { chmod(deep.c_str(), 0755); }, false},
      {"the deep one is gone", [&] { fs::remove(deep); }, false},
      {"the near one is a file now",
       [&] {
         fs::remove(near);
         write_file(near, "x");
         chmod(near.c_str(), 0600);
       },
       false},
      {"the near one is a link to a folder that cannot be listed",
       [&] {
         fs::remove(near);
         fs::create_directory_symlink(outside, near);
       },
       false},
      {"a folder above the deep one cannot be searched", [&] { chmod(deep.parent_path().c_str(), 0700); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    c.change();
    EXPECT_EQ(believed(), c.holds);
    chmod(deep.parent_path().c_str(), 0755);
  }
}

TEST(BrowseCache, LookupNeedsAYoungEntryAndAnUnchangedFolder) {
  TempDir tmp;
  TestClock t;
  const fs::path folder = tmp / "dir";
  fs::create_directory(folder);
  velloran_test::set_mtime(folder, std::chrono::system_clock::time_point(std::chrono::seconds(1'600'000'000)));
  BrowseCache cache(t.clock());
  velloran_test::keep_figure(cache, folder, 100, 50);
  EXPECT_TRUE(saves_a_change(cache));

  EXPECT_EQ(velloran_test::kept_figure(cache, folder), (SizePair{100, 50}));
  EXPECT_EQ(velloran_test::kept_figure(cache, folder, 1), (SizePair{100, 50}));
  EXPECT_EQ(velloran_test::kept_figure(cache, folder, 0), std::nullopt) << "maximum age 0 never hits";
  t.set(kNow + 899);
  EXPECT_TRUE(velloran_test::kept_figure(cache, folder, 900).has_value());
  t.set(kNow + 900);
  EXPECT_FALSE(velloran_test::kept_figure(cache, folder, 900).has_value());
  t.set(kNow - 50);  // measured "in the future": age 0
  EXPECT_TRUE(velloran_test::kept_figure(cache, folder, 1).has_value());
  t.set(kNow + 7 * kDay - 1);
  EXPECT_TRUE(velloran_test::kept_figure(cache, folder).has_value());
  t.set(kNow + 7 * kDay);
  EXPECT_FALSE(velloran_test::kept_figure(cache, folder).has_value());

  t.set(kNow);
  velloran_test::set_mtime(folder, std::chrono::system_clock::time_point(std::chrono::seconds(1'600'000'001)));
  EXPECT_FALSE(velloran_test::kept_figure(cache, folder).has_value()) << "modification time changed";
  EXPECT_EQ(cache.dirs().size(), 1u) << "a failed lookup leaves the entry";

  // Paths that are not UTF-8 and folders that do not exist are never stored.
  const fs::path odd = tmp / "odd\xFF";
  fs::create_directory(odd);
  BrowseCache other(t.clock());
  velloran_test::keep_figure(other, odd, 1, 1);
  velloran_test::keep_figure(other, tmp / "missing", 1, 1);
  other.record_top_files(odd, {{odd / "x", 1}}, kNow);
  other.invalidate_subtree(odd);
  EXPECT_TRUE(other.dirs().empty());
  EXPECT_TRUE(other.top_files().empty());
  EXPECT_TRUE(other.invalidated().empty());
  EXPECT_FALSE(saves_a_change(other));
}

// A kept figure that no walk of the folder could have given is a miss, whoever wrote it: the file
// is in the user's home folder.
TEST(BrowseCache, AFigureThatCannotBeTrueIsAMiss) {
  TempDir tmp;
  TestClock t;
  const fs::path folder = tmp / "dir";
  fs::create_directory(folder);
  const auto volume = platform::volume_figures(folder);
  ASSERT_TRUE(volume);
  constexpr uint64_t kAll = std::numeric_limits<uint64_t>::max();
  const struct {
    uint64_t size;
    std::optional<uint64_t> freed;
    bool served;
  } cases[] = {
      {4096, std::nullopt, true},
      {4096, 4096, true},
      {4096, 0, true},
      {4096, 8192, true},  // gives back the blocks of a link with a long target besides its files
      {4096, volume->total_bytes, true},
      {4096, volume->total_bytes + 1, false},  // gives back more than its volume holds
      {4096, kAll, false},
      {volume->total_bytes, volume->total_bytes, true},
      {volume->total_bytes + 1, std::nullopt, false},  // more than its volume holds
      {kAll, kAll, false},
      {uint64_t{1} << 63, uint64_t{1} << 63, false},
  };
  for (const auto& c : cases) {
    BrowseCache cache(t.clock());
    cache.record_walked(folder, WalkedFigure{SizePair{c.size, 1}, Links::all_inside, c.freed, {}}, *mtime_ns(folder),
                        kNow);
    EXPECT_EQ(cache.entry_within(folder, kDay).has_value(), c.served) << c.size << " " << c.freed.value_or(0);
  }
}

// A list naming a file with a control character in its name is not kept with the figure: readers
// pass such names over, so the folder is walked again, which shows the file.
TEST(BrowseCache, AListNamingAControlCharacterIsNotKept) {
  TempDir tmp;
  TestClock t;
  const fs::path folder = tmp / "dir";
  fs::create_directory(folder);
  for (const std::string& name : {std::string("a\0b", 3), std::string("a\nb"), std::string("a\x7f"),
                                  std::string("\xc2\x9f"), std::string("plain \xc2\xa0 name")}) {
    BrowseCache cache(t.clock());
    const std::vector<TopFile> list = {{(folder / "big").string(), 11u << 20}, {(folder / name).string(), 11u << 20}};
    cache.record_walked(folder, WalkedFigure{SizePair{1, 1}, Links::all_inside, {}, list}, *mtime_ns(folder), kNow);
    const bool plain = name.starts_with("plain");
    EXPECT_EQ(cache.dirs().at(folder.string()).large_files.has_value(), plain) << name;
  }
}

TEST(BrowseCache, AWalkedSizeCountsFromBeforeItsWalk) {
  TempDir tmp;
  TestClock t;
  const fs::path file = tmp / "browse-cache.json";
  const fs::path folder = tmp / "dir";
  fs::create_directory(folder);
  const auto at = [](int64_t s) { return std::chrono::system_clock::time_point(std::chrono::seconds(s)); };
  const uint64_t kBefore = 1'600'000'000ull * 1'000'000'000ull;
  velloran_test::set_mtime(folder, at(1'600'000'000));

  // The folder's time read before the walk is the one kept: when the folder changed while the
  // walk ran, the size is stale from the start.
  struct Case {
    int64_t folder_time_at_the_end;
    bool valid;
  };
  for (const Case c : {Case{1'600'000'000, true}, Case{1'600'000'007, false}}) {
    BrowseCache cache(t.clock());
    velloran_test::set_mtime(folder, at(c.folder_time_at_the_end));
    cache.record_walked(folder, WalkedFigure{SizePair{100, 50}, Links::may_be_shared, {}, {}}, kBefore, kNow - 30);
    EXPECT_TRUE(saves_a_change(cache));
    EXPECT_EQ(cache.dirs().at(folder.string()), (DirSize{100, 50, kNow - 30, kBefore}));
    EXPECT_EQ(velloran_test::kept_figure(cache, folder).has_value(), c.valid) << c.folder_time_at_the_end;
  }
  velloran_test::set_mtime(folder, at(1'600'000'000));

  // A removal noted by another agent while the walk ran overrules the walk's figures and list.
  write_file(file, file_with_dirs({}));
  TestClock other;
  other.set(kNow - 10);
  BrowseCache remover = BrowseCache::load(file, other.clock());
  remover.invalidate_subtree(folder / "gone.bin");
  remover.save(file);
  BrowseCache walker = BrowseCache::load(file, t.clock());
  walker.record_walked(folder, WalkedFigure{SizePair{100, 50}, Links::may_be_shared, {}, {}}, kBefore, kNow - 30);
  walker.record_walked(tmp / "beside", WalkedFigure{SizePair{1, 1}, Links::may_be_shared, {}, {}}, kBefore, kNow - 30);
  walker.record_top_files(folder, {{folder / "gone.bin", 20u << 20}}, kNow - 30);
  walker.record_top_files(tmp / "beside", {}, kNow - 30);
  walker.save(file);
  const BrowseCache saved = BrowseCache::load(file, t.clock());
  EXPECT_EQ(keys(saved.dirs()), std::set<std::string>{(tmp / "beside").string()});
  EXPECT_EQ(saved.top_files().count(folder.string()), 0u);
  EXPECT_EQ(saved.top_files().count((tmp / "beside").string()), 1u);

  // Paths that are not text are never kept.
  BrowseCache odd(t.clock());
  odd.record_walked(tmp / "odd\xFF", WalkedFigure{SizePair{1, 1}, Links::all_inside, {}, {}}, kBefore, kNow);
  odd.record_top_files(tmp / "odd\xFF", {}, kNow);
  EXPECT_TRUE(odd.dirs().empty());
  EXPECT_TRUE(odd.top_files().empty());
  EXPECT_FALSE(saves_a_change(odd));
}

TEST(BrowseCache, InvalidationRemovesAncestorsAndDescendants) {
  TempDir tmp;
  TestClock t;
  const fs::path file = tmp / "browse-cache.json";
  const std::vector<std::string> all = {"/Users/u/Library/Caches/x",
                                        "/Users/u/Library/Caches/x/y",
                                        "/Users/u/Library/Caches",
                                        "/Users/u/Library",
                                        "/Users/u",
                                        "/Users",
                                        "/Users/u/Library/CachesOld",
                                        "/Users/u/Library/Caches/xy",
                                        "/Users2",
                                        "relative/x"};
  std::vector<std::string> entries;
  for (const auto& k : all) entries.push_back(dir_entry(k, kNow));
  std::string top = ",\"top_files\":{\"/Users/u\":{\"computed_at\":" + std::to_string(kNow) +
                    ",\"files\":[]},\"/Other\":{\"computed_at\":" + std::to_string(kNow) + ",\"files\":[]}}";
  std::string content = file_with_dirs(entries);
  content.replace(content.find(",\"top_files\":{}"), 15, top);
  write_file(file, content);

  BrowseCache cache = BrowseCache::load(file, t.clock());
  cache.invalidate_subtree("/Users/u/Library/Caches/x");
  EXPECT_EQ(keys(cache.dirs()), (std::set<std::string>{"/Users/u/Library/CachesOld", "/Users/u/Library/Caches/xy",
                                                       "/Users2", "relative/x"}));
  EXPECT_EQ(cache.top_files().count("/Users/u"), 0u);
  EXPECT_EQ(cache.top_files().count("/Other"), 1u);
  EXPECT_EQ(cache.invalidated().at("/Users/u/Library/Caches/x"), kNow);

  BrowseCache root = BrowseCache::load(file, t.clock());
  root.invalidate_subtree("/");
  EXPECT_EQ(keys(root.dirs()), (std::set<std::string>{"relative/x"}));
  EXPECT_TRUE(root.top_files().empty());
}

// A removal at `p` makes a figure kept under `key` wrong when the two are equal or either lies
// below the other, compared as text: "/a/bc" is not below "/a/b"; everything absolute is below
// "/". The plain rule, against which the cache's own search through its sorted keys is checked.
bool overlaps(std::string_view key, std::string_view p) {
  const auto below = [](std::string_view x, std::string_view y) {
    if (y == "/") return !x.empty() && x.front() == '/';
    return x.size() > y.size() && x.substr(0, y.size()) == y && x[y.size()] == '/';
  };
  return key == p || below(key, p) || below(p, key);
}

TEST(BrowseCache, InvalidationComparesText) {
  struct Case {
    const char* kept;
    const char* removed;
    bool forgotten;
  } cases[] = {
      {"/a/b", "/a/b", true},   {"/a/b/c", "/a/b", true}, {"/a", "/a/b", true},  {"/a/bc", "/a/b", false},
      {"/a/b", "/a/bc", false}, {"/anything", "/", true}, {"/", "/x/y", true},   {"relative", "/", false},
      {"/a/b/", "/a/b", true},  {"/a/b", "/a/b/", true},  {"/a//b", "/a", true}, {"/a", "/ab", false},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    TestClock t;
    write_file(tmp / "browse-cache.json", file_with_dirs({dir_entry(c.kept, kNow)}));
    BrowseCache cache = BrowseCache::load(tmp / "browse-cache.json", t.clock());
    ASSERT_EQ(cache.dirs().size(), 1u);
    cache.invalidate_subtree(c.removed);
    EXPECT_EQ(cache.dirs().empty(), c.forgotten) << c.kept << " after removing " << c.removed;
  }

  // Invalidation and the merge step find overlapping entries through the sorted keys; they must
  // agree with the plain rule for every pair.
  const std::vector<std::string> paths = {"/",     "/a",        "/a/",    "/a/b",      "/a/b/c", "/a/bc", "/a//b",
                                          "/a.b",  "/a-b",      "/a0",    "//a",       "a",      "a/b",   "/b",
                                          "/a/b/", "/a/b/c/d",  "",       "/\xC3\xA9", "/a/b.c", "/a/b!", "/a/b/c!",
                                          "/a!x",  "/a/b/c/d!", "/a/b/.", "!"};
  TempDir tmp;
  const fs::path file = tmp / "browse-cache.json";
  std::vector<std::string> entries;
  for (const auto& k : paths) entries.push_back(dir_entry(k, kNow));
  write_file(file, file_with_dirs(entries));
  TestClock t;
  for (const auto& p : paths) {
    BrowseCache cache = BrowseCache::load(file, t.clock());
    ASSERT_EQ(cache.dirs().size(), paths.size());
    cache.invalidate_subtree(p);
    std::set<std::string> expected;
    for (const auto& k : paths)
      if (!overlaps(k, p)) expected.insert(k);
    EXPECT_EQ(keys(cache.dirs()), expected) << "invalidating \"" << p << "\"";
  }
}

TEST(BrowseCache, InvalidationAgreesWithOverlapsOnRandomKeys) {
  // Keys from a small alphabet, so that many are beginnings of others or near misses of them
  // ("!" and "." sort just before "/", "0" just after it).
  std::mt19937 random(13);
  const std::string alphabet = "ab/!.0";
  const auto random_key = [&] {
    std::string k = random() % 4 == 0 ? "" : "/";
    const size_t length = random() % 9;
    for (size_t i = 0; i < length; ++i) k += alphabet[random() % alphabet.size()];
    return k;
  };
  TestClock t;
  for (int round = 0; round < 200; ++round) {
    BrowseCache cache(t.clock());
    std::set<std::string> all;
    TempDir tmp;
    std::vector<std::string> entries;
    for (int i = 0; i < 40; ++i) all.insert(random_key());
    for (const auto& k : all) entries.push_back(dir_entry(k, kNow));
    write_file(tmp / "browse-cache.json", file_with_dirs(entries));
    cache = BrowseCache::load(tmp / "browse-cache.json", t.clock());
    const std::string p = random() % 2 ? *std::next(all.begin(), random() % all.size()) + "/b" : random_key();
    cache.invalidate_subtree(p);
    std::set<std::string> expected;
    for (const auto& k : all)
      if (!overlaps(k, p)) expected.insert(k);
    ASSERT_EQ(keys(cache.dirs()), expected) << "invalidating \"" << p << "\"";
  }
}

TEST(BrowseCache, InvalidatingAVeryDeepPath) {
  TempDir tmp;
  TestClock t;
  std::string deep = "/Users/u";
  for (int i = 0; i < 200'000; ++i) deep += "/d";
  const std::string inside = deep + "/x";
  const std::string beside = deep.substr(0, deep.size() - 2) + "/e";
  const fs::path file = tmp / "browse-cache.json";
  write_file(file, file_with_dirs({dir_entry("/Users", kNow), dir_entry(deep.substr(0, 1000), kNow),
                                   dir_entry(inside, kNow), dir_entry(beside, kNow), dir_entry("/Other", kNow)}));
  BrowseCache cache = BrowseCache::load(file, t.clock());
  cache.invalidate_subtree(deep);
  cache.invalidate_subtree(deep + "/y");  // the deep path itself is now a stored invalidation
  EXPECT_EQ(keys(cache.dirs()), (std::set<std::string>{beside, "/Other"}));
  EXPECT_EQ(cache.invalidated().size(), 2u);
}

TEST(BrowseCache, SaveMergesWithWhatOtherAgentsWrote) {
  TempDir tmp;
  const fs::path file = tmp / "browse-cache.json";
  const fs::path p = tmp / "p";
  fs::create_directories(p / "q");

  // A measures /p at 100 and keeps it in memory; B invalidates /p/q at 105 and saves; A saves at
  // 110: the invalidation reaches A's older entry.
  {
    TestClock ta, tb;
    ta.set(kNow + 100);
    BrowseCache a = BrowseCache::load(file, ta.clock());
    velloran_test::keep_figure(a, p, 10, 10);
    tb.set(kNow + 105);
    BrowseCache b = BrowseCache::load(file, tb.clock());
    b.invalidate_subtree(p / "q");
    b.save(file);
    ta.set(kNow + 110);
    a.save(file);
    const BrowseCache merged = BrowseCache::load(file);
    EXPECT_EQ(merged.dirs().count(p.string()), 0u);
    EXPECT_EQ(merged.invalidated().at((p / "q").string()), kNow + 105);
  }

  // The same folder measured at 100 and at 120: the later measurement wins whichever saves last.
  for (const bool later_saves_first : {false, true}) {
    fs::remove(file);
    TestClock ta, tb;
    ta.set(kNow + 100);
    tb.set(kNow + 120);
    BrowseCache a = BrowseCache::load(file, ta.clock());
    BrowseCache b = BrowseCache::load(file, tb.clock());
    velloran_test::keep_figure(a, p, 100, 100);
    velloran_test::keep_figure(b, p, 120, 120);
    if (later_saves_first) {
      b.save(file);
      a.save(file);
    } else {
      a.save(file);
      b.save(file);
    }
    const BrowseCache merged = BrowseCache::load(file);
    ASSERT_EQ(merged.dirs().count(p.string()), 1u);
    EXPECT_EQ(merged.dirs().at(p.string()).size_bytes, 120u) << later_saves_first;
    EXPECT_EQ(merged.dirs().at(p.string()).computed_at, kNow + 120);
  }

  // An invalidation in the same second as a measurement removes it; an earlier one does not.
  {
    fs::remove(file);
    TestClock ta;
    BrowseCache a = BrowseCache::load(file, ta.clock());
    a.invalidate_subtree(p / "q");
    a.save(file);
    BrowseCache b = BrowseCache::load(file, ta.clock());
    velloran_test::keep_figure(b, p, 1, 1);
    velloran_test::keep_figure(b, p / "q", 1, 1);
    b.save(file);
    EXPECT_TRUE(BrowseCache::load(file).dirs().empty());
    ta.set(kNow + 1);
    BrowseCache c = BrowseCache::load(file, ta.clock());
    velloran_test::keep_figure(c, p, 1, 1);
    c.save(file);
    EXPECT_EQ(keys(BrowseCache::load(file).dirs()), (std::set<std::string>{p.string()}));
  }
}

TEST(BrowseCache, SaveDropsOldEntriesAndTrimsToTheNewest) {
  TempDir tmp;
  TestClock t;
  const fs::path file = tmp / "browse-cache.json";
  std::vector<std::string> entries;
  for (uint64_t i = 0; i < 1001; ++i) entries.push_back(dir_entry("/d" + std::to_string(i), kNow - 1000 + i));
  entries.push_back(dir_entry("/old", kNow - 7 * kDay));
  entries.push_back(dir_entry("/almost", kNow - 7 * kDay + 1));
  std::string lists = ",\"top_files\":{";
  for (uint64_t i = 0; i < 65; ++i)
    lists += fmt::format("{}\"/t{}\":{{\"computed_at\":{},\"files\":[]}}", i ? "," : "", i, kNow - 100 + i);
  lists += "}";
  std::string content = file_with_dirs(entries, ",\"invalidated\":{\"/i-old\":" + std::to_string(kNow - 7 * kDay) +
                                                    ",\"/i-new\":" + std::to_string(kNow - 7 * kDay + 1) + "}");
  content.replace(content.find(",\"top_files\":{}"), 15, lists);
  write_file(file, content);

  BrowseCache cache = BrowseCache::load(file, t.clock());
  ASSERT_EQ(cache.dirs().size(), 1003u);
  cache.invalidate_subtree("/unrelated");
  cache.save(file);

  const BrowseCache saved = BrowseCache::load(file, t.clock());
  ASSERT_EQ(saved.dirs().size(), 900u);
  for (uint64_t i = 101; i < 1001; ++i) EXPECT_EQ(saved.dirs().count("/d" + std::to_string(i)), 1u) << i;
  ASSERT_EQ(saved.top_files().size(), 48u);
  for (uint64_t i = 17; i < 65; ++i) EXPECT_EQ(saved.top_files().count("/t" + std::to_string(i)), 1u) << i;
  EXPECT_EQ(saved.invalidated().count("/i-old"), 0u);
  EXPECT_EQ(saved.invalidated().count("/i-new"), 1u);
  EXPECT_EQ(saved.invalidated().count("/unrelated"), 1u);

  // Below the limits nothing is trimmed, but the age limit still holds.
  write_file(file, file_with_dirs({dir_entry("/old", kNow - 7 * kDay), dir_entry("/almost", kNow - 7 * kDay + 1)}));
  BrowseCache small = BrowseCache::load(file, t.clock());
  small.invalidate_subtree("/unrelated");
  small.save(file);
  EXPECT_EQ(keys(BrowseCache::load(file).dirs()), (std::set<std::string>{"/almost"}));
}

// However much the kept lists and removals weigh, the file a save writes is one `load` reads: what
// is least missed goes first, the newest stays.
TEST(BrowseCache, ASavedFileAlwaysLoads) {
  TempDir tmp;
  TestClock t;
  const fs::path file = tmp / "browse-cache.json";
  const std::string long_name(1000, 'n');
  BrowseCache cache(t.clock());
  for (uint64_t i = 0; i < kMaxDirs; ++i) {
    const std::string key = fmt::format("/folder{}/{}", i, long_name);
    std::vector<TopFile> list;
    for (int f = 0; f < 20; ++f) list.push_back(TopFile{fmt::format("{}/{}-{}", key, long_name, f), 11u << 20});
    cache.record_walked(key, WalkedFigure{SizePair{1, 1}, Links::all_inside, 1, list}, 1, kNow - kMaxDirs + i);
  }
  cache.record_top_files("/browsed", {{"/browsed/" + long_name, 11u << 20}}, kNow);
  cache.save(file);
  ASSERT_TRUE(fs::exists(file));
  EXPECT_LE(fs::file_size(file), kMaxFileBytes);
  const BrowseCache saved = BrowseCache::load(file, t.clock());
  ASSERT_EQ(saved.dirs().size(), kMaxDirs) << "lists go before figures";
  const std::string newest = fmt::format("/folder{}/{}", kMaxDirs - 1, long_name);
  EXPECT_TRUE(saved.dirs().at(newest).large_files) << "the newest keep theirs";
  EXPECT_FALSE(saved.dirs().at(fmt::format("/folder0/{}", long_name)).large_files);
  EXPECT_EQ(saved.top_files().count("/browsed"), 1u);

  // Removals alone past the limit: one at the root, as late as the latest, stands for them all.
  BrowseCache remover(t.clock());
  for (int i = 0; i < 20'000; ++i) remover.invalidate_subtree(fmt::format("/removed{}/{}", i, long_name));
  t.set(kNow + 5);
  remover.invalidate_subtree("/last");
  remover.save(file);
  EXPECT_LE(fs::file_size(file), kMaxFileBytes);
  const BrowseCache after = BrowseCache::load(file, t.clock());
  EXPECT_TRUE(after.dirs().empty()) << "what the removals may have made wrong is forgotten";
  EXPECT_EQ(after.invalidated(), (BrowseCache::Invalidations{{"/", kNow + 5}}));
}

TEST(BrowseCache, TrimKeepsThoseNearestTheRootAmongEquallyOld) {
  TempDir tmp;
  TestClock t;
  const fs::path file = tmp / "browse-cache.json";
  // A browse's records: sixteen children and their subfolders, all measured at once, beside
  // older entries that go first whatever their depth.
  std::vector<std::string> entries;
  for (int i = 0; i < 10; ++i) entries.push_back(dir_entry(fmt::format("/old{}", i), kNow - 5));
  for (int c = 0; c < 16; ++c) {
    entries.push_back(dir_entry(fmt::format("/data/child{}", c), kNow));
    for (int g = 0; g < 100; ++g) entries.push_back(dir_entry(fmt::format("/data//child{}/sub{}/", c, g), kNow));
  }
  std::string lists = ",\"top_files\":{";
  for (int i = 0; i < 70; ++i)
    lists +=
        fmt::format("{}\"/t/{}{}\":{{\"computed_at\":{},\"files\":[]}}", i ? "," : "", i < 60 ? "deep/" : "", i, kNow);
  lists += "}";
  std::string content = file_with_dirs(entries);
  content.replace(content.find(",\"top_files\":{}"), 15, lists);
  write_file(file, content);

  BrowseCache cache = BrowseCache::load(file, t.clock());
  cache.invalidate_subtree("/unrelated");
  cache.save(file);
  const BrowseCache saved = BrowseCache::load(file, t.clock());
  ASSERT_EQ(saved.dirs().size(), 900u);
  for (int c = 0; c < 16; ++c) EXPECT_EQ(saved.dirs().count(fmt::format("/data/child{}", c)), 1u) << c;
  for (int i = 0; i < 10; ++i) EXPECT_EQ(saved.dirs().count(fmt::format("/old{}", i)), 0u) << i;
  ASSERT_EQ(saved.top_files().size(), 48u);
  for (int i = 60; i < 70; ++i) EXPECT_EQ(saved.top_files().count(fmt::format("/t/{}", i)), 1u) << i;
}

TEST(BrowseCache, SaveWithNothingChangedTouchesNothing) {
  TempDir tmp;
  const fs::path file = tmp / "browse-cache.json";
  write_file(file, "{\"version\":2,\"dirs\":{damaged");
  BrowseCache cache = BrowseCache::load(file);
  cache.entry_within(tmp.path(), kMaxAgeSeconds);
  cache.save(file);
  EXPECT_EQ(read_file(file), "{\"version\":2,\"dirs\":{damaged");

  // The next save with something to write replaces the damaged file.
  velloran_test::keep_figure(cache, tmp.path(), 1, 1);
  cache.save(file);
  EXPECT_EQ(BrowseCache::load(file).dirs().size(), 1u);
}

TEST(BrowseCache, DefaultPathIsInTheHomeFolderAndSaveCreatesIt) {
  TempDir home;
  const char* saved_home = std::getenv("HOME");
  const std::string previous = saved_home ? saved_home : "";
  setenv("HOME", home.path().c_str(), 1);
  const auto path = cache_path();
  if (saved_home) setenv("HOME", previous.c_str(), 1);
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(*path, home.path() / ".velloran" / "browse-cache.json");

  BrowseCache cache;
  velloran_test::keep_figure(cache, home.path(), 1, 1);
  cache.save(*path);
  EXPECT_TRUE(fs::is_regular_file(*path));
  struct stat st {};
  ASSERT_EQ(stat(path->parent_path().c_str(), &st), 0);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0777 & ~mask);
}

TEST(BrowseCache, FailedReplaceLeavesNoTemporaryFile) {
  TempDir tmp;
  const fs::path file = tmp / "browse-cache.json";
  fs::create_directory(file);  // the rename over a folder fails
  BrowseCache cache;
  velloran_test::keep_figure(cache, tmp.path(), 1, 1);
  cache.save(file);
  EXPECT_FALSE(saves_a_change(cache));
  size_t count = 0;
  for (const auto& e : fs::directory_iterator(tmp.path())) {
    ++count;
    EXPECT_EQ(e.path(), file);
  }
  EXPECT_EQ(count, 1u);
}

// The id of a process that has ended.
pid_t ended_process() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

TEST(BrowseCache, SaveRemovesTemporaryFilesOfAgentsThatNoLongerRun) {
  TempDir tmp;
  const fs::path file = tmp / "browse-cache.json";
  const std::string ended = std::to_string(ended_process());
  const std::string running = std::to_string(::getppid());
  const std::string self = std::to_string(::getpid());
  struct Case {
    std::string name;
    bool removed;
  } cases[] = {
      {"browse-cache." + ended + "-0.json.tmp", true},
      {"browse-cache." + ended + "-17.json.tmp", true},
      {"browse-cache." + running + "-0.json.tmp", false},  // may be a save under way
      {"browse-cache." + self + "-0.json.tmp", false},     // ours
      {"browse-cache.json.tmp", false},
      {"browse-cache.0-0.json.tmp", false},
      {"browse-cache.-" + ended + "-0.json.tmp", false},
      {"browse-cache." + ended + "-x.json.tmp", false},
      {"browse-cache." + ended + ".json.tmp", false},
      {"browse-cache." + ended + "-0.json", false},
      {"other." + ended + "-0.json.tmp", false},
      {"browse-cache.99999999999999999999-0.json.tmp", false},
  };
  for (const auto& c : cases) write_file(tmp / c.name, "{}");

  // Loading and a save with nothing to write leave them.
  BrowseCache cache = BrowseCache::load(file);
  cache.save(file);
  for (const auto& c : cases) EXPECT_TRUE(fs::exists(tmp / c.name)) << c.name;

  velloran_test::keep_figure(cache, tmp.path(), 1, 1);
  cache.save(file);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(tmp / c.name), !c.removed) << c.name;
  EXPECT_EQ(BrowseCache::load(file).dirs().size(), 1u);
}

TEST(BrowseCacheMtime, ReadsTheEntryItself) {
  TempDir tmp;
  const fs::path target = tmp / "target";
  fs::create_directory(target);
  velloran_test::set_mtime(target,
                           std::chrono::system_clock::time_point(std::chrono::nanoseconds(1'500'000'000'123'456'789)));
  fs::create_directory_symlink(target, tmp / "link");
  velloran_test::set_mtime(tmp / "link", std::chrono::system_clock::time_point(std::chrono::seconds(1'400'000'000)));
  EXPECT_EQ(mtime_ns(target), 1'500'000'000'123'456'789u);
  EXPECT_EQ(mtime_ns(tmp / "link"), 1'400'000'000'000'000'000u);
  EXPECT_EQ(mtime_ns(tmp / "missing"), std::nullopt);
  velloran_test::set_mtime(target, std::chrono::system_clock::time_point(std::chrono::seconds(-10)));
  EXPECT_EQ(mtime_ns(target), std::nullopt);
}

// Agents saving the same file at the same moment: whatever the interleaving, the file on disk is
// always one complete cache, never a torn mix.
TEST(BrowseCacheConcurrency, SimultaneousSavesAlwaysLeaveAReadableFile) {
  TempDir tmp;
  const fs::path file = tmp / "browse-cache.json";
  constexpr int kWriters = 8;
  constexpr int kRounds = 40;
  std::vector<fs::path> folders;
  for (int i = 0; i < kWriters; ++i) {
    folders.push_back(tmp / fmt::format("w{}", i));
    fs::create_directory(folders.back());
  }
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done.load()) {
      if (fs::exists(file) && BrowseCache::load(file).dirs().empty()) ++torn;
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int r = 0; r < kRounds; ++r) {
        BrowseCache cache = BrowseCache::load(file);
        velloran_test::keep_figure(cache, folders[static_cast<size_t>(w)], static_cast<uint64_t>(r), 1);
        // Enough entries that a write takes several system calls.
        for (int k = 0; k < 200; ++k) cache.invalidate_subtree("/w" + std::to_string(w) + "/" + std::to_string(k));
        cache.save(file);
      }
    });
  }
  for (auto& t : writers) t.join();
  done = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
  const BrowseCache final_cache = BrowseCache::load(file);
  EXPECT_FALSE(final_cache.dirs().empty());
  EXPECT_FALSE(final_cache.invalidated().empty());
  for (const auto& e : fs::directory_iterator(tmp.path()))
    EXPECT_NE(e.path().extension(), ".tmp") << "left behind: " << e.path();
}

}  // namespace
}  // namespace velloran_core::folder_size

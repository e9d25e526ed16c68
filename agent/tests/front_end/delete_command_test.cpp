// The "delete" command through the built agent, the way the application runs it: a request on
// standard input, one "delete_result" per path in request order, "delete_finished", and the
// size cache told what was removed. Every path removed lies in the test's fake home; refusals
// of real system places run as the unprivileged user.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "folder_size/browse_cache.hpp"
#include "support/agent_harness.hpp"
#include "support/disk_usage.hpp"
#include "support/kept_figures.hpp"
#include "support/locked_entries.hpp"
#include "support/statx_refused.hpp"

namespace velloran_test {
namespace {

using nlohmann::json;
namespace folder_size = velloran_core::folder_size;

std::string request(const std::vector<std::string>& paths, json flags = json::object()) {
  json r = flags;
  r["paths"] = paths;
  return r.dump();
}

bool exists_here(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

json result(const std::string& path, bool ok, uint64_t size, const std::string& error = "") {
  json r = {{"type", "delete_result"}, {"path", path}, {"ok", ok}, {"size_freed", size}};
  if (!error.empty()) r["error"] = error;
  return r;
}

json finished(uint64_t freed, uint64_t ok, uint64_t failed) {
  return {{"type", "delete_finished"}, {"freed_bytes", freed}, {"ok_count", ok}, {"fail_count", failed}};
}

std::string log_of(const FakeSystem& sys) { return read_file(sys.home() / "Library/Logs/Velloran/velloran.log"); }

bool has_line_with(const std::string& log, const std::vector<std::string>& parts) {
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    bool all = true;
    for (const auto& p : parts) all = all && line.find(p) != std::string::npos;
    if (all) return true;
  }
  return false;
}

fs::path cache_file(const fs::path& home) { return home / ".velloran/browse-cache.json"; }

// A cache with sizes for each folder.
void seed_cache(const fs::path& home, const std::vector<fs::path>& folders) {
  folder_size::BrowseCache cache;
  for (const auto& f : folders) velloran_test::keep_figure(cache, f, 4096, 100);
  cache.save(cache_file(home));
  ASSERT_TRUE(fs::exists(cache_file(home)));
}

std::set<std::string> cached_dirs(const fs::path& home) {
  std::set<std::string> out;
  const auto cache = folder_size::BrowseCache::load(cache_file(home));
  for (const auto& [k, v] : cache.dirs()) out.insert(k);
  return out;
}

std::set<std::string> invalidated(const fs::path& home) {
  std::set<std::string> out;
  const auto cache = folder_size::BrowseCache::load(cache_file(home));
  for (const auto& [k, v] : cache.invalidated()) out.insert(k);
  return out;
}

TEST(DeleteCommand, ReportsEachPathInOrderAndInvalidatesOnlyWhatWent) {
  FakeSystem sys;
  const fs::path home = fs::canonical(sys.home());
  write_file(home / "Caches/one/a", std::string(100, 'a'));
  write_file(home / "Caches/one/sub/b", std::string(23, 'b'));
  write_file(home / "Caches/two.log", std::string(7, 'c'));
  write_file(home / "Caches/keep/k", "k");
  seed_cache(home, {home / "Caches/one", home / "Caches/one/sub", home / "Caches/keep"});
  const uint64_t one_bytes = velloran_test::du_bytes({home / "Caches/one"}),
                 two_bytes = allocated(home / "Caches/two.log");

  const std::string one = (home / "Caches/one").string(), two = (home / "Caches/two.log").string();
  const RunResult r = sys.run({"delete"}, request({one, "Caches/keep", two}, {{"permanent", true}}));
  EXPECT_EQ(r.exit_status, 0) << r.out;
  ASSERT_EQ(r.lines.size(), 4u) << r.out;
  EXPECT_EQ(r.lines[0], result(one, true, one_bytes));
  EXPECT_EQ(r.lines[1], result("Caches/keep", false, 0, "Path validation failed: path must be absolute: Caches/keep"));
  EXPECT_EQ(r.lines[2], result(two, true, two_bytes));
  EXPECT_EQ(r.lines[3], finished(one_bytes + two_bytes, 2, 1));
  EXPECT_FALSE(exists_here(home / "Caches/one"));
  EXPECT_FALSE(exists_here(home / "Caches/two.log"));
  EXPECT_TRUE(exists_here(home / "Caches/keep/k"));

  EXPECT_EQ(cached_dirs(home), std::set<std::string>{(home / "Caches/keep").string()});
  EXPECT_EQ(invalidated(home), (std::set<std::string>{one, two}));
  EXPECT_TRUE(has_line_with(log_of(sys), {"INFO", "velloran_core::safety::safe_delete: permanently deleted", one}));
}

TEST(DeleteCommand, ADryRunRemovesNothingAndReportsSizes) {
  FakeSystem sys;
  const fs::path home = fs::canonical(sys.home());
  write_file(home / "Caches/app/1", "1");
  write_file(home / "Caches/app/2", "22");
  write_file(home / "Caches/app/3", "333");
  seed_cache(home, {home / "Caches/app"});
  const std::string app = (home / "Caches/app").string();
  const uint64_t bytes = velloran_test::du_bytes({app});

  const RunResult r = sys.run({"delete"}, request({app}, {{"permanent", true}, {"dry_run", true}}));
  EXPECT_EQ(r.exit_status, 0);
  ASSERT_EQ(r.lines.size(), 2u) << r.out;
  EXPECT_EQ(r.lines[0], result(app, true, bytes));
  EXPECT_EQ(r.lines[1], finished(bytes, 1, 0));
  EXPECT_EQ(read_file(home / "Caches/app/3"), "333");
  EXPECT_FALSE(exists_here(home / ".Trash"));
  EXPECT_TRUE(has_line_with(log_of(sys), {"INFO", "safe_delete: DRY RUN: would delete", app,
                                          "size=" + std::to_string(bytes), "method=Permanent"}));
  // The sizes are forgotten all the same.
  EXPECT_TRUE(cached_dirs(home).empty());
}

// What each of `paths`, removed in that order as one request, gives back: the files whose last
// link among them it holds (freed_bytes of the paths up to it, less of those before it).
std::vector<uint64_t> freed_each(const std::vector<fs::path>& paths) {
  std::vector<uint64_t> out;
  std::vector<fs::path> before;
  uint64_t freed_before = 0;
  for (const fs::path& path : paths) {
    before.push_back(path);
    const uint64_t freed = velloran_test::freed_bytes(before);
    out.push_back(freed - freed_before);
    freed_before = freed;
  }
  return out;
}

// What a removal reports freeing is the space the volume gets back, as du counts it: the
// allocated blocks of everything but the folders (a block for a file of a few bytes, the few
// blocks of a sparse file, a link's own block when its target is too long to lie in the entry),
// a file once, with the path of the request holding the last of its links, and nothing for a
// file whose other link stays. A dry run, a permanent removal and a move to the Trash all say
// the same, and emptying the Trash after the move too.
TEST(DeleteCommand, FreedBytesAreTheSpaceTheVolumeGetsBack) {
  const struct Tree {
    const char* name;
    // Lays the tree out under `item` and gives the paths of the request (by default the item).
    std::vector<fs::path> (*lay_out)(const fs::path& item, const fs::path& home);
  } trees[] = {
      {"2,000 small files",
       [](const fs::path& item, const fs::path&) {
         for (int i = 0; i < 2000; ++i)
           write_file(item / std::to_string(i % 20) / (std::to_string(i) + ".cache"), std::string(15, 'c'));
         return std::vector<fs::path>{item};
       }},
      {"a sparse file",
       [](const fs::path& item, const fs::path&) {
         write_sparse(item / "disk.img", 200u << 20);
         write_file(item / "disk.img.lock", "1");
         return std::vector<fs::path>{item};
       }},
      {"hard links, one of them to a file that stays",
       [](const fs::path& item, const fs::path& home) {
         write_blocks(item / "a/big.bin", 1 << 20);
         fs::create_directories(item / "b");
         fs::create_hard_link(item / "a/big.bin", item / "b/big-again.bin");
         fs::create_hard_link(item / "a/big.bin", item / "big-third.bin");
         write_file(home / "Documents/shared.txt", std::string(5000, 's'));
         fs::create_hard_link(home / "Documents/shared.txt", item / "shared.txt");
         fs::create_symlink(home / "Documents", item / "docs");
         return std::vector<fs::path>{item};
       }},
      {"a sparse file alone",
       [](const fs::path& item, const fs::path&) {
         write_sparse(item, 200u << 20);
         return std::vector<fs::path>{item};
       }},
      {"the same file twice",
       [](const fs::path& item, const fs::path&) {
         write_blocks(item / "p.bin", 5 << 20);
         fs::create_hard_link(item / "p.bin", item / "q.bin");
         return std::vector<fs::path>{item / "p.bin", item / "q.bin"};
       }},
      {"folders sharing files, and a file linked from outside the request",
       [](const fs::path& item, const fs::path& home) {
         write_blocks(item / "one/model.bin", 1 << 20);
         write_blocks(item / "one/own.bin", 100000);
         fs::create_directories(item / "two/deeper");
         fs::create_hard_link(item / "one/model.bin", item / "two/deeper/model.bin");
         write_blocks(item / "two/kept.bin", 300000);
         fs::create_directories(home / "Documents");
         fs::create_hard_link(item / "two/kept.bin", home / "Documents/kept.bin");
         return std::vector<fs::path>{item / "one", item / "two"};
       }},
      {"links with long targets",
       [](const fs::path& item, const fs::path& home) {
         write_file(item / "own.txt", "own");
         for (int i = 0; i < 20; ++i) {
           std::string target = (home / "Documents").string() + "/";
           target.resize(120, 'x');
           fs::create_symlink(target + std::to_string(i), item / ("link" + std::to_string(i)));
         }
         return std::vector<fs::path>{item};
       }},
  };
  for (const bool permanent : {true, false}) {
    for (const Tree& tree : trees) {
      SCOPED_TRACE(std::string(tree.name) + (permanent ? ", permanently" : ", to the Trash"));
      FakeSystem sys;
      const fs::path home = fs::canonical(sys.home());
      const fs::path item = home / "Caches" / tree.name;
      const std::vector<fs::path> paths = tree.lay_out(item, home);
      const std::vector<uint64_t> each = freed_each(paths);
      const uint64_t bytes = velloran_test::freed_bytes(paths);
      if (std::string_view(tree.name).starts_with("a sparse")) {
        EXPECT_LT(bytes, 1u << 20);
      }
      if (std::string_view(tree.name).starts_with("links")) {
        EXPECT_GT(bytes, 20 * 4096u);  // each link takes a block of its own
      }

      std::vector<std::string> texts;
      std::vector<json> expected;
      for (size_t i = 0; i < paths.size(); ++i) {
        texts.push_back(paths[i].string());
        expected.push_back(result(texts.back(), true, each[i]));
      }
      expected.push_back(finished(bytes, paths.size(), 0));
      const json flags = {{"permanent", permanent}};
      json dry = flags;
      dry["dry_run"] = true;
      EXPECT_EQ(sys.run({"delete"}, request(texts, dry)).lines, expected);
      EXPECT_EQ(sys.run({"delete"}, request(texts, flags)).lines, expected);
      for (const fs::path& path : paths) EXPECT_FALSE(exists_here(path));
      if (permanent) continue;
      // Emptying the Trash frees what the moves said, as the Trash listing says.
      std::vector<std::string> trashed;
      for (const fs::path& path : paths) trashed.push_back((home / ".Trash" / path.filename()).string());
      const json listed = sys.run({"trash"}).lines.at(0);
      EXPECT_EQ(listed["bytes"].get<uint64_t>(), bytes);
      std::vector<json> emptied;
      for (size_t i = 0; i < trashed.size(); ++i) emptied.push_back(result(trashed[i], true, each[i]));
      emptied.push_back(finished(bytes, trashed.size(), 0));
      EXPECT_EQ(sys.run({"delete"}, request(trashed, {{"permanent", true}})).lines, emptied);
    }
  }
}

// A request that names one path twice, or a folder and what lies in it: each file counts once,
// and a dry run answers every path as the real run does, a path that an earlier one took away
// as changed.
TEST(DeleteCommand, APathTakenByAnEarlierOneCountsOnce) {
  const auto lay_out = [](const fs::path& item) {
    write_blocks(item / "sub/big.bin", 1 << 20);
    write_blocks(item / "sub/deeper/small.bin", 20000);
    write_blocks(item / "own.bin", 300000);
    fs::create_hard_link(item / "sub/big.bin", item / "big-again.bin");
  };
  const struct Case {
    const char* name;
    std::vector<std::string> paths;  // below the item
  } cases[] = {
      {"the folder twice", {"", ""}},
      {"the folder, then what it holds", {"", "sub", "sub/big.bin"}},
      {"what it holds, then the folder", {"sub/deeper", "sub/big.bin", "", "own.bin"}},
      {"a file twice", {"own.bin", "own.bin"}},
  };
  for (const bool permanent : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (permanent ? ", permanently" : ", to the Trash"));
      FakeSystem sys;
      const fs::path item = fs::canonical(sys.home()) / "Library/Caches/app";
      lay_out(item);
      std::vector<fs::path> named;
      std::vector<std::string> texts;
      for (const std::string& p : c.paths) {
        named.push_back(p.empty() ? item : item / p);
        texts.push_back(named.back().string());
      }
      const uint64_t bytes = velloran_test::freed_bytes(named);
      const json flags = {{"permanent", permanent}};
      json dry = flags;
      dry["dry_run"] = true;
      const auto said = sys.run({"delete"}, request(texts, dry)).lines;
      const auto done = sys.run({"delete"}, request(texts, flags)).lines;
      EXPECT_EQ(said, done);
      ASSERT_FALSE(done.empty());
      EXPECT_EQ(done.back()["freed_bytes"].get<uint64_t>(), bytes);
      uint64_t sum = 0;
      for (size_t i = 0; i + 1 < done.size(); ++i) sum += done[i]["size_freed"].get<uint64_t>();
      EXPECT_EQ(sum, bytes);
      EXPECT_FALSE(exists_here(named.front()));
    }
  }
}

// As the unprivileged user: a permanent removal that goes only in part (it keeps a protected
// entry, or stops where the user may not go on) takes away the rest of what it reaches, and a
// later path of the request that lay there is gone: the real run answers it changed and counts
// its space once, with the folder. A dry run of the request answers every path the same, before
// the real run on the same tree, and both say what the volume then gains.
TEST(DeleteCommand, AfterAFolderThatGoesInPartADryRunMeetsWhatTheRealRunLeaves) {
  if (!can_run_unprivileged()) GTEST_SKIP() << "cannot run the agent as uid 65534 here";
  const struct Case {
    const char* name;
    const char* folder;  // the item, below the home folder
    // Sets the tree up once it is the unprivileged user's; a text when it cannot be built.
    std::optional<std::string> (*arrange)(const fs::path& item, LockedEntries& locks);
  } cases[] = {
      {"a protected entry in the folder", "Caches/app",
       [](const fs::path& item, LockedEntries&) -> std::optional<std::string> {
         write_file(item / "com.apple.dock.plist", "dock");
         return std::nullopt;
       }},
      {"a protected entry deeper", "Caches/app",
       [](const fs::path& item, LockedEntries&) -> std::optional<std::string> {
         write_file(item / "sub/deeper/com.apple.dock.plist", "dock");
         return std::nullopt;
       }},
      {"a sub-folder the user may not open", "Caches/app",
       [](const fs::path& item, LockedEntries&) -> std::optional<std::string> {
         write_file(item / "locked/secret", "secret");
         if (chmod((item / "locked").c_str(), 0) != 0) return "cannot take the rights away";
         return std::nullopt;
       }},
      {"a folder holding the item that the user may not write", "Caches/read-only/app",
       [](const fs::path& item, LockedEntries&) -> std::optional<std::string> {
         if (chmod(item.parent_path().c_str(), 0555) != 0) return "cannot take the rights away";
         return std::nullopt;
       }},
      {"an immutable file deeper", "Caches/app",
       [](const fs::path& item, LockedEntries& locks) -> std::optional<std::string> {
         write_file(item / "sub/deeper/stuck", "stuck");
         return locks.lock(item / "sub/deeper/stuck", Lock::immutable);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSystem sys;
    const fs::path home = fs::canonical(sys.home());
    const fs::path item = home / c.folder;
    write_blocks(item / "a", 40000);
    write_file(item / "z", "z");
    write_blocks(item / "sub/b.bin", 20000);
    fs::create_hard_link(item / "sub/b.bin", item / "b-again.bin");
    write_file(item / "sub/deeper/c", "c");
    chown_tree(home, kNobody);
    LockedEntries locks;  // cleared before the fake system's folders go
    if (const auto refused = c.arrange(item, locks)) GTEST_SKIP() << *refused;
    const std::vector<std::string> paths = {item.string(), (item / "a").string(), (item / "sub").string(),
                                            (item / "sub/b.bin").string(), (item / "z").string()};
    const uint64_t before = velloran_test::freed_bytes({item});

    const RunResult dry = sys.run_as(kNobody, {"delete"}, request(paths, {{"permanent", true}, {"dry_run", true}}));
    EXPECT_EQ(velloran_test::freed_bytes({item}), before) << "after the dry run";
    const RunResult real = sys.run_as(kNobody, {"delete"}, request(paths, {{"permanent", true}}));
    ASSERT_EQ(real.lines.size(), paths.size() + 1) << real.out << real.err;
    EXPECT_EQ(dry.lines, real.lines);
    EXPECT_EQ(real.lines[0]["ok"], false) << real.lines[0];
    EXPECT_EQ(real.lines[1], result(paths[1], false, 0, "Path changed between scan and delete: " + paths[1]));
    EXPECT_EQ(real.lines[4], result(paths[4], false, 0, "Path changed between scan and delete: " + paths[4]));
    uint64_t sum = 0;
    for (size_t i = 0; i < paths.size(); ++i) sum += real.lines[i]["size_freed"].get<uint64_t>();
    const uint64_t gained = before - velloran_test::freed_bytes({item});
    EXPECT_EQ(real.lines.back()["freed_bytes"].get<uint64_t>(), gained);
    EXPECT_EQ(sum, gained);
    EXPECT_TRUE(exists_here(item));
    if (chmod(item.parent_path().c_str(), 0755) != 0) ADD_FAILURE() << "cannot give the rights back";
  }
}

// As the unprivileged user: the Trash folder itself can refuse the move (the user may not write
// or search it, it is another user's, or it is missing in a home folder the user may not write),
// and a dry run answers as the move then does, before it, for a file and a folder alike; a Trash
// the user may write but not list takes entries in. What the move asks first is asked first: a
// linked Trash is found before the item's own folder is judged.
TEST(DeleteCommand, WhatTheTrashFolderRefusesAnOrdinaryUserADryRunForesees) {
  if (!can_run_unprivileged()) GTEST_SKIP() << "cannot run the agent as uid 65534 here";
  enum class Trash { mode, root_owned, missing_in_read_only_home, link };
  const struct Case {
    const char* name;
    Trash trash;
    mode_t mode;         // the Trash's, for Trash::mode
    const char* reason;  // in "Failed to move to Trash: {} ({})", "<trash>" for the Trash's path; empty: goes
  } cases[] = {
      {"a Trash the user may not write", Trash::mode, 0555, "Permission denied"},
      {"a Trash the user may not search", Trash::mode, 0600, "Permission denied"},
      {"a Trash the user may write but not list", Trash::mode, 0300, ""},
      {"another user's Trash", Trash::root_owned, 0700, "Permission denied"},
      {"no Trash, in a home folder the user may not write", Trash::missing_in_read_only_home, 0, "Permission denied"},
      {"a linked Trash", Trash::link, 0, "the Trash <trash> is a symbolic link, not a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSystem sys;
    const fs::path home = fs::canonical(sys.home());
    const fs::path trash = home / ".Trash";
    write_blocks(home / "Caches/junk.log", 20000);
    write_blocks(home / "Caches/app/a", 30000);
    write_file(home / "Caches/app/sub/b", "b");
    write_file(home / "Caches/read-only/item", "i");
    switch (c.trash) {
      case Trash::mode:
      case Trash::root_owned:
        fs::create_directories(trash);
        break;
      case Trash::link:
        fs::create_directories(home / "Elsewhere");
        fs::create_directory_symlink(home / "Elsewhere", trash);
        break;
      case Trash::missing_in_read_only_home:
        break;
    }
    chown_tree(home, kNobody);
    ASSERT_EQ(chmod((home / "Caches/read-only").c_str(), 0555), 0);
    if (c.trash == Trash::mode) {
      ASSERT_EQ(chmod(trash.c_str(), c.mode), 0);
    }
    if (c.trash == Trash::root_owned) {
      ASSERT_EQ(chown(trash.c_str(), 0, 0), 0);
    }
    // The agent's log goes into the home folder: its folder is made before the home is locked.
    if (c.trash == Trash::missing_in_read_only_home) {
      ASSERT_EQ(sys.run_as(kNobody, {"delete"}, request({})).lines.size(), 1u);
      ASSERT_EQ(chmod(home.c_str(), 0555), 0);
    }
    std::string reason = c.reason;
    if (const size_t at = reason.find("<trash>"); at != std::string::npos) reason.replace(at, 7, trash.string());

    std::vector<std::string> paths;
    std::vector<json> expected;
    uint64_t freed = 0, ok = 0;
    for (const char* name : {"Caches/junk.log", "Caches/app", "Caches/read-only/item"}) {
      const fs::path path = home / name;
      paths.push_back(path.string());
      // An item whose own folder refuses it fails for that, unless the Trash is refused first.
      const std::string why = std::string_view(name).starts_with("Caches/read-only") && c.trash != Trash::link
                                  ? std::string("Permission denied")
                                  : reason;
      if (why.empty()) {
        const uint64_t bytes = velloran_test::freed_bytes({path});
        freed += bytes;
        ++ok;
        expected.push_back(result(paths.back(), true, bytes));
      } else {
        expected.push_back(
            result(paths.back(), false, 0, "Failed to move to Trash: " + paths.back() + " (" + why + ")"));
      }
    }
    expected.push_back(finished(freed, ok, paths.size() - ok));

    const RunResult dry = sys.run_as(kNobody, {"delete"}, request(paths, {{"dry_run", true}}));
    EXPECT_EQ(dry.lines, expected) << dry.err;
    EXPECT_TRUE(exists_here(home / "Caches/junk.log"));
    const RunResult real = sys.run_as(kNobody, {"delete"}, request(paths));
    EXPECT_EQ(real.lines, expected) << real.err;
    EXPECT_EQ(exists_here(home / "Caches/junk.log"), !reason.empty());
    if (c.trash == Trash::link) {
      EXPECT_TRUE(fs::is_empty(home / "Elsewhere"));
    }
    chmod(home.c_str(), 0755);
  }
}

// The Trash folder cannot be moved into the Trash, nor can a folder that holds it, nor what already
// lies in the Trash (it would only be renamed there, freeing nothing): a dry run says so exactly as
// the real run does, in every spelling, with nothing freed, and nothing moves, is renamed or is
// forgotten by the size cache. What lies in the Trash goes permanently, as emptying the Trash does.
TEST(DeleteCommand, ADryRunRefusesTheTrashAndWhatItHoldsAsTheRealRunDoes) {
  FakeSystem sys;
  const fs::path home = fs::canonical(sys.home());
  const fs::path trash = home / ".Trash", above = home.parent_path();
  write_blocks(trash / "old/f", 3 << 20);
  write_blocks(trash / "notes.txt", 4096);
  fs::create_directory_symlink(home, above / "home-link");
  fs::create_directory_symlink(trash, above / "trash-link");
  const std::string itself = "the Trash cannot be moved into itself";
  const std::string in_it = "it is already in the Trash";
  const struct {
    std::string path;
    fs::path target;
    std::string reason;
  } cases[] = {
      {trash.string(), trash, itself},
      {home.string() + "//.Trash/", trash, itself},
      {home.string() + "/./.Trash", trash, itself},
      {(above / "home-link/.Trash").string(), trash, itself},
      {above.string(), above, "it holds the Trash, which cannot be moved into itself"},
      {(trash / "notes.txt").string(), trash / "notes.txt", in_it},
      {home.string() + "//.Trash/./notes.txt", trash / "notes.txt", in_it},
      {(above / "trash-link/notes.txt").string(), trash / "notes.txt", in_it},
      {(above / "home-link/.Trash/old").string(), trash / "old", in_it},
      {(trash / "old/f").string(), trash / "old/f", in_it},
  };
  std::vector<std::string> paths;
  std::vector<json> expected;
  for (const auto& c : cases) {
    paths.push_back(c.path);
    expected.push_back(
        result(c.path, false, 0, "Failed to move to Trash: " + c.target.string() + " (" + c.reason + ")"));
  }
  expected.push_back(finished(0, 0, paths.size()));
  const auto trash_names = [&] {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(trash)) names.insert(e.path().filename());
    return names;
  };
  const RunResult dry = sys.run({"delete"}, request(paths, {{"dry_run", true}}));
  EXPECT_EQ(dry.lines, expected) << dry.err;
  const RunResult real = sys.run({"delete"}, request(paths));
  EXPECT_EQ(real.lines, expected) << real.err;
  EXPECT_EQ(trash_names(), (std::set<std::string>{"notes.txt", "old"}));
  EXPECT_TRUE(exists_here(trash / "old/f"));
  EXPECT_FALSE(exists_here(cache_file(home)));

  const std::vector<std::string> entries = {(trash / "old").string(), (trash / "notes.txt").string()};
  const RunResult emptied = sys.run({"delete"}, request(entries, {{"permanent", true}}));
  ASSERT_EQ(emptied.lines.size(), 3u) << emptied.out;
  EXPECT_EQ(emptied.lines[2]["ok_count"], 2);
  EXPECT_TRUE(fs::is_empty(trash));
}

// A path holding a NUL byte is refused by its text before anything opens it: cut short at the NUL
// it would name another entry (a file beside it, or through "..\0" pieces, which are no ".."
// pieces, a place outside the folder), and nothing of that is touched, in every mode.
TEST(DeleteCommand, APathHoldingANulByteIsRefusedBeforeAnythingOpensIt) {
  FakeSystem sys;
  const fs::path home = fs::canonical(sys.home());
  write_file(home / "Caches/victim", "victim");
  fs::create_directories(home / "Caches/F/C");
  write_file(home / "Caches/outside/secret.bin", "secret");
  const std::string nul(1, '\0');
  const std::vector<std::string> paths = {
      (home / "Caches/victim").string() + nul + "/x",
      (home / "Caches/victim").string() + nul,
      (home / "Caches/F/C").string() + "/.." + nul + "/.." + nul + "/.." + nul + "/outside/secret.bin",
  };
  for (const json& flags : {json::object(), json{{"permanent", true}}, json{{"dry_run", true}},
                            json{{"permanent", true}, {"dry_run", true}}, json{{"uninstall", true}}}) {
    SCOPED_TRACE(flags.dump());
    const RunResult r = sys.run({"delete"}, request(paths, flags));
    ASSERT_EQ(r.lines.size(), paths.size() + 1) << r.out << r.err;
    for (size_t i = 0; i < paths.size(); ++i) {
      std::string shown = paths[i];
      for (size_t at; (at = shown.find('\0')) != std::string::npos;) shown.replace(at, 1, "\\0");
      EXPECT_EQ(r.lines[i], result(paths[i], false, 0,
                                   "Path validation failed: path contains control characters: \"" + shown + "\""));
    }
    EXPECT_EQ(r.lines.back(), finished(0, 0, paths.size()));
  }
  EXPECT_EQ(read_file(home / "Caches/victim"), "victim");
  EXPECT_EQ(read_file(home / "Caches/outside/secret.bin"), "secret");
  EXPECT_FALSE(exists_here(home / ".Trash"));
}

// The Trash listing says what emptying the Trash gives back, entry by entry as a permanent
// removal of its entries in the listing's order frees it: two entries sharing a file count it
// once, and an entry whose file keeps a link outside the Trash counts nothing for it.
TEST(DeleteCommand, EmptyingTheTrashFreesWhatItsListingSays) {
  FakeSystem sys;
  const fs::path home = fs::canonical(sys.home());
  const fs::path trash = home / ".Trash";
  write_blocks(home / "Documents/keep.bin", 3 << 20);
  write_blocks(trash / "old/own.bin", 200000);
  fs::create_hard_link(home / "Documents/keep.bin", trash / "old/keep-link");
  write_blocks(trash / "first/shared.bin", 1 << 20);
  fs::create_directories(trash / "second");
  fs::create_hard_link(trash / "first/shared.bin", trash / "second/shared.bin");
  fs::create_hard_link(trash / "first/shared.bin", trash / "shared-alone.bin");

  const json listed = sys.run({"trash"}).lines.at(0);
  std::vector<fs::path> paths;
  std::vector<std::string> texts;
  for (const auto& p : listed["paths"]) {
    texts.push_back(p.get<std::string>());
    paths.push_back(texts.back());
  }
  ASSERT_EQ(paths.size(), 4u);
  const uint64_t bytes = velloran_test::freed_bytes(paths);
  EXPECT_EQ(listed["bytes"].get<uint64_t>(), bytes);
  EXPECT_EQ(bytes, allocated(trash / "old/own.bin") + allocated(trash / "first/shared.bin"));
  const std::vector<uint64_t> each = freed_each(paths);
  std::vector<json> expected;
  for (size_t i = 0; i < paths.size(); ++i) expected.push_back(result(texts[i], true, each[i]));
  expected.push_back(finished(bytes, paths.size(), 0));
  EXPECT_EQ(sys.run({"delete"}, request(texts, {{"permanent", true}, {"dry_run", true}})).lines, expected);
  EXPECT_EQ(sys.run({"delete"}, request(texts, {{"permanent", true}})).lines, expected);
  EXPECT_EQ(read_file(home / "Documents/keep.bin").size(), 3u << 20);
}

// A path that stays, whole or in part, keeps the links it holds: a file linked from it and from
// a later path of the request counts with that later path only when its link in the first went.
TEST(DeleteCommand, WhatStaysKeepsItsLinksSpace) {
  for (const bool permanent : {true, false}) {
    SCOPED_TRACE(permanent ? "permanently" : "to the Trash");
    FakeSystem sys;
    const fs::path home = fs::canonical(sys.home());
    const fs::path app = home / "Caches/app", again = home / "Caches/model-again.bin";
    write_file(app / "Library/Keychains/login.keychain-db", "keys");
    write_blocks(app / "model.bin", 1 << 20);
    fs::create_hard_link(app / "model.bin", again);
    // To the Trash the folder stays whole, and the file with it; permanently its link goes.
    const std::string reason = std::string(permanent ? "kept" : "holds") + " 1 protected entry inside, first " +
                               (app / "Library/Keychains").string() + ": protected user data: /Library/Keychains";
    const uint64_t model = allocated(again);
    const std::vector<json> expected = {
        result(app.string(), false, 0, "Path is protected (" + reason + "): " + app.string()),
        result(again.string(), true, permanent ? model : 0), finished(permanent ? model : 0, 1, 1)};
    const json flags = {{"permanent", permanent}};
    json dry = flags;
    dry["dry_run"] = true;
    EXPECT_EQ(sys.run({"delete"}, request({app.string(), again.string()}, dry)).lines, expected);
    EXPECT_EQ(sys.run({"delete"}, request({app.string(), again.string()}, flags)).lines, expected);
    EXPECT_EQ(exists_here(app / "model.bin"), !permanent);
  }
}

// HOME with a trailing "/", doubled "/", "." or ".." pieces is the same account: its folder and
// its data roots stay, what lies in them goes to the same Trash, and the same size cache learns
// it.
TEST(DeleteCommand, AHomeInAnySpellingIsTheSameAccount) {
  FakeSystem sys;
  const fs::path home = fs::canonical(sys.home());
  sys.env["HOME"] = home.string();
  const std::string h = home.string();
  fs::create_directories(home / "Library/Caches");
  for (const std::string& spelling :
       {h + "/", h + "//", h + "/.", home.parent_path().string() + "//./" + home.filename().string() + "/",
        h + "/Library/..", h + "/Library/Caches/../../."}) {
    write_file(home / "Library/Caches/app/c", "c");
    write_file(home / "Documents/report.txt", "report");
    seed_cache(home, {home / "Library/Caches/app"});
    const std::vector<std::string> paths = {h, h + "/Documents", h + "/Library", h + "/Library/Caches/app"};
    const uint64_t bytes = velloran_test::du_bytes({home / "Library/Caches/app"});
    const RunResult r = sys.run({"delete"}, request(paths), {{"HOME", spelling}});
    ASSERT_EQ(r.lines.size(), paths.size() + 1) << spelling << r.out << r.err;
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(r.lines[i]["ok"], false) << spelling << " " << paths[i];
      EXPECT_TRUE(r.lines[i].value("error", "").starts_with("Path is protected (filesystem): ")) << r.lines[i];
    }
    EXPECT_EQ(r.lines[3], result(paths[3], true, bytes)) << spelling;
    EXPECT_FALSE(exists_here(home / "Library/Caches/app")) << spelling;
    EXPECT_TRUE(cached_dirs(home).empty()) << spelling;
    // Into the home folder's own Trash, under the same name each time once the last is gone.
    EXPECT_TRUE(exists_here(home / ".Trash/app")) << spelling;
    fs::remove_all(home / ".Trash");
  }
}

TEST(DeleteCommand, AnEmptyRequestOnlyFinishesAndLeavesTheCacheAlone) {
  FakeSystem sys;
  const fs::path home = fs::canonical(sys.home());
  seed_cache(home, {home});
  const std::string before = read_file(cache_file(home));
  struct stat st_before {};
  stat(cache_file(home).c_str(), &st_before);

  for (const std::string text : {R"({"paths":[]})", R"([[]])", "[[],true,true,true]\n"}) {
    const RunResult r = sys.run({"delete"}, text);
    EXPECT_EQ(r.exit_status, 0);
    ASSERT_EQ(r.lines.size(), 1u) << r.out;
    EXPECT_EQ(r.lines[0], finished(0, 0, 0));
  }
  struct stat st_after {};
  stat(cache_file(home).c_str(), &st_after);
  EXPECT_EQ(read_file(cache_file(home)), before);
  EXPECT_EQ(st_after.st_ino, st_before.st_ino);  // not even replaced
}

TEST(DeleteCommand, LinksGoAsLinksAndTheirTargetsStay) {
  FakeSystem sys;
  const fs::path home = fs::canonical(sys.home());
  write_blocks(home / "Documents/Thesis/thesis.pdf", 3 << 20);
  write_file(home / "Caches/app/own", std::string(50, 'o'));
  fs::create_directory_symlink(home / "Documents", home / "Caches/app/docs");
  fs::create_directory_symlink(home / "Documents/Thesis", home / "x");
  fs::create_directory_symlink(home / "Documents/Thesis", home / "y");
  // The folder frees its own file and the link inside it (a block of its own where its target is
  // long), never the linked folder.
  const uint64_t own = allocated(home / "Caches/app/own") + allocated(home / "Caches/app/docs"),
                 link = allocated(home / "x");

  // Permanently: a folder holding a link to a large folder, and a link asked for itself.
  const RunResult r =
      sys.run({"delete"}, request({(home / "Caches/app").string(), (home / "x").string()}, {{"permanent", true}}));
  ASSERT_EQ(r.lines.size(), 3u) << r.out;
  EXPECT_EQ(r.lines[0], result((home / "Caches/app").string(), true, own));
  EXPECT_EQ(r.lines[1], result((home / "x").string(), true, link));  // the link's own blocks
  EXPECT_FALSE(exists_here(home / "Caches/app"));
  EXPECT_FALSE(exists_here(home / "x"));
  EXPECT_EQ(fs::file_size(home / "Documents/Thesis/thesis.pdf"), 3u << 20);

  // To the Trash: the link moves, the thesis stays where it is.
  const RunResult t = sys.run({"delete"}, request({(home / "y").string()}));
  ASSERT_EQ(t.lines.size(), 2u) << t.out;
  EXPECT_EQ(t.lines[0]["ok"], true) << t.out;
  EXPECT_TRUE(fs::is_symlink(home / ".Trash/y"));
  EXPECT_FALSE(exists_here(home / "y"));
  EXPECT_EQ(fs::file_size(home / "Documents/Thesis/thesis.pdf"), 3u << 20);
}

TEST(DeleteCommand, InvalidatesTheRemovedPathAsWellAsTheRequestedOne) {
  FakeSystem sys;
  const fs::path home = fs::canonical(sys.home());
  write_file(home / "Volumes-real/cache/data/f", "12345");
  fs::create_directories(home / "Documents");
  fs::create_directory_symlink(home / "Volumes-real", home / "linked");
  seed_cache(home, {home / "Volumes-real/cache", home / "Volumes-real/cache/data", home / "Documents"});

  const std::string asked = (home / "linked/cache/data").string();
  const uint64_t bytes = velloran_test::du_bytes({asked});
  const RunResult r = sys.run({"delete"}, request({asked}, {{"permanent", true}}));
  ASSERT_EQ(r.lines.size(), 2u) << r.out;
  EXPECT_EQ(r.lines[0], result(asked, true, bytes));
  EXPECT_EQ(invalidated(home), (std::set<std::string>{asked, (home / "Volumes-real/cache/data").string()}));
  EXPECT_EQ(cached_dirs(home), std::set<std::string>{(home / "Documents").string()});
}

TEST(DeleteCommand, EachFailureGetsItsOwnMessage) {
  FakeSystem sys;
  const fs::path home = fs::canonical(sys.home());
  write_file(home / "junk.log", "junk");
  write_file(home / ".Trash", "a file where the Trash folder should be");
  fs::create_directories(home / "Library/Containers/com.1password.app/Data");
  fs::create_directories(home / ".cargo/registry/cache");
  sys.add_tool("pgrep", "777\n", 0);
  const std::string junk = (home / "junk.log").string(), gone = (home / "gone").string(),
                    vault = (home / "Library/Containers/com.1password.app/Data").string(),
                    registry = (home / ".cargo/registry/cache").string();

  const RunResult r = sys.run({"delete"}, request({junk, gone, "", "/a/../b", vault, registry}));
  EXPECT_EQ(r.exit_status, 0);
  ASSERT_EQ(r.lines.size(), 7u) << r.out;
  EXPECT_EQ(r.lines[0], result(junk, false, 0, "Failed to move to Trash: " + junk + " (Not a directory)"));
  EXPECT_EQ(r.lines[1], result(gone, false, 0, "Path changed between scan and delete: " + gone));
  EXPECT_EQ(r.lines[2], result("", false, 0, "Path validation failed: path is empty"));
  EXPECT_EQ(r.lines[3], result("/a/../b", false, 0, "Path validation failed: path traversal detected: /a/../b"));
  EXPECT_TRUE(r.lines[4]["error"].get<std::string>().starts_with("Path is protected (")) << r.lines[4];
  EXPECT_EQ(r.lines[5],
            result(registry, false, 0,
                   "Path is protected (Cargo is running and writes here; stop it, then clean): " + registry));
  EXPECT_EQ(r.lines[6], finished(0, 0, 6));
  EXPECT_TRUE(exists_here(home / "junk.log"));
  EXPECT_TRUE(has_line_with(
      log_of(sys), {"WARN", "velloran_core::safety::safe_delete: Trash failed", junk, "error=\"Not a directory\""}));
  EXPECT_FALSE(exists_here(cache_file(home)));  // nothing went, so the cache was not touched

  // Uninstall mode lets the application's own data go; with the holders ignored, so does the
  // registry.
  fs::remove(home / ".Trash");
  const RunResult u =
      sys.run({"delete"}, request({vault, registry}, {{"uninstall", true}}), {{"VELLORAN_IGNORE_RUNNING_APPS", ""}});
  ASSERT_EQ(u.lines.size(), 3u) << u.out;
  EXPECT_EQ(u.lines[2], finished(0, 2, 0));
  EXPECT_TRUE(exists_here(home / ".Trash/Data"));
  EXPECT_TRUE(exists_here(home / ".Trash/cache"));
}

// A folder goes to the Trash whole or not at all: anything inside it that would be refused by
// name keeps it where it is. Permanently, such entries stay and the rest goes; the bytes that
// went are reported with the failure, and a dry run answers exactly what the real run then
// does. A folder holding a running tool's cache is refused like the cache itself.
TEST(DeleteCommand, WhatAFolderHoldsDecidesForIt) {
  FakeSystem sys;
  const fs::path home = fs::canonical(sys.home());
  write_file(home / "Library/Preferences/com.apple.dock.plist", "dock");
  write_file(home / "Library/Preferences/com.example.plist", "example");
  write_file(home / "Library/Containers/com.1password.7/Data/vault", "vault");
  write_file(home / "Library/Containers/com.example.app/Data/cache", std::string(40, 'c'));
  write_file(home / ".cargo/registry/cache/x.crate", "crate");
  write_file(home / ".cargo/bin/cargo-tool", "tool");
  write_file(home / "Library/Caches/Homebrew/downloads/wget.tar.gz", "gz");
  fs::create_directories(home / "Documents");
  sys.add_tool("pgrep", "4242\n", 0);
  seed_cache(home, {home / "Library/Containers", home / "Library/Containers/com.example.app", home / "Documents"});
  const std::string prefs = (home / "Library/Preferences").string(),
                    containers = (home / "Library/Containers").string(), cargo = (home / ".cargo").string(),
                    brew = (home / "Library/Caches/Homebrew").string();

  const std::string dock = prefs + "/com.apple.dock.plist";
  const uint64_t cache = allocated(home / "Library/Containers/com.example.app/Data/cache"),
                 vault = allocated(home / "Library/Containers/com.1password.7/Data/vault"),
                 tools = velloran_test::du_bytes({cargo});
  const RunResult trash = sys.run({"delete"}, request({prefs, cargo, brew}));
  ASSERT_EQ(trash.lines.size(), 4u) << trash.out;
  EXPECT_EQ(trash.lines[0], result(prefs, false, 0,
                                   "Path is protected (holds 1 protected entry inside, first " + dock +
                                       ": protected user data: com.apple.dock.plist): " + prefs));
  EXPECT_EQ(
      trash.lines[1],
      result(cargo, false, 0, "Path is protected (Cargo is running and writes here; stop it, then clean): " + cargo));
  EXPECT_EQ(
      trash.lines[2],
      result(brew, false, 0, "Path is protected (Homebrew is running and writes here; stop it, then clean): " + brew));
  EXPECT_EQ(trash.lines[3], finished(0, 0, 3));
  EXPECT_FALSE(exists_here(home / ".Trash"));

  const json permanent = {{"permanent", true}};
  json dry = permanent;
  dry["dry_run"] = true;
  const RunResult said = sys.run({"delete"}, request({containers, cargo}, dry));
  EXPECT_EQ(read_file(home / "Library/Containers/com.example.app/Data/cache"), std::string(40, 'c'));
  const RunResult done = sys.run({"delete"}, request({containers, cargo}, permanent));
  ASSERT_EQ(done.lines.size(), 3u) << done.out;
  EXPECT_EQ(said.lines, done.lines);
  EXPECT_EQ(done.lines[0], result(containers, false, cache,
                                  "Path is protected (kept 1 protected entry inside, first " + containers +
                                      "/com.1password.7: data-protected app: com.1password.7): " + containers));
  EXPECT_EQ(done.lines[1]["ok"], false);
  EXPECT_EQ(done.lines[2], finished(cache, 0, 2));
  EXPECT_EQ(read_file(home / "Library/Containers/com.1password.7/Data/vault"), "vault");
  EXPECT_FALSE(exists_here(home / "Library/Containers/com.example.app"));
  EXPECT_EQ(read_file(home / ".cargo/registry/cache/x.crate"), "crate");
  EXPECT_EQ(read_file(home / ".cargo/bin/cargo-tool"), "tool");
  // What went in part is forgotten in the size cache.
  EXPECT_EQ(cached_dirs(home), std::set<std::string>{(home / "Documents").string()});

  // With the holders ignored the tool folders go; in uninstall mode the container goes too.
  const RunResult u =
      sys.run({"delete"}, request({cargo, containers}, {{"uninstall", true}}), {{"VELLORAN_IGNORE_RUNNING_APPS", ""}});
  ASSERT_EQ(u.lines.size(), 3u) << u.out;
  EXPECT_EQ(u.lines[0], result(cargo, true, tools));
  EXPECT_EQ(u.lines[1], result(containers, true, vault));
  EXPECT_EQ(read_file(home / ".Trash/.cargo/registry/cache/x.crate"), "crate");
  EXPECT_EQ(read_file(home / ".Trash/Containers/com.1password.7/Data/vault"), "vault");
}

// The folders this system keeps for itself are refused, as the unprivileged user and in a dry
// run, so that no mistake could reach them; what lies in the folders of temporary files still
// goes.
TEST(DeleteCommand, TheSystemsOwnFoldersStay) {
  if (!can_run_unprivileged()) GTEST_SKIP() << "cannot run the agent as uid 65534 here";
  FakeSystem sys;
  const fs::path home = fs::canonical(sys.home());
  write_file(home / "Caches/t.log", "temp");
  const uint64_t temp = allocated(home / "Caches/t.log");
  chown_tree(home, kNobody);
  const std::vector<std::string> refused = {"/boot",     "/boot/velloran-missing",
                                            "/var/lib",  "/var/lib/dpkg/status",
                                            "/srv",      "/run",
                                            "/run/lock", "/mnt",
                                            "/media",    "/tmp",
                                            "/tmp/",     "/var/tmp",
                                            "/lib",      "/lib64/velloran-missing",
                                            "/snap",     "/opt",
                                            "/var",      "/etc",
                                            "/usr/lib",  "/bin"};
  std::vector<std::string> paths = refused;
  paths.push_back((home / "Caches/t.log").string());
  for (const json& flags : {json{{"dry_run", true}}, json{{"permanent", true}, {"dry_run", true}}}) {
    const RunResult r = sys.run_as(kNobody, {"delete"}, request(paths, flags));
    ASSERT_EQ(r.lines.size(), paths.size() + 1) << r.out << r.err;
    for (size_t i = 0; i < refused.size(); ++i) {
      std::error_code ec;
      const fs::path resolved = fs::canonical(refused[i], ec);
      EXPECT_EQ(r.lines[i], result(refused[i], false, 0,
                                   "Path is protected (filesystem): " + (ec ? refused[i] : resolved.string())))
          << flags;
    }
    EXPECT_EQ(r.lines[refused.size()], result(paths.back(), true, temp));
  }
  EXPECT_EQ(read_file(home / "Caches/t.log"), "temp");
}

TEST(DeleteCommand, UnreadableRequestsEndWithStatusOne) {
  FakeSystem sys;
  const struct {
    std::string input;
    std::string message_start;
  } cases[] = {
      {"{\"paths\":[\"/tmp/\xff\"]}", "failed to read delete request from stdin"},
      {"\xc3\x28", "failed to read delete request from stdin"},
      {"", "invalid delete request: "},
      {R"({"paths":[],"dry_run":null})", "invalid delete request: "},
      {R"({"paths":[]} {})", "invalid delete request: "},
      {R"(["/a"])", "invalid delete request: "},
  };
  for (const auto& c : cases) {
    const RunResult r = sys.run({"delete"}, c.input);
    EXPECT_EQ(r.exit_status, 1) << c.input;
    ASSERT_EQ(r.lines.size(), 1u) << r.out;
    EXPECT_EQ(r.lines[0]["type"], "error");
    const std::string message = r.lines[0]["message"];
    if (c.message_start.starts_with("failed")) {
      EXPECT_EQ(message, c.message_start);
    } else {
      EXPECT_TRUE(message.starts_with(c.message_start)) << message;
      EXPECT_NE(message.find(" at line 1 column "), std::string::npos) << message;
    }
  }
}

// As the unprivileged user: a folder with an unreadable sub-folder, and a link into a system
// folder (refused; and even a bug could not remove what that user cannot).
TEST(DeleteCommand, AsAnOrdinaryUser) {
  if (!can_run_unprivileged()) GTEST_SKIP() << "cannot run the agent as uid 65534 here";
  FakeSystem sys;
  const fs::path home = fs::canonical(sys.home());
  write_file(home / "Caches/app/readable", std::string(40, 'r'));
  write_file(home / "Caches/app/locked/secret", std::string(1000, 's'));
  write_file(home / "Caches/other/readable", std::string(8, 'r'));
  write_file(home / "Caches/other/locked/secret", std::string(1000, 's'));
  fs::create_directory_symlink("/usr/bin", home / "tools");
  const uint64_t app_readable = allocated(home / "Caches/app/readable"),
                 other_readable = allocated(home / "Caches/other/readable");
  chown_tree(home, kNobody);
  chmod((home / "Caches/app/locked").c_str(), 0);
  chmod((home / "Caches/other/locked").c_str(), 0);

  const std::string app = (home / "Caches/app").string(), other = (home / "Caches/other").string(),
                    tools = (home / "tools").string();
  const RunResult r = sys.run_as(kNobody, {"delete"}, request({app, tools}));
  ASSERT_EQ(r.lines.size(), 3u) << r.out << r.err;
  EXPECT_EQ(r.lines[0], result(app, true, app_readable));  // measured without what it cannot read, moved whole
  EXPECT_EQ(r.lines[1], result(tools, false, 0, "Path is protected (filesystem): /usr/bin"));
  EXPECT_TRUE(exists_here(home / ".Trash/app/locked"));
  EXPECT_TRUE(fs::is_symlink(home / "tools"));

  // Permanently: the readable file goes before the locked folder stops the removal; the bytes
  // it freed are reported with the failure, and a dry run says so beforehand.
  const RunResult dry = sys.run_as(kNobody, {"delete"}, request({other}, {{"permanent", true}, {"dry_run", true}}));
  EXPECT_TRUE(exists_here(home / "Caches/other/readable"));
  const RunResult p = sys.run_as(kNobody, {"delete"}, request({other}, {{"permanent", true}}));
  ASSERT_EQ(p.lines.size(), 2u) << p.out;
  EXPECT_EQ(dry.lines, p.lines);
  EXPECT_EQ(p.lines[0], result(other, false, other_readable, "IO error: Permission denied"));
  EXPECT_EQ(p.lines[1], finished(other_readable, 0, 1));
  EXPECT_FALSE(exists_here(home / "Caches/other/readable"));
  EXPECT_TRUE(exists_here(home / "Caches/other/locked"));
}

// As the unprivileged user, a dry run meets what the real run meets. A permanent removal stops
// where the user may not take an entry out of its folder (no write permission on it, deep inside
// or at the top, or on the item's own folder; another user's entry in a sticky folder), after
// freeing what it met before; a move to the Trash is refused for what the item and its own
// folder decide (on this system a folder that changes folders must be writable itself). Each
// mode's dry run comes first, then the real run on the same tree.
TEST(DeleteCommand, ADryRunMeetsWhatTheRealRunMeetsAsAnOrdinaryUser) {
  if (!can_run_unprivileged()) GTEST_SKIP() << "cannot run the agent as uid 65534 here";
  const struct Case {
    const char* item;
    const char* permanent_error;            // empty: goes
    std::vector<const char*> freed_before;  // the files a permanent removal frees before it stops
    const char* trash_error;                // the reason in "Failed to move to Trash: {} ({})"; empty: goes
  } cases[] = {
      {"Caches/read-only-inside", "IO error: Permission denied", {"Caches/read-only-inside/a"}, ""},
      {"Caches/read-only-deeper", "IO error: Permission denied", {"Caches/read-only-deeper/x/y/f"}, ""},
      {"Caches/read-only", "IO error: Permission denied", {}, "Permission denied"},
      {"Caches/read-only-parent/item", "IO error: Permission denied", {}, "Permission denied"},
      {"Caches/read-only-parent/folder",
       "IO error: Permission denied",
       {"Caches/read-only-parent/folder/f"},
       "Permission denied"},
      {"Caches/sticky/theirs", "IO error: Operation not permitted", {}, "Operation not permitted"},
      {"Caches/sticky/mine", "", {}, ""},
      {"Caches/plain", "", {}, ""},
  };
  for (const bool permanent : {true, false}) {
    SCOPED_TRACE(permanent ? "permanently" : "to the Trash");
    FakeSystem sys;
    const fs::path home = fs::canonical(sys.home());
    write_file(home / "Caches/read-only-inside/a", std::string(20, 'a'));
    write_file(home / "Caches/read-only-inside/ro/b", "b");
    write_file(home / "Caches/read-only-deeper/x/y/f", "f");
    write_file(home / "Caches/read-only/f", "f");
    write_file(home / "Caches/read-only-parent/item", "i");
    write_file(home / "Caches/read-only-parent/folder/f", "f");
    write_file(home / "Caches/sticky/theirs", "t");
    write_file(home / "Caches/sticky/mine", "m");
    write_file(home / "Caches/plain/p", "p");
    chown_tree(home, kNobody);
    for (const char* folder :
         {"Caches/read-only-inside/ro", "Caches/read-only-deeper/x", "Caches/read-only", "Caches/read-only-parent"})
      ASSERT_EQ(chmod((home / folder).c_str(), 0555), 0);
    ASSERT_EQ(chown((home / "Caches/sticky").c_str(), 0, 0), 0);
    ASSERT_EQ(chmod((home / "Caches/sticky").c_str(), 01777), 0);
    ASSERT_EQ(chown((home / "Caches/sticky/theirs").c_str(), 0, 0), 0);

    std::vector<std::string> paths;
    std::vector<json> expected;
    uint64_t freed = 0, ok = 0;
    for (const Case& c : cases) {
      const std::string path = (home / c.item).string();
      paths.push_back(path);
      const std::string error = permanent ? c.permanent_error
                                          : (std::string_view(c.trash_error).empty()
                                                 ? std::string()
                                                 : "Failed to move to Trash: " + path + " (" + c.trash_error + ")");
      uint64_t bytes = 0;
      if (error.empty()) {
        bytes = velloran_test::du_bytes({path});
        ++ok;
      } else if (permanent) {
        for (const char* file : c.freed_before) bytes += allocated(home / file);
      }
      freed += bytes;
      expected.push_back(result(path, error.empty(), bytes, error));
    }
    expected.push_back(finished(freed, ok, paths.size() - ok));

    const json flags = {{"permanent", permanent}};
    json dry_flags = flags;
    dry_flags["dry_run"] = true;
    const RunResult dry = sys.run_as(kNobody, {"delete"}, request(paths, dry_flags));
    EXPECT_EQ(dry.lines, expected) << dry.err;
    EXPECT_TRUE(exists_here(home / "Caches/plain/p"));
    const RunResult real = sys.run_as(kNobody, {"delete"}, request(paths, flags));
    EXPECT_EQ(real.lines, expected) << real.err;
    EXPECT_FALSE(exists_here(home / "Caches/plain"));
    EXPECT_TRUE(exists_here(home / "Caches/sticky/theirs"));
    EXPECT_EQ(exists_here(home / "Caches/read-only-inside/ro/b"), permanent);
  }
}

std::string repeated(const std::string& piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// As the unprivileged user, so that a fault could reach nothing of the machine: requests padded
// with "./" or "/" past the system's length limit, and a trailing "/" on a file, remove or move
// nothing, in every mode.
TEST(DeleteCommand, PaddedRequestsRemoveNothingTheirPlainFormWouldNot) {
  if (!can_run_unprivileged()) GTEST_SKIP() << "cannot run the agent as uid 65534 here";
  FakeSystem sys;
  const fs::path home = fs::canonical(sys.home());
  write_file(home / "Library/Keychains/login.keychain-db", "keys");
  write_file(home / "Library/Containers/com.1password.app/Data/vault", "vault");
  write_file(home / "Caches/report.txt", "report");
  chown_tree(home, kNobody);

  const std::vector<std::string> padded = {
      (home / "Library").string() + "/" + repeated("./", 2100) + "Keychains",
      (home / "Library/Containers").string() + repeated("/", 4200) + "com.1password.app",
      "/usr/" + repeated("./", 2100) + "bin",
  };
  const std::string slashed = (home / "Caches/report.txt").string() + "/";
  std::vector<std::string> paths = padded;
  paths.push_back(slashed);
  for (const json& flags : {json::object(), json{{"permanent", true}}, json{{"permanent", true}, {"dry_run", true}},
                            json{{"uninstall", true}}}) {
    const RunResult r = sys.run_as(kNobody, {"delete"}, request(paths, flags));
    ASSERT_EQ(r.lines.size(), paths.size() + 1) << flags << r.err;
    for (size_t i = 0; i < padded.size(); ++i) {
      const std::string error = r.lines[i]["error"];
      EXPECT_EQ(r.lines[i]["ok"], false);
      EXPECT_TRUE(error.starts_with("Path validation failed: cannot resolve path /")) << error.substr(0, 80);
      EXPECT_TRUE(error.ends_with(": File name too long")) << flags;
    }
    EXPECT_EQ(r.lines[padded.size()], result(slashed, false, 0, "Path changed between scan and delete: " + slashed));
    EXPECT_EQ(r.lines.back(), finished(0, 0, paths.size()));
  }
  EXPECT_EQ(read_file(home / "Library/Keychains/login.keychain-db"), "keys");
  EXPECT_EQ(read_file(home / "Library/Containers/com.1password.app/Data/vault"), "vault");
  EXPECT_EQ(read_file(home / "Caches/report.txt"), "report");
  EXPECT_FALSE(exists_here(home / ".Trash"));
}

// As the unprivileged user: a file under a folder that the user may pass through but not list
// (mode 0711, owned by root) is removed and trashed, as rm would; a linked ~/.Trash is no
// Trash; the account folders themselves are refused.
TEST(DeleteCommand, AsAnOrdinaryUserThroughFoldersItMayOnlyPass) {
  if (!can_run_unprivileged()) GTEST_SKIP() << "cannot run the agent as uid 65534 here";
  FakeSystem sys;
  const fs::path home = fs::canonical(sys.home());
  write_file(home / "pass/mine/one", "1");
  write_file(home / "pass/mine/two", "22");
  write_file(home / "pass/mine/sub/three", "333");
  const uint64_t one_bytes = allocated(home / "pass/mine/one"), two_bytes = allocated(home / "pass/mine/two"),
                 sub_bytes = velloran_test::du_bytes({home / "pass/mine/sub"});
  chown_tree(home, kNobody);
  ASSERT_EQ(chown((home / "pass").c_str(), 0, 0), 0);
  ASSERT_EQ(chmod((home / "pass").c_str(), 0711), 0);

  const std::string one = (home / "pass/mine/one").string(), two = (home / "pass/mine/two").string(),
                    sub = (home / "pass/mine/sub").string();
  const RunResult p = sys.run_as(kNobody, {"delete"}, request({one, sub}, {{"permanent", true}}));
  ASSERT_EQ(p.lines.size(), 3u) << p.out << p.err;
  EXPECT_EQ(p.lines[0], result(one, true, one_bytes));
  EXPECT_EQ(p.lines[1], result(sub, true, sub_bytes));
  const RunResult t = sys.run_as(kNobody, {"delete"}, request({two}));
  ASSERT_EQ(t.lines.size(), 2u) << t.out << t.err;
  EXPECT_EQ(t.lines[0], result(two, true, two_bytes));
  EXPECT_EQ(read_file(home / ".Trash/two"), "22");
  EXPECT_TRUE(fs::is_empty(home / "pass/mine"));
}

TEST(DeleteCommand, ALinkedTrashIsNoTrash) {
  FakeSystem sys;
  const fs::path home = fs::canonical(sys.home());
  write_file(home / "Projects/keep/work.txt", "work");
  write_file(home / "Caches/junk.log", "junk");
  fs::create_directory_symlink(home / "Projects/keep", home / ".Trash");

  const std::string junk = (home / "Caches/junk.log").string();
  const RunResult r = sys.run({"delete"}, request({junk}));
  ASSERT_EQ(r.lines.size(), 2u) << r.out;
  EXPECT_EQ(r.lines[0], result(junk, false, 0,
                               "Failed to move to Trash: " + junk + " (the Trash " + (home / ".Trash").string() +
                                   " is a symbolic link, not a folder)"));
  EXPECT_EQ(read_file(junk), "junk");
  EXPECT_FALSE(exists_here(home / "Projects/keep/junk.log"));

  // Listing it says it cannot be read, so nothing offers to empty the link's target.
  const RunResult list = sys.run({"trash"});
  ASSERT_EQ(list.lines.size(), 1u) << list.out;
  EXPECT_EQ(list.lines[0]["readable"], false);
  EXPECT_EQ(list.lines[0]["bytes"], 0);
  EXPECT_TRUE(list.lines[0]["paths"].empty());
}

// The account folders of this system are refused whatever the request (the unprivileged user
// could not remove the real ones anyway); what lies inside them still goes.
TEST(DeleteCommand, AccountFoldersStayWhatLiesInThemGoes) {
  if (!can_run_unprivileged()) GTEST_SKIP() << "cannot run the agent as uid 65534 here";
  FakeSystem sys;
  const fs::path home = fs::canonical(sys.home());
  write_file(home / "Documents/report.txt", "report");
  write_file(home / "Library/Caches/app/c", "c");
  const uint64_t report = allocated(home / "Documents/report.txt"),
                 app = velloran_test::du_bytes({home / "Library/Caches/app"});
  chown_tree(home, kNobody);

  const std::vector<std::string> refused = {
      home.string(), home.string() + "/", (home / "Documents").string(), (home / "Library").string(), "/root", "/home",
      "/dev/null",   "/proc/self"};
  std::vector<std::string> paths = refused;
  paths.push_back((home / "Documents/report.txt").string());
  paths.push_back((home / "Library/Caches/app").string());
  const RunResult r = sys.run_as(kNobody, {"delete"}, request(paths, {{"permanent", true}}));
  ASSERT_EQ(r.lines.size(), paths.size() + 1) << r.out << r.err;
  for (size_t i = 0; i < refused.size(); ++i) {
    EXPECT_EQ(r.lines[i]["ok"], false) << refused[i];
    EXPECT_TRUE(r.lines[i]["error"].get<std::string>().starts_with("Path is protected (filesystem): ")) << r.lines[i];
  }
  EXPECT_EQ(r.lines[refused.size()], result(paths[refused.size()], true, report));
  EXPECT_EQ(r.lines[refused.size() + 1], result(paths[refused.size() + 1], true, app));
  EXPECT_TRUE(fs::is_directory(home / "Documents"));
  EXPECT_TRUE(fs::is_directory(home / "Library/Caches"));
}

// Where the system refuses statx (old kernels, and containers whose filters answer ENOSYS or
// EPERM for it), the agent reads entries with fstatat: a dry run and a move to the Trash answer
// "ok" with the space, as anywhere else, rather than an input/output error for every path. The
// agent runs in a child that holds a seccomp filter refusing statx, which the agent inherits
// across exec; the child hands back what the agent wrote.
TEST(DeleteCommand, WhereStatxIsRefusedTheAgentStillDeletes) {
  for (const int err : {ENOSYS, EPERM}) {
    SCOPED_TRACE(err == ENOSYS ? "ENOSYS" : "EPERM");
    FakeSystem sys;
    const fs::path home = fs::canonical(sys.home());
    write_file(home / "Caches/app/a", std::string(100, 'a'));
    write_file(home / "Caches/app/sub/b", "b");
    fs::create_symlink(home / "Caches/app/a", home / "Caches/app/link");
    const std::string app = (home / "Caches/app").string();
    const uint64_t bytes = velloran_test::freed_bytes({app});
    const auto run_refused = [&](const json& flags) {
      std::vector<json> lines;
      const auto out = run_with_statx_refused(err, [&] { return sys.run({"delete"}, request({app}, flags)).out; });
      if (!out) {
        ADD_FAILURE() << "the child under the statx filter did not report";
        return lines;
      }
      std::istringstream in(*out);
      for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line, nullptr, false));
      return lines;
    };
    const std::vector<json> expected = {result(app, true, bytes), finished(bytes, 1, 0)};

    EXPECT_EQ(run_refused({{"dry_run", true}}), expected);
    EXPECT_EQ(read_file(home / "Caches/app/sub/b"), "b");
    EXPECT_FALSE(exists_here(home / ".Trash"));

    EXPECT_EQ(run_refused(json::object()), expected);
    EXPECT_FALSE(exists_here(home / "Caches/app"));
    EXPECT_EQ(read_file(home / ".Trash/app/sub/b"), "b");
    EXPECT_TRUE(fs::is_symlink(home / ".Trash/app/link"));
  }
}

}  // namespace
}  // namespace velloran_test

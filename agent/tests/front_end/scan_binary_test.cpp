// "scan" as the application runs it, on a fake home holding a fixture for every category.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "support/agent_harness.hpp"
#include "support/disk_usage.hpp"
#include "support/fake_home.hpp"
#include "types.hpp"

namespace velloran_test {
namespace {

namespace types = velloran_core::types;

// The category an event names by its key.
std::optional<types::Category> category_named(const std::string& key) {
  for (const types::Category c : types::kAllCategories)
    if (types::key(c) == key) return c;
  return std::nullopt;
}

uint64_t sum_of_sizes(const nlohmann::json& items) {
  uint64_t total = 0;
  for (const auto& item : items) total += item["size_bytes"].get<uint64_t>();
  return total;
}

TEST(ScanCommand, StreamsTenCategoriesAndTotalsTheirResults) {
  FakeSystem sys;
  const auto expected = fake_home::lay_all(sys);
  const RunResult r = sys.run({"scan", "ignored-argument"});
  ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
  ASSERT_GE(r.lines.size(), 12u) << r.out;

  EXPECT_EQ(r.raw_lines.front(), R"({"type":"scan_started","categories":10})");
  const auto results = r.of_type("category_result");
  ASSERT_EQ(results.size(), 10u) << r.out;
  std::map<std::string, nlohmann::json> by_key;
  uint64_t bytes = 0, count = 0;
  for (const auto& result : results) {
    const auto key = result["category"].get<std::string>();
    const auto category = category_named(key);
    ASSERT_TRUE(category) << key;
    const auto& info = types::info(*category);
    EXPECT_EQ(result["display_name"], info.display_name);
    EXPECT_EQ(result["summary"], info.summary);
    EXPECT_EQ(result["risk"], info.risk_word);
    EXPECT_EQ(result["preselected"], info.preselected);
    EXPECT_EQ(result["total_bytes"].get<uint64_t>(), sum_of_sizes(result["items"])) << key;
    bytes += result["total_bytes"].get<uint64_t>();
    count += result["items"].size();
    EXPECT_TRUE(by_key.emplace(key, result).second) << "twice: " << key;
  }
  for (const auto& progress : r.of_type("category_progress")) {
    const auto key = progress["category"].get<std::string>();
    EXPECT_TRUE(key == "dev_tools" || key == "build_artifact") << key;
  }

  const auto& finished = r.lines.back();
  ASSERT_EQ(finished["type"], "scan_finished") << r.out;
  EXPECT_EQ(finished["total_bytes"].get<uint64_t>(), bytes);
  EXPECT_EQ(finished["item_count"].get<uint64_t>(), count);
  ASSERT_TRUE(finished["disk"].is_object());
  EXPECT_EQ(finished["disk"]["used_bytes"].get<uint64_t>(),
            finished["disk"]["total_bytes"].get<uint64_t>() - finished["disk"]["free_bytes"].get<uint64_t>());

  // The categories whose scanners are built report their fixtures.
  for (size_t i = 0; i < expected.size(); ++i) {
    if (!fake_home::fixtures()[i].scanned) continue;
    const auto& result = by_key.at(std::string(types::key(expected[i].category)));
    std::set<std::string> paths;
    for (const auto& item : result["items"]) paths.insert(item["path"].get<std::string>());
    for (const auto& path : expected[i].paths) EXPECT_TRUE(paths.count(path.string())) << path;
    if (expected[i].items.empty()) continue;
    EXPECT_EQ(result["items"].size(), expected[i].items.size()) << result["items"].dump(1);
    for (const auto& want : expected[i].items) {
      const auto found = std::find_if(result["items"].begin(), result["items"].end(),
                                      [&](const nlohmann::json& got) { return got["path"] == want["path"]; });
      ASSERT_NE(found, result["items"].end()) << want["path"];
      for (const auto& [field, value] : want.items()) EXPECT_EQ((*found)[field], value) << want["path"] << " " << field;
    }
  }

  // dev_tools streams one batch per step that found something, in the fixture's order, and its
  // final list holds exactly what the batches held.
  if (fake_home::fixtures()[static_cast<size_t>(types::Category::DevTools)].scanned) {
    std::vector<std::string> streamed, listed;
    for (const auto& progress : r.of_type("category_progress")) {
      if (progress["category"] != "dev_tools") continue;
      ASSERT_EQ(progress["items"].size(), 1u) << progress.dump();
      streamed.push_back(progress["items"][0]["path"].get<std::string>());
    }
    std::vector<std::string> expected_order;
    for (const auto& path : expected[static_cast<size_t>(types::Category::DevTools)].paths)
      expected_order.push_back(path.string());
    EXPECT_EQ(streamed, expected_order);
    for (const auto& item : by_key.at("dev_tools")["items"]) listed.push_back(item["path"].get<std::string>());
    std::sort(streamed.begin(), streamed.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(streamed, listed);
  }

  // No bytes are offered twice: every path belongs to one category at most, and no item lies
  // inside another.
  std::map<std::string, std::string> category_of;
  for (const auto& [key, result] : by_key)
    for (const auto& item : result["items"])
      EXPECT_TRUE(category_of.emplace(item["path"].get<std::string>(), key).second)
          << item["path"] << " in " << key << " and " << category_of[item["path"].get<std::string>()];
  for (const auto& [outer, outer_key] : category_of)
    for (const auto& [inner, inner_key] : category_of)
      EXPECT_FALSE(inner.size() > outer.size() && inner.starts_with(outer + "/"))
          << inner << " (" << inner_key << ") inside " << outer << " (" << outer_key << ")";

  // Every category logged its end.
  const std::string log = read_file(sys.home() / "Library/Logs/Velloran/velloran.log");
  for (const auto category : types::kAllCategories) {
    EXPECT_NE(log.find("velloran_core::scanner: scan category finished category=" + std::string(types::key(category)) +
                       " ms="),
              std::string::npos)
        << types::key(category) << "\n"
        << log;
  }
}

// Every size the review adds up is what removing the item gives back, as `du` tells it: blocks on
// disk, not lengths (a cache of 2,000 small files, node_modules of small files, a sparse file),
// a file with several links inside an item once, and nothing for a file whose other link stays
// (node_modules linked from a package store, two temporary items sharing a file, an installer
// and its second link, a large file and its second link: the large file is no longer large). So
// the review's total is the volume's drop.
TEST(ScanCommand, EveryItemIsTheSpaceItsRemovalGivesBack) {
  FakeSystem sys;
  fake_home::lay_all(sys);
  const fs::path home = sys.home();
  const fs::path cache = home / "Library/Caches/com.example.thumbnails";
  for (int i = 0; i < 2000; ++i)
    write_file(cache / ("t" + std::to_string(i / 100)) / std::to_string(i), "15 bytes of it.");
  write_blocks(cache / "big.bin", 1 << 20);
  fs::create_hard_link(cache / "big.bin", cache / "t0/big-again.bin");
  write_sparse(cache / "sparse.bin", 64 << 20);
  const fs::path modules = home / "Code/linked-app/node_modules";
  write_file(modules.parent_path() / "package.json", "{}");
  for (int i = 1; i <= 1500; ++i)
    write_file(modules / ("p" + std::to_string(i / 50)) / (std::to_string(i) + ".js"), std::string(i, 'x'));
  write_blocks(modules / "store/lib.js", 1 << 20);
  fs::create_hard_link(modules / "store/lib.js", modules / "p0/lib.js");
  const fs::path render = fs::canonical(sys.env.at("VELLORAN_USER_TEMP_DIR")) / "render-output";
  fs::create_hard_link(render / "frame.bin", render / "frame-again.bin");
  set_mtime(render, std::chrono::system_clock::now() - std::chrono::hours(24 * 10));
  write_sparse(home / "Downloads/Sparse.iso", 50 << 20);
  write_sparse(home / "Movies/huge-sparse.mov", 200 << 20);  // frees next to nothing: no large file
  const fs::path store = home / ".pnpm-store/v3/files";
  const fs::path pnpm = home / "Code/pnpm-app/node_modules";
  write_file(pnpm.parent_path() / "package.json", "{}");
  write_blocks(pnpm / "own.bin", 6 << 20);
  write_blocks(store / "00/react.js", 8 << 20);
  fs::create_directories(pnpm / ".pnpm/react");
  fs::create_hard_link(store / "00/react.js", pnpm / ".pnpm/react/index.js");
  for (const char* name : {"first-output", "second-output"})
    write_blocks(render.parent_path() / name / "own.bin", 2 << 20);
  write_blocks(render.parent_path() / "first-output/shared.bin", 3 << 20);
  fs::create_hard_link(render.parent_path() / "first-output/shared.bin",
                       render.parent_path() / "second-output/shared.bin");
  for (const char* name : {"first-output", "second-output"}) {
    for (const char* entry : {"", "/own.bin", "/shared.bin"})
      set_mtime(render.parent_path() / (std::string(name) + entry),
                std::chrono::system_clock::now() - std::chrono::hours(24 * 10));
  }
  write_blocks(home / "Downloads/Setup-2.0.dmg", 4 << 20);
  for (const char* folder : {"Documents", "Desktop"}) fs::create_directories(home / folder);
  fs::create_hard_link(home / "Downloads/Setup-2.0.dmg", home / "Documents/Setup-2.0-copy.dmg");
  write_allocated(home / "Movies/linked.mov", 130 << 20);
  fs::create_hard_link(home / "Movies/linked.mov", home / "Desktop/linked-again.mov");

  const RunResult r = sys.run({"scan"});
  ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
  std::vector<fs::path> offered;
  uint64_t review = 0;
  for (const auto& result : r.of_type("category_result")) {
    for (const auto& item : result["items"]) {
      const fs::path path = item["path"].get<std::string>();
      offered.push_back(path);
      review += item["size_bytes"].get<uint64_t>();
      // The agent's own log grows while the scan writes it.
      if (path == home / "Library/Logs/Velloran") continue;
      EXPECT_EQ(item["size_bytes"].get<uint64_t>(), freed_bytes({path})) << path;
    }
  }
  for (const fs::path& path :
       {cache, modules, render, home / "Downloads/Sparse.iso", pnpm, render.parent_path() / "first-output",
        render.parent_path() / "second-output", home / "Downloads/Setup-2.0.dmg"})
    EXPECT_NE(std::find(offered.begin(), offered.end(), path), offered.end()) << path;
  EXPECT_LT(freed_bytes({pnpm}), du_bytes({pnpm}));
  for (const fs::path& path :
       {home / "Movies/huge-sparse.mov", home / "Movies/linked.mov", home / "Desktop/linked-again.mov"})
    EXPECT_EQ(std::find(offered.begin(), offered.end(), path), offered.end()) << path;
  EXPECT_EQ(r.lines.back()["total_bytes"].get<uint64_t>(), review);
}

// A kept figure that no walk of its folder could have given (the size cache is a file in the
// home folder that anything may write) is measured again: the scan offers what removing each
// item gives back, and the category's total is their sum, never wrapped.
TEST(ScanCommand, AKeptFigureThatCannotBeTrueIsMeasuredAgain) {
  FakeSystem sys;
  const fake_home::Expected expected = fake_home::user_cache(sys);
  ASSERT_EQ(expected.paths.size(), 2u);
  ASSERT_EQ(sys.run({"scan"}).exit_status, 0);
  const fs::path file = sys.home() / ".velloran/browse-cache.json";
  nlohmann::json kept = nlohmann::json::parse(read_file(file));
  const std::string poisoned = expected.paths[0].string(), huge = expected.paths[1].string();
  ASSERT_TRUE(kept["dirs"].contains(poisoned) && kept["dirs"].contains(huge)) << kept.dump();
  kept["dirs"][poisoned]["freed_bytes"] = std::numeric_limits<uint64_t>::max();
  kept["dirs"][huge]["size_bytes"] = uint64_t{1} << 63;
  kept["dirs"][huge]["freed_bytes"] = uint64_t{1} << 63;
  write_file(file, kept.dump());

  const RunResult r = sys.run({"scan"});
  ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
  bool seen = false;
  for (const auto& result : r.of_type("category_result")) {
    if (result["category"] != "user_cache") continue;
    seen = true;
    std::map<fs::path, uint64_t> offered;
    for (const auto& item : result["items"]) offered[item["path"].get<std::string>()] = item["size_bytes"];
    for (const fs::path& path : expected.paths) {
      ASSERT_EQ(offered.count(path), 1u) << path;
      EXPECT_EQ(offered[path], freed_bytes({path})) << path;
    }
    EXPECT_EQ(result["total_bytes"].get<uint64_t>(), sum_of_sizes(result["items"]));
  }
  EXPECT_TRUE(seen) << r.out;
}

// A name that is not valid UTF-8 shows as the name with U+FFFD in its place, which another file may
// really have: the user picks one and a removal by that text reaches the other. Such a path is
// offered by no category; its twin with the real U+FFFD is offered as usual, once.
TEST(ScanCommand, PathsThatAreNotUtf8AreNeverOffered) {
  FakeSystem sys;
  fake_home::install_applications(sys);
  const std::string bad = "\xff", shown = "\xef\xbf\xbd";
  struct Twin {
    types::Category category;
    std::string path;  // relative to the home, with the name mark where the two differ
    void (*lay)(const fs::path&);
  };
  const Twin twins[] = {
      {types::Category::UserCache, "Library/Caches/cache@", [](const fs::path& p) { write_blocks(p / "d", 2 << 20); }},
      {types::Category::AppRemnant, "Library/Application Support/com.gone@.tool",
       [](const fs::path& p) {
         write_blocks(p / "store.db", 6 << 20);
         set_mtime(p, std::chrono::system_clock::now() - std::chrono::hours(24 * 40));
       }},
      {types::Category::BuildArtifact, "Code/web@/node_modules",
       [](const fs::path& p) {
         write_file(p.parent_path() / "package.json", "{}");
         write_blocks(p / "lib.js", 6 << 20);
       }},
      {types::Category::Installer, "Downloads/setup@.dmg", [](const fs::path& p) { write_blocks(p, 4096); }},
      {types::Category::LargeFile, "Movies/film@.mov", [](const fs::path& p) { write_allocated(p, 100 << 20); }},
  };
  const auto with = [&](const std::string& rel, const std::string& mark) {
    std::string text = rel;
    text.replace(text.find('@'), 1, mark);
    return sys.home() / text;
  };
  for (const auto& t : twins) {
    t.lay(with(t.path, bad));
    t.lay(with(t.path, shown));
  }

  const RunResult r = sys.run({"scan"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  for (const auto& t : twins) {
    const std::string key(types::key(t.category));
    const std::string text = with(t.path, shown).string();
    size_t offered = 0, everywhere = 0;
    for (const auto& result : r.of_type("category_result")) {
      for (const auto& item : result["items"]) {
        if (item["path"] != text) continue;
        ++everywhere;
        if (result["category"] == key) ++offered;
      }
    }
    EXPECT_EQ(offered, 1u) << key << " " << text;
    EXPECT_EQ(everywhere, 1u) << key << " " << text;
    for (const auto& batch : r.of_type("category_progress")) {
      size_t streamed = 0;
      for (const auto& item : batch["items"]) streamed += item["path"] == text;
      EXPECT_LE(streamed, 1u) << key << " " << text;
    }
  }
}

// The items of a scan as (category, path) pairs, sizes left out: the agent's own log grows
// from run to run.
std::set<std::pair<std::string, std::string>> offered_items(const RunResult& r) {
  std::set<std::pair<std::string, std::string>> out;
  for (const auto& result : r.of_type("category_result"))
    for (const auto& item : result["items"])
      out.emplace(result["category"].get<std::string>(), item["path"].get<std::string>());
  return out;
}

// HOME as a user's shell may leave it: with a trailing "/", doubled "/", "." or ".." pieces. The
// whitelist, its built-in patterns and every folder found from the home folder are the same, and
// what the scan offers, "delete" takes: a dry run of every offered item with the same HOME
// passes validation (no ".." reaches a path) and answers ok.
TEST(ScanCommand, AHomeInAnySpellingGivesTheSameScan) {
  FakeSystem sys;
  const auto fixtures = fake_home::lay_all(sys);
  const fs::path home = sys.home();
  write_blocks(home / "Library/Caches/JetBrains/IdeaIC2024.1/index", 2 * 1024 * 1024);
  write_blocks(home / "Library/Caches/kept-by-the-user/data", 2 * 1024 * 1024);
  write_file(home / "Library/Application Support/Velloran/whitelist.conf", "~/Library/Caches/kept-by-the-user\n");

  const RunResult plain = sys.run({"scan"});
  ASSERT_EQ(plain.exit_status, 0) << plain.err;
  const auto expected = offered_items(plain);
  ASSERT_FALSE(expected.empty());
  for (const auto& [category, path] : expected) {
    EXPECT_EQ(path.find("JetBrains"), std::string::npos) << path;
    EXPECT_EQ(path.find("kept-by-the-user"), std::string::npos) << path;
  }
  for (const auto& path : fixtures[static_cast<size_t>(types::Category::UserCache)].paths)
    EXPECT_TRUE(expected.count({"user_cache", path.string()})) << path;

  // A ".." is resolved through the file system: the home's real form.
  const fs::path real = fs::canonical(home);
  const auto resolved = real == home ? expected : offered_items(sys.run({"scan"}, "", {{"HOME", real.string()}}));
  const std::string h = home.string();
  const std::string parent = home.parent_path().string(), name = home.filename().string();
  for (const std::string& spelling : {h + "/", h + "//", h + "/.", h + "/./", parent + "//" + name,
                                      parent + "/./" + name + "/", h + "/Library/..", h + "/Library/Caches/../../"}) {
    const RunResult r = sys.run({"scan"}, "", {{"HOME", spelling}});
    ASSERT_EQ(r.exit_status, 0) << spelling << r.err;
    const auto offered = offered_items(r);
    EXPECT_EQ(offered, spelling.find("..") == std::string::npos ? expected : resolved) << spelling;

    nlohmann::json request = {{"permanent", true}, {"dry_run", true}, {"paths", nlohmann::json::array()}};
    for (const auto& [category, path] : offered) request["paths"].push_back(path);
    const RunResult removal = sys.run({"delete"}, request.dump(), {{"HOME", spelling}});
    ASSERT_EQ(removal.lines.size(), offered.size() + 1) << spelling << removal.err;
    for (size_t i = 0; i < offered.size(); ++i) EXPECT_EQ(removal.lines[i]["ok"], true) << spelling << removal.lines[i];
  }
}

// The time of last use an item shows is when the user last used it. A scan lists folders, reads
// files and hands archives to the listing program: none of that may mark them as used, or the
// next scan shows "today" for a folder untouched for months and Select Stale finds nothing.
TEST(ScanCommand, ASecondScanReadsTheDatesOfTheFirst) {
  FakeSystem sys;
  fake_home::install_applications(sys);
  // The listing program reads the archive, as the real one does.
  sys.add_script("zipinfo", "cat \"$2\" > /dev/null\necho Tool.app/Contents/Info.plist\n");
  const fs::path home = sys.home();
  const auto ago = [](int days) { return std::chrono::system_clock::now() - std::chrono::hours(24 * days); };
  struct Dated {
    fs::path path;
    int days;  // last used this long ago
    bool item = true;
  };
  const Dated dated[] = {
      {home / "Library/Application Support/com.gone.tool", 200},  // a remnant, measured
      {home / "Library/Caches/ExampleCache", 200},                // a user cache, measured
      {home / "Library/Application Support/Slack/Code Cache", 200},
      {home / "Downloads/Tool.zip", 90},   // read by the listing program
      {home / "Downloads/Setup.pkg", 90},  // an installer bundle, measured and walked
      {home / "Movies/film.mov", 90},
      {home / "Library/Caches", 200, false},  // only listed
      {home / "Downloads", 90, false},
  };
  write_blocks(dated[0].path / "store.db", 6 << 20);
  set_mtime(dated[0].path, ago(40));
  write_blocks(dated[1].path / "data", 2 << 20);
  write_blocks(dated[2].path / "js", 2 << 20);
  write_file(dated[3].path, "PK archive");
  write_blocks(dated[4].path / "Contents/Archive.pax", 1 << 20);
  write_allocated(dated[5].path, 100 << 20);
  const fs::path probe = home / "probe";
  write_file(probe, "x");
  for (const auto& d : dated) set_atime(d.path, ago(d.days));
  set_atime(probe, ago(90));
  const auto accessed = [](const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return static_cast<int64_t>(st.st_atim.tv_sec);
  };
  const int64_t probe_before = accessed(probe);
  (void)read_file(probe);
  if (accessed(probe) == probe_before) GTEST_SKIP() << "this file system does not mark a file as read";

  const auto last_used = [](const RunResult& r, const fs::path& path) -> std::optional<int64_t> {
    for (const auto& result : r.of_type("category_result"))
      for (const auto& item : result["items"])
        if (item["path"] == path.string() && item["last_used_epoch"].is_number())
          return item["last_used_epoch"].get<int64_t>();
    return std::nullopt;
  };
  std::vector<int64_t> set;
  for (const auto& d : dated) set.push_back(accessed(d.path));
  for (int scan = 1; scan <= 2; ++scan) {
    const RunResult r = sys.run({"scan"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    for (size_t i = 0; i < std::size(dated); ++i) {
      if (dated[i].item) {
        EXPECT_EQ(last_used(r, dated[i].path), set[i]) << "scan " << scan << ": " << dated[i].path;
      }
      EXPECT_EQ(accessed(dated[i].path), set[i]) << "after scan " << scan << ": " << dated[i].path;
    }
  }
}

// The scan and the diagnostic report both start from the home folder: without one they stop at
// once with the one error.
TEST(ScanCommand, WithoutAHomeFolderItStopsAtOnce) {
  if (!can_run_unprivileged()) GTEST_SKIP() << "needs root and a build tree the unprivileged user can run";
  constexpr uid_t kNoEntry = 54321;  // no password-database entry, so no home folder
  ASSERT_EQ(::getpwuid(kNoEntry), nullptr) << "the test's user id has a password entry on this machine";
  for (const char* command : {"scan", "diagnostics"}) {
    FakeSystem sys;
    sys.env.erase("HOME");
    const RunResult r = sys.run_as(kNoEntry, {command});
    EXPECT_EQ(r.exit_status, 1) << command;
    EXPECT_EQ(r.out, "{\"type\":\"error\",\"message\":\"cannot determine home directory\"}\n") << command;
  }
}

}  // namespace
}  // namespace velloran_test

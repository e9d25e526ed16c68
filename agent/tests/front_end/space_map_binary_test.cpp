// "space-map" as the application runs it, on a fake home, cold and from the size cache.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "support/agent_harness.hpp"
#include "support/disk_usage.hpp"

namespace velloran_test {
namespace {

uint64_t allocated_file(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
  return static_cast<uint64_t>(st.st_blocks) * 512;
}

// The allocated bytes of every regular file under `folder`, links not followed.
uint64_t allocated_tree(const fs::path& folder) {
  uint64_t total = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file() && !it->is_symlink()) total += allocated_file(it->path());
  }
  return total;
}

const std::vector<std::string> kKeys = {"app_data",  "tool_caches", "applications", "projects",       "media",
                                        "documents", "downloads",   "home_other",   "shared_library", "other_users"};

struct Map {
  nlohmann::json started, finished;
  std::map<std::string, nlohmann::json> buckets;
};

// Checks the shape every run must have and gives the events by bucket key.
Map read_map(const RunResult& r) {
  Map m;
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  if (r.lines.size() != 12) {
    ADD_FAILURE() << "expected started, ten buckets, finished:\n" << r.out;
    return m;
  }
  m.started = r.lines.front();
  m.finished = r.lines.back();
  EXPECT_EQ(m.started["type"], "space_map_started");
  EXPECT_EQ(m.started["buckets"], 10);
  EXPECT_EQ(m.finished["type"], "space_map_finished");
  uint64_t accounted = 0;
  for (size_t i = 1; i < 11; ++i) {
    const auto& b = r.lines[i];
    EXPECT_EQ(b["type"], "space_bucket") << b;
    accounted += b["size_bytes"].get<uint64_t>();
    EXPECT_TRUE(m.buckets.emplace(b["key"].get<std::string>(), b).second) << "twice: " << b;
  }
  for (const auto& key : kKeys) EXPECT_TRUE(m.buckets.count(key)) << key;
  const auto total = m.started["total_bytes"].get<uint64_t>();
  const auto free = m.started["free_bytes"].get<uint64_t>();
  const uint64_t used = free > total ? 0 : total - free;
  EXPECT_EQ(m.started["used_bytes"].get<uint64_t>(), used);
  EXPECT_EQ(m.finished["accounted_bytes"].get<uint64_t>(), accounted);
  EXPECT_EQ(m.finished["unaccounted_bytes"].get<uint64_t>(), accounted > used ? 0 : used - accounted);
  return m;
}

TEST(SpaceMapCommand, MeasuresTheTenBucketsOfAFakeHomeThenAnswersFromTheCache) {
  FakeSystem sys;
  const fs::path home = sys.home();
  const fs::path system = sys.system_root();
  // No log file growing inside the measured Library while the map runs.
  write_file(home / "Library/Logs/Velloran", "");
  write_blocks(home / "Library/Caches/app/blob", 300 * 1024);
  write_blocks(home / "Library/Preferences/p.plist", 4096);
  write_blocks(home / ".npm/_cacache/x", 40 * 1024);
  write_blocks(home / "Code/web/package.json", 100);
  write_blocks(home / "Code/web/node_modules/m/index.js", 20 * 1024);
  write_blocks(home / "Music/song.m4a", 50 * 1024);
  write_blocks(home / "Pictures/a.jpg", 30 * 1024);
  write_blocks(home / "Desktop/todo.txt", 1000);
  write_blocks(home / "Documents/report.pdf", 64 * 1024);
  write_blocks(home / "Downloads/setup.dmg", 128 * 1024);
  write_blocks(home / "notes.txt", 5000);
  write_blocks(home / "Misc/a", 8192);
  write_blocks(home / "caf\xe9/b", 4096);  // a name that is not text is still measured and shown
  write_blocks(system / "Applications/Tool.app/Contents/MacOS/tool", 90 * 1024);
  write_blocks(system / "Library/Fonts/f.ttf", 70 * 1024);
  write_blocks(system / "Users/Shared/shared.bin", 16 * 1024);
  write_blocks(system / "Users/bob/Documents/b", 24 * 1024);
  fs::create_directories(system / "Users/Guest");
  write_blocks(system / "Users/Guest/g", 4096);
  write_file(system / "Users/.localized", "");
  // A project folder on another volume (a memory file system stands in for an external disk)
  // is named, and counted nowhere.
  std::optional<fs::path> external;
  char shm[] = "/dev/shm/velloran-test-XXXXXX";
  struct stat shm_st {
  }, home_st{};
  if (::stat("/dev/shm", &shm_st) == 0 && ::stat(home.c_str(), &home_st) == 0 && shm_st.st_dev != home_st.st_dev &&
      ::mkdtemp(shm) != nullptr) {
    external = fs::path(shm) / "project";
    write_blocks(*external / "package.json", 4096);
    write_file(home / "Library/Application Support/Velloran/roots.conf", external->string() + "\n");
  }
  struct Cleanup {
    std::optional<fs::path>& folder;
    ~Cleanup() {
      std::error_code ec;
      if (folder) fs::remove_all(folder->parent_path(), ec);
    }
  } cleanup{external};

  const RunResult cold = sys.run({"space-map"});
  const Map m = read_map(cold);
  ASSERT_EQ(m.buckets.size(), 10u);
  EXPECT_GT(m.started["total_bytes"].get<uint64_t>(), 0u);

  const auto size = [&](const std::string& key) { return m.buckets.at(key)["size_bytes"].get<uint64_t>(); };
  EXPECT_EQ(size("app_data"), allocated_tree(home / "Library"));
  EXPECT_EQ(size("tool_caches"), allocated_tree(home / ".npm"));
  EXPECT_EQ(size("applications"), allocated_tree(system / "Applications"));
  EXPECT_EQ(size("projects"), allocated_tree(home / "Code"));
  EXPECT_EQ(size("media"), allocated_tree(home / "Music") + allocated_tree(home / "Pictures"));
  EXPECT_EQ(size("documents"), allocated_tree(home / "Desktop") + allocated_tree(home / "Documents"));
  EXPECT_EQ(size("downloads"), allocated_tree(home / "Downloads"));
  EXPECT_EQ(size("home_other"),
            allocated_file(home / "notes.txt") + allocated_tree(home / "Misc") + allocated_tree(home / "caf\xe9"));
  std::set<std::string> home_other;
  for (const auto& r : m.buckets.at("home_other")["roots"]) home_other.insert(r.get<std::string>());
  EXPECT_EQ(home_other, (std::set<std::string>{(home / "notes.txt").string(), (home / "Misc").string(),
                                               (home / "caf\xef\xbf\xbd").string()}));
  EXPECT_EQ(size("shared_library"), allocated_tree(system / "Library"));
  EXPECT_EQ(size("other_users"), allocated_tree(system / "Users/Shared") + allocated_tree(system / "Users/bob"));

  const auto& library = m.buckets.at("app_data");
  EXPECT_EQ(library["name"], "App data and caches");
  EXPECT_EQ(library["detail"], "~/Library — what your apps store on your behalf");
  EXPECT_EQ(library["roots"], nlohmann::json::array({(home / "Library").string()}));
  EXPECT_EQ(library["unreadable"], nlohmann::json::array());
  EXPECT_EQ(m.buckets.at("media")["unreadable"], nlohmann::json::array());
  std::set<std::string> other_users;
  for (const auto& r : m.buckets.at("other_users")["roots"]) other_users.insert(r.get<std::string>());
  EXPECT_EQ(other_users, (std::set<std::string>{(system / "Users/Shared").string(), (system / "Users/bob").string()}));
  if (external) {
    EXPECT_EQ(m.finished["off_volume_roots"], nlohmann::json::array({external->string()}));
  } else {
    EXPECT_EQ(m.finished["off_volume_roots"], nlohmann::json::array());
  }

  // Deep changes keep the folders' own times: the second map comes from the cache.
  ASSERT_TRUE(fs::exists(home / ".velloran/browse-cache.json"));
  write_blocks(home / "Library/Caches/app/more", 512 * 1024);
  write_blocks(system / "Library/Fonts/g.ttf", 512 * 1024);
  // The cache's own folder is a new dot-folder of the home, measured afresh.
  const uint64_t cache_folder = allocated_tree(home / ".velloran");
  const Map warm = read_map(sys.run({"space-map"}));
  ASSERT_EQ(warm.buckets.size(), 10u);
  for (const auto& key : kKeys) {
    const uint64_t extra = key == "tool_caches" ? cache_folder : 0;
    EXPECT_EQ(warm.buckets.at(key)["size_bytes"].get<uint64_t>(), size(key) + extra) << key;
  }
  // Without the cache the new files count.
  fs::remove(home / ".velloran/browse-cache.json");
  const Map fresh = read_map(sys.run({"space-map"}));
  ASSERT_EQ(fresh.buckets.size(), 10u);
  EXPECT_EQ(fresh.buckets.at("app_data")["size_bytes"].get<uint64_t>(), allocated_tree(home / "Library"));
  EXPECT_EQ(fresh.buckets.at("shared_library")["size_bytes"].get<uint64_t>(), allocated_tree(system / "Library"));
}

// A file with links in two buckets' folders (and one directly in the home folder) counts once in
// the whole map, cold and from the cache, as `du -s -c` of them counts it. A cached figure holding
// such a file is walked again with the map's counted files; one whose files are linked from
// nowhere else (hard links inside it included) still comes from the cache.
TEST(SpaceMapCommand, AFileLinkedIntoSeveralBucketsCountsOnce) {
  FakeSystem sys;
  const fs::path home = sys.home();
  write_file(home / "Library/Logs/Velloran", "");  // no log growing inside the measured Library
  write_blocks(home / "Downloads/Huge.dmg", 1 << 20);
  fs::create_directories(home / "Documents/deep");
  fs::create_hard_link(home / "Downloads/Huge.dmg", home / "Documents/deep/Huge-link.dmg");
  fs::create_hard_link(home / "Downloads/Huge.dmg", home / "Huge-top.dmg");
  write_blocks(home / "Documents/report.pdf", 64 * 1024);
  write_blocks(home / "Music/album/track.m4a", 96 * 1024);
  fs::create_hard_link(home / "Music/album/track.m4a", home / "Music/album/same-track.m4a");
  const std::vector<fs::path> linked = {home / "Downloads", home / "Documents", home / "Huge-top.dmg"};
  const auto size = [](const Map& m, const std::string& key) {
    return m.buckets.at(key)["size_bytes"].get<uint64_t>();
  };
  const auto linked_buckets = [&](const Map& m) {
    return size(m, "downloads") + size(m, "documents") + size(m, "home_other");
  };

  const Map cold = read_map(sys.run({"space-map"}));
  ASSERT_EQ(cold.buckets.size(), 10u);
  EXPECT_EQ(linked_buckets(cold), du_bytes(linked));
  EXPECT_EQ(size(cold, "media"), du_bytes({home / "Music"}));

  // Deep changes keep the folders' own times. Music holds its links itself: its figure still
  // comes from the cache; Documents is walked again and shows its new file.
  write_blocks(home / "Music/album/bonus.m4a", 32 * 1024);
  write_blocks(home / "Documents/deep/new.pdf", 32 * 1024);
  const Map warm = read_map(sys.run({"space-map"}));
  ASSERT_EQ(warm.buckets.size(), 10u);
  EXPECT_EQ(linked_buckets(warm), du_bytes(linked));
  EXPECT_EQ(size(warm, "media"), size(cold, "media"));
}

// A store of files linked from three buckets' folders (a package manager's store in Library,
// linked into Documents and a dot-folder): every run of the same disk, cold or from the cache,
// puts each file in the same bucket, the first of the map's order that holds a link of it
// (App data), and counts it once. Documents, small, is walked through long before Library, so
// whichever bucket meets a file first is not the one that counts it.
TEST(SpaceMapCommand, AFileLinkedFromSeveralBucketsLandsInTheSameOneEveryRun) {
  FakeSystem sys;
  const fs::path home = sys.home();
  write_file(home / "Library/Logs/Velloran", "");  // no log growing inside the measured Library
  for (int i = 0; i < 400; ++i) write_blocks(home / "Library/Application Support/many" / std::to_string(i), 512);
  write_blocks(home / "Library/store/f", 8 << 20);
  write_blocks(home / "Library/store/g", 1 << 20);
  fs::create_directories(home / "Documents");
  fs::create_directories(home / ".pnpm-home");
  fs::create_hard_link(home / "Library/store/f", home / "Documents/f");
  fs::create_hard_link(home / "Library/store/f", home / ".pnpm-home/f");
  fs::create_hard_link(home / "Library/store/g", home / ".pnpm-home/g");
  write_blocks(home / "Documents/own.txt", 4096);

  const auto size = [](const Map& m, const std::string& key) {
    return m.buckets.at(key)["size_bytes"].get<uint64_t>();
  };
  const auto figures = [&](const Map& m) {
    return std::map<std::string, uint64_t>{{"app_data", size(m, "app_data")},
                                           {"tool_caches", size(m, "tool_caches")},
                                           {"documents", size(m, "documents")}};
  };
  const std::map<std::string, uint64_t> expected = {
      {"app_data", du_bytes({home / "Library"})},
      {"tool_caches", 0},
      {"documents", allocated_file(home / "Documents/own.txt")},
  };
  for (int run = 0; run < 6; ++run) {
    fs::remove_all(home / ".velloran");
    EXPECT_EQ(figures(read_map(sys.run({"space-map"}))), expected) << "cold run " << run;
  }
  // From the cache, with the size cache's own folder among the dot-folders.
  for (int run = 0; run < 2; ++run) {
    std::map<std::string, uint64_t> with_cache = expected;
    with_cache["tool_caches"] = du_bytes({home / ".velloran"});
    const Map warm = read_map(sys.run({"space-map"}));
    EXPECT_EQ(figures(warm), with_cache) << "warm run " << run;
    EXPECT_EQ(size(warm, "app_data") + size(warm, "documents"),
              du_bytes({home / "Library", home / "Documents", home / ".pnpm-home"}))
        << "each file once";
  }
}

// The largest files of a browse, as paths.
std::vector<std::string> top_of(const RunResult& r) {
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  std::vector<std::string> paths;
  for (const auto& files : r.of_type("browse_files"))
    for (const auto& file : files["top"]) paths.push_back(file["path"].get<std::string>());
  return paths;
}

// The space map, then the explorer: the folders the map measured come from the cache with their
// largest files, the list a browse that measures everything itself gives.
TEST(SpaceMapCommand, ThenBrowsingTheHomeListsItsLargestFiles) {
  FakeSystem sys;
  const fs::path home = sys.home();
  write_file(home / "Library/Logs/Velloran", "");  // no log growing inside the measured Library
  write_allocated(home / "Library/Caches/app/blob", 14 << 20);
  write_allocated(home / "Downloads/setup.dmg", 13 << 20);
  write_allocated(home / "Documents/deep/report.bin", 12 << 20);
  write_allocated(home / "Music/Music Library.musiclibrary/track.m4a", 15 << 20);  // inside a package
  write_allocated(home / "Misc/old.iso", 11 << 20);
  fs::create_hard_link(home / "Misc/old.iso", home / "Downloads/old-again.iso");
  write_allocated(home / "notes.bin", 10 << 20);

  // The file with two links shows once, under whichever link was met first.
  const auto listed = [&](const RunResult& r) {
    std::vector<std::string> paths = top_of(r);
    std::replace(paths.begin(), paths.end(), (home / "Downloads/old-again.iso").string(),
                 (home / "Misc/old.iso").string());
    return paths;
  };
  const std::vector<std::string> measured = listed(sys.run({"browse", home.string()}));
  EXPECT_EQ(measured, (std::vector<std::string>{(home / "Library/Caches/app/blob").string(),
                                                (home / "Downloads/setup.dmg").string(),
                                                (home / "Documents/deep/report.bin").string(),
                                                (home / "Misc/old.iso").string(), (home / "notes.bin").string()}));
  fs::remove_all(home / ".velloran");
  read_map(sys.run({"space-map"}));
  EXPECT_EQ(listed(sys.run({"browse", home.string()})), measured);
}

TEST(SpaceMapCommand, AnUnreachableHomeStillGivesTenBucketsAndUnreadableDiskUsageGivesZeros) {
  if (!can_run_unprivileged()) GTEST_SKIP() << "needs root and a build tree the unprivileged user can run";
  FakeSystem sys;
  // The home folder lies behind a folder the user cannot pass: neither its volume nor its
  // entries can be read, and the system root holds none of the fixed folders.
  fs::create_directories(sys.root() / "closed/home");
  fs::permissions(sys.root() / "closed", fs::perms::owner_all);
  sys.env["HOME"] = (sys.root() / "closed/home").string();
  const RunResult r = sys.run_as(kNobody, {"space-map"});
  const Map m = read_map(r);
  ASSERT_EQ(m.buckets.size(), 10u);
  EXPECT_EQ(r.raw_lines.front(),
            R"({"type":"space_map_started","buckets":10,"total_bytes":0,"free_bytes":0,"used_bytes":0})");
  for (const auto& [key, b] : m.buckets) EXPECT_EQ(b["size_bytes"], 0) << key;
  EXPECT_EQ(m.buckets.at("applications")["unreadable"],
            nlohmann::json::array({(sys.system_root() / "Applications").string()}));
  EXPECT_EQ(m.buckets.at("shared_library")["unreadable"],
            nlohmann::json::array({(sys.system_root() / "Library").string()}));
  EXPECT_EQ(m.buckets.at("other_users")["roots"], nlohmann::json::array());
  EXPECT_EQ(m.finished["accounted_bytes"], 0);
  EXPECT_EQ(m.finished["unaccounted_bytes"], 0);
  EXPECT_EQ(m.finished["off_volume_roots"], nlohmann::json::array());
}

TEST(SpaceMapCommand, WithoutAHomeFolderItStopsAtOnce) {
  if (!can_run_unprivileged()) GTEST_SKIP() << "needs root and a build tree the unprivileged user can run";
  constexpr uid_t kNoEntry = 54321;  // no password-database entry, so no home folder
  ASSERT_EQ(::getpwuid(kNoEntry), nullptr) << "the test's user id has a password entry on this machine";
  FakeSystem sys;
  sys.env.erase("HOME");
  const RunResult r = sys.run_as(kNoEntry, {"space-map"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "{\"type\":\"error\",\"message\":\"cannot determine home directory\"}\n");
}

}  // namespace
}  // namespace velloran_test

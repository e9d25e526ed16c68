// "browse" as the explorer runs it: its errors and statuses and the events of one browse.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <map>
#include <ostream>
#include <set>

#include "support/agent_harness.hpp"
#include "support/disk_usage.hpp"

namespace velloran_test {
namespace {

std::vector<std::string> types(const RunResult& r) {
  std::vector<std::string> t;
  for (const auto& l : r.lines) t.push_back(l.value("type", ""));
  return t;
}

TEST(BrowseCommand, ErrorsAndTheirStatuses) {
  FakeSystem sys;
  const fs::path file = sys.root() / "plain.txt";
  write_file(file, "x");
  const fs::path missing = sys.root() / "missing";
  const struct {
    std::vector<std::string> args;
    std::string message;
    int status;
  } cases[] = {
      {{"browse"}, "usage: browse <directory>", 2},
      {{"browse", file.string()}, file.string() + " is not a browsable directory", 1},
      {{"browse", missing.string()}, missing.string() + " is not a browsable directory", 1},
      {{"browse", ""}, " is not a browsable directory", 1},
  };
  for (const auto& c : cases) {
    const RunResult r = sys.run(c.args);
    EXPECT_EQ(r.exit_status, c.status) << c.message;
    ASSERT_EQ(r.lines.size(), 1u) << r.out;
    EXPECT_EQ(r.lines[0], (nlohmann::json{{"type", "error"}, {"message", c.message}}));
  }
}

TEST(BrowseCommand, AnEmptyFolder) {
  FakeSystem sys;
  const fs::path empty = sys.root() / "empty";
  fs::create_directories(empty);
  const RunResult r = sys.run({"browse", empty.string(), "ignored"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.raw_lines, (std::vector<std::string>{
                             R"({"type":"browse_started","path":")" + empty.string() + R"("})",
                             R"({"type":"browse_files","top":[]})",
                             R"({"type":"browse_finished","total_bytes":0,"entry_count":0,"from_cache":false})",
                         }));
}

TEST(BrowseCommand, EntriesThenLargestFilesThenTotals) {
  FakeSystem sys;
  const fs::path data = sys.root() / "data";
  write_blocks(data / "notes.txt", 3000);
  write_blocks(data / "web" / "node_modules" / "lib.js", 5000);
  write_blocks(data / "web" / "big.bin", 11u << 20);
  fs::create_directories(data / "Tool.app");
  fs::create_directory_symlink(data / "web", data / "link");
  const fs::path cache_dir = sys.home() / "Library" / "Caches";
  write_blocks(cache_dir / "com.example" / "blob", 100);

  // Through a link to the folder: the folder is browsed, under the path as given.
  fs::create_directory_symlink(data, sys.root() / "data-link");
  const fs::path given = sys.root() / "data-link";
  const RunResult r = sys.run({"browse", given.string()});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const auto t = types(r);
  ASSERT_EQ(t.size(), 6u) << r.out;
  EXPECT_EQ(t.front(), "browse_started");
  EXPECT_EQ(r.lines[0]["path"], given.string());
  EXPECT_EQ(std::vector<std::string>(t.end() - 2, t.end()),
            (std::vector<std::string>{"browse_files", "browse_finished"}));
  EXPECT_EQ(r.lines[1]["path"], (given / "notes.txt").string()) << "files first";
  EXPECT_EQ(r.lines[1]["kind"], "file");
  EXPECT_EQ(r.lines[1]["apparent_bytes"], 3000);
  EXPECT_FALSE(r.lines[1].contains("partial"));
  EXPECT_FALSE(r.lines[1].contains("handled_by"));
  std::map<std::string, nlohmann::json> by_name;
  uint64_t total = 0;
  for (const auto& e : r.of_type("browse_entry")) {
    by_name[fs::path(e["path"].get<std::string>()).filename()] = e;
    total += e["size_bytes"].get<uint64_t>();
  }
  EXPECT_EQ(by_name["web"]["kind"], "directory");
  EXPECT_EQ(by_name["web"]["cleanable"], false);
  EXPECT_EQ(by_name["web"]["apparent_bytes"], 5000 + (11 << 20));
  EXPECT_EQ(by_name["Tool.app"]["kind"], "package");
  const nlohmann::json files = r.of_type("browse_files").at(0)["top"];
  ASSERT_EQ(files.size(), 1u) << r.out;
  EXPECT_EQ(files[0]["path"], (given / "web" / "big.bin").string());
  const nlohmann::json finished = r.of_type("browse_finished").at(0);
  EXPECT_EQ(finished["entry_count"], 3);
  EXPECT_EQ(finished["total_bytes"], total);
  EXPECT_EQ(finished["from_cache"], false);

  // A child of the web folder is cleanable; the second time the folder comes from the cache.
  const RunResult web = sys.run({"browse", (data / "web").string()});
  ASSERT_EQ(web.of_type("browse_entry").size(), 2u) << web.out;
  for (const auto& e : web.of_type("browse_entry")) {
    if (e["path"] == (data / "web" / "node_modules").string()) {
      EXPECT_EQ(e["cleanable"], true);
    }
  }
  EXPECT_EQ(sys.run({"browse", given.string()}).of_type("browse_finished").at(0)["from_cache"], true);

  // Entries under the user's caches say the cleanup scan covers them.
  const RunResult caches = sys.run({"browse", cache_dir.string()});
  ASSERT_EQ(caches.of_type("browse_entry").size(), 1u) << caches.out;
  EXPECT_EQ(caches.of_type("browse_entry")[0]["handled_by"], "user_cache");
}

// A removal below the home folder makes its cached list wrong; the next browse walks the changed
// child again and lists the unchanged children's files from the cache, so the list is still the
// whole folder's.
TEST(BrowseCommand, TheLargestFilesAfterARemovalAreTheWholeFolders) {
  FakeSystem sys;
  const fs::path home = sys.home();
  const fs::path gone = home / "Downloads/a/b/c/gone.bin";
  const std::vector<fs::path> kept = {home / "Downloads/a/b/c/kept.bin", home / "Downloads/other.bin",
                                      home / "Movies/clip.mov", home / "Documents/report.bin"};
  write_allocated(gone, 20 << 20);
  for (const fs::path& file : kept) write_allocated(file, 20 << 20);
  const auto listed = [&](const RunResult& r) {
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    const nlohmann::json top = r.of_type("browse_files").at(0)["top"];
    std::set<fs::path> paths;
    for (const auto& file : top) paths.insert(file["path"].get<std::string>());
    return paths;
  };
  std::set<fs::path> all(kept.begin(), kept.end());
  all.insert(gone);
  EXPECT_EQ(listed(sys.run({"browse", home.string()})), all);
  EXPECT_EQ(listed(sys.run({"browse", home.string()})), all);

  const RunResult removed = sys.run({"delete"}, nlohmann::json{{"paths", {gone.string()}}, {"permanent", true}}.dump());
  ASSERT_EQ(removed.of_type("delete_result").at(0)["ok"], true) << removed.out;
  const std::set<fs::path> remaining(kept.begin(), kept.end());
  EXPECT_EQ(listed(sys.run({"browse", home.string()})), remaining);
  EXPECT_EQ(listed(sys.run({"browse", home.string()})), remaining) << "and again, from the cache";
}

// The paths of a browse's largest files.
std::vector<fs::path> top_of(const RunResult& r) {
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  std::vector<fs::path> paths;
  const auto files = r.of_type("browse_files");
  if (files.empty()) return paths;
  for (const auto& file : files.at(0)["top"]) paths.emplace_back(file["path"].get<std::string>());
  return paths;
}

bool from_cache(const RunResult& r) {
  const auto finished = r.of_type("browse_finished");
  return !finished.empty() && finished.at(0)["from_cache"] == true;
}

// Scan, then explore: the folders the scan measured come from the cache with their largest files.
TEST(BrowseCommand, AfterAScanTheLargestFilesAreThere) {
  FakeSystem sys;
  const fs::path caches = sys.home() / "Library/Caches";
  write_allocated(caches / "App1/blob", 12'000'000);
  write_allocated(caches / "App2/blob", 11'000'000);
  const std::vector<fs::path> both = {caches / "App1/blob", caches / "App2/blob"};
  const RunResult scan = sys.run({"scan"});
  ASSERT_EQ(scan.exit_status, 0) << scan.out << scan.err;
  const RunResult r = sys.run({"browse", caches.string()});
  EXPECT_TRUE(from_cache(r)) << r.out;
  EXPECT_EQ(top_of(r), both);
  // The same as a browse that measures everything itself.
  fs::remove_all(sys.home() / ".velloran");
  EXPECT_EQ(top_of(sys.run({"browse", caches.string()})), both);
}

// A removal makes the kept figures above and below it wrong; a child beside it whose file has a
// second link still lists its file, from its own kept figure, and so does every other child.
TEST(BrowseCommand, AfterARemovalTheChildWithALinkedFileStillListsIt) {
  FakeSystem sys;
  const fs::path f = sys.home() / "Downloads/F";
  write_allocated(f / "A/a-big", 12 << 20);
  write_allocated(f / "B/b-big", 11 << 20);
  fs::create_hard_link(f / "B/b-big", f / "B/b-linked");
  write_allocated(f / "C/c-big", 10 << 20);
  const auto listed = [&](const RunResult& r) {
    std::vector<std::string> names;
    for (const fs::path& p : top_of(r)) names.push_back(p == f / "B/b-linked" ? "b-big" : p.filename().string());
    return names;
  };
  EXPECT_EQ(listed(sys.run({"browse", f.string()})), (std::vector<std::string>{"a-big", "b-big", "c-big"}));
  const RunResult warm = sys.run({"browse", f.string()});
  EXPECT_TRUE(from_cache(warm));
  EXPECT_EQ(listed(warm), (std::vector<std::string>{"a-big", "b-big", "c-big"}));

  const RunResult removed = sys.run({"delete"}, nlohmann::json{{"paths", {(f / "A/a-big").string()}}}.dump());
  ASSERT_EQ(removed.of_type("delete_result").at(0)["ok"], true) << removed.out;
  ASSERT_TRUE(fs::exists(sys.home() / ".Trash/a-big"));
  EXPECT_EQ(listed(sys.run({"browse", f.string()})), (std::vector<std::string>{"b-big", "c-big"}));
  EXPECT_EQ(listed(sys.run({"browse", f.string()})), (std::vector<std::string>{"b-big", "c-big"}));
}

// The size cache is a file in the home folder that anything may have written: a list read from
// it names only files below the folder, still there as listed, or it names nothing.
TEST(BrowseCommand, APoisonedListShowsNothingOutsideTheFolder) {
  FakeSystem sys;
  const fs::path home = sys.home();
  const fs::path flat = home / "Downloads/flat";
  const fs::path taxes = home / "Documents/private/taxes.pdf";
  write_allocated(taxes, 11 << 20);
  write_allocated(flat / "sub/movie.mov", 12 << 20);
  struct stat passwd {};
  ASSERT_EQ(::lstat("/etc/passwd", &passwd), 0);
  const auto entry = [](const fs::path& p, uint64_t bytes) {
    return nlohmann::json{{"path", p.string()}, {"size_bytes", bytes}};
  };
  // A NUL ends the text where a file is opened: "..\0" would be "..", three of them lead from sub
  // to the home folder.
  using namespace std::string_literals;
  const fs::path through_nul = (flat / "sub").string() + "/..\0/..\0/..\0/Documents/private/taxes.pdf"s;
  const nlohmann::json poison = {entry("/etc/passwd", static_cast<uint64_t>(passwd.st_blocks) * 512),
                                 entry(taxes, allocated(taxes)), entry(through_nul, allocated(taxes)),
                                 entry(flat / "sub/movie.mov", allocated(flat / "sub/movie.mov"))};
  struct stat sub {};
  ASSERT_EQ(::lstat((flat / "sub").c_str(), &sub), 0);
  const uint64_t sub_mtime =
      static_cast<uint64_t>(sub.st_mtim.tv_sec) * 1'000'000'000 + static_cast<uint64_t>(sub.st_mtim.tv_nsec);
  const auto now = static_cast<uint64_t>(::time(nullptr));
  const nlohmann::json cache = {
      {"version", 2},
      {"dirs",
       {{(flat / "sub").string(),
         {{"size_bytes", 1},
          {"apparent_bytes", 1},
          {"computed_at", now},
          {"mtime_ns", sub_mtime},
          {"links_inside", true},
          {"large_files", poison}}}}},
      {"top_files", {{flat.string(), {{"computed_at", now}, {"files", poison}}}}},
  };
  write_file(home / ".velloran/browse-cache.json", cache.dump());
  const RunResult r = sys.run({"browse", flat.string()});
  EXPECT_TRUE(from_cache(r)) << r.out;
  EXPECT_EQ(top_of(r), std::vector<fs::path>{flat / "sub/movie.mov"});
}

TEST(BrowseCommand, NamesThatCannotBeShownExactlyAreNeverOfferedForRemoval) {
  FakeSystem sys;
  const fs::path data = sys.root() / "data";
  // Two files that both show as "report\u{fffd}.bin": only the one whose name is that text may
  // be offered, or a removal asked for by the shown name could reach the other.
  write_blocks(data / "report\xff.bin", 1000);
  write_blocks(data / "report\xef\xbf\xbd.bin", 2000);
  write_blocks(data / "caf\xe9" / "node_modules" / "x.js", 300);
  write_blocks(data / "caf\xe9" / "notes.txt", 400);
  const std::string shown = (data / "report\xef\xbf\xbd.bin").string();
  const std::string reason = "its path holds a name that cannot be shown exactly";

  const RunResult r = sys.run({"browse", data.string()});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  std::map<uint64_t, nlohmann::json> by_length;
  for (const auto& e : r.of_type("browse_entry")) by_length[e["apparent_bytes"].get<uint64_t>()] = e;
  ASSERT_EQ(by_length.size(), 3u) << r.out;
  EXPECT_EQ(by_length[1000]["path"], shown);
  EXPECT_EQ(by_length[1000]["protected"], reason);
  EXPECT_EQ(by_length[2000]["path"], shown);
  EXPECT_FALSE(by_length[2000].contains("protected"));
  EXPECT_EQ(by_length[700]["path"], (data / "caf\xef\xbf\xbd").string());
  EXPECT_EQ(by_length[700]["protected"], reason);

  // Inside a folder whose own name is not text, every entry is protected, whatever its name.
  const RunResult inside = sys.run({"browse", (data / "caf\xe9").string()});
  ASSERT_EQ(inside.of_type("browse_entry").size(), 2u) << inside.out;
  for (const auto& e : inside.of_type("browse_entry")) {
    EXPECT_EQ(e["protected"], reason) << e;
    EXPECT_EQ(e["cleanable"], false) << e;
  }
}

// The explorer offers no removal that the agent refuses for the path alone: a row is protected
// exactly where a delete of its path (a dry run, which answers as the real run does) is refused by
// path, with the reason behind that refusal, judged where delete judges it: the browsed folder
// resolved, so a link on the way hides nothing. The home's standard folders, the home itself in
// the folder that holds it, personal data in its Library and a system folder named by its text
// are protected; a folder under the system root is judged by its own text, as removal judges it;
// a folder that only holds protected entries, and the Trash folder, stay offered (delete refuses
// them for what they hold or for being the Trash, which the explorer learns otherwise).
TEST(BrowseCommand, RowsAreProtectedExactlyWhereDeleteRefusesThemByPath) {
  FakeSystem sys;
  const fs::path home = fs::canonical(sys.home());
  const fs::path machine = home.parent_path();
  const fs::path shared = fs::canonical(sys.system_root()) / "Library";
  for (const fs::path& base : {home / "Library", shared}) {
    write_file(base / "Mail/V10/inbox.mbox", "mail");
    write_file(base / "Caches/com.example.app/blob", "cache");
    write_file(base / "Preferences/com.example.app.plist", "prefs");
  }
  write_file(home / "Library/Keychains/login.keychain-db", "keys");
  for (const char* folder : {"Documents", "Music", "Desktop"}) write_file(home / folder / "f.txt", folder);
  write_file(home / "Projects/Library/Keychains/k.keychain-db", "keys");
  write_file(home / "notes.txt", "notes");
  write_file(home / ".Trash/old.txt", "old");
  fs::create_directory_symlink(home, machine / "home-link");
  fs::create_directory_symlink("/etc", machine / "etc-link");

  const std::string data_root = "user data root";
  const std::string every_row = "*";
  const std::string projects_refusal = "Path is protected (holds 1 protected entry inside, first " +
                                       (home / "Projects/Library/Keychains").string() +
                                       ": protected user data: /Library/Keychains): " + (home / "Projects").string();
  const std::string trash_refusal =
      "Failed to move to Trash: " + (home / ".Trash").string() + " (the Trash cannot be moved into itself)";
  const struct {
    fs::path folder;                                    // as browsed
    fs::path resolved;                                  // where it lies
    std::map<std::string, std::string> protected_rows;  // by name, with the reason ("*": every row)
    std::map<std::string, std::string> other_refusals;  // rows delete refuses otherwise, with its message
  } cases[] = {
      {home,
       home,
       {{"Library", data_root}, {"Documents", data_root}, {"Music", data_root}, {"Desktop", data_root}},
       {{"Projects", projects_refusal}, {".Trash", trash_refusal}}},
      {machine / "home-link",
       home,
       {{"Library", data_root}, {"Documents", data_root}, {"Music", data_root}, {"Desktop", data_root}},
       {{"Projects", projects_refusal}, {".Trash", trash_refusal}}},
      {machine,
       machine,
       {{"home", "user home directory"}},
       {{"system", "Path is protected (holds 1 protected entry inside, first " + (shared / "Mail").string() +
                       ": protected user data: /Library/Mail): " + shared.parent_path().string()}}},
      {home / "Library",
       home / "Library",
       {{"Mail", "protected user data: /Library/Mail"}, {"Keychains", "protected user data: /Library/Keychains"}},
       {}},
      {shared, shared, {{"Mail", "protected user data: /Library/Mail"}}, {}},
      {machine / "etc-link", fs::canonical("/etc"), {{every_row, "system configuration directory"}}, {}},
  };
  const std::set<std::string> by_path_only = {
      "critical system path", "user home directory",       data_root,
      "system directory",     "system database directory", "system configuration directory"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const RunResult browsed = sys.run({"browse", c.folder.string()});
    ASSERT_EQ(browsed.exit_status, 0) << browsed.err;
    std::vector<std::string> paths;
    std::vector<nlohmann::json> expected;
    for (const auto& row : browsed.of_type("browse_entry")) {
      const std::string path = row["path"];
      const std::string name = fs::path(path).filename();
      const std::string target = (c.resolved / name).string();
      auto reason = c.protected_rows.find(c.protected_rows.contains(every_row) ? every_row : name);
      paths.push_back(path);
      nlohmann::json result = {{"type", "delete_result"}, {"path", path}, {"ok", false}, {"size_freed", 0}};
      if (reason != c.protected_rows.end()) {
        EXPECT_EQ(row.value("protected", ""), reason->second) << path;
        EXPECT_EQ(row["cleanable"], false) << path;
        EXPECT_FALSE(row.contains("handled_by")) << path;
        result["error"] = "Path is protected (" +
                          (by_path_only.contains(reason->second) ? std::string("filesystem") : reason->second) +
                          "): " + target;
      } else if (auto other = c.other_refusals.find(name); other != c.other_refusals.end()) {
        EXPECT_FALSE(row.contains("protected")) << path;
        result["error"] = other->second;
      } else {
        EXPECT_FALSE(row.contains("protected")) << path;
        result = nullptr;  // goes
      }
      expected.push_back(result);
    }
    ASSERT_FALSE(paths.empty()) << browsed.out;
    const RunResult dry = sys.run({"delete"}, nlohmann::json{{"paths", paths}, {"dry_run", true}}.dump());
    ASSERT_EQ(dry.lines.size(), paths.size() + 1) << dry.out << dry.err;
    for (size_t i = 0; i < paths.size(); ++i) {
      if (expected[i].is_null()) {
        EXPECT_EQ(dry.lines[i]["ok"], true) << dry.lines[i];
      } else {
        EXPECT_EQ(dry.lines[i], expected[i]);
      }
    }
  }
  for (const std::string_view name : {"Desktop", "notes.txt", "Projects"}) EXPECT_TRUE(fs::exists(home / name)) << name;
}

TEST(BrowseCommand, AsAnOrdinaryUser) {
  if (!can_run_unprivileged()) GTEST_SKIP() << "needs root and a build tree the unprivileged user can run";
  FakeSystem sys;
  const fs::path data = sys.root() / "data";
  write_blocks(data / "open" / "a", 1000);
  write_blocks(data / "mixed" / "b", 2000);
  write_blocks(data / "mixed" / "locked" / "hidden", 50000);
  write_blocks(data / "closed" / "c", 10);
  chown_tree(sys.root(), kNobody);
  chmod((data / "mixed" / "locked").c_str(), 0);
  chmod((data / "closed").c_str(), 0);

  const RunResult r = sys.run_as(kNobody, {"browse", data.string()});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  std::map<std::string, nlohmann::json> by_name;
  for (const auto& e : r.of_type("browse_entry")) by_name[fs::path(e["path"].get<std::string>()).filename()] = e;
  ASSERT_EQ(by_name.size(), 3u) << r.out;
  EXPECT_EQ(by_name["mixed"]["partial"], true);
  EXPECT_EQ(by_name["mixed"]["apparent_bytes"], 2000);
  EXPECT_EQ(by_name["closed"]["partial"], true);
  EXPECT_FALSE(by_name["open"].contains("partial"));
  const uint64_t total = by_name["open"]["size_bytes"].get<uint64_t>() +
                         by_name["mixed"]["size_bytes"].get<uint64_t>() +
                         by_name["closed"]["size_bytes"].get<uint64_t>();
  EXPECT_EQ(r.of_type("browse_finished").at(0)["total_bytes"], total) << "partial children still count";
  // The partial figure is kept with the folder it missed, which the next browse tries again; a
  // folder that cannot be listed itself is not kept. The next browse shows the same rows.
  const std::string cache = read_file(sys.home() / ".velloran" / "browse-cache.json");
  const auto dirs = nlohmann::json::parse(cache)["dirs"];
  EXPECT_TRUE(dirs.contains((data / "open").string()));
  ASSERT_TRUE(dirs.contains((data / "mixed").string())) << cache;
  EXPECT_EQ(dirs[(data / "mixed").string()]["partial"], true);
  EXPECT_EQ(dirs[(data / "mixed").string()]["unlistable"], nlohmann::json::array({"locked"}));
  EXPECT_FALSE(dirs.contains((data / "closed").string()));
  const RunResult warm = sys.run_as(kNobody, {"browse", data.string()});
  const auto by_path = [](const RunResult& run) {
    std::map<std::string, nlohmann::json> entries;
    for (const auto& e : run.of_type("browse_entry")) entries[e["path"]] = e;
    return entries;
  };
  EXPECT_EQ(by_path(warm), by_path(r));
  EXPECT_EQ(warm.of_type("browse_finished").at(0)["from_cache"], false);

  // A folder that exists but cannot be listed: started, then the error, status 0.
  const RunResult closed = sys.run_as(kNobody, {"browse", (data / "closed").string()});
  EXPECT_EQ(closed.exit_status, 0);
  ASSERT_EQ(types(closed), (std::vector<std::string>{"browse_started", "error"})) << closed.out;
  EXPECT_EQ(closed.lines[1]["message"], "cannot browse " + (data / "closed").string() + ": Permission denied");
}

// A browse row's size and mark.
struct Row {
  uint64_t size_bytes = 0;
  bool partial = false;
  bool operator==(const Row&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << row.size_bytes << (row.partial ? " partial" : "");
  }
};

// A home without full access, as on a Mac where the agent lacks Full Disk Access: a folder inside
// Library, one inside Documents and one inside a cache folder that the scan measures, which the
// user cannot list. Whatever measures (browsing, a space map, a scan), doing it again answers the
// figures measured past them from what it kept. Then access is granted, which changes no folder's
// modification time: every browse and space map after that shows the whole figures, unmarked,
// cold and from the cache.
TEST(BrowseCommand, AFigureMeasuredWithoutAccessIsMeasuredAgainOnceAccessIsGranted) {
  if (!can_run_unprivileged()) GTEST_SKIP() << "needs root and a build tree the unprivileged user can run";
  FakeSystem sys;
  const fs::path home = sys.home();
  write_file(home / "Library/Logs/Velloran", "");  // no log growing inside the measured Library
  write_blocks(home / "Library/Preferences/p.plist", 2000);
  write_blocks(home / "Library/Mail/inbox.mbox", 8 << 20);
  write_blocks(home / "Library/Caches/app/blob", 4000);
  write_blocks(home / "Library/Caches/app/Locked/index.db", 300000);
  write_blocks(home / "Documents/notes.txt", 2000);
  write_blocks(home / "Documents/Private/taxes.pdf", 3 << 20);
  write_blocks(home / "Pictures/p.jpg", 3000);
  chown_tree(sys.root(), kNobody);
  const std::vector<fs::path> locked = {home / "Library/Mail", home / "Documents/Private",
                                        home / "Library/Caches/app/Locked"};
  for (const fs::path& folder : locked) chown_tree(folder, 0);
  const auto lock = [&](mode_t mode) {
    for (const fs::path& folder : locked) ASSERT_EQ(chmod(folder.c_str(), mode), 0) << folder;
  };

  // The rows of a browse as the unprivileged user (the size cache's own folder left out).
  const auto browse = [&](const fs::path& folder) {
    const RunResult r = sys.run_as(kNobody, {"browse", folder.string()});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    std::map<std::string, Row> rows;
    for (const auto& e : r.of_type("browse_entry")) {
      const std::string path = e["path"];
      if (fs::path(path).filename() != ".velloran") rows[path] = Row{e["size_bytes"], e.value("partial", false)};
    }
    return rows;
  };
  // What every row of `folder` holds, as the test measures it as root.
  const auto whole = [&](const fs::path& folder) {
    std::map<std::string, Row> rows;
    for (const auto& child : fs::directory_iterator(folder)) {
      if (child.path().filename() != ".velloran") rows[child.path().string()] = Row{du_bytes({child.path()}), false};
    }
    return rows;
  };
  const auto space_map = [&] {
    const RunResult r = sys.run_as(kNobody, {"space-map"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    std::map<std::string, uint64_t> buckets;
    for (const auto& b : r.of_type("space_bucket")) buckets[b["key"]] = b["size_bytes"];
    return buckets;
  };

  // What a command run as the unprivileged user shows of the figures: its rows, buckets and
  // items, in a fixed order (the size cache's own folder, which each run rewrites, left out).
  const fs::path cache_file = home / ".velloran" / "browse-cache.json";
  const auto figures_of = [&](const std::vector<std::string>& args) {
    const RunResult r = sys.run_as(kNobody, args);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    std::vector<std::string> figures;
    for (const char* type : {"browse_entry", "space_bucket", "category_result"})
      for (const auto& e : r.of_type(type))
        if (e.value("key", "") != "tool_caches" && fs::path(e.value("path", "")).filename() != ".velloran")
          figures.push_back(e.dump());
    std::sort(figures.begin(), figures.end());
    return figures;
  };

  const struct {
    const char* name;
    std::vector<std::vector<std::string>> before;  // what measures while the folders are locked
  } cases[] = {
      {"browsing",
       {{"browse", home.string()},
        {"browse", (home / "Library").string()},
        {"browse", (home / "Library/Caches").string()}}},
      {"a space map", {{"space-map"}}},
      {"a scan", {{"scan"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home / ".velloran");
    lock(0700);
    if (std::string_view(c.name) == "browsing") {
      // Without access the rows say they are too small.
      const auto rows = browse(home);
      EXPECT_TRUE(rows.at((home / "Library").string()).partial);
      EXPECT_TRUE(rows.at((home / "Documents").string()).partial);
      EXPECT_FALSE(rows.at((home / "Pictures").string()).partial);
      EXPECT_EQ(rows.at((home / "Library").string()).size_bytes,
                du_bytes({home / "Library"}) - du_bytes({home / "Library/Mail", home / "Library/Caches/app/Locked"}));
    }
    std::vector<std::vector<std::string>> seen;
    for (const auto& args : c.before) seen.push_back(figures_of(args));

    // Still without access, each figure measured past a locked folder is answered from what was
    // kept, not measured again, and the same. (The kept figures are made older by a minute first:
    // a figure measured again would be newer.)
    auto kept = nlohmann::json::parse(read_file(cache_file));
    std::set<std::string> partial;
    for (auto& [key, d] : kept["dirs"].items()) {
      d["computed_at"] = d["computed_at"].get<uint64_t>() - 60;
      if (d.value("partial", false)) partial.insert(key);
    }
    EXPECT_FALSE(partial.empty());
    write_file(cache_file, kept.dump());
    for (size_t i = 0; i < c.before.size(); ++i) EXPECT_EQ(figures_of(c.before[i]), seen[i]) << c.before[i].front();
    const auto again = nlohmann::json::parse(read_file(cache_file))["dirs"];
    for (const std::string& key : partial) {
      ASSERT_TRUE(again.contains(key)) << key;
      EXPECT_EQ(again[key]["computed_at"], kept["dirs"][key]["computed_at"]) << key << " was measured again";
    }

    lock(0755);
    // Twice: the first answers what was kept before, the second what the first kept.
    for (const char* round : {"first", "again"}) {
      SCOPED_TRACE(round);
      EXPECT_EQ(browse(home), whole(home));
      EXPECT_EQ(browse(home / "Library"), whole(home / "Library"));
      EXPECT_EQ(browse(home / "Library/Caches"), whole(home / "Library/Caches"));
      const auto buckets = space_map();
      EXPECT_EQ(buckets.at("app_data"), du_bytes({home / "Library"}));
      EXPECT_EQ(buckets.at("documents"), du_bytes({home / "Documents"}));
    }
  }
}

}  // namespace
}  // namespace velloran_test

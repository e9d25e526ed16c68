// The category scan driver with scripted scanners: its dispatch, the dev_tools sends, the
// build-artefact sink, the last-use walk, the final order and log record, and the texts it
// gives items.
#include <dirent.h>
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "attribution.hpp"
#include "folder_size/browse_cache.hpp"
#include "logging.hpp"
#include "machine.hpp"
#include "paths.hpp"
#include "safety/whitelist.hpp"
#include "scanner/scanner.hpp"
#include "support/agent_harness.hpp"
#include "support/fake_home.hpp"
#include "support/items.hpp"
#include "support/scoped_env.hpp"
#include "support/scoped_machine.hpp"

namespace velloran_core::scanner {
namespace {

using namespace std::chrono_literals;
using types::Category;
using types::CleanableItem;
using velloran_test::ScopedMachine;
using velloran_test::set_mtime;
using velloran_test::TempDir;
using velloran_test::write_file;
namespace fs = std::filesystem;

// Captured once. The last-use tests set times as offsets from it and compare them floored to
// seconds.
const auto kNow = std::chrono::system_clock::now();

using velloran_test::item;

// The path text of each item in order, for comparing results.
std::vector<std::string> paths_of(const Items& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.path.string());
  return out;
}

// Scripted scanners that record which of them ran and with what.
class DriverFixture : public ::testing::Test {
 protected:
  // machine_ is declared before dirs_, so the fake home exists when dirs_ is built from it. Each
  // route below stands in for one scanner: it records its call in calls_ and returns or appends
  // fixed items.
  DriverFixture() : dirs_(machine::MacOSDirs::create(machine_.home(), platform::SystemLayout())) {
    // Answers every category with roots_, so one list of roots serves each category that lists
    // roots.
    routes_.base_paths = [this](Category c, const machine::MacOSDirs&) {
      calls_.push_back("roots " + std::string(types::key(c)));
      return roots_;
    };
    // Appends the scripted children of a root, looked up by its folder name. A root with no entry
    // in children_ yields nothing.
    routes_.top_level_entries = [this](const fs::path& root, Category c, const Whitelist&, const Attribution&,
                                       Items& items, SharedCache*) {
      calls_.push_back("top " + root.filename().string());
      for (const auto& [child, size] : children_[root.filename().string()])
        items.push_back(item(c, root / child, size));
    };
    routes_.user_cache_units = [this](const machine::MacOSDirs&, const Whitelist&, const Attribution&, Items& items,
                                      SharedCache*) {
      calls_.push_back("user cache units");
      items.push_back(item(Category::UserCache, "/u/unit", 3));
    };
    routes_.browser_units = [this](const machine::MacOSDirs&, const Whitelist&, const Attribution&, Items& items,
                                   SharedCache*) {
      calls_.push_back("browser units");
      items.push_back(item(Category::BrowserData, "/u/chrome", 4));
    };
    // Runs dev_units_ when a test has set one, handing it the driver's items and send so it can
    // append and hand over in steps.
    routes_.dev_tool_units = [this](const machine::MacOSDirs&, const Whitelist&, const Attribution&, Items& items,
                                    SharedCache*, const std::function<void()>& send) {
      calls_.push_back("dev tool units");
      if (dev_units_) dev_units_(items, send);
    };
    // Sizes 1 and 9 make the driver's largest-first order visible: /t/b comes back first.
    routes_.temp_files = [this](const Whitelist&) {
      calls_.push_back("temp files");
      return Items{item(Category::TempFiles, "/t/a", 1), item(Category::TempFiles, "/t/b", 9)};
    };
    // Records whether it was given the machine's home. The two fixed roots are what
    // build_artifacts then receives.
    routes_.project_roots = [this](const fs::path& home) {
      calls_.push_back("project roots " + std::string(home == machine_.home() ? "of home" : "elsewhere"));
      return std::vector<fs::path>{"/p/one", "/p/two"};
    };
    // Passes the sink on to artifacts_ so a test can stream batches. With artifacts_ unset, the
    // category finds nothing.
    routes_.build_artifacts = [this](const std::vector<fs::path>& roots, const fs::path&, const Whitelist&,
                                     const BatchCallback& sink) {
      calls_.push_back("build artifacts of " + std::to_string(roots.size()) + " roots");
      if (artifacts_) return artifacts_(roots, sink);
      return Items{};
    };
    routes_.installers = [this](const fs::path& home, const Whitelist&) {
      calls_.push_back(std::string("installers ") + (home == machine_.home() ? "of home" : "elsewhere"));
      return Items{item(Category::Installer, "/h/Downloads/a.dmg", 5)};
    };
    routes_.large_files = [this](const fs::path& home, const Whitelist&) {
      calls_.push_back(std::string("large files ") + (home == machine_.home() ? "of home" : "elsewhere"));
      return Items{item(Category::LargeFile, "/h/Movies/a.mov", 500)};
    };
  }

  // Runs one category through the driver with no shared cache. The batch callback takes a lock
  // because batches can arrive from several threads at once, as in the held-items test.
  Items scan(Category category) {
    return scan_category_streaming(
        category, dirs_, whitelist_, attribution_, nullptr,
        [this](Items batch) {
          std::lock_guard guard(batches_lock_);
          batches_.push_back(std::move(batch));
        },
        routes_);
  }

  // A root folder that exists, with the children its scripted listing yields.
  fs::path existing_root(const std::string& name, std::vector<std::pair<std::string, uint64_t>> children) {
    // Each child is created on disk so the driver's post-processing finds a real path to read
    // times from. The listing itself comes from children_.
    const fs::path root = machine_.home() / name;
    fs::create_directories(root);
    for (const auto& [child, size] : children) fs::create_directories(root / child);
    children_[name] = std::move(children);
    return root;
  }

  ScopedMachine machine_;
  machine::MacOSDirs dirs_;
  Whitelist whitelist_;
  Attribution attribution_;
  Routes routes_;
  std::vector<fs::path> roots_;
  // Scripted listings keyed by root folder name, each child with the size its item reports.
  std::map<std::string, std::vector<std::pair<std::string, uint64_t>>> children_;
  // Optional body of the dev tools unit step; left unset, the step appends nothing.
  std::function<void(Items&, const std::function<void()>&)> dev_units_;
  // Optional body of the build artifact step, given the roots and the sink.
  std::function<Items(const std::vector<fs::path>&, const BatchCallback&)> artifacts_;
  // Route names in the order the driver called them.
  std::vector<std::string> calls_;
  std::mutex batches_lock_;
  // Batches handed over by the driver, guarded by batches_lock_.
  std::vector<Items> batches_;
};

// For each category, this checks the routes called in order and the items returned, largest first.
// The missing root is never listed, since no top call names it. BuildArtifact returns nothing here
// because artifacts_ is unset.
TEST_F(DriverFixture, EachCategoryGoesToItsScanner) {
  roots_ = {existing_root("first", {{"x", 10}}), machine_.home() / "missing", existing_root("second", {{"y", 20}})};
  const struct {
    Category category;
    std::vector<std::string> calls;
    std::vector<std::string> items;
  } cases[] = {
      {Category::SystemCache, {"roots system_cache", "top first", "top second"}, {"second/y", "first/x"}},
      {Category::UserCache,
       {"roots user_cache", "top first", "top second", "user cache units"},
       {"second/y", "first/x", "/u/unit"}},
      {Category::Logs, {"roots logs", "top first", "top second"}, {"second/y", "first/x"}},
      {Category::TempFiles, {"temp files"}, {"/t/b", "/t/a"}},
      {Category::BrowserData, {"browser units"}, {"/u/chrome"}},
      {Category::DevTools, {"roots dev_tools", "top first", "top second", "dev tool units"}, {"second/y", "first/x"}},
      {Category::AppRemnant, {"roots app_remnant", "top first", "top second"}, {"second/y", "first/x"}},
      {Category::BuildArtifact, {"project roots of home", "build artifacts of 2 roots"}, {}},
      {Category::Installer, {"installers of home"}, {"/h/Downloads/a.dmg"}},
      {Category::LargeFile, {"large files of home"}, {"/h/Movies/a.mov"}},
  };
  // State is reset for each category, so the calls and batches belong to one scan.
  for (const auto& c : cases) {
    calls_.clear();
    batches_.clear();
    const Items items = scan(c.category);
    EXPECT_EQ(calls_, c.calls) << types::key(c.category);
    std::vector<std::string> got;
    for (const auto& i : items) {
      const std::string p = i.path.string();
      // Items under the fake home are compared without the home and its separator, so the cases
      // read as root/child.
      got.push_back(p.starts_with(machine_.home().string()) ? p.substr(machine_.home().string().size() + 1) : p);
    }
    EXPECT_EQ(got, c.items) << types::key(c.category);
    // Only the two streaming categories hand over batches.
    EXPECT_EQ(!batches_.empty(), c.category == Category::DevTools) << types::key(c.category);
  }
}

// The driver sends each root's findings after listing it, sends what a unit step appended at each
// of its sends, and sends the rest at the end. The empty and missing roots send nothing, and a
// send with nothing new is skipped, so four batches arrive. The result is every item, stably
// sorted largest first: u1 at 50, b then c at 30, then a before u2 at 10.
TEST_F(DriverFixture, DevToolsSendsWhatEachStepAppendedAndReturnsItAllSorted) {
  roots_ = {existing_root("caches", {{"b", 30}, {"a", 10}}), machine_.home() / "missing", existing_root("empty", {}),
            existing_root("npx", {{"c", 30}})};
  // Appends u1, sends twice, then appends u2 without sending, so the driver's last send must carry
  // u2.
  dev_units_ = [this](Items& items, const std::function<void()>& send) {
    const fs::path unit = machine_.home() / "units";
    fs::create_directories(unit / "u1");
    fs::create_directories(unit / "u2");
    items.push_back(item(Category::DevTools, unit / "u1", 50));
    send();
    send();  // nothing new: nothing sent
    items.push_back(item(Category::DevTools, unit / "u2", 10));
    // no send of its own: the driver's last send covers it
  };
  const Items result = scan(Category::DevTools);

  std::vector<std::vector<std::string>> batch_paths;
  Items concatenated;
  for (const auto& b : batches_) {
    std::vector<std::string> names;
    for (const auto& i : b) {
      names.push_back(i.path.filename().string());
      EXPECT_TRUE(i.last_used.has_value()) << i.path;  // post-processed before it was sent
      concatenated.push_back(i);
    }
    batch_paths.push_back(names);
  }
  // Within the first batch, b precedes a as the listing gave them.
  EXPECT_EQ(batch_paths, (std::vector<std::vector<std::string>>{{"b", "a"}, {"c"}, {"u1"}, {"u2"}}));
  // The same items, largest first; b and c (30 each) keep their discovery order.
  std::vector<std::string> names;
  for (const auto& i : result) {
    names.push_back(i.path.filename().string());
    EXPECT_TRUE(i.last_used.has_value());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"u1", "b", "c", "a", "u2"}));
  // The result holds as many items as all the batches together.
  EXPECT_EQ(result.size(), concatenated.size());
}

// A developer tool found running holds the registry cache path, so that item is marked both in its
// batch and in the result. The project's target folder is not marked.
TEST_F(DriverFixture, HeldItemsAreMarkedInBatchesAndInTheFinalList) {
  machine_.system().add_tool("pgrep", "4242\n", 0);  // cargo runs
  const fs::path held = "/Users/u/Code/.cargo/registry/cache/crate";
  const fs::path clear = "/Users/u/Code/shop/target";
  // Both threads call the sink at once. The driver must accept concurrent batches and mark each
  // one before handing it on.
  artifacts_ = [&](const std::vector<fs::path>&, const BatchCallback& sink) {
    // Two device workers hand over their roots' findings at the same time.
    std::thread one([&] { sink({item(Category::BuildArtifact, held, 7)}); });
    std::thread two([&] { sink({item(Category::BuildArtifact, clear, 9)}); });
    one.join();
    two.join();
    return Items{item(Category::BuildArtifact, held, 7), item(Category::BuildArtifact, clear, 9)};
  };
  const Items result = scan(Category::BuildArtifact);
  ASSERT_EQ(batches_.size(), 2u);
  for (const auto& batch : batches_) {
    ASSERT_EQ(batch.size(), 1u);
    EXPECT_EQ(batch[0].held_by.has_value(), batch[0].path == held) << batch[0].path;
  }
  ASSERT_EQ(result.size(), 2u);
  // Largest first: the clear item at 9 comes before the held one at 7.
  EXPECT_EQ(result[0].path, clear);
  EXPECT_FALSE(result[0].held_by);
  ASSERT_TRUE(result[1].held_by);
  EXPECT_EQ(result[1].held_by->name, "Cargo");
  EXPECT_EQ(result[1].held_by->kind, types::OwnerKind::DeveloperTool);

  // A category that streams nothing is marked at its end.
  routes_.installers = [&](const fs::path&, const Whitelist&) { return Items{item(Category::Installer, held, 1)}; };
  const Items installers = scan(Category::Installer);
  ASSERT_EQ(installers.size(), 1u);
  EXPECT_TRUE(installers[0].held_by);
}

// A path that is not valid UTF-8 reads like another path once it is display text; no category
// offers it, neither in a batch nor in its result, and the rest of the category stays.
TEST_F(DriverFixture, PathsThatAreNotUtf8AreNeverOffered) {
  // bad holds a byte that is not valid UTF-8, and below has such a byte in a folder above the
  // item. twin is valid and is the only one of the three that may be offered.
  const fs::path bad = "/h/report\xff.bin", twin = "/h/report\xef\xbf\xbd.bin", below = "/h/web\xc3(/node_modules";
  const auto found = [&](Category c) { return Items{item(c, bad, 5), item(c, twin, 4), item(c, below, 3)}; };
  const auto append = [&](Category c, Items& items) {
    for (auto& i : found(c)) items.push_back(std::move(i));
  };
  // One empty root, so each listing category runs its top-level step once.
  roots_ = {existing_root("root", {})};
  routes_.top_level_entries = [&](const fs::path&, Category c, const Whitelist&, const Attribution&, Items& items,
                                  SharedCache*) { append(c, items); };
  routes_.user_cache_units = [&](const machine::MacOSDirs&, const Whitelist&, const Attribution&, Items& items,
                                 SharedCache*) { append(Category::UserCache, items); };
  routes_.browser_units = [&](const machine::MacOSDirs&, const Whitelist&, const Attribution&, Items& items,
                              SharedCache*) { append(Category::BrowserData, items); };
  routes_.temp_files = [&](const Whitelist&) { return found(Category::TempFiles); };
  // Two appends around a send, which together with the root's batch make three DevTools batches.
  dev_units_ = [&](Items& items, const std::function<void()>& send) {
    append(Category::DevTools, items);
    send();
    append(Category::DevTools, items);
  };
  artifacts_ = [&](const std::vector<fs::path>&, const BatchCallback& sink) {
    sink(found(Category::BuildArtifact));
    // Once bad is dropped, this batch is empty and must not be handed over.
    sink(Items{item(Category::BuildArtifact, bad, 5)});  // nothing of it is left to hand over
    return found(Category::BuildArtifact);
  };
  routes_.installers = [&](const fs::path&, const Whitelist&) { return found(Category::Installer); };
  routes_.large_files = [&](const fs::path&, const Whitelist&) { return found(Category::LargeFile); };

  velloran_test::ScopedEnv env;
  env.set("VELLORAN_IGNORE_RUNNING_APPS", "1");
  for (const Category c : types::kAllCategories) {
    batches_.clear();
    const Items items = scan(c);
    // Each step that found the three paths offers the valid one only.
    const size_t steps = c == Category::UserCache ? 2 : c == Category::DevTools ? 3 : 1;
    EXPECT_EQ(paths_of(items), std::vector<std::string>(steps, twin.string())) << types::key(c);
    for (const auto& batch : batches_) {
      EXPECT_FALSE(batch.empty()) << types::key(c);
      for (const auto& i : batch) EXPECT_EQ(i.path, twin) << types::key(c);
    }
    // DevTools gets the root's batch, the unit step's send and the final send. BuildArtifact gets
    // only the first sink call, because the second is empty after filtering.
    EXPECT_EQ(batches_.size(), c == Category::DevTools ? 3u : c == Category::BuildArtifact ? 1u : 0u) << types::key(c);
  }
}

// Every item a category offers, streamed or in its result, lies in a folder of its reach: the
// scan relies on that to know which results must wait for which categories.
TEST(Reach, HoldsEveryItemOfItsCategory) {
  // Runs each real scanner over the fake home and checks that every item, streamed or returned,
  // lies under a folder of reach for its category.
  ScopedMachine machine;
  auto& sys = machine.system();
  velloran_test::fake_home::lay_all(sys);
  const fs::path home = machine.home();
  constexpr uint64_t kMiB = 1024 * 1024;
  // More of the places the unit steps look at.
  velloran_test::write_blocks(home / ".codex/.tmp/run.bin", 2 * kMiB);
  for (const char* version : {"16.0", "17.0", "17.2"}) {
    velloran_test::write_blocks(home / "Library/Developer/Xcode/iOS DeviceSupport" / version / "symbols", 2 * kMiB);
  }
  set_mtime(home / "Library/Developer/Xcode/iOS DeviceSupport/16.0", kNow - 48h);
  velloran_test::write_blocks(home / "Library/Application Support/Slack/Code Cache/js", 2 * kMiB);
  velloran_test::write_blocks(home / "Library/Application Support/Caches/app-updater/pending/x", 2 * kMiB);
  velloran_test::write_blocks(home / "Library/Caches/Homebrew/downloads/x.tar.gz", 2 * kMiB);
  velloran_test::write_blocks(home / "Movies/JianyingPro/User Data/Cache/prerender/x", 2 * kMiB);
  velloran_test::ScopedEnv env;
  // The temp folder the fake system defines, when it defines one, is copied into the process
  // environment while the test runs.
  for (const char* name : {"VELLORAN_USER_TEMP_DIR"})
    if (sys.env.count(name)) env.set(name, sys.env.at(name));

  // Built for the current user rather than from a fixture's dirs.
  const auto dirs = machine::MacOSDirs::current_user();
  ASSERT_TRUE(dirs);
  const auto attribution = Attribution::discover();
  const auto whitelist = Whitelist::with_defaults(home);
  for (const Category c : types::kAllCategories) {
    std::mutex lock;
    Items all;
    const Items items = scan_category_streaming(c, *dirs, whitelist, attribution, nullptr, [&](Items batch) {
      std::lock_guard guard(lock);
      all.insert(all.end(), batch.begin(), batch.end());
    });
    // A category with no items would pass the containment check without testing anything.
    EXPECT_FALSE(items.empty()) << types::key(c);
    all.insert(all.end(), items.begin(), items.end());
    const auto folders = reach(c, *dirs);
    for (const auto& i : all) {
      EXPECT_TRUE(std::any_of(folders.begin(), folders.end(),
                              [&](const fs::path& folder) { return paths::starts_with(i.path, folder); }))
          << types::key(c) << ": " << i.path;
    }
  }
}

// finish_category sorts stably by size, largest first, so /a and /c at 5 keep their order. It also
// logs the category with its elapsed milliseconds and its item count.
TEST(FinishCategory, SortsStablyLargestFirstAndLogsTheEnd) {
  TempDir logs;
  velloran_test::ScopedEnv env;
  // Unset for the test, so the INFO record is expected whatever the caller's environment holds.
  env.set("SPDLOG_LEVEL", std::nullopt);
  Items sorted;
  {
    // The logging guards end with this block, before the log file is read.
    auto guards = logging::init_with_dir(logs.path());
    ASSERT_TRUE(guards);
    // The start time is 1500 ms in the past, so the logged duration must be at least that.
    sorted = finish_category(Category::UserCache,
                             {item(Category::UserCache, "/a", 5), item(Category::UserCache, "/b", 9),
                              item(Category::UserCache, "/c", 5), item(Category::UserCache, "/d", 0)},
                             std::chrono::steady_clock::now() - 1500ms);
  }
  EXPECT_EQ(paths_of(sorted), (std::vector<std::string>{"/b", "/a", "/c", "/d"}));
  const std::string log = velloran_test::read_file(logs / "velloran.log");
  const auto at = log.find(" INFO velloran_core::scanner: scan category finished category=user_cache ms=");
  ASSERT_NE(at, std::string::npos) << log;
  // Parses the number right after ms= in the record found above.
  const auto ms = std::stoull(log.substr(log.find("ms=", at) + 3));
  EXPECT_GE(ms, 1500u);
  EXPECT_NE(log.find(" items=4", at), std::string::npos) << log;
}

// The names of a folder in listing order.
std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  // The raw readdir order, which the five-thousand-entry test uses to know which entry comes last.
  DIR* d = ::opendir(folder.c_str());
  while (const dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  return names;
}

// The newest modification time at most three levels down wins. three.txt at one hour ago beats
// two.txt, while four.txt and five.txt, though newer, lie deeper and are not read.
TEST(LastUse, NewestModificationDownToThreeLevels) {
  TempDir dir;
  const auto year_ago = kNow - 365 * 24h;
  const fs::path tool = dir / "tool-cache";
  write_file(tool / "a/two.txt", "x");         // two levels down
  write_file(tool / "a/b/three.txt", "x");     // three
  write_file(tool / "c/d/e/four.txt", "x");    // four: not looked at
  write_file(tool / "f/g/h/i/five.txt", "x");  // five
  // Folder times are reset after the files are written, since writing a file changes its folder's
  // time. The empty name stands for tool itself.
  for (const char* folder : {"f/g/h/i", "f/g/h", "f/g", "f", "c/d/e", "c/d", "c", "a/b", "a", ""})
    set_mtime(tool / folder, year_ago);
  set_mtime(tool / "a/two.txt", kNow - 2h);
  set_mtime(tool / "a/b/three.txt", kNow - 1h);
  set_mtime(tool / "c/d/e/four.txt", kNow);
  set_mtime(tool / "f/g/h/i/five.txt", kNow);

  // The last use finish_batch gives a dev_tools item found at `path`, to the second; it leaves
  // the item's as it was (here none) when the path's own time cannot be read.
  velloran_test::ScopedEnv env;
  env.set("VELLORAN_IGNORE_RUNNING_APPS", "1");
  // Runs finish_batch on a single dev_tools item and returns its last use floored to whole
  // seconds.
  const auto last_use = [](const fs::path& path) -> std::optional<std::chrono::sys_seconds> {
    Items items = {item(Category::DevTools, path, 1)};
    finish_batch(Category::DevTools, items);
    if (!items[0].last_used) return std::nullopt;
    return std::chrono::floor<std::chrono::seconds>(*items[0].last_used);
  };
  const auto seconds = [](clock::TimePoint t) { return std::chrono::floor<std::chrono::seconds>(t); };
  EXPECT_EQ(last_use(tool), seconds(kNow - 1h));

  // A plain file keeps its own time; a link is not followed; a missing path has none.
  write_file(dir / "plain.bin", "x");
  set_mtime(dir / "plain.bin", year_ago);
  EXPECT_EQ(last_use(dir / "plain.bin"), seconds(year_ago));
  // The link's own time is set a day before the target folder's. Getting that time back shows the
  // link was not followed.
  fs::create_symlink(tool, dir / "link");
  set_mtime(dir / "link", year_ago - 24h);
  EXPECT_EQ(last_use(dir / "link"), seconds(year_ago - 24h));
  EXPECT_FALSE(last_use(dir / "missing"));

  // Only dev_tools items are given one, and an unreadable one keeps what it had.
  Items items = {item(Category::DevTools, dir / "missing", 1)};
  items[0].last_used = year_ago;
  Items other = {item(Category::Logs, tool, 1)};
  finish_batch(Category::DevTools, items);
  finish_batch(Category::Logs, other);
  EXPECT_EQ(items[0].last_used, year_ago);
  EXPECT_FALSE(other[0].last_used);
}

// The walk stops after 5,000 entries. Changing the 5,001st entry in readdir order leaves the
// result alone, while changing the 5,000th moves it.
TEST(LastUse, LooksAtNoMoreThanFiveThousandEntries) {
  TempDir dir;
  const fs::path big = dir / "huge-cache";
  fs::create_directories(big);
  for (int i = 0; i < 5001; ++i) write_file(big / std::to_string(i), "");
  const auto old = kNow - 400 * 24h;
  // Every entry and the folder get the same old time first, so only the one changed entry can move
  // the result.
  for (const auto& name : listing(big)) set_mtime(big / name, old);
  set_mtime(big, old);
  const auto order = listing(big);
  ASSERT_EQ(order.size(), 5001u);

  velloran_test::ScopedEnv env;
  env.set("VELLORAN_IGNORE_RUNNING_APPS", "1");
  const auto last_use = [&] {
    Items items = {item(Category::DevTools, big, 1)};
    finish_batch(Category::DevTools, items);
    return std::chrono::floor<std::chrono::seconds>(items[0].last_used.value());
  };
  set_mtime(big / order.back(), kNow);  // the 5,001st entry read is never looked at
  EXPECT_EQ(last_use(), std::chrono::floor<std::chrono::seconds>(old));
  set_mtime(big / order[4999], kNow - 2h);  // the 5,000th is
  EXPECT_EQ(last_use(), std::chrono::floor<std::chrono::seconds>(kNow - 2h));
}

// Names come from the last path component once trailing slashes and dot components are dropped,
// and / and .. give unknown. A partial download is one whose final extension, in any case, is
// crdownload, part or download. .part is a hidden name with no extension. A name with an invalid
// byte has that byte replaced in the text and no longer counts as partial.
TEST(ItemTexts, DescriptionsAndPartialDownloads) {
  const struct {
    const char* path;
    Category category;
    const char* description;
  } cases[] = {
      {"/Users/u/Library/Caches/com.example", Category::SystemCache, "Cache: com.example"},
      {"/Users/u/Library/Caches/com.example/", Category::UserCache, "Cache: com.example"},
      {"/", Category::Logs, "Log: unknown"},
      {"/Users/u/Library/Logs/..", Category::Logs, "Log: unknown"},
      {"/Users/u/Library/Logs/./", Category::Logs, "Log: Logs"},
      {"/tmp/x", Category::TempFiles, "Temporary item: x"},
      {"/b", Category::BrowserData, "Browser data: b"},
      {"/d", Category::DevTools, "Dev tools: d"},
      {"/a/com.gone.app", Category::AppRemnant, "Left behind by an uninstalled app: com.gone.app"},
      {"/p/target", Category::BuildArtifact, "Build artifact: target"},
      {"/Users/u/Downloads/file.crdownload", Category::Installer, "Incomplete download: file.crdownload"},
      {"/Users/u/Downloads/setup.PART", Category::Installer, "Incomplete download: setup.PART"},
      {"/Users/u/Downloads/x.Download", Category::Installer, "Incomplete download: x.Download"},
      {"/Users/u/Downloads/App.dmg", Category::Installer, "Installer: App.dmg"},
      {"/Users/u/Downloads/.part", Category::Installer, "Installer: .part"},  // a hidden name, no extension
      {"/Users/u/Downloads/partial", Category::Installer, "Installer: partial"},
      {"/Users/u/Downloads/x.parts", Category::Installer, "Installer: x.parts"},
      {"/Users/u/Downloads/x.p\xe1rt", Category::Installer, "Installer: x.p\xef\xbf\xbdrt"},
      {"/Users/u/Movies/big.mov", Category::LargeFile, "Large file: big.mov"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_item(c.path, c.category), c.description) << c.path;
  // is_partial_download looks at the last component too: / has none, and x.part/.. ends in ..
  EXPECT_TRUE(is_partial_download("a.b.CrDownload"));
  EXPECT_FALSE(is_partial_download("/"));
  EXPECT_FALSE(is_partial_download("x.part/.."));
}

// Builds a one-key dictionary with the plist library, writes its binary form, then frees both the
// buffer and the dictionary.
void write_binary_plist(const fs::path& file, const std::string& workspace) {
  plist_t dict = plist_new_dict();
  plist_dict_set_item(dict, "WorkspacePath", plist_new_string(workspace.c_str()));
  char* data = nullptr;
  uint32_t length = 0;
  plist_to_bin(dict, &data, &length);
  write_file(file, std::string(data, length));
  plist_to_bin_free(data);
  plist_free(dict);
}

// Wraps the body in the XML header and a plist element.
std::string xml_plist(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>\n";
}

// Package folders under _npx are labelled with their dependency names sorted: the first three,
// then +N for the rest, so four gives axios, lodash, react +1. A non-object, empty or unparsable
// list, or no package.json, gives no label. Build folders are labelled from WorkspacePath in
// either plist form: the file name, then its two parent folders, or a lone parent with its leading
// slash. A wrong key, type or file gives none, as do subfolders of the fixed cache folders.
TEST(ItemTexts, DeveloperToolLabels) {
  TempDir dir;
  const fs::path npx = dir / ".npm/_npx";
  write_file(npx / "four/package.json", R"({"dependencies":{"zod":"3","axios":"1","react":"18","lodash":"4"}})");
  write_file(npx / "one/package.json", R"({"name":"x","dependencies":{"zod":"3"}})");
  write_file(npx / "five/package.json", R"({"dependencies":{"e":"","d":"","c":"","b":"","a":""}})");
  write_file(npx / "three/package.json", R"({"dependencies":{"b":"","a":"","c":""}})");
  write_file(npx / "empty/package.json", R"({"dependencies":{}})");
  write_file(npx / "array/package.json", R"({"dependencies":["zod"]})");
  write_file(npx / "broken/package.json", R"({"dependencies":{"zod":)");
  fs::create_directories(npx / "missing");

  const fs::path derived = dir / "Library/Developer/Xcode/DerivedData";
  write_file(derived / "App-xml/info.plist",
             xml_plist("<dict><key>WorkspacePath</key><string>/Users/a/src/App/App.xcodeproj</string></dict>"));
  write_binary_plist(derived / "App-bin/info.plist", "/Users/a/src/App/App.xcworkspace");
  write_binary_plist(derived / "Short-bin/info.plist", "/Tool/Tool.xcodeproj");
  write_file(derived / "NoKey/info.plist", xml_plist("<dict><key>Other</key><string>x</string></dict>"));
  write_file(derived / "NotDict/info.plist", xml_plist("<array><string>/a/b.xcodeproj</string></array>"));
  write_file(derived / "Number/info.plist", xml_plist("<dict><key>WorkspacePath</key><integer>3</integer></dict>"));
  write_file(derived / "Garbage/info.plist", "not a property list");

  const struct {
    fs::path path;
    std::optional<std::string> label;
  } cases[] = {
      {npx / "four", "npx: axios, lodash, react +1"},
      {npx / "one", "npx: zod"},
      {npx / "three", "npx: a, b, c"},
      {npx / "five", "npx: a, b, c +2"},
      {npx / "empty", std::nullopt},
      {npx / "array", std::nullopt},
      {npx / "broken", std::nullopt},
      {npx / "missing", std::nullopt},
      {npx, std::nullopt},  // the npx folder itself is no package
      {derived / "App-xml", "App.xcodeproj \u2014 src/App"},
      {derived / "App-bin", "App.xcworkspace \u2014 src/App"},
      {derived / "Short-bin", "Tool.xcodeproj \u2014 /Tool"},
      {derived / "NoKey", std::nullopt},
      {derived / "NotDict", std::nullopt},
      {derived / "Number", std::nullopt},
      {derived / "Garbage", std::nullopt},
      {derived / "Absent", std::nullopt},
      {"/Users/u/.cargo/registry/cache/index.crates.io-6f17d22bba15001f", "crates.io registry downloads"},
      {"/Users/u/.cargo/registry/src/index.crates.io-6f17d22bba15001f", "crates.io registry sources"},
      {"/Users/u/.cargo/registry/cache", std::nullopt},
      {"/Users/u/.cargo/registry/index/x", std::nullopt},
      {"/Users/u/.npm/_cacache", "npm download cache"},
      {"/Users/u/.npm/_cacache/", "npm download cache"},
      {"/Users/u/.npm/_cacache/index-v5", std::nullopt},
      {"/Users/u/Library/Application Support/Zed/node/cache/_cacache", "Zed's bundled npm cache"},
      {"/Users/u/Library/Application Support/Zeddy/node/_cacache", std::nullopt},
      {"/Users/u/Zed/_cacache2", std::nullopt},
      {"/Users/u/Library/Caches/com.example", std::nullopt},
      {"/", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(dev_tool_label(c.path), c.label) << c.path;
}

}  // namespace
}  // namespace velloran_core::scanner

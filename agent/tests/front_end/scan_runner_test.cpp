// The scan runner with scripted category drivers: completion order, streamed batches, totals,
// failing workers and the end-of-run save of the size cache.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "attribution.hpp"
#include "folder_size/browse_cache.hpp"
#include "machine.hpp"
#include "safety/whitelist.hpp"
#include "scan_runner.hpp"
#include "support/agent_harness.hpp"
#include "support/items.hpp"
#include "support/kept_figures.hpp"

namespace velloran_test {
namespace {

namespace core = velloran_core;
namespace scan_runner = velloran_agent::scan_runner;
using core::scanner::BatchCallback;
using core::scanner::Items;
using core::types::Category;
using core::types::CleanableItem;
using Driver = scan_runner::CategoryDriver;

using velloran_test::item;

// Collects every event line of one run in the order the runner wrote it; of_type returns copies of
// the lines whose "type" matches, keeping that order.
struct Events {
  std::vector<nlohmann::json> lines;
  std::vector<nlohmann::json> of_type(const std::string& type) const {
    std::vector<nlohmann::json> out;
    for (const auto& l : lines)
      if (l["type"] == type) out.push_back(l);
    return out;
  }
};

// Runs the scan runner on its own thread, the way main runs it, with the events going through
// a pipe; `on_line` sees each line as soon as the runner has written it.
class RunnerFixture : public ::testing::Test {
 protected:
  // dirs_ is built from home_'s path, which is valid only because home_ is declared before dirs_
  // and so is constructed first; reordering those members would hand create() an unmade folder.
  RunnerFixture()
      : dirs_(core::machine::MacOSDirs::create(home_.path(), core::platform::SystemLayout(home_ / "system"))) {}

  // The runner thread writes into the pipe while this thread reads it; the run ends when the
  // runner closes the write end and read returns 0, so close must follow flush or the last lines
  // are lost.
  Events run(const Driver& driver, core::folder_size::SharedCache* cache = nullptr,
             std::optional<fs::path> cache_file = std::nullopt,
             const std::function<void(const nlohmann::json&)>& on_line = {}) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    // Captures by reference; the join further down keeps fds, out and the inputs alive for as long
    // as the runner uses them.
    std::thread main_thread([&] {
      velloran_agent::Output out(fds[1]);
      scan_runner::run(scan_runner::Inputs{dirs_, whitelist_, attribution_, cache, cache_file, reach_}, out, driver);
      out.flush();
      ::close(fds[1]);
    });
    Events result;
    std::string pending;
    char buf[65536];
    // Each read may end in the middle of a line; bytes after the last newline wait in pending
    // until the next read completes them.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) != 0;) {
      if (n < 0) {
        // A read interrupted by a signal is retried; any other error ends the loop as if at end of
        // file.
        if (errno == EINTR) continue;
        break;
      }
      pending.append(buf, static_cast<size_t>(n));
      for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
        result.lines.push_back(nlohmann::json::parse(pending.substr(0, nl)));
        pending.erase(0, nl + 1);
        // on_line runs on this reading thread, right after the line is parsed and before the next
        // one is read, so a callback can unblock drivers that wait for a given line.
        if (on_line) on_line(result.lines.back());
      }
    }
    main_thread.join();
    ::close(fds[0]);
    // Anything left here is a line the runner wrote without its closing newline.
    EXPECT_TRUE(pending.empty()) << pending;
    return result;
  }

  TempDir home_;
  core::machine::MacOSDirs dirs_;
  core::safety::Whitelist whitelist_;
  core::attribution::Attribution attribution_;
  // Where each category's items may lie; by default nowhere in particular, so no result waits.
  scan_runner::Reach reach_ = [](Category) { return std::vector<fs::path>{}; };
};

// The drivers are made to finish in a fixed order: each waits until turn equals its index, and
// turn moves on only when a category_result line has been read. A runner that called the drivers
// one at a time in another order would wait here forever.
TEST_F(RunnerFixture, ResultsInCompletionOrderWithTotalsOfTheCompleteResultsOnly) {
  // Each category may finish only after the previous one in this script has been written.
  const std::vector<Category> order = {
      Category::LargeFile, Category::TempFiles, Category::DevTools,      Category::SystemCache, Category::AppRemnant,
      Category::Installer, Category::UserCache, Category::BuildArtifact, Category::Logs,        Category::BrowserData};
  std::mutex lock;
  std::condition_variable turn_changed;
  size_t turn = 0;

  const Driver driver = [&](Category c, const auto&, const auto&, const auto&, auto*, const BatchCallback& on_batch) {
    // The driver's place in the script, e.g. DevTools is third, so mine is 2 and it waits until
    // two results have been read.
    const size_t mine = static_cast<size_t>(std::find(order.begin(), order.end(), c) - order.begin());
    {
      std::unique_lock guard(lock);
      turn_changed.wait(guard, [&] { return turn == mine; });
    }
    // An empty result must still produce a category_result, or turn would never reach the later
    // categories.
    if (c == Category::TempFiles) return Items{};  // found nothing
    if (c == Category::DevTools) {
      // Two streamed batches: the first totals 100, the second 200 + 7 = 207, each batch counted
      // by itself and not added to the one before it.
      on_batch({item(c, "/h/.npm/_logs", 100)});
      on_batch({item(c, "/h/.gradle/caches/modules-2", 200), item(c, "/h/.cache/x", 7)});
      // The final result repeats the streamed items and adds one more: 200 + 100 + 7 + 50 = 357
      // bytes in four items.
      return Items{item(c, "/h/.gradle/caches/modules-2", 200), item(c, "/h/.npm/_logs", 100),
                   item(c, "/h/.cache/x", 7), item(c, "/h/Library/Developer/Xcode/Archives", 50)};
    }
    // Each of the other eight categories gives one item whose size, 1000 plus the enum value, is
    // different for every category.
    return Items{item(c, "/data/" + std::string(core::types::key(c)), 1000 + static_cast<uint64_t>(c))};
  };
  // Only results advance the turn; the two progress lines of dev_tools leave it unchanged.
  const Events r = run(driver, nullptr, std::nullopt, [&](const nlohmann::json& line) {
    if (line["type"] != "category_result") return;
    std::lock_guard guard(lock);
    ++turn;
    turn_changed.notify_all();
  });

  ASSERT_GE(r.lines.size(), 2u);
  const auto results = r.of_type("category_result");
  ASSERT_EQ(results.size(), 10u);
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(results[i]["category"], core::types::key(order[i])) << i;

  // The streamed batches come just before their category's result, as sent.
  std::vector<std::string> sequence;
  // Lines with no "category" field, such as scan_finished, become "type:".
  for (const auto& l : r.lines) sequence.push_back(l["type"].get<std::string>() + ":" + l.value("category", ""));
  const std::vector<std::string> expected_head = {"category_result:large_file", "category_result:temp_files",
                                                  "category_progress:dev_tools", "category_progress:dev_tools",
                                                  "category_result:dev_tools"};
  EXPECT_EQ(std::vector<std::string>(sequence.begin(), sequence.begin() + 5), expected_head);
  const auto progress = r.of_type("category_progress");
  EXPECT_EQ(progress[0]["total_bytes"], 100);
  EXPECT_EQ(progress[1]["total_bytes"], 207);
  EXPECT_EQ(progress[1]["items"].size(), 2u);
  EXPECT_EQ(progress[1]["display_name"], "Developer Tools");

  // Index 1 of the script is TempFiles, whose driver returned nothing.
  const auto empty = results[1];
  EXPECT_EQ(empty["total_bytes"], 0);
  EXPECT_TRUE(empty["items"].is_array() && empty["items"].empty());

  // Eight one-item categories of 1000 + number, dev_tools' four items, nothing from temp_files;
  // the 307 bytes streamed are not counted again.
  uint64_t expected_bytes = 357;
  // Adds the eight one-item categories to dev_tools' 357 bytes.
  for (const auto c : order)
    if (c != Category::TempFiles && c != Category::DevTools) expected_bytes += 1000 + static_cast<uint64_t>(c);
  const auto& finished = r.lines.back();
  EXPECT_EQ(finished["type"], "scan_finished");
  EXPECT_EQ(finished["total_bytes"].get<uint64_t>(), expected_bytes);
  // Twelve items: eight single ones plus dev_tools' four; the streamed copies are not counted
  // again.
  EXPECT_EQ(finished["item_count"], 12);
  EXPECT_TRUE(finished["disk"].is_object());
}

// Three threads call the same on_batch at once; every one of the 600 single-item batches must come
// out as its own whole line.
TEST_F(RunnerFixture, BatchesFromThreeThreadsAtOnceAllArrive) {
  constexpr int kPerThread = 200;
  const Driver driver = [](Category c, const auto&, const auto&, const auto&, auto*, const BatchCallback& on_batch) {
    if (c != Category::BuildArtifact) return Items{};
    // A start barrier: each thread adds itself, then spins until all three have, so their sends
    // overlap.
    std::atomic<int> ready{0};
    std::vector<std::thread> devices;
    Items all;
    for (int t = 0; t < 3; ++t) {
      // Captures on_batch, c and ready by reference; the join below keeps them alive while the
      // threads use them.
      devices.emplace_back([&, t] {
        ++ready;
        while (ready < 3) std::this_thread::yield();  // all three send at the same time
        for (int i = 0; i < kPerThread; ++i)
          on_batch({item(c, "/p" + std::to_string(t) + "/" + std::to_string(i) + "/target", 1)});
      });
    }
    for (auto& d : devices) d.join();
    // all is never filled, so the final result is empty and only the batches carry items.
    return all;
  };
  const Events r = run(driver);
  const auto progress = r.of_type("category_progress");
  ASSERT_EQ(progress.size(), 3u * kPerThread);
  std::set<std::string> paths;
  for (const auto& p : progress) {
    EXPECT_EQ(p["category"], "build_artifact");
    ASSERT_EQ(p["items"].size(), 1u);
    paths.insert(p["items"][0]["path"].get<std::string>());
  }
  // Distinct paths equal the line count, so no batch was lost or sent twice, and each line was
  // parsed whole.
  EXPECT_EQ(paths.size(), 3u * kPerThread);
  EXPECT_EQ(r.of_type("category_result").size(), 10u);
  EXPECT_EQ(r.lines.back()["type"], "scan_finished");
  // Batches alone add nothing to the total, because the final result that would count them is
  // empty.
  EXPECT_EQ(r.lines.back()["total_bytes"], 0);  // nothing of the batches is counted
}

TEST_F(RunnerFixture, AWorkerThatThrowsDoesNotStopTheOthers) {
  const Driver driver = [](Category c, const auto&, const auto&, const auto&, auto*, const BatchCallback& on_batch) {
    // Three ways to fail: a standard exception, a thrown int, and an exception after a batch was
    // already streamed.
    if (c == Category::BrowserData) throw std::runtime_error("disk vanished");
    if (c == Category::Logs) throw 42;  // not even an exception type
    if (c == Category::DevTools) {
      on_batch({item(c, "/h/.cache/a", 5)});
      throw std::runtime_error("after a batch");
    }
    return Items{item(c, "/x/" + std::string(core::types::key(c)), 10)};
  };
  const Events r = run(driver);
  std::set<std::string> reported;
  for (const auto& result : r.of_type("category_result")) reported.insert(result["category"].get<std::string>());
  // 10 categories minus the three whose drivers threw.
  EXPECT_EQ(reported.size(), 7u);
  EXPECT_FALSE(reported.count("browser_data") || reported.count("logs") || reported.count("dev_tools"));
  EXPECT_EQ(r.of_type("category_progress").size(), 1u);  // sent before the failure
  EXPECT_EQ(r.lines.back()["type"], "scan_finished");
  // Seven results of 10 bytes each; the 5-byte batch from dev_tools is not counted.
  EXPECT_EQ(r.lines.back()["total_bytes"], 70);
}

// A driver that records one folder size in the shared cache, the way the measuring functions do,
// and then fails in the given way.
enum class Failure { none, after_releasing_the_lock, while_holding_the_lock };

// Only UserCache records anything, and only when the runner passes it a cache; every other
// category finds nothing.
Driver recording_driver(const fs::path& folder, Failure failure) {
  return [folder, failure](Category c, const auto&, const auto&, const auto&, core::scanner::SharedCache* cache,
                           const BatchCallback&) {
    if (c != Category::UserCache || cache == nullptr) return Items{};
    {
      // The figure is written while this Access object is alive; while_holding_the_lock throws
      // before it is destroyed.
      const core::folder_size::SharedCache::Access locked(*cache);
      velloran_test::keep_figure(*locked, folder, 4096, 4000);
      if (failure == Failure::while_holding_the_lock) throw std::runtime_error("failed mid-update");
    }
    // Here the Access is already gone, so the cache holds a finished update when the driver fails.
    if (failure == Failure::after_releasing_the_lock) throw std::runtime_error("failed later");
    return Items{};
  };
}

TEST_F(RunnerFixture, TheCacheIsSavedUnlessAWorkerFailedHoldingItsLock) {
  const fs::path measured = home_ / "measured";
  fs::create_directories(measured);
  // The failing UserCache driver sends no result, so nine results instead of ten; the cache file
  // exists after the run only when no driver threw during its update.
  const struct {
    Failure failure;
    bool saved;
    size_t results;
  } cases[] = {
      {Failure::none, true, 10},
      {Failure::after_releasing_the_lock, true, 9},
      {Failure::while_holding_the_lock, false, 9},
  };
  for (const auto& c : cases) {
    const fs::path file = home_ / ".velloran/browse-cache.json";
    // Deleting the folder first means an existing file can only come from this case's run, not
    // from the case before.
    fs::remove_all(file.parent_path());
    fs::create_directories(file.parent_path());
    // The file does not exist yet, so the cache starts empty and any figure in the saved file
    // comes from the driver.
    core::folder_size::SharedCache cache(core::folder_size::BrowseCache::load(file));
    const Events r = run(recording_driver(measured, c.failure), &cache, file);
    EXPECT_EQ(r.of_type("category_result").size(), c.results);
    EXPECT_EQ(r.lines.back()["type"], "scan_finished");
    EXPECT_EQ(fs::exists(file), c.saved) << static_cast<int>(c.failure);
    if (c.saved) {
      // The saved file holds the figure the driver recorded for the measured folder.
      EXPECT_TRUE(velloran_test::kept_figure(core::folder_size::BrowseCache::load(file), measured));
    }
  }
}

TEST_F(RunnerFixture, NoCacheAndAnUnwritableCacheBothFinishNormally) {
  const fs::path measured = home_ / "measured";
  fs::create_directories(measured);
  // No cache location: workers get no cache and nothing is saved.
  const Events without = run(recording_driver(measured, Failure::none));
  EXPECT_EQ(without.of_type("category_result").size(), 10u);
  EXPECT_EQ(without.lines.back()["type"], "scan_finished");

  // A cache whose folder is a regular file cannot be written.
  write_file(home_ / "not-a-folder", "x");
  // The cache's folder is a regular file, so the end-of-run save cannot create it; the run must
  // still end with scan_finished.
  const fs::path file = home_ / "not-a-folder/browse-cache.json";
  core::folder_size::SharedCache cache(core::folder_size::BrowseCache::load(file));
  const Events unwritable = run(recording_driver(measured, Failure::none), &cache, file);
  EXPECT_EQ(unwritable.of_type("category_result").size(), 10u);
  EXPECT_EQ(unwritable.lines.back()["type"], "scan_finished");
}

// ---- every path offered once ----

using Written = std::vector<std::pair<Category, std::vector<std::string>>>;

// Builds a message with the same risk on every item; final true makes a category's complete
// result, false a streamed batch.
scan_runner::Message result_of(Category c, std::vector<std::pair<std::string, uint64_t>> items,
                               core::types::Risk risk = core::types::Risk::Low, bool final = true) {
  Items found;
  for (const auto& [path, size] : items) {
    found.push_back(item(c, path, size));
    found.back().risk = risk;
  }
  return scan_runner::message_of(c, found, final);
}

// Also checks that each handed-out message's total_bytes equals the sum of the items left in it,
// so trimming must keep the totals right.
void hand_out(std::vector<scan_runner::Message> ready, Written& written) {
  for (const auto& m : ready) {
    std::vector<std::string> paths;
    uint64_t total = 0;
    for (const auto& i : m.items) {
      paths.push_back(i.path);
      total += i.size_bytes;
    }
    EXPECT_EQ(m.total_bytes, total) << core::types::key(m.category);
    written.emplace_back(m.category, paths);
  }
}

// The reach of the cases below: the Library categories share the Library folders, the download
// categories Downloads, the projects lie in Documents/proj.
std::vector<fs::path> test_reach(Category c) {
  // UserCache and AppRemnant share both Library folders; BrowserData lies inside Caches; Installer
  // and LargeFile share Downloads and Documents; the rest, Logs among them, reach nowhere.
  switch (c) {
    case Category::UserCache:
    case Category::AppRemnant:
      return {"/h/Library/Caches", "/h/Library/Application Support"};
    case Category::BrowserData:
      return {"/h/Library/Caches/com.apple.Safari"};
    case Category::Installer:
    case Category::LargeFile:
      return {"/h/Downloads", "/h/Documents"};
    case Category::BuildArtifact:
      return {"/h/Documents/proj"};
    default:
      return {};
  }
}

TEST(Offers, AnItemInsideAnotherIsLeftOutWhateverTheOrder) {
  using core::types::Risk;
  const std::string electron = "/h/Library/Application Support/com.gone.electron";
  // The remnant is High risk and the caches Low, so the remnant is the more cautious offer of the
  // shared folder.
  const auto remnant = [&] { return result_of(Category::AppRemnant, {{electron, 7}}, Risk::High); };
  const auto caches = [&] {
    return result_of(Category::UserCache, {{electron + "/Code Cache", 3}, {"/h/Library/Caches/x", 1}});
  };
  struct Step {
    scan_runner::Message message;
    Written written;  // what is handed out right after it arrives
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    Written at_close;
  };
  const std::vector<std::string> kept_caches = {"/h/Library/Caches/x"};
  // In the last case Logs reaches nowhere, so nothing waits for it; the item inside its Setup.pkg
  // folder was already handed out, so Logs loses the folder instead.
  const std::vector<Case> cases = {
      {"the cache first: it waits for the remnants, then loses its inner item",
       {{caches(), {}}, {remnant(), {{Category::UserCache, kept_caches}, {Category::AppRemnant, {electron}}}}},
       {}},
      {"the remnants first: they wait for the caches",
       {{remnant(), {}}, {caches(), {{Category::AppRemnant, {electron}}, {Category::UserCache, kept_caches}}}},
       {}},
      {"the remnants never come: the caches go out whole at the end",
       {{caches(), {}}},
       {{Category::UserCache, {electron + "/Code Cache", "/h/Library/Caches/x"}}}},
      {"one path in two categories: the more cautious offer keeps it",
       {{result_of(Category::UserCache, {{"/h/Library/Caches/com.apple.Safari", 3}}), {}},
        {result_of(Category::BrowserData, {{"/h/Library/Caches/com.apple.Safari/", 3}}, Risk::High), {}},
        {remnant(),
         {{Category::UserCache, {}},
          {Category::BrowserData, {"/h/Library/Caches/com.apple.Safari/"}},
          {Category::AppRemnant, {electron}}}}},
       {}},
      {"a large file inside a build artefact: the artefact stays",
       {{result_of(Category::LargeFile, {{"/h/Documents/proj/target/big.bin", 200}, {"/h/Downloads/a.mov", 150}}), {}},
        // Nothing still scanning reaches the installer: it goes out at once.
        {result_of(Category::Installer, {{"/h/Downloads/Setup.pkg", 30}}),
         {{Category::Installer, {"/h/Downloads/Setup.pkg"}}}},
        {result_of(Category::BuildArtifact, {{"/h/Documents/proj/target", 300}}),
         {{Category::LargeFile, {"/h/Downloads/a.mov"}}, {Category::BuildArtifact, {"/h/Documents/proj/target"}}}}},
       {}},
      {"a folder that a reach missed, around an item handed out already: the first stays",
       {{result_of(Category::LargeFile, {{"/h/Downloads/Setup.pkg/big.bin", 200}}), {}},
        {result_of(Category::Installer, {}),
         {{Category::LargeFile, {"/h/Downloads/Setup.pkg/big.bin"}}, {Category::Installer, {}}}},
        {result_of(Category::BuildArtifact, {}), {{Category::BuildArtifact, {}}}},
        {result_of(Category::Logs, {{"/h/Downloads/Setup.pkg", 230}, {"/h/Library/Logs/x", 2}}),
         {{Category::Logs, {"/h/Library/Logs/x"}}}}},
       {}},
  };
  for (const auto& c : cases) {
    // A new Offers for each case, so nothing held from one case leaks into the next.
    scan_runner::Offers offers(test_reach);
    for (const auto& step : c.steps) {
      Written written;
      // arrived returns only what can go out now; held messages come back in a later step or from
      // rest.
      hand_out(offers.arrived(step.message), written);
      EXPECT_EQ(written, step.written) << c.name << ", after " << core::types::key(step.message.category);
    }
    Written closing;
    // rest releases whatever is still held when scanning ends, e.g. the whole UserCache result
    // when the remnants never come.
    hand_out(offers.rest(), closing);
    EXPECT_EQ(closing, c.at_close) << c.name;
  }
}

// A batch is trimmed against items already handed out: both messages go out at once, then the
// batch loses what lies at or inside com.gone.x.
TEST(Offers, ABatchLeavesOutWhatLiesInsideAnItemHandedOut) {
  scan_runner::Offers offers(test_reach);
  Written written;
  hand_out(offers.arrived(result_of(Category::AppRemnant, {{"/h/Library/Application Support/com.gone.x", 9}})),
           written);
  hand_out(offers.arrived(result_of(Category::UserCache, {})), written);
  ASSERT_EQ(written.size(), 2u);
  auto batch = result_of(Category::DevTools,
                         {{"/h/Library/Application Support/com.gone.x/cache", 4},
                          {"/h/Library/Application Support/com.gone.x", 9},
                          {"/h/Library/Application Support/com.gone.xy", 2},
                          {"/h/.cache/y", 1}},
                         core::types::Risk::Medium, false);
  offers.trim_batch(batch);
  std::vector<std::string> paths;
  for (const auto& i : batch.items) paths.push_back(i.path);
  // com.gone.xy stays, so "inside" follows path components and not a shared string prefix.
  EXPECT_EQ(paths, (std::vector<std::string>{"/h/Library/Application Support/com.gone.xy", "/h/.cache/y"}));
  // The total is recomputed from the kept items: 2 + 1 = 3.
  EXPECT_EQ(batch.total_bytes, 3u);
}

// The whole runner: the streamed batch shows what the result then leaves out, the result
// replaces it, and the totals count every byte once.
TEST_F(RunnerFixture, NestedItemsOfTwoCategoriesAreCountedOnce) {
  // With the test reach, UserCache and AppRemnant cover the same folders, so the runner holds the
  // first result until the other arrives.
  reach_ = test_reach;
  const std::string electron = "/h/Library/Application Support/com.gone.electron";
  const Driver driver = [&](Category c, const auto&, const auto&, const auto&, auto*, const BatchCallback& on_batch) {
    // 3 << 20 is 3 MiB; the remnant is 7 MiB and the streamed GPUCache 1 MiB.
    if (c == Category::UserCache) return Items{item(c, electron + "/Code Cache", 3 << 20)};
    if (c == Category::AppRemnant) return Items{item(c, electron, 7 << 20)};
    if (c == Category::DevTools) {
      on_batch({item(c, electron + "/GPUCache", 1 << 20)});
      return Items{item(c, electron + "/GPUCache", 1 << 20), item(c, "/h/.cache/pip", 2 << 20)};
    }
    return Items{};
  };
  const Events r = run(driver);
  std::map<std::string, std::vector<std::string>> results;
  for (const auto& result : r.of_type("category_result")) {
    auto& paths = results[result["category"].get<std::string>()];
    for (const auto& i : result["items"]) paths.push_back(i["path"].get<std::string>());
  }
  EXPECT_EQ(results.size(), 10u);
  EXPECT_EQ(results["app_remnant"], std::vector<std::string>{electron});
  // Code Cache lies inside the remnant folder and is dropped from the cache result.
  EXPECT_TRUE(results["user_cache"].empty());
  // GPUCache was streamed, but the final result leaves it out because it lies inside the remnant.
  EXPECT_EQ(results["dev_tools"], std::vector<std::string>{"/h/.cache/pip"});
  const auto& finished = r.lines.back();
  ASSERT_EQ(finished["type"], "scan_finished");
  // 9 MiB = 7 MiB for the remnant + 2 MiB for pip; the nested 3 MiB and 1 MiB are not counted
  // again.
  EXPECT_EQ(finished["total_bytes"], 9 << 20);
  // Two items: the remnant folder and pip's cache.
  EXPECT_EQ(finished["item_count"], 2);
}

}  // namespace
}  // namespace velloran_test

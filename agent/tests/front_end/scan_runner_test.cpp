// The scan runner with scripted category drivers: completion order, streamed batches, totals,
// failing workers and the end-of-run save of the size cache.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "attribution.hpp"
#include "browse_cache.hpp"
#include "macos.hpp"
#include "safety/whitelist.hpp"
#include "scan_runner.hpp"
#include "support/agent_harness.hpp"
#include "support/items.hpp"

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
  RunnerFixture()
      : dirs_(core::macos::MacOSDirs::create(home_.path(), core::platform::SystemLayout(home_ / "system"))) {}

  Events run(const Driver& driver, core::browse_cache::SharedCache* cache = nullptr,
          std::optional<fs::path> cache_file = std::nullopt,
          const std::function<void(const nlohmann::json&)>& on_line = {}) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    std::thread main_thread([&] {
      velloran_agent::Output out(fds[1]);
      scan_runner::run(scan_runner::Inputs{dirs_, whitelist_, attribution_, cache, cache_file}, out, driver);
      out.flush();
      ::close(fds[1]);
    });
    Events result;
    std::string pending;
    char buf[65536];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) != 0;) {
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      pending.append(buf, static_cast<size_t>(n));
      for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
        result.lines.push_back(nlohmann::json::parse(pending.substr(0, nl)));
        pending.erase(0, nl + 1);
        if (on_line) on_line(result.lines.back());
      }
    }
    main_thread.join();
    ::close(fds[0]);
    EXPECT_TRUE(pending.empty()) << pending;
    return result;
  }

  TempDir home_;
  core::macos::MacOSDirs dirs_;
  core::safety::whitelist::Whitelist whitelist_;
  core::attribution::Attribution attribution_;
};

TEST_F(RunnerFixture, ResultsInCompletionOrderWithTotalsOfTheCompleteResultsOnly) {
  // Each category may finish only after the previous one in this script has been written.
  const std::vector<Category> order = {Category::LargeFile,  Category::TempFiles,   Category::DevTools,
                                       Category::SystemCache, Category::AppRemnant, Category::Installer,
                                       Category::UserCache,   Category::BuildArtifact, Category::Logs,
                                       Category::BrowserData};
  std::mutex lock;
  std::condition_variable turn_changed;
  size_t turn = 0;

  const Driver driver = [&](Category c, const auto&, const auto&, const auto&, auto*, const BatchCallback& on_batch) {
    const size_t mine = static_cast<size_t>(std::find(order.begin(), order.end(), c) - order.begin());
    {
      std::unique_lock guard(lock);
      turn_changed.wait(guard, [&] { return turn == mine; });
    }
    if (c == Category::TempFiles) return Items{};  // found nothing
    if (c == Category::DevTools) {
      on_batch({item(c, "/h/.npm/_logs", 100)});
      on_batch({item(c, "/h/.gradle/caches/modules-2", 200), item(c, "/h/.cache/x", 7)});
      return Items{item(c, "/h/.gradle/caches/modules-2", 200), item(c, "/h/.npm/_logs", 100),
                   item(c, "/h/.cache/x", 7), item(c, "/h/Library/Developer/Xcode/Archives", 50)};
    }
    return Items{item(c, "/data/" + std::string(core::types::key(c)), 1000 + static_cast<uint64_t>(c))};
  };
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

  const auto empty = results[1];
  EXPECT_EQ(empty["total_bytes"], 0);
  EXPECT_TRUE(empty["items"].is_array() && empty["items"].empty());

  // Eight one-item categories of 1000 + number, dev_tools' four items, nothing from temp_files;
  // the 307 bytes streamed are not counted again.
  uint64_t expected_bytes = 357;
  for (const auto c : order)
    if (c != Category::TempFiles && c != Category::DevTools) expected_bytes += 1000 + static_cast<uint64_t>(c);
  const auto& finished = r.lines.back();
  EXPECT_EQ(finished["type"], "scan_finished");
  EXPECT_EQ(finished["total_bytes"].get<uint64_t>(), expected_bytes);
  EXPECT_EQ(finished["item_count"], 12);
  EXPECT_TRUE(finished["disk"].is_object());
}

TEST_F(RunnerFixture, BatchesFromThreeThreadsAtOnceAllArrive) {
  constexpr int kPerThread = 200;
  const Driver driver = [](Category c, const auto&, const auto&, const auto&, auto*, const BatchCallback& on_batch) {
    if (c != Category::BuildArtifact) return Items{};
    std::atomic<int> ready{0};
    std::vector<std::thread> devices;
    Items all;
    for (int t = 0; t < 3; ++t) {
      devices.emplace_back([&, t] {
        ++ready;
        while (ready < 3) std::this_thread::yield();  // all three send at the same time
        for (int i = 0; i < kPerThread; ++i)
          on_batch({item(c, "/p" + std::to_string(t) + "/" + std::to_string(i) + "/target", 1)});
      });
    }
    for (auto& d : devices) d.join();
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
  EXPECT_EQ(paths.size(), 3u * kPerThread);
  EXPECT_EQ(r.of_type("category_result").size(), 10u);
  EXPECT_EQ(r.lines.back()["type"], "scan_finished");
  EXPECT_EQ(r.lines.back()["total_bytes"], 0);  // nothing of the batches is counted
}

TEST_F(RunnerFixture, AWorkerThatThrowsDoesNotStopTheOthers) {
  const Driver driver = [](Category c, const auto&, const auto&, const auto&, auto*, const BatchCallback& on_batch) {
    if (c == Category::BrowserData) throw std::runtime_error("disk vanished");
    if (c == Category::Logs) throw 42;  // not even an exception type
    if (c == Category::DevTools) {
      on_batch({item(c, "/h/.cache/a", 5)});
      throw std::runtime_error("after a batch");
    }
    return Items{item(c, "/x", 10)};
  };
  const Events r = run(driver);
  std::set<std::string> reported;
  for (const auto& result : r.of_type("category_result")) reported.insert(result["category"].get<std::string>());
  EXPECT_EQ(reported.size(), 7u);
  EXPECT_FALSE(reported.count("browser_data") || reported.count("logs") || reported.count("dev_tools"));
  EXPECT_EQ(r.of_type("category_progress").size(), 1u);  // sent before the failure
  EXPECT_EQ(r.lines.back()["type"], "scan_finished");
  EXPECT_EQ(r.lines.back()["total_bytes"], 70);
}

// A driver that records one folder size in the shared cache, the way the measuring functions do,
// and then fails in the given way.
enum class Failure { none, after_releasing_the_lock, while_holding_the_lock };

Driver recording_driver(const fs::path& folder, Failure failure) {
  return [folder, failure](Category c, const auto&, const auto&, const auto&, core::scanner::SharedCache* cache,
                           const BatchCallback&) {
    if (c != Category::UserCache || cache == nullptr) return Items{};
    {
      const core::browse_cache::SharedCache::Access locked(*cache);
      locked->record(folder, 4096, 4000);
      if (failure == Failure::while_holding_the_lock) throw std::runtime_error("failed mid-update");
    }
    if (failure == Failure::after_releasing_the_lock) throw std::runtime_error("failed later");
    return Items{};
  };
}

TEST_F(RunnerFixture, TheCacheIsSavedUnlessAWorkerFailedHoldingItsLock) {
  const fs::path measured = home_ / "measured";
  fs::create_directories(measured);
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
    fs::remove_all(file.parent_path());
    fs::create_directories(file.parent_path());
    core::browse_cache::SharedCache cache(core::browse_cache::BrowseCache::load(file));
    const Events r = run(recording_driver(measured, c.failure), &cache, file);
    EXPECT_EQ(r.of_type("category_result").size(), c.results);
    EXPECT_EQ(r.lines.back()["type"], "scan_finished");
    EXPECT_EQ(fs::exists(file), c.saved) << static_cast<int>(c.failure);
    if (c.saved) {
      EXPECT_TRUE(core::browse_cache::BrowseCache::load(file).lookup(measured));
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
  const fs::path file = home_ / "not-a-folder/browse-cache.json";
  core::browse_cache::SharedCache cache(core::browse_cache::BrowseCache::load(file));
  const Events unwritable = run(recording_driver(measured, Failure::none), &cache, file);
  EXPECT_EQ(unwritable.of_type("category_result").size(), 10u);
  EXPECT_EQ(unwritable.lines.back()["type"], "scan_finished");
}

}  // namespace
}  // namespace velloran_test

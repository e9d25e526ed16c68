// The parallel walk: every folder's figures as one thread finds them, however the folders are
// shared out among the threads.
#include "tree_walk/tree_walk.hpp"
#include "tree_walk/parallel_walk.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "support/agent_harness.hpp"

namespace velloran_core::tree_walk {
namespace {

namespace fs = std::filesystem;
using velloran_test::TempDir;
using velloran_test::write_file;

struct Count {
  uint64_t files = 0;
  uint64_t folders = 0;
  bool operator==(const Count&) const = default;
};

// Counts the files and folders below every folder. With `gate` set, the thread that enters the
// folder named "gate" waits there until another thread has run out of work, and the file named
// "hold" is counted only once a thread is at the gate.
class Counter {
 public:
  using Tally = Count;

  Tally enter(const Tally&, const std::string&, const char* name) {
    if (gate_ && std::string_view(name) == "gate") {
      {
        const std::lock_guard guard(lock_);
        at_gate_ = true;
      }
      changed_.notify_all();
      // The other thread finishes the small tree and finds nothing more to do.
      while (walk_->idle() == 0) std::this_thread::yield();
    }
    return {};
  }
  void file(Tally& folder, const std::string&, const char* name, const struct stat&) {
    if (gate_ && std::string_view(name) == "hold") {
      std::unique_lock guard(lock_);
      changed_.wait(guard, [&] { return at_gate_; });
    }
    ++folder.files;
  }
  void leave(Tally& parent, Tally&& done, const std::string& path, bool listed) {
    EXPECT_TRUE(listed) << path;
    parent.files += done.files;
    parent.folders += done.folders + 1;
    const std::lock_guard guard(lock_);
    EXPECT_TRUE(figures_.emplace(path, done).second) << "twice: " << path;
  }
  void done(Tally&& root, const std::string& path, bool listed) {
    EXPECT_TRUE(listed) << path;
    const std::lock_guard guard(lock_);
    EXPECT_TRUE(figures_.emplace(path, root).second) << "twice: " << path;
  }

  bool gate_ = false;
  ParallelWalk<Counter>* walk_ = nullptr;
  std::mutex lock_;
  std::condition_variable changed_;
  bool at_gate_ = false;
  std::map<std::string, Count> figures_;
};

TEST(ParallelWalk, FoldersSharedOutFromDeepInsideAWalkKeepTheirFigures) {
  TempDir tmp;
  // A chain deep enough to be walked whole at its end, with a gate deep inside that walk, and a
  // small tree beside it for the other thread. The gate opens once that thread waits for work,
  // and no thread takes up work before something is handed out: so the first folder the walk
  // enters below the gate goes to the queue, and the four folders the walk is inside become
  // shared, with their figures completed by whichever thread finishes last.
  fs::path deep = tmp / "a";
  for (int i = 1; i <= 12; ++i) deep /= fmt::format("c{}", i);
  const fs::path gate = deep / "g1" / "g2" / "gate";
  for (const fs::path& folder : {deep / "g1", deep / "g1" / "g2"}) {
    write_file(folder / "f", "x");
    for (int s = 0; s < 3; ++s) write_file(folder / fmt::format("side{}", s) / "f", "x");
  }
  for (int s = 0; s < 6; ++s) {
    for (int t = 0; t < 3; ++t) write_file(gate / fmt::format("s{}", s) / fmt::format("t{}", t) / "f", "x");
  }
  write_file(tmp / "b" / "hold", "x");
  write_file(tmp / "b" / "other", "x");

  const auto run = [&](unsigned threads, bool gated) {
    auto counter = std::make_unique<Counter>();
    ParallelWalk<Counter> walk(*counter, threads);
    counter->gate_ = gated;
    counter->walk_ = &walk;
    walk.add((tmp / "a").string(), {});
    walk.add((tmp / "b").string(), {});
    std::vector<std::thread> helpers;
    for (unsigned i = 1; i < threads; ++i) helpers.emplace_back([&] { walk.work(); });
    walk.work();
    for (auto& t : helpers) t.join();
    EXPECT_FALSE(walk.failure());
    return counter;
  };
  const auto alone = run(1, false);
  const auto shared = run(2, true);
  EXPECT_EQ(shared->figures_, alone->figures_);
  EXPECT_EQ(alone->figures_.at((tmp / "a").string()), (Count{26, 12 + 2 + 6 + 1 + 6 + 18}));
  EXPECT_EQ(alone->figures_.at(gate.string()), (Count{18, 24}));
}

}  // namespace
}  // namespace velloran_core::tree_walk

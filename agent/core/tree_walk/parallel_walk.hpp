#pragma once
// Measuring several folder trees with several threads at once, on the tree walk of tree_walk.hpp.

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tree_walk/tree_walk.hpp"

namespace velloran_core::tree_walk {

// Several folder trees measured by several threads at once, every folder's figures the same as
// one thread walking the trees would find. The top of every tree, and deeper folders while
// threads wait for work, are listed by one thread each and their subfolders handed out, first in,
// first out; below that a thread walks a subfolder whole, and hands out the subfolders it is
// about to enter whenever another thread has run out of work. So no large subtree ends up on one
// thread while the others wait, whatever shape the trees have.
//
// What is added up for each folder (its `Tally`) is handed to the folder that holds it once the
// folder and everything below it are done, so a measurement sees every folder nested as it is.
// `Measure` gives, each called by any thread, for different folders at once:
//   using Tally = ...;
//   Tally enter(const Tally& parent, const std::string& path, const char* name);
//       a subfolder at `path`, before anything in it is counted
//   void file(Tally& folder, const std::string& folder_path, const char* name, const struct stat& metadata);
//       a regular file of the folder (metadata of the entry itself)
//   void leave(Tally& parent, Tally&& done, const std::string& done_path, bool listed);
//       a subfolder and everything below it are done (`listed` false: it could not be listed);
//       for one folder at a time
//   void done(Tally&& root, const std::string& root_path, bool listed);
//       a tree given to `add` is done
//   static constexpr Entries kEntries = Entries::non_folders;
//       optional: `file` is then told of every entry that is not a folder, links included
// A tree's top folder is followed when it is a link; no folder below it is. A fault while a
// folder is measured (out of memory) counts that folder as not listed, so every tree still
// comes to `done`; `failure` tells the first such fault.
template <class Measure>
class ParallelWalk {
 public:
  using Tally = typename Measure::Tally;

  // `threads`: how many threads will call `work`, which tells when a folder is worth splitting.
  ParallelWalk(Measure& measure, unsigned threads) : measure_(measure), threads_(threads == 0 ? 1 : threads) {}
  ParallelWalk(const ParallelWalk&) = delete;
  ParallelWalk& operator=(const ParallelWalk&) = delete;

  // A tree to measure; trees are taken in the order given.
  void add(std::string root, Tally tally) {
    hand_out(std::make_shared<Node>(std::move(root), std::move(tally), nullptr, 0));
  }

  // One thread's share of the work: returns once every tree given is done, or at `stop`.
  void work() {
    const auto buffer = std::make_unique_for_overwrite<char[]>(kListingBuffer);
    for (;;) {
      std::shared_ptr<Node> node;
      bool split = false;
      {
        std::unique_lock guard(lock_);
        const auto ready = [&] { return stopped_ || !tasks_.empty() || busy_ == 0; };
        if (!ready()) {
          idle_.fetch_add(1, std::memory_order_relaxed);
          ready_.wait(guard, ready);
          idle_.fetch_sub(1, std::memory_order_relaxed);
        }
        if (stopped_ || tasks_.empty()) break;
        node = std::move(tasks_.front());
        tasks_.pop_front();
        ++busy_;
        split = node->path.size() < kMaxSplitPath &&
                ((node->depth < kTopSplitDepth && tasks_.size() < kWaitingPerThread * threads_) ||
                 (node->depth < kMaxSplitDepth && tasks_.size() < threads_));
      }
      if (split) {
        list_folder(std::move(node), buffer.get());
      } else {
        walk_folder(std::move(node));
      }
      const std::lock_guard guard(lock_);
      if (--busy_ == 0 && tasks_.empty()) ready_.notify_all();
    }
  }

  // Every thread stops taking folders; the trees not done yet are not reported.
  void stop() {
    {
      const std::lock_guard guard(lock_);
      stopped_ = true;
    }
    ready_.notify_all();
  }

  std::exception_ptr failure() {
    const std::lock_guard guard(lock_);
    return failure_;
  }

  // How many threads are waiting for a folder to measure right now.
  unsigned idle() const { return idle_.load(std::memory_order_relaxed); }

 private:
  // Folders this close to the top of a tree are listed by one thread and their subfolders
  // handed out while fewer than kWaitingPerThread folders per thread wait; below that, or with
  // more waiting, a folder is only split while threads are about to run out of work, and walks
  // hand out subfolders to threads that have none. Splitting every top folder of a wide tree
  // made tens of thousands of small shared folders, costlier than the walks they spread. A
  // deeper path is walked whole by the thread that found it, since the walk itself copes with
  // any depth.
  static constexpr Entries kEntries = [] {
    if constexpr (requires { Measure::kEntries; })
      return Measure::kEntries;
    else
      return Entries::regular_files;
  }();
  static constexpr unsigned kTopSplitDepth = 3;
  static constexpr size_t kWaitingPerThread = 64;
  static constexpr unsigned kMaxSplitDepth = 12;
  static constexpr size_t kMaxSplitPath = 2048;

  // A folder that other threads may report into.
  struct Node {
    Node(std::string p, Tally t, std::shared_ptr<Node> up, unsigned d)
        : path(std::move(p)), tally(std::move(t)), parent(std::move(up)), depth(d) {}
    std::string path;
    Tally tally;
    std::shared_ptr<Node> parent;  // none for the top of a tree
    unsigned depth = 0;
    std::mutex lock;     // for `tally`, `pending` and `listed` once the node is shared
    size_t pending = 0;  // parts not done yet: its own walk, and subfolders handed out
    bool listed = true;
  };

  bool hungry() const { return idle() > 0; }

  void hand_out(std::shared_ptr<Node> node) {
    {
      const std::lock_guard guard(lock_);
      tasks_.push_back(std::move(node));
    }
    ready_.notify_one();
  }

  // Lists one folder into its node, keeping its subfolders apart until the listing is over: no
  // other thread knows the node before.
  class Listing final : public Lister {
   public:
    Listing(Measure& measure, const std::shared_ptr<Node>& node) : measure_(measure), node_(node) {}
    void file(const char* name, const struct stat& metadata) override {
      measure_.file(node_->tally, node_->path, name, metadata);
    }
    void folder(const char* name) override {
      std::string path = node_->path;
      if (path.empty() || path.back() != '/') path += '/';
      path += name;
      Tally tally = measure_.enter(node_->tally, path, name);
      found.push_back(std::make_shared<Node>(std::move(path), std::move(tally), node_, node_->depth + 1));
    }
    std::vector<std::shared_ptr<Node>> found;

   private:
    Measure& measure_;
    const std::shared_ptr<Node>& node_;
  };

  void list_folder(std::shared_ptr<Node> node, char* buffer) {
    try {
      Listing listing(measure_, node);
      node->listed = list(node->path, node->depth == 0, listing, buffer, kEntries);
      if (!listing.found.empty()) {
        {
          const std::lock_guard guard(lock_);
          node->pending = listing.found.size();
          for (auto& sub : listing.found) tasks_.push_back(std::move(sub));
        }
        ready_.notify_all();
        return;  // the last of them to be done finishes this folder
      }
    } catch (...) {
      note_failure();
      node->listed = false;
    }
    finish(std::move(node));
  }

  // A whole subtree on this thread, its folders' tallies on a stack. A folder whose subfolders
  // go to other threads becomes a node, and so do the folders around it.
  class Subtree final : public Visitor {
   public:
    Subtree(ParallelWalk& walk, std::shared_ptr<Node> top) : walk_(walk), path_(top->path) {
      frames_.push_back(Frame{Tally{}, path_.size(), std::move(top)});
    }

    void file(const char* name, const struct stat& metadata) override {
      Frame& f = frames_.back();
      if (!f.node) return walk_.measure_.file(f.tally, path_, name, metadata);
      const std::lock_guard guard(f.node->lock);
      walk_.measure_.file(f.node->tally, path_, name, metadata);
    }

    bool enter(const char* name) override {
      const size_t length = path_.size();
      if (path_.empty() || path_.back() != '/') path_ += '/';
      path_ += name;
      if (walk_.hungry() && path_.size() < kMaxSplitPath) {
        share_out(length);
        Node& holder = *frames_.back().node;
        std::shared_ptr<Node> sub;
        {
          const std::lock_guard guard(holder.lock);
          sub = std::make_shared<Node>(path_, walk_.measure_.enter(holder.tally, path_, name), frames_.back().node,
                                       holder.depth + 1);
          ++holder.pending;
        }
        path_.resize(length);
        walk_.hand_out(std::move(sub));
        return false;
      }
      Frame& parent = frames_.back();
      Tally tally;
      if (parent.node) {
        const std::lock_guard guard(parent.node->lock);
        tally = walk_.measure_.enter(parent.node->tally, path_, name);
      } else {
        tally = walk_.measure_.enter(parent.tally, path_, name);
      }
      frames_.push_back(Frame{std::move(tally), length, nullptr});
      return true;
    }

    void leave(bool listed) override {
      Frame done = std::move(frames_.back());
      frames_.pop_back();
      if (done.node) {
        walk_.complete(std::move(done.node), listed);
      } else if (Frame& parent = frames_.back(); parent.node) {
        const std::lock_guard guard(parent.node->lock);
        walk_.measure_.leave(parent.node->tally, std::move(done.tally), path_, listed);
      } else {
        walk_.measure_.leave(parent.tally, std::move(done.tally), path_, listed);
      }
      path_.resize(done.parent_length);
    }

    // After a fault: the folders still open count as not listed, so that each reaches its parent.
    void abandon() {
      while (frames_.size() > 1) {
        try {
          leave(false);
        } catch (...) {
          walk_.note_failure();
        }
      }
    }

   private:
    struct Frame {
      Tally tally;           // without a node
      size_t parent_length;  // of path_, to cut back to when leaving
      std::shared_ptr<Node> node;
    };

    // Every open folder gets a node, so that a subfolder handed out can report into it;
    // `length` is that of the innermost one's path.
    void share_out(size_t length) {
      for (size_t j = 1; j < frames_.size(); ++j) {
        if (frames_[j].node) continue;
        const size_t end = j + 1 < frames_.size() ? frames_[j + 1].parent_length : length;
        Node& up = *frames_[j - 1].node;
        auto node = std::make_shared<Node>(path_.substr(0, end), std::move(frames_[j].tally), frames_[j - 1].node,
                                           up.depth + 1);
        node->pending = 1;  // the walk still inside it
        {
          const std::lock_guard guard(up.lock);
          ++up.pending;
        }
        frames_[j].node = std::move(node);
      }
    }

    ParallelWalk& walk_;
    std::string path_;
    std::vector<Frame> frames_;
  };

  void walk_folder(std::shared_ptr<Node> node) {
    node->pending = 1;  // its own walk; no other thread knows the node yet
    bool listed = false;
    {
      Subtree subtree(*this, node);
      try {
        listed = walk(node->path, subtree, node->depth == 0, kEntries);
      } catch (...) {
        note_failure();
        subtree.abandon();
      }
    }
    complete(std::move(node), listed);
  }

  // A folder's own listing or walk is over.
  void complete(std::shared_ptr<Node> node, bool listed) {
    {
      const std::lock_guard guard(node->lock);
      if (!listed) node->listed = false;
      if (--node->pending != 0) return;
    }
    finish(std::move(node));
  }

  // A folder and everything below it are done: hands it to its parent, and the parent to its
  // own when this was the last part it waited for.
  void finish(std::shared_ptr<Node> node) {
    for (;;) {
      std::shared_ptr<Node> parent = std::move(node->parent);
      if (!parent) {
        try {
          measure_.done(std::move(node->tally), node->path, node->listed);
        } catch (...) {
          note_failure();
        }
        return;
      }
      {
        const std::lock_guard guard(parent->lock);
        try {
          measure_.leave(parent->tally, std::move(node->tally), node->path, node->listed);
        } catch (...) {
          note_failure();
          parent->listed = false;  // part of it is missing from its figures
        }
        if (--parent->pending != 0) return;
      }
      node = std::move(parent);
    }
  }

  void note_failure() {
    const std::lock_guard guard(lock_);
    if (!failure_) failure_ = std::current_exception();
  }

  Measure& measure_;
  const unsigned threads_;
  std::mutex lock_;  // the tasks and the counts below; taken after a node's lock, never before
  std::condition_variable ready_;
  std::deque<std::shared_ptr<Node>> tasks_;  // first in, first out: the biggest subtrees go out first
  size_t busy_ = 0;
  std::atomic<unsigned> idle_{0};  // threads waiting for a folder to measure
  bool stopped_ = false;
  std::exception_ptr failure_;
};

}  // namespace velloran_core::tree_walk

#pragma once
// The one traversal under every folder-size figure: every regular file below a folder, found
// depth-first in listing order, each entry read relative to its open folder handle, with no
// link followed. What cannot be listed or read is left out silently.

#include <sys/stat.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace velloran_core::tree_walk {

using FileCallback = void (*)(void* context, const struct stat& file);

// What a walk reports as it goes, for measurements that need more than the files' metadata.
class Visitor {
 public:
  virtual ~Visitor() = default;
  // A regular file of the folder being listed (`name` is valid during the call only).
  virtual void file(const char* name, const struct stat& metadata) = 0;
  // A subfolder of the folder being listed, before it is listed; false skips it.
  virtual bool enter(const char* name) = 0;
  // The subfolder entered last is done: after its last entry, or at once, with `listed` false,
  // when it cannot be listed.
  virtual void leave(bool listed) = 0;
};

// Walks `root` depth-first in listing order, reporting to `visitor` as `each_file` describes,
// with the subfolders entered and left. False when `root` itself cannot be listed. `root` is
// followed when it is a link, unless `follow_root` is false.
bool walk(const std::filesystem::path& root, Visitor& visitor, bool follow_root = true);

// What listing one folder reports.
class Lister {
 public:
  virtual ~Lister() = default;
  virtual void file(const char* name, const struct stat& metadata) = 0;  // a regular file
  virtual void folder(const char* name) = 0;                             // a subfolder
};

// The bytes one listing reads at a time.
inline constexpr size_t kListingBuffer = 32 * 1024;

// Lists `folder` alone, in listing order, into `lister` as `walk` would (links, sockets, pipes
// and devices are left out; subfolders are not entered), reading through `buffer` of
// kListingBuffer bytes. False when `folder` cannot be listed. `folder` is followed when it is
// a link only with `follow`.
bool list(const std::string& folder, bool follow, Lister& lister, char* buffer);

// Calls `on_file(context, metadata)` for every regular file under `root` (the metadata of the
// entry itself, links not followed). Subfolders are entered without reading their own metadata
// when the listing already says they are folders; symbolic links, sockets, pipes and devices
// are ignored. `root` itself is followed when it is a link.
void each_file(const std::filesystem::path& root, FileCallback on_file, void* context);

template <class OnFile>
void each_file(const std::filesystem::path& root, OnFile&& on_file) {
  using F = std::remove_reference_t<OnFile>;
  each_file(
      root, [](void* c, const struct stat& st) { (*static_cast<F*>(c))(st); },
      const_cast<void*>(static_cast<const void*>(&on_file)));
}

// Calls `on_entry(context, metadata)` for every entry under `root` whatever its kind (folders,
// symbolic links and devices too; `root` itself not), each with its own metadata, links not
// followed. Folders are entered, nothing else is. Measurements that also need the times of
// folders and links use this; it reads the metadata of every entry once.
void each_entry(const std::filesystem::path& root, FileCallback on_entry, void* context);

template <class OnEntry>
void each_entry(const std::filesystem::path& root, OnEntry&& on_entry) {
  using F = std::remove_reference_t<OnEntry>;
  each_entry(
      root, [](void* c, const struct stat& st) { (*static_cast<F*>(c))(st); },
      const_cast<void*>(static_cast<const void*>(&on_entry)));
}

// Several folder trees measured by several threads at once, every folder's figures the same as
// one thread walking the trees would find. The top of every tree, and deeper folders while
// threads wait for work, are listed by one thread each and their subfolders handed out, first in,
// first out; below that a thread walks a subfolder whole. So one large subtree does not end up on
// one thread, whatever shape the trees have.
//
// What is added up for each folder (its `Tally`) is built by one thread at a time, and handed to
// the folder that holds it once the folder and everything below it are done, so a measurement
// sees every folder nested as it is. `Measure` gives, each called by any thread, for different
// folders at once:
//   using Tally = ...;
//   Tally enter(const Tally& parent, const std::string& path, const char* name);
//       a subfolder at `path`, before anything in it is counted
//   void file(Tally& folder, const std::string& folder_path, const char* name, const struct stat& metadata);
//       a regular file of the folder (metadata of the entry itself)
//   void leave(Tally& parent, Tally&& done, const std::string& done_path, bool listed);
//       a subfolder and everything below it are done (`listed` false: it could not be listed);
//       called for one parent at a time
//   void done(Tally&& root, const std::string& root_path, bool listed);
//       a tree given to `add` is done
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
    auto node = std::make_shared<Node>(Node{std::move(root), std::move(tally), nullptr, 0, 0, true});
    {
      const std::lock_guard guard(lock_);
      tasks_.push_back(std::move(node));
    }
    ready_.notify_one();
  }

  // One thread's share of the work: returns once every tree given is done, or at `stop`.
  void work() {
    const auto buffer = std::make_unique_for_overwrite<char[]>(kListingBuffer);
    for (;;) {
      std::shared_ptr<Node> node;
      bool split = false;
      {
        std::unique_lock guard(lock_);
        ready_.wait(guard, [&] { return stopped_ || !tasks_.empty() || busy_ == 0; });
        if (stopped_ || tasks_.empty()) break;
        node = std::move(tasks_.front());
        tasks_.pop_front();
        ++busy_;
        split = node->path.size() < kMaxSplitPath &&
                (node->depth < kAlwaysSplitDepth || (node->depth < kMaxSplitDepth && tasks_.size() < threads_));
      }
      measure_folder(std::move(node), split, buffer.get());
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

 private:
  // Folders this close to the top of a tree are always listed by one thread and their
  // subfolders handed out; below that a folder is only split while threads are waiting for
  // work. A deeper path is walked whole by the thread that found it, since the walk itself
  // copes with any depth.
  static constexpr unsigned kAlwaysSplitDepth = 3;
  static constexpr unsigned kMaxSplitDepth = 12;
  static constexpr size_t kMaxSplitPath = 2048;

  struct Node {
    std::string path;
    Tally tally;
    std::shared_ptr<Node> parent;  // none for the top of a tree
    unsigned depth = 0;
    size_t pending = 0;  // subfolders handed out and not done yet
    bool listed = true;
  };

  // Lists one folder into its node, keeping its subfolders apart until the listing is over.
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
      found.push_back(std::make_shared<Node>(Node{std::move(path), std::move(tally), node_, node_->depth + 1, 0, true}));
    }
    std::vector<std::shared_ptr<Node>> found;

   private:
    Measure& measure_;
    const std::shared_ptr<Node>& node_;
  };

  // A whole subtree on this thread, its folders' tallies kept on a stack.
  class Subtree final : public Visitor {
   public:
    Subtree(Measure& measure, Node& node) : measure_(measure), path_(node.path) {
      frames_.push_back(Frame{std::move(node.tally), path_.size()});
    }
    void file(const char* name, const struct stat& metadata) override {
      measure_.file(frames_.back().tally, path_, name, metadata);
    }
    bool enter(const char* name) override {
      const size_t length = path_.size();
      if (path_.empty() || path_.back() != '/') path_ += '/';
      path_ += name;
      frames_.push_back(Frame{measure_.enter(frames_.back().tally, path_, name), length});
      return true;
    }
    void leave(bool listed) override {
      Frame done = std::move(frames_.back());
      frames_.pop_back();
      measure_.leave(frames_.back().tally, std::move(done.tally), path_, listed);
      path_.resize(done.parent_length);
    }
    Tally take() { return std::move(frames_.front().tally); }

   private:
    struct Frame {
      Tally tally;
      size_t parent_length;
    };
    Measure& measure_;
    std::string path_;
    std::vector<Frame> frames_;
  };

  void measure_folder(std::shared_ptr<Node> node, bool split, char* buffer) {
    const bool follow = node->depth == 0;
    try {
      if (split) {
        Listing listing(measure_, node);
        node->listed = list(node->path, follow, listing, buffer);
        if (!listing.found.empty()) {
          {
            const std::lock_guard guard(lock_);
            node->pending = listing.found.size();
            for (auto& sub : listing.found) tasks_.push_back(std::move(sub));
          }
          ready_.notify_all();
          return;  // the last of them to be done finishes this folder
        }
      } else {
        Subtree subtree(measure_, *node);
        node->listed = walk(node->path, subtree, follow);
        node->tally = subtree.take();
      }
    } catch (...) {
      note_failure();
      node->listed = false;
    }
    finish(std::move(node));
  }

  // A folder and everything below it are done: hands it to its parent, and the parent to its
  // own when this was the last it waited for.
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
        const std::lock_guard guard(lock_);
        try {
          measure_.leave(parent->tally, std::move(node->tally), node->path, node->listed);
        } catch (...) {
          if (!failure_) failure_ = std::current_exception();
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
  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<std::shared_ptr<Node>> tasks_;  // first in, first out: the biggest subtrees go out first
  size_t busy_ = 0;
  bool stopped_ = false;
  std::exception_ptr failure_;
};

}  // namespace velloran_core::tree_walk

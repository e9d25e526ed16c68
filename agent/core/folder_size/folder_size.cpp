#include "folder_size/folder_size.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "tree_walk/parallel_walk.hpp"
#include "tree_walk/tree_walk.hpp"

namespace velloran_core::folder_size {
namespace {

namespace fs = std::filesystem;

// ---- The parallel walk ---------------------------------------------------------------------

// The multiply-linked files one walk has met, with the links to each it met, shared by the
// walk's threads: whether a file is met for the first time in this walk, and at the end whether
// every link of every such file lay inside the walked tree.
class LinksMet {
 public:
  // True the first time this walk meets the file.
  bool first_in_walk(const struct stat& file) {
    const std::lock_guard guard(lock_);
    auto [it, added] = met_.try_emplace(InodeKey{file.st_dev, file.st_ino}, Met{file.st_nlink, 0});
    it->second.links = file.st_nlink;
    ++it->second.met;
    return added;
  }
  bool any() {
    const std::lock_guard guard(lock_);
    return !met_.empty();
  }
  bool all_inside() {
    const std::lock_guard guard(lock_);
    return std::all_of(met_.begin(), met_.end(), [](const auto& m) { return m.second.met >= m.second.links; });
  }

 private:
  struct Met {
    nlink_t links;
    nlink_t met;
  };
  std::mutex lock_;
  std::unordered_map<InodeKey, Met, InodeKeyHash> met_;
};

// What one walk found.
struct SharedWalk {
  SizePair sizes;
  bool multiply_linked = false;  // a regular file with several links was met
  // Every link of every such file lay inside the tree: no other folder holds one of its files.
  bool links_inside = true;
  // One of them had counted already, in another folder of the same measurement: the sizes are
  // the tree's share only.
  bool counted_elsewhere = false;
};

// The share of one regular file in a walk: it counts at its first link in the walk, unless
// `elsewhere` (the files that other walks of the same measurement counted) holds it already.
class FileShare {
 public:
  explicit FileShare(CountedFiles* elsewhere) : elsewhere_(elsewhere) {}

  bool counts(const struct stat& st) {
    if (st.st_nlink < 2) return true;
    if (!links_.first_in_walk(st)) return false;
    if (elsewhere_ != nullptr && !elsewhere_->first_link(st)) {
      counted_elsewhere_.store(true, std::memory_order_relaxed);
      return false;
    }
    return true;
  }

  SharedWalk result(SizePair sizes) {
    const bool linked = links_.any();
    return SharedWalk{sizes, linked, !linked || links_.all_inside(), counted_elsewhere_.load()};
  }

 private:
  CountedFiles* elsewhere_;
  LinksMet links_;
  std::atomic<bool> counted_elsewhere_{false};
};

// The sizes of one tree as the parallel walk adds them up: every multiply-linked file once, at
// whichever of its links a thread reaches first.
class TreeSize {
 public:
  using Tally = SizePair;

  explicit TreeSize(FileShare& share) : share_(share) {}

  Tally enter(const Tally&, const std::string&, const char*) { return {}; }
  void file(Tally& folder, const std::string&, const char*, const struct stat& st) {
    if (!share_.counts(st)) return;
    folder.allocated_bytes += static_cast<uint64_t>(st.st_blocks) * 512;
    folder.apparent_bytes += static_cast<uint64_t>(st.st_size);
  }
  void leave(Tally& parent, Tally&& done, const std::string&, bool) {
    parent.allocated_bytes += done.allocated_bytes;
    parent.apparent_bytes += done.apparent_bytes;
  }
  void done(Tally&& root, const std::string&, bool) { total = root; }

  SizePair total;

 private:
  FileShare& share_;
};

// The figures of `walk` for `folder`, on `threads` threads; with `elsewhere`, the files that other
// walks of the same measurement counted (which they may be adding to at the same time) count 0.
SharedWalk walk_shared(const fs::path& folder, CountedFiles* elsewhere, unsigned threads) {
  FileShare share(elsewhere);
  if (threads <= 1) {
    SizePair sizes;
    tree_walk::each_file(folder, [&](const struct stat& st) {
      if (!share.counts(st)) return;
      sizes.allocated_bytes += static_cast<uint64_t>(st.st_blocks) * 512;
      sizes.apparent_bytes += static_cast<uint64_t>(st.st_size);
    });
    return share.result(sizes);
  }
  TreeSize measure(share);
  tree_walk::ParallelWalk<TreeSize> walk(measure, threads);
  walk.add(folder.native(), SizePair{});
  std::vector<std::thread> helpers;
  for (unsigned i = 1; i < threads; ++i) {
    try {
      helpers.emplace_back([&walk] { walk.work(); });
    } catch (const std::system_error&) {
      break;  // fewer helpers: the same result, later
    }
  }
  walk.work();
  for (std::thread& t : helpers) t.join();
  if (const std::exception_ptr failure = walk.failure()) std::rethrow_exception(failure);
  return share.result(measure.total);
}

}  // namespace

// ---- Folder sizes --------------------------------------------------------------------------

bool CountedFiles::first_link(const struct stat& file) {
  const std::lock_guard guard(lock_);
  return counted_.insert(InodeKey{file.st_dev, file.st_ino}).second;
}

InodeSet CountedFiles::take() {
  const std::lock_guard guard(lock_);
  return std::move(counted_);
}

SizePair walk(const std::filesystem::path& folder, InodeSet& seen) {
  SizePair total;
  tree_walk::each_file(folder, [&](const struct stat& st) {
    if (st.st_nlink > 1 && !seen.insert(InodeKey{st.st_dev, st.st_ino}).second) return;
    total.allocated_bytes += static_cast<uint64_t>(st.st_blocks) * 512;
    total.apparent_bytes += static_cast<uint64_t>(st.st_size);
  });
  return total;
}

uint64_t allocated_size(const std::filesystem::path& folder) {
  if (folder.native().find('\0') != std::string::npos) return 0;
  InodeSet seen;
  return walk(folder, seen).allocated_bytes;
}

SizePair walk_parallel(const std::filesystem::path& folder, InodeSet& seen, unsigned threads) {
  if (threads <= 1) return walk(folder, seen);
  CountedFiles counted(std::move(seen));
  // Handed back however the walk ends.
  struct GiveBack {
    CountedFiles& from;
    InodeSet& to;
    ~GiveBack() { to = from.take(); }
  } give_back{counted, seen};
  return walk_shared(folder, &counted, threads).sizes;
}

namespace {

// `cached_size_within` and, with `counted`, `cached_size_counted_once`.
SizePair cached_size(const fs::path& folder, SharedCache* cache, uint64_t max_age_seconds, CountedFiles* counted,
                     unsigned threads) {
  const uint64_t max_age = max_age_seconds == kDefaultMaxAge ? kMaxAgeSeconds : max_age_seconds;
  uint64_t started_at = 0;
  if (cache != nullptr) {
    const SharedCache::Access locked(*cache);
    // With other folders' counted files, only a figure none of whose files another folder can
    // hold serves as it is; any other is walked again with them.
    if (auto hit = locked->entry_within(folder, max_age); hit && (counted == nullptr || hit->links_inside))
      return SizePair{hit->size_bytes, hit->apparent_bytes};
    started_at = locked->now();
  }
  // The folder's time is read before the walk: a change while it runs leaves the kept size stale.
  const std::optional<uint64_t> mtime = cache != nullptr ? mtime_ns(folder) : std::nullopt;
  const SharedWalk measured = walk_shared(folder, counted, threads);
  // Kept only as the folder's own figure: none of its files counted in another folder instead.
  if (mtime && !measured.counted_elsewhere) {
    const SharedCache::Access locked(*cache);
    locked->record_walked(folder, measured.sizes, *mtime, started_at,
                          measured.links_inside ? Links::all_inside : Links::may_be_shared);
  }
  return measured.sizes;
}

}  // namespace

SizePair cached_size_within(const std::filesystem::path& folder, SharedCache* cache, uint64_t max_age_seconds,
                            unsigned threads) {
  return cached_size(folder, cache, max_age_seconds, nullptr, threads);
}

SizePair cached_size_counted_once(const std::filesystem::path& folder, SharedCache* cache, uint64_t max_age_seconds,
                                  CountedFiles& counted, unsigned threads) {
  return cached_size(folder, cache, max_age_seconds, &counted, threads);
}

}  // namespace velloran_core::folder_size

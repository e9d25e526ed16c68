#include "folder_size/folder_size.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "folder_size/large_files.hpp"
#include "paths.hpp"
#include "tree_walk/parallel_walk.hpp"
#include "tree_walk/tree_walk.hpp"

namespace velloran_core::folder_size {
namespace {

namespace fs = std::filesystem;

// ---- The parallel walk ---------------------------------------------------------------------

// The multiply-linked entries one walk has met, with the links to each it met, shared by the
// walk's threads: whether an entry is met for the first time in this walk, and at the end whether
// every link of every such entry lay inside the walked tree, what those whose links all did give
// back, and which of the regular files it counted may have a link in another folder.
class LinksMet {
 public:
  // True the first time this walk meets the entry.
  bool first_in_walk(const struct stat& entry) {
    const std::lock_guard guard(lock_);
    auto [it, added] = met_.try_emplace(InodeKey{entry.st_dev, entry.st_ino}, Met{entry.st_nlink, 0, 0, false});
    it->second.links = entry.st_nlink;
    it->second.bytes = static_cast<uint64_t>(entry.st_blocks) * 512;
    it->second.regular = S_ISREG(entry.st_mode);
    ++it->second.met;
    return added;
  }
  bool all_inside() {
    const std::lock_guard guard(lock_);
    return std::all_of(met_.begin(), met_.end(), [](const auto& m) { return m.second.met >= m.second.links; });
  }
  // The blocks of the entries all of whose links lay inside.
  uint64_t freed_inside() {
    const std::lock_guard guard(lock_);
    uint64_t bytes = 0;
    for (const auto& [key, m] : met_)
      if (m.met >= m.links) bytes += m.bytes;
    return bytes;
  }
  // The regular files, each counted once in the walk's sizes, of which some link lay outside.
  LinkedFiles linked_outside() {
    const std::lock_guard guard(lock_);
    LinkedFiles outside;
    for (const auto& [key, m] : met_)
      if (m.regular && m.met < m.links) outside.emplace(key, LinkedFile{m.bytes, m.links, m.met});
    return outside;
  }

 private:
  struct Met {
    nlink_t links;
    nlink_t met;
    uint64_t bytes;
    bool regular;
  };
  std::mutex lock_;
  std::unordered_map<InodeKey, Met, InodeKeyHash> met_;
};

// What one walk found.
struct SharedWalk {
  SizePair sizes;
  uint64_t freed_bytes = 0;  // what removing the tree gives back (FreedSpace)
  // Every link of every file with several links lay inside the tree: no other folder holds one
  // of its files.
  bool links_inside = true;
  // The tree's largest files.
  std::vector<LargeFile> large_files;
  bool partial = false;  // some folder of the tree could not be listed: the figures are too small
  // When partial: those folders, as paths below the tree's root, unless there were too many.
  std::optional<std::vector<std::string>> unlistable;
};

// The figures of one walk so far, for a folder or a whole tree.
struct Sums {
  SizePair sizes;
  uint64_t freed_single = 0;  // the blocks of the entries with one link, which removing them frees
};

// The share of one entry that is not a folder in a walk: a regular file counts where space lies
// at its first link in the walk; every entry counts in what removing the tree frees when it has
// one link, or once all its links were met.
class FileShare {
 public:
  void add(Sums& sums, const struct stat& st) {
    const bool regular = S_ISREG(st.st_mode);
    if (st.st_nlink < 2) {
      sums.freed_single += static_cast<uint64_t>(st.st_blocks) * 512;
      if (regular) add_size(sums, st);
      return;
    }
    if (!links_.first_in_walk(st) || !regular) return;
    add_size(sums, st);
  }

  static void add_size(Sums& sums, const struct stat& st) {
    sums.sizes.allocated_bytes += static_cast<uint64_t>(st.st_blocks) * 512;
    sums.sizes.apparent_bytes += static_cast<uint64_t>(st.st_size);
  }

  SharedWalk result(const Sums& sums) {
    return SharedWalk{sums.sizes, sums.freed_single + links_.freed_inside(), links_.all_inside()};
  }

  LinkedFiles linked_outside() { return links_.linked_outside(); }

 private:
  LinksMet links_;
};

// The largest files of one tree, gathered by the threads of its walk.
class SharedList {
 public:
  void add(std::string path, const struct stat& metadata) {
    const std::lock_guard guard(lock_);
    list_.add(std::move(path), metadata);
  }
  std::vector<LargeFile> largest() {
    const std::lock_guard guard(lock_);
    return list_.largest();
  }

 private:
  std::mutex lock_;
  LargeFileList list_;
};

// The figures of one tree on the calling thread alone, with the path of the folder being listed
// at hand for the few files that are large enough to be listed.
class OneThread final : public tree_walk::Visitor {
 public:
  OneThread(const fs::path& root, FileShare& share)
      : share_(share), path_(root.native()), package_depth_(is_package(root) ? 0 : kOutside) {}

  void file(const char* name, const struct stat& metadata) override {
    share_.add(sums, metadata);
    if (large_file_bytes(metadata) != 0 && package_depth_ == kOutside)
      list.add(paths::join(path_, name).native(), metadata);
  }
  bool enter(const char* name) override {
    opened_.push_back(path_.size());
    if (path_.empty() || path_.back() != '/') path_.push_back('/');
    path_.append(name);
    if (package_depth_ == kOutside && is_package_name(name)) package_depth_ = opened_.size();
    return true;
  }
  void leave(bool listed) override {
    if (!listed) {
      partial = true;
      unlistable.add(path_);
    }
    if (package_depth_ == opened_.size()) package_depth_ = kOutside;
    path_.resize(opened_.back());
    opened_.pop_back();
  }

  Sums sums;
  LargeFileList list;
  bool partial = false;
  Unlistable unlistable;

 private:
  static constexpr size_t kOutside = static_cast<size_t>(-1);
  FileShare& share_;
  std::string path_;            // of the folder being listed
  std::vector<size_t> opened_;  // the length of path_ before each folder entered
  size_t package_depth_;        // the depth of the package being walked (the root's is 0), or kOutside
};

// What the parallel walk adds up for each folder.
struct FolderSums {
  Sums sums;
  bool inside_package = false;  // the folder is a package or lies inside one
  bool partial = false;         // some folder below could not be listed
  Unlistable unlistable;        // which
};

// The sizes of one tree as the parallel walk adds them up: every multiply-linked file once, at
// whichever of its links a thread reaches first.
class TreeSize {
 public:
  using Tally = FolderSums;
  static constexpr tree_walk::Entries kEntries = tree_walk::Entries::non_folders;

  explicit TreeSize(FileShare& share) : share_(share) {}

  Tally enter(const Tally& parent, const std::string&, const char* name) {
    return Tally{{}, parent.inside_package || is_package_name(name), false, {}};
  }
  void file(Tally& folder, const std::string& folder_path, const char* name, const struct stat& st) {
    share_.add(folder.sums, st);
    if (large_file_bytes(st) != 0 && !folder.inside_package) list.add(paths::join(folder_path, name).native(), st);
  }
  void leave(Tally& parent, Tally&& done, const std::string& done_path, bool listed) {
    parent.sums.sizes.allocated_bytes += done.sums.sizes.allocated_bytes;
    parent.sums.sizes.apparent_bytes += done.sums.sizes.apparent_bytes;
    parent.sums.freed_single += done.sums.freed_single;
    parent.partial = parent.partial || done.partial || !listed;
    if (!listed) done.unlistable.add(done_path);
    parent.unlistable.merge(std::move(done.unlistable));
  }
  void done(Tally&& root, const std::string& root_path, bool listed) {
    total = root.sums;
    partial = root.partial || !listed;
    // A root that cannot be listed is not named: finding that out again costs what trying it would.
    if (listed) unlistable = root.unlistable.below(root_path);
  }

  Sums total;
  bool partial = false;
  std::optional<std::vector<std::string>> unlistable;
  SharedList list;

 private:
  FileShare& share_;
};

// The figures of `walk` for `folder`, on `threads` threads; with `linked_outside`, also the
// regular files it counted of which some link lay outside the folder.
SharedWalk walk_shared(const fs::path& folder, unsigned threads, LinkedFiles* linked_outside) {
  FileShare share;
  if (threads <= 1) {
    OneThread measure(folder, share);
    const bool listed = tree_walk::walk(folder, measure, true, tree_walk::Entries::non_folders);
    SharedWalk walked = share.result(measure.sums);
    walked.large_files = measure.list.largest();
    walked.partial = measure.partial || !listed;
    if (listed) walked.unlistable = measure.unlistable.below(folder.native());
    if (linked_outside != nullptr) *linked_outside = share.linked_outside();
    return walked;
  }
  TreeSize measure(share);
  tree_walk::ParallelWalk<TreeSize> walk(measure, threads);
  walk.add(folder.native(), FolderSums{{}, is_package(folder), false, {}});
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
  SharedWalk walked = share.result(measure.total);
  walked.large_files = measure.list.largest();
  walked.partial = measure.partial;
  walked.unlistable = std::move(measure.unlistable);
  if (linked_outside != nullptr) *linked_outside = share.linked_outside();
  return walked;
}

}  // namespace

// ---- Folder sizes --------------------------------------------------------------------------

uint64_t FreedSpace::add(const struct stat& entry) {
  const uint64_t bytes = static_cast<uint64_t>(entry.st_blocks) * 512;
  if (entry.st_nlink < 2) return bytes;
  const auto [it, first] = links_left_.try_emplace(InodeKey{entry.st_dev, entry.st_ino}, entry.st_nlink);
  if (--it->second > 0) return 0;
  links_left_.erase(it);
  return bytes;
}

uint64_t FreedSpace::add_entry(const std::filesystem::path& path, const struct stat& own) {
  if (!S_ISDIR(own.st_mode)) return add(own);
  uint64_t bytes = 0;
  tree_walk::each_non_folder(path, [&](const struct stat& st) { bytes += add(st); });
  return bytes;
}

uint64_t freed_size(const std::filesystem::path& folder) {
  if (folder.native().find('\0') != std::string::npos) return 0;
  FreedSpace freed;
  uint64_t bytes = 0;
  tree_walk::each_non_folder(folder, [&](const struct stat& st) { bytes += freed.add(st); });
  return bytes;
}

namespace {

// What a cached measurement answers: where the tree's space lies, what removing it frees, and
// (when asked) the files it counted that another folder may hold too.
struct Measured {
  SizePair sizes;
  uint64_t freed_bytes = 0;
  LinkedFiles linked_outside;
};

// Which figure a cached measurement is asked for: a cached entry serves only when it has it.
enum class Wanted : uint8_t { sizes, own_sizes, freed };

// `cached_size_within`; for the sizes with the files linked from outside `cached_own_size`, and
// for what removing the tree frees `cached_freed_size`.
Measured cached_size(const fs::path& folder, SharedCache* cache, uint64_t max_age_seconds, unsigned threads,
                     Wanted wanted) {
  const uint64_t max_age = max_age_seconds == kDefaultMaxAge ? kMaxAgeSeconds : max_age_seconds;
  uint64_t started_at = 0;
  if (cache != nullptr) {
    const SharedCache::Access locked(*cache);
    // A kept figure does not say which of its files have links elsewhere: when that is asked, only
    // one none of whose files has any serves.
    if (auto hit = locked->entry_within(folder, max_age);
        hit && (wanted != Wanted::own_sizes || hit->links_inside) && (wanted != Wanted::freed || hit->freed_bytes))
      return Measured{SizePair{hit->size_bytes, hit->apparent_bytes}, hit->freed_bytes.value_or(0), {}};
    started_at = locked->now();
  }
  // The folder's time is read before the walk: a change while it runs leaves the kept size stale.
  const std::optional<uint64_t> mtime = cache != nullptr ? mtime_ns(folder) : std::nullopt;
  Measured result;
  const SharedWalk measured =
      walk_shared(folder, threads, wanted == Wanted::own_sizes ? &result.linked_outside : nullptr);
  if (mtime) {
    WalkedFigure figure;
    figure.sizes = measured.sizes;
    figure.links = measured.links_inside ? Links::all_inside : Links::may_be_shared;
    figure.freed_bytes = measured.freed_bytes;
    figure.large_files = as_top_files(measured.large_files);
    figure.partial = measured.partial;
    figure.unlistable = measured.unlistable;
    const SharedCache::Access locked(*cache);
    locked->record_walked(folder, figure, *mtime, started_at);
  }
  result.sizes = measured.sizes;
  result.freed_bytes = measured.freed_bytes;
  return result;
}

}  // namespace

SizePair cached_size_within(const std::filesystem::path& folder, SharedCache* cache, uint64_t max_age_seconds,
                            unsigned threads) {
  return cached_size(folder, cache, max_age_seconds, threads, Wanted::sizes).sizes;
}

OwnSize cached_own_size(const std::filesystem::path& folder, SharedCache* cache, uint64_t max_age_seconds,
                        unsigned threads) {
  Measured m = cached_size(folder, cache, max_age_seconds, threads, Wanted::own_sizes);
  return OwnSize{m.sizes, std::move(m.linked_outside)};
}

uint64_t cached_freed_size(const std::filesystem::path& folder, SharedCache* cache, uint64_t max_age_seconds,
                           unsigned threads) {
  return cached_size(folder, cache, max_age_seconds, threads, Wanted::freed).freed_bytes;
}

}  // namespace velloran_core::folder_size

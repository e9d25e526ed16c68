#pragma once
// The allocated size of folders as the scan, the space map, the inventory, browsing and deletion
// all measure it: the walk that counts a file with several hard links once, and the measurement
// through the persistent folder-size cache.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "folder_size/browse_cache.hpp"

namespace velloran_core::folder_size {

// A multiply-linked file: the device and inode that all its links share.
struct InodeKey {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const InodeKey&) const = default;
};

struct InodeKeyHash {
  size_t operator()(const InodeKey& k) const noexcept {
    return std::hash<uint64_t>()(static_cast<uint64_t>(k.inode) * 0x9E3779B97F4A7C15ull ^
                                 static_cast<uint64_t>(k.device));
  }
};

// The multiply-linked files that one measurement has already counted.
using InodeSet = std::unordered_set<InodeKey, InodeKeyHash>;

// The same, shared by every thread that takes part in one measurement.
class CountedFiles {
 public:
  CountedFiles() = default;
  CountedFiles(const CountedFiles&) = delete;
  CountedFiles& operator=(const CountedFiles&) = delete;

  // True the first time a file is met (it counts from now on); false when it counted already.
  bool first_link(const struct stat& file);

 private:
  std::mutex lock_;
  InodeSet counted_;
};

// The space that removing a set of entries gives back to the volume: every entry that is not a
// folder by its own allocated blocks (a symbolic link as the link), and a file with several hard
// links once, when the last of its links is met, only if every one of them is among the entries.
// A file whose other link stays where it is gives nothing back. Folders' own blocks are left out.
// One set of entries is one item, one request, or the whole Trash. Not for several threads.
class FreedSpace {
 public:
  // What `entry` (its own metadata, links not followed; not a folder) gives back with the
  // entries met before it.
  uint64_t add(const struct stat& entry);
  // What the entry at `path` (its own metadata `own`, a link not followed) gives back: itself, or
  // for a folder everything below it.
  uint64_t add_entry(const std::filesystem::path& path, const struct stat& own);

 private:
  std::unordered_map<InodeKey, nlink_t, InodeKeyHash> links_left_;
};

// Passed as the maximum age of `cached_size_within`: the cache's own default of seven days.
inline constexpr uint64_t kDefaultMaxAge = std::numeric_limits<uint64_t>::max();

// The space removing `folder` gives back (FreedSpace over everything below it). A path holding a
// NUL names no folder: 0.
uint64_t freed_size(const std::filesystem::path& folder);

// The sizes of `folder` from the shared cache when it holds a valid entry younger than
// `max_age_seconds` (kDefaultMaxAge: seven days); otherwise walks the folder (without holding
// the lock, on `threads` threads) and records the result under the folder's time and the time
// taken before the walk, with whether every link of the files it counted lies inside the folder,
// what removing it gives back, its largest files (see large_files.hpp) and whether some folder in
// it could not be listed. Without a cache it always walks and records nothing.
SizePair cached_size_within(const std::filesystem::path& folder, SharedCache* cache, uint64_t max_age_seconds,
                            unsigned threads = 1);

// The same for one folder of a measurement of several (the space map), in which a file with several
// links counts once however many of the folders hold it: a cached figure serves only when every
// link of the files it counts lies inside the folder (so no other folder holds one of them);
// otherwise the folder is walked with `counted`, the files the other folders counted, and its
// figure is kept only when none of its files had counted there (it is then the folder's own).
SizePair cached_size_counted_once(const std::filesystem::path& folder, SharedCache* cache, uint64_t max_age_seconds,
                                  CountedFiles& counted, unsigned threads = 1);

// What removing `folder` gives back (as `freed_size`), from the shared cache when it holds a valid
// entry younger than `max_age_seconds` that says so, otherwise walked and recorded as
// `cached_size_within` does. The figure a cleanup item promises.
uint64_t cached_freed_size(const std::filesystem::path& folder, SharedCache* cache, uint64_t max_age_seconds,
                           unsigned threads = 1);

}  // namespace velloran_core::folder_size

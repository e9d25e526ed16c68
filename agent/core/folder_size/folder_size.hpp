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

// A regular file with several hard links that a measurement counted once, not all of whose links
// lay inside the measured folder: another folder may hold it too.
struct LinkedFile {
  uint64_t allocated_bytes = 0;
  nlink_t links = 0;  // as its metadata said
  nlink_t met = 0;    // how many of them the measurement met
};
using LinkedFiles = std::unordered_map<InodeKey, LinkedFile, InodeKeyHash>;

// A folder's own sizes (each of its files once), with the files among them that may have a link
// in another folder.
struct OwnSize {
  SizePair sizes;
  LinkedFiles linked_outside;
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
// what removing it gives back and its largest files (see large_files.hpp). A figure from which a
// folder that could not be listed is missing is kept with that folder, and answers only while it
// still cannot be listed, so that once access is granted the whole figure shows. Without a cache
// it always walks and records nothing.
SizePair cached_size_within(const std::filesystem::path& folder, SharedCache* cache, uint64_t max_age_seconds,
                            unsigned threads = 1);

// The same with the files the figure counts that may have a link in another folder, for a
// measurement of several folders (the space map) that counts such a file once: a kept figure
// serves only when every link of its files lies inside the folder (then there are none);
// otherwise the folder is walked, and its own figure recorded as above.
OwnSize cached_own_size(const std::filesystem::path& folder, SharedCache* cache, uint64_t max_age_seconds,
                        unsigned threads = 1);

// What removing `folder` gives back (as `freed_size`), from the shared cache when it holds a valid
// entry younger than `max_age_seconds` that says so, otherwise walked and recorded as
// `cached_size_within` does. The figure a cleanup item promises.
uint64_t cached_freed_size(const std::filesystem::path& folder, SharedCache* cache, uint64_t max_age_seconds,
                           unsigned threads = 1);

}  // namespace velloran_core::folder_size

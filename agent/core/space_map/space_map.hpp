#pragma once
// The space map of the home folder's volume and the allocated-size walk it shares with
// browsing and the inventory.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

#include "browse_cache.hpp"

namespace velloran_core::space_map {

// One bucket of the space map.
struct Bucket {
  std::string key;
  std::string name;
  std::string detail;
  std::vector<std::filesystem::path> roots;
  uint64_t size_bytes = 0;
  std::vector<std::filesystem::path> unreadable;
};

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

using SizePair = browse_cache::SizePair;

// Passed as the maximum age of `cached_size_within`: the cache's own default of seven days.
inline constexpr uint64_t kDefaultMaxAge = std::numeric_limits<uint64_t>::max();

// Allocated and apparent bytes of every regular file under `folder`. A file with several links
// counts once, at the first link met in listing order, and only when `seen` does not hold it
// yet; every such file met is added to `seen`. What cannot be read counts 0; never fails.
SizePair walk(const std::filesystem::path& folder, InodeSet& seen);

// The sizes of `folder` from the shared cache when it holds a valid entry younger than
// `max_age_seconds` (kDefaultMaxAge: seven days); otherwise walks the folder (without holding
// the lock) and records the result. Without a cache it always walks and records nothing.
SizePair cached_size_within(const std::filesystem::path& folder, browse_cache::SharedCache* cache,
                            uint64_t max_age_seconds);

}  // namespace velloran_core::space_map

#include "space_map/space_map.hpp"

#include "tree_walk.hpp"

namespace velloran_core::space_map {

SizePair walk(const std::filesystem::path& folder, InodeSet& seen) {
  SizePair total;
  tree_walk::each_file(folder, [&](const struct stat& st) {
    if (st.st_nlink > 1 && !seen.insert(InodeKey{st.st_dev, st.st_ino}).second) return;
    total.allocated_bytes += static_cast<uint64_t>(st.st_blocks) * 512;
    total.apparent_bytes += static_cast<uint64_t>(st.st_size);
  });
  return total;
}

SizePair cached_size_within(const std::filesystem::path& folder, browse_cache::SharedCache* cache,
                            uint64_t max_age_seconds) {
  const uint64_t max_age = max_age_seconds == kDefaultMaxAge ? browse_cache::kMaxAgeSeconds : max_age_seconds;
  if (cache != nullptr) {
    const browse_cache::SharedCache::Access locked(*cache);
    if (auto hit = locked->lookup_within(folder, max_age)) return *hit;
  }
  InodeSet seen;
  const SizePair measured = walk(folder, seen);
  if (cache != nullptr) {
    const browse_cache::SharedCache::Access locked(*cache);
    locked->record(folder, measured.allocated_bytes, measured.apparent_bytes);
  }
  return measured;
}

}  // namespace velloran_core::space_map

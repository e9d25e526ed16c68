#pragma once
// Folder figures put into and read out of a size cache the way the walks do, for tests that seed
// a cache or look at what a command kept.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "folder_size/browse_cache.hpp"

namespace velloran_test {

// Keeps `allocated` and `apparent` bytes for `folder` as a walk that began now and read the
// folder's time now would; nothing when the folder's time cannot be read.
inline void keep_figure(velloran_core::folder_size::BrowseCache& cache, const std::filesystem::path& folder,
                        uint64_t allocated, uint64_t apparent,
                        velloran_core::folder_size::Links links = velloran_core::folder_size::Links::may_be_shared) {
  namespace folder_size = velloran_core::folder_size;
  const auto mtime = folder_size::mtime_ns(folder);
  if (!mtime) return;
  folder_size::WalkedFigure figure;
  figure.sizes = folder_size::SizePair{allocated, apparent};
  figure.links = links;
  cache.record_walked(folder, figure, *mtime, cache.now());
}

// The sizes kept for `folder` while they are valid for `max_age` seconds.
inline std::optional<velloran_core::folder_size::SizePair> kept_figure(
    const velloran_core::folder_size::BrowseCache& cache, const std::filesystem::path& folder,
    uint64_t max_age = velloran_core::folder_size::kMaxAgeSeconds) {
  const auto entry = cache.entry_within(folder, max_age);
  if (!entry) return std::nullopt;
  return velloran_core::folder_size::SizePair{entry->size_bytes, entry->apparent_bytes};
}

}  // namespace velloran_test

#pragma once
// The space map of the home folder's volume: where its used space goes, in ten buckets a user
// recognises, and how much none of them explains.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "folder_size/folder_size.hpp"
#include "platform/platform.hpp"

namespace velloran_core::space_map {

// One planned bucket: what to measure for it.
struct BucketPlan {
  std::string_view key;
  std::string name;
  std::string_view detail;
  std::vector<std::filesystem::path> roots;
};

// One bucket of the space map.
struct Bucket {
  std::string key;
  std::string name;
  std::string detail;
  std::vector<std::filesystem::path> roots;
  uint64_t size_bytes = 0;
  std::vector<std::filesystem::path> unreadable;
};

// The measured buckets, largest first, with the volume's figures.
struct SpaceMap {
  std::vector<Bucket> buckets;
  uint64_t total_bytes = 0;
  uint64_t free_bytes = 0;
  uint64_t used_bytes = 0;
  uint64_t accounted_bytes = 0;
  uint64_t unaccounted_bytes = 0;
};

inline constexpr size_t kBucketCount = 10;

// The ten buckets for `home` and the user's project roots, always ten, in this order:
// app_data, tool_caches, applications, projects, media, documents, downloads, home_other,
// shared_library, other_users. Each entry of the home folder goes to exactly one bucket, by its
// name (exactly, case-sensitively) and kind (links and files are never "folders"); project roots
// outside the home folder on its volume join "projects" unless one of the planned folders is
// already that very folder or holds it (a project inside another one counts once).
// "/Applications", "/Library" and "/Users" come from `layout`.
std::vector<BucketPlan> plan(const std::filesystem::path& home, const std::vector<std::filesystem::path>& project_roots,
                             const platform::SystemLayout& layout);
std::vector<BucketPlan> plan(const std::filesystem::path& home,
                             const std::vector<std::filesystem::path>& project_roots);

// Measures every root of `plan`: files by their allocated blocks, folders through the cache at its
// default age (walked on several threads when not cached), links and the like as nothing. A root
// whose metadata cannot be read, a folder that cannot be listed and a folder whose measurement
// failed (out of memory) are named in `unreadable`; the other roots still count. `counted` is the
// whole map's: a file with several hard links counts once in the map, in whichever root of
// whichever bucket is measured first; a cached figure holding a file linked from elsewhere is
// walked again.
Bucket measure(const BucketPlan& plan, folder_size::SharedCache* cache, folder_size::CountedFiles& counted);

// The allocated bytes of one listable folder root of a bucket.
using FolderSize = std::function<uint64_t(const std::filesystem::path& folder)>;
// `measure` with the folder roots sized by `size_of` (the cache's measurement above), and the
// files that are roots themselves counted once with `counted` when one is given.
Bucket measure(const BucketPlan& plan, const FolderSize& size_of, folder_size::CountedFiles* counted = nullptr);

// The bucket of a plan that could not be measured at all: every root unreadable, size 0, so that
// the map still reports all of its buckets.
Bucket unmeasured(const BucketPlan& plan);

// Sorts the buckets largest first (equal sizes keep their order) and works out used, accounted
// and unaccounted bytes; differences that would go below zero are 0.
SpaceMap assemble(uint64_t total_bytes, uint64_t free_bytes, std::vector<Bucket> buckets);

// The project roots, in order, that lie neither inside `home` nor on its volume; a root whose
// volume cannot be told counts as elsewhere.
std::vector<std::filesystem::path> off_volume_roots(const std::filesystem::path& home,
                                                    const std::vector<std::filesystem::path>& project_roots);

// Whether both paths (links followed) can be read and lie on the same device.
bool same_volume(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace velloran_core::space_map

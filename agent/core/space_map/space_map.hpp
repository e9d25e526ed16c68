#pragma once
// The space map of the home folder's volume: where its used space goes, in ten buckets a user
// recognises, and how much none of them explains.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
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

// A measured bucket, each of its files once, with the files it counted that another bucket may
// hold too (a file with several hard links, not all of them in this bucket's roots).
struct MeasuredBucket {
  Bucket bucket;
  folder_size::LinkedFiles linked_outside;
};

// Measures every root of `plan`: files by their allocated blocks, folders through the cache at its
// default age (walked on several threads when not cached), links and the like as nothing. A root
// whose metadata cannot be read, a folder that cannot be listed and a folder whose measurement
// failed (out of memory) are named in `unreadable`; the other roots still count. A file with
// several hard links counts once in the bucket however many of its roots hold it; a cached figure
// holding a file linked from elsewhere is walked again, so that the map can count it once (see
// CountedOnce).
MeasuredBucket measure(const BucketPlan& plan, folder_size::SharedCache* cache);

// The own sizes of one listable folder root of a bucket.
using FolderSize = std::function<folder_size::OwnSize(const std::filesystem::path& folder)>;
// `measure` with the folder roots sized by `size_of` (the cache's measurement above).
MeasuredBucket measure(const BucketPlan& plan, const FolderSize& size_of);

// Counts a file with links in several buckets once in the whole map, in the first bucket of the
// plan's order that holds a link of it, whichever bucket is measured first: the same buckets on
// every run of the same disk. A bucket whose files have no link in another bucket is final as it
// arrives; any other once every bucket before it in the plan has arrived.
class CountedOnce {
 public:
  explicit CountedOnce(size_t bucket_count);

  // The bucket at `index` of the plan has been measured: the buckets whose figures are final
  // now, in the order they became so.
  std::vector<Bucket> arrive(size_t index, MeasuredBucket measured);
  // Those still waiting for a bucket that never arrived, in plan order.
  std::vector<Bucket> rest();

 private:
  void settle(MeasuredBucket& measured, std::vector<Bucket>& final);

  std::vector<std::optional<MeasuredBucket>> waiting_;
  std::vector<bool> arrived_;
  size_t arrived_before_ = 0;  // every bucket before this index has arrived
  folder_size::InodeSet counted_;
};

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

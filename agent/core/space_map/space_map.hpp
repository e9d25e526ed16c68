#pragma once
// The space map of the home folder's volume: where its used space goes, in ten buckets a user
// recognises, and how much none of them explains. Also the allocated-size walk it shares with
// browsing and the inventory.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "folder_size/browse_cache.hpp"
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

class CountedFiles;

// Measures every root of `plan`: files by their allocated blocks, folders through the cache at its
// default age (walked on several threads when not cached), links and the like as nothing. A root
// whose metadata cannot be read, a folder that cannot be listed and a folder whose measurement
// failed (out of memory) are named in `unreadable`; the other roots still count. `counted` is the
// whole map's: a file with several hard links counts once in the map, in whichever root of
// whichever bucket is measured first; a cached figure holding a file linked from elsewhere is
// walked again.
Bucket measure(const BucketPlan& plan, folder_size::SharedCache* cache, CountedFiles& counted);
// One bucket measured on its own: its roots share their counted files.
Bucket measure(const BucketPlan& plan, folder_size::SharedCache* cache);

// The allocated bytes of one listable folder root of a bucket.
using FolderSize = std::function<uint64_t(const std::filesystem::path& folder)>;
// `measure` with the folder roots sized by `folder_size` (the cache's measurement above), and the
// files that are roots themselves counted once with `counted` when one is given.
Bucket measure(const BucketPlan& plan, const FolderSize& folder_size, CountedFiles* counted = nullptr);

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
  explicit CountedFiles(InodeSet counted) : counted_(std::move(counted)) {}
  CountedFiles(const CountedFiles&) = delete;
  CountedFiles& operator=(const CountedFiles&) = delete;

  // True the first time a file is met (it counts from now on); false when it counted already.
  bool first_link(const struct stat& file);
  InodeSet take();

 private:
  std::mutex lock_;
  InodeSet counted_;
};

// The allocated bytes one regular file adds to a measurement that counts every multiply-linked
// file once: none when `seen` holds it already; it is added to `seen`.
inline uint64_t allocated_once(const struct stat& file, InodeSet& seen) {
  if (file.st_nlink > 1 && !seen.insert(InodeKey{file.st_dev, file.st_ino}).second) return 0;
  return static_cast<uint64_t>(file.st_blocks) * 512;
}

using SizePair = folder_size::SizePair;

// Passed as the maximum age of `cached_size_within`: the cache's own default of seven days.
inline constexpr uint64_t kDefaultMaxAge = std::numeric_limits<uint64_t>::max();

// Allocated and apparent bytes of every regular file under `folder`. A file with several links
// counts once, at the first link met in listing order, and only when `seen` does not hold it
// yet; every such file met is added to `seen`. What cannot be read counts 0; never fails.
SizePair walk(const std::filesystem::path& folder, InodeSet& seen);

// The same figures as `walk`, measured by up to `threads` threads at once, for one large tree: the
// top of the tree is listed to hand its subtrees out, and every multiply-linked file still counts
// once (`seen` is shared under a lock). One thread is `walk` itself.
SizePair walk_parallel(const std::filesystem::path& folder, InodeSet& seen, unsigned threads);

// The sizes of `folder` from the shared cache when it holds a valid entry younger than
// `max_age_seconds` (kDefaultMaxAge: seven days); otherwise walks the folder (without holding
// the lock, on `threads` threads) and records the result under the folder's time and the time
// taken before the walk, with whether every link of the files it counted lies inside the folder.
// Without a cache it always walks and records nothing.
SizePair cached_size_within(const std::filesystem::path& folder, folder_size::SharedCache* cache,
                            uint64_t max_age_seconds, unsigned threads = 1);

// The same for one folder of a measurement of several (the space map), in which a file with several
// links counts once however many of the folders hold it: a cached figure serves only when every
// link of the files it counts lies inside the folder (so no other folder holds one of them);
// otherwise the folder is walked with `counted`, the files the other folders counted, and its
// figure is kept only when none of its files had counted there (it is then the folder's own).
SizePair cached_size_counted_once(const std::filesystem::path& folder, folder_size::SharedCache* cache,
                                  uint64_t max_age_seconds, CountedFiles& counted, unsigned threads = 1);

}  // namespace velloran_core::space_map

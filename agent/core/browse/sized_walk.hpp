#pragma once
// The measurement under folder browsing: the allocated and apparent bytes of one child's tree,
// walked by several workers at once that share what one browse must count only once (files
// with several hard links), the candidates for the folder's largest files, and the sizes of
// the folders one level below each child, which are kept so that opening a child next is fast.

#include <sys/stat.h>

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "folder_size/browse_cache.hpp"
#include "folder_size/folder_size.hpp"

namespace velloran_core::browse {

// Files of at least this many allocated bytes are candidates for the largest files.
inline constexpr uint64_t kLargeFileBytes = 10 * 1024 * 1024;
// The largest-file list that a browse returns.
inline constexpr size_t kTopFiles = 20;
// The candidate list is sorted and cut back to kTopFiles when it reaches this length.
inline constexpr size_t kMaxCandidates = 80;

// A subfolder one level below a walked child, measured completely, with its own modification
// time as read before it was walked (none when it could not be read).
struct SubfolderRecord {
  std::filesystem::path path;
  folder_size::SizePair sizes;
  std::optional<uint64_t> mtime_ns;
  bool operator==(const SubfolderRecord&) const = default;
};

// Everything the walks of one browse share, each part behind its own lock, held for one
// insert, one append, or one sort of the candidates.
class WalkShare {
 public:
  using Files = std::vector<std::pair<std::filesystem::path, uint64_t>>;

  // True when the (device, inode) pair was not yet counted; it is counted from now on.
  bool first_link(const struct stat& metadata);
  // A candidate of list `list`: 0 for the files directly in the browsed folder, n for those of
  // the n-th child walked, so that each child's own largest files can be kept.
  void add_candidate(uint64_t allocated_bytes, std::filesystem::path path, size_t list = 0);
  void add_record(SubfolderRecord record);

  // The candidates of every list, largest first (ties in the order they came), at most kTopFiles.
  Files largest_files();
  // Those of one list alone.
  Files largest_files(size_t list);
  std::vector<SubfolderRecord> take_records();

 private:
  folder_size::CountedFiles counted_;
  std::mutex candidate_lock_;
  std::map<size_t, std::vector<std::pair<uint64_t, std::filesystem::path>>> candidates_;
  std::mutex record_lock_;
  std::vector<SubfolderRecord> records_;
};

struct WalkResult {
  folder_size::SizePair sizes;
  bool multiply_linked = false;  // a regular file with two or more links was met
  bool partial = false;          // some folder of the tree could not be listed: the sizes are too small
  bool operator==(const WalkResult&) const = default;
};

// The allocated and apparent bytes of one regular file (its metadata read without following a
// link). A file with several links that this browse has counted already adds nothing and is no
// candidate. Outside packages, a file of kLargeFileBytes or more becomes a candidate; `path`
// gives its path only then.
// The candidate joins the share's list `list`.
template <std::invocable PathOf>
folder_size::SizePair counted_file_size(PathOf&& path, const struct stat& metadata, bool inside_package,
                                        WalkShare& share, size_t list = 0) {
  if (metadata.st_nlink >= 2 && !share.first_link(metadata)) return {};
  const folder_size::SizePair sizes{static_cast<uint64_t>(metadata.st_blocks) * 512,
                                    static_cast<uint64_t>(metadata.st_size)};
  if (!inside_package && sizes.allocated_bytes >= kLargeFileBytes)
    share.add_candidate(sizes.allocated_bytes, path(), list);
  return sizes;
}
inline folder_size::SizePair counted_file_size(const std::filesystem::path& file, const struct stat& metadata,
                                               bool inside_package, WalkShare& share, size_t list = 0) {
  return counted_file_size([&] { return file; }, metadata, inside_package, share, list);
}

// What the walk of one browsed child adds up for each folder in it.
struct FolderTally {
  folder_size::SizePair sums;
  bool multiply_linked = false;      // a regular file with two or more links was met
  bool partial = false;              // some folder below could not be listed
  bool inside_package = false;       // the folder is a package or lies inside one
  unsigned depth = 0;                // below the child: 0 for the child itself
  std::optional<uint64_t> mtime_ns;  // for the child and the folders right below it: before their walk
  size_t list = 0;                   // the share's candidate list of the child
};

// The tally a walked child starts from: whether it is a package, its own modification time as
// read before its walk, and the share's candidate list for its large files.
FolderTally child_tally(const std::filesystem::path& child, std::optional<uint64_t> mtime_ns, size_t list = 0);

// The measurement of browsed children, for tree_walk::ParallelWalk: several threads measure the
// children at once, a large child split among them, with exactly the figures one thread walking
// each child alone would give. Unlistable folders count 0 and make the child partial; each
// subfolder right below a child that is measured completely, holds no multiply-linked file and is
// neither a package nor inside one is added to the share's records. `on_child` is called, on the
// thread that finished it, once per child as soon as it is measured.
class ChildSizes {
 public:
  using Tally = FolderTally;
  using OnChild =
      std::function<void(const std::string& path, const WalkResult& walked, std::optional<uint64_t> mtime_ns)>;

  ChildSizes(WalkShare& share, OnChild on_child) : share_(share), on_child_(std::move(on_child)) {}

  Tally enter(const Tally& parent, const std::string& path, const char* name);
  void file(Tally& folder, const std::string& folder_path, const char* name, const struct stat& metadata);
  void leave(Tally& parent, Tally&& done, const std::string& done_path, bool listed);
  void done(Tally&& child, const std::string& path, bool listed);

 private:
  WalkShare& share_;
  OnChild on_child_;
};

// Measures the tree of `folder`, one child of the browsed folder, on the calling thread alone,
// as ChildSizes does.
WalkResult sized_walk(const std::filesystem::path& folder, bool inside_package, WalkShare& share);

}  // namespace velloran_core::browse

#pragma once
// The measurement under folder browsing: the allocated and apparent bytes of one child's tree,
// each of its files once, walked by several workers at once that share what the browse's total
// must count only once (files with several hard links, which may lie in several children), the
// largest files of the folder, of each child and of each folder one level below a child, and the
// sizes of those folders, which are kept with their largest files so that opening a child next
// is fast.

#include <sys/stat.h>

#include <atomic>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "folder_size/browse_cache.hpp"
#include "folder_size/folder_size.hpp"
#include "folder_size/large_files.hpp"

namespace velloran_core::browse {

// Files of at least this many allocated bytes are candidates for the largest files.
inline constexpr uint64_t kLargeFileBytes = folder_size::kLargeFileBytes;
// The largest-file list that a browse returns.
inline constexpr size_t kTopFiles = folder_size::kLargeFilesKept;
// A subfolder one level below a walked child that holds no file with several links, with its
// sizes, whether some folder in it could not be listed (and which, as paths below it, unless
// there were too many), its own modification time as read before it was walked (none when it
// could not be read), and the share's list of its largest files.
struct SubfolderRecord {
  std::filesystem::path path;
  folder_size::SizePair sizes;
  bool partial = false;
  std::optional<std::vector<std::string>> unlistable;
  std::optional<uint64_t> mtime_ns;
  size_t list = 0;
};

// One regular file's part in a browse: its sizes in the row of the child that holds it (a file
// with several links once per row, so that every row is its folder's own size), and the
// allocated bytes it adds to the browse's total (such a file once per browse, in whichever row
// met it first).
struct FileFigures {
  folder_size::SizePair row;
  uint64_t total_bytes = 0;
};

// Everything the walks of one browse share, each part behind its own lock, held for one
// insert, one append, or one sort of the candidates.
//
// The largest files gather in lists of their own: list 0 those of the whole browse, and one list
// for each walked child and for each folder one level below one, each holding every large file
// with a link in that folder once, whichever walk counted its size. So the list of every folder
// whose size is kept is exact on its own.
class WalkShare {
 public:
  // Where a regular file with several links counts for the first time.
  struct FirstLink {
    bool in_child = true;   // in the row of the walked child that met it
    bool in_browse = true;  // in the browse's total
  };

  // Notes a link of a regular file with several links. `child` is the list of the walked child
  // that met it (0: a file directly in the browsed folder, its own row), whose links are then
  // followed for `links_inside`.
  FirstLink first_link(const struct stat& metadata, size_t child = 0);
  // Every link of every file with several links that the child met lies inside it: no other
  // folder holds one of them.
  bool links_inside(size_t child);
  // A list of its own, for a walked child or a folder one level below one (never 0).
  size_t new_list();
  // A large file, outside any package, met at `path` (with its own metadata): it joins list 0
  // and, unless they are 0, the lists `child` and `subfolder`.
  void add_candidate(std::string path, const struct stat& metadata, size_t child = 0, size_t subfolder = 0);
  void add_record(SubfolderRecord record);

  // The files of one list, largest first (ties in the order they came), at most kTopFiles.
  std::vector<folder_size::LargeFile> largest_files(size_t list = 0);
  std::vector<SubfolderRecord> take_records();

 private:
  struct Met {
    nlink_t links = 0;  // as the last metadata read said
    nlink_t met = 0;    // links of it the child met
  };
  std::mutex link_lock_;
  folder_size::InodeSet counted_;
  std::map<size_t, std::unordered_map<folder_size::InodeKey, Met, folder_size::InodeKeyHash>> met_by_child_;
  std::atomic<size_t> lists_made_{0};
  std::mutex candidate_lock_;
  std::map<size_t, folder_size::LargeFileList> candidates_;
  std::mutex record_lock_;
  std::vector<SubfolderRecord> records_;
};

// What the walk of one browsed child found.
struct WalkResult {
  folder_size::SizePair sizes;  // the child's own: each of its files once
  uint64_t total_bytes = 0;     // what it adds to the browse's total
  bool partial = false;         // some folder of the tree could not be listed: the sizes are too small
  // When partial: those folders, as paths below the child, unless there were too many.
  std::optional<std::vector<std::string>> unlistable;
  bool links_inside = true;  // see WalkShare::links_inside
};

// The part of one regular file (its metadata read without following a link) in its row and in
// the browse's total (see FileFigures). Outside packages, a file of kLargeFileBytes or more
// becomes a candidate of list 0 and of the lists `child` and `subfolder` (see WalkShare);
// `path` gives its path only then.
template <std::invocable PathOf>
FileFigures counted_file_size(PathOf&& path, const struct stat& metadata, bool inside_package, WalkShare& share,
                              size_t child = 0, size_t subfolder = 0) {
  const folder_size::SizePair sizes{static_cast<uint64_t>(metadata.st_blocks) * 512,
                                    static_cast<uint64_t>(metadata.st_size)};
  if (!inside_package && sizes.allocated_bytes >= kLargeFileBytes)
    share.add_candidate(path(), metadata, child, subfolder);
  if (metadata.st_nlink < 2) return FileFigures{sizes, sizes.allocated_bytes};
  const WalkShare::FirstLink first = share.first_link(metadata, child);
  return FileFigures{first.in_child ? sizes : folder_size::SizePair{}, first.in_browse ? sizes.allocated_bytes : 0};
}
inline FileFigures counted_file_size(const std::filesystem::path& file, const struct stat& metadata,
                                     bool inside_package, WalkShare& share) {
  return counted_file_size([&] { return file.native(); }, metadata, inside_package, share);
}

// What the walk of one browsed child adds up for each folder in it.
struct FolderTally {
  folder_size::SizePair sums;          // of the child's row
  uint64_t total_bytes = 0;            // added to the browse's total
  bool multiply_linked = false;        // a regular file with two or more links was met
  bool partial = false;                // some folder below could not be listed
  folder_size::Unlistable unlistable;  // which
  bool inside_package = false;         // the folder is a package or lies inside one
  unsigned depth = 0;                  // below the child: 0 for the child itself
  std::optional<uint64_t> mtime_ns;    // for the child and the folders right below it: before their walk
  size_t child_list = 0;               // the share's list of the child's large files
  size_t subfolder_list = 0;           // below the child: that of the folder right below it that holds this one
};

// The tally a walked child starts from: whether it is a package, its own modification time as
// read before its walk, and the share's list for its large files.
FolderTally child_tally(const std::filesystem::path& child, std::optional<uint64_t> mtime_ns, size_t list = 0);

// The measurement of browsed children, for tree_walk::ParallelWalk: several threads measure the
// children at once, a large child split among them, with exactly the figures one thread walking
// each child alone would give. Unlistable folders count 0 and make the child partial; each
// subfolder right below a child that holds no multiply-linked file and is neither a package nor
// inside one is added to the share's records. `on_child` is called, on the thread that finished
// it, once per child as soon as it is measured, with the child's list.
class ChildSizes {
 public:
  using Tally = FolderTally;
  using OnChild = std::function<void(const std::string& path, const WalkResult& walked,
                                     std::optional<uint64_t> mtime_ns, size_t list)>;

  ChildSizes(WalkShare& share, OnChild on_child) : share_(share), on_child_(std::move(on_child)) {}

  Tally enter(const Tally& parent, const std::string& path, const char* name);
  void file(Tally& folder, const std::string& folder_path, const char* name, const struct stat& metadata);
  void leave(Tally& parent, Tally&& done, const std::string& done_path, bool listed);
  void done(Tally&& child, const std::string& path, bool listed);

 private:
  WalkShare& share_;
  OnChild on_child_;
};

}  // namespace velloran_core::browse

/*
 * Measures browsed children for the parallel walk and holds what all its workers share. The walk
 * drives ChildSizes: enter opens a folder's tally, file adds each regular file through
 * counted_file_size, leave folds a finished folder into its parent and records the folders one
 * level below a child, and done reports the whole child through on_child. WalkShare keeps the
 * state every worker touches: inodes already counted, per-child link counts, large-file candidate
 * lists and subfolder records, each behind its own mutex.
 */
#include "browse/sized_walk.hpp"

#include <algorithm>

#include "browse/classification.hpp"
#include "paths.hpp"
#include "tree_walk/parallel_walk.hpp"
#include "tree_walk/tree_walk.hpp"

namespace velloran_core::browse {
namespace fs = std::filesystem;

WalkShare::FirstLink WalkShare::first_link(const struct stat& metadata, size_t child) {
  const folder_size::InodeKey key{metadata.st_dev, metadata.st_ino};
  const std::lock_guard<std::mutex> lock(link_lock_);
  FirstLink first;
  // counted_ spans the whole browse, so only the first link met anywhere adds to the total. A file
  // directly in the browsed folder (child 0) is not followed per child and always counts in its
  // own row.
  first.in_browse = counted_.insert(key).second;
  if (child == 0) return first;
  auto [it, first_in_child] = met_by_child_[child].try_emplace(key);
  // links keeps the latest st_nlink, and met counts every link this child's walk reaches. A file
  // with 2 links met once leaves met 1 below links 2.
  it->second.links = metadata.st_nlink;
  ++it->second.met;
  first.in_child = first_in_child;
  return first;
}

bool WalkShare::links_inside(size_t child) {
  const std::lock_guard<std::mutex> lock(link_lock_);
  const auto met = met_by_child_.find(child);
  // A child that met no multiply-linked file has no entry and counts as inside. For example, links
  // 2 and met 1 means the other link lies outside the child, which gives false.
  return met == met_by_child_.end() || std::all_of(met->second.begin(), met->second.end(),
                                                   [](const auto& m) { return m.second.met >= m.second.links; });
}

// fetch_add returns the old count, so lists are numbered from 1 and 0 stays the whole browse's
// list.
size_t WalkShare::new_list() { return lists_made_.fetch_add(1, std::memory_order_relaxed) + 1; }

void WalkShare::add_candidate(std::string path, const struct stat& metadata, size_t child, size_t subfolder) {
  const std::lock_guard<std::mutex> lock(candidate_lock_);
  // The path is copied into the narrower lists and moved only into list 0, so that add must come
  // last.
  if (subfolder != 0) candidates_[subfolder].add(path, metadata);
  if (child != 0) candidates_[child].add(path, metadata);
  candidates_[0].add(std::move(path), metadata);
}

void WalkShare::add_record(SubfolderRecord record) {
  const std::lock_guard<std::mutex> lock(record_lock_);
  records_.push_back(std::move(record));
}

std::vector<folder_size::LargeFile> WalkShare::largest_files(size_t list) {
  const std::lock_guard<std::mutex> lock(candidate_lock_);
  const auto it = candidates_.find(list);
  return it == candidates_.end() ? std::vector<folder_size::LargeFile>{} : it->second.largest();
}

std::vector<SubfolderRecord> WalkShare::take_records() {
  const std::lock_guard<std::mutex> lock(record_lock_);
  return std::move(records_);
}

FolderTally child_tally(const fs::path& child, std::optional<uint64_t> mtime_ns, size_t list) {
  FolderTally tally;
  tally.inside_package = is_package(child);
  tally.mtime_ns = mtime_ns;
  tally.child_list = list;
  return tally;
}

FolderTally ChildSizes::enter(const FolderTally& parent, const std::string& path, const char* name) {
  FolderTally tally;
  tally.inside_package = parent.inside_package || is_package_name(name);
  tally.depth = parent.depth + 1;
  // A deeper folder inherits the subfolder list of its depth-1 ancestor, so its large files reach
  // that ancestor's list.
  tally.child_list = parent.child_list;
  tally.subfolder_list = parent.subfolder_list;
  // Its size may be kept, with its largest files: its time is read before anything in it is
  // counted, so that a change made meanwhile leaves the kept size stale.
  if (tally.depth == 1 && !tally.inside_package) {
    tally.mtime_ns = folder_size::mtime_ns(path);
    tally.subfolder_list = share_.new_list();
  }
  return tally;
}

void ChildSizes::file(FolderTally& folder, const std::string& folder_path, const char* name,
                      const struct stat& metadata) {
  const FileFigures figures =
      counted_file_size([&] { return paths::join(folder_path, name).native(); }, metadata, folder.inside_package,
                        share_, folder.child_list, folder.subfolder_list);
  folder.sums.allocated_bytes += figures.row.allocated_bytes;
  folder.sums.apparent_bytes += figures.row.apparent_bytes;
  folder.total_bytes += figures.total_bytes;
  // This mark keeps leave from recording this folder or the depth-1 folder that holds it.
  if (metadata.st_nlink >= 2) folder.multiply_linked = true;
}

void ChildSizes::leave(FolderTally& parent, FolderTally&& done, const std::string& done_path, bool listed) {
  if (!listed) {
    done.partial = true;
    done.unlistable.add(done_path);
  }
  parent.sums.allocated_bytes += done.sums.allocated_bytes;
  parent.sums.apparent_bytes += done.sums.apparent_bytes;
  parent.total_bytes += done.total_bytes;
  // A folder with a file linked twice within the child counts that file once in the child's
  // row, at whichever link came first: its own figure may lack it, so it is not kept.
  if (done.multiply_linked) {
    parent.multiply_linked = true;
  } else if (!done.inside_package && parent.depth == 0) {
    // A subfolder that could not be listed itself is not named: trying it again costs what
    // checking it would.
    std::optional<std::vector<std::string>> unlistable;
    if (listed && done.partial) unlistable = done.unlistable.below(done_path);
    share_.add_record(SubfolderRecord{fs::path(done_path), done.sums, done.partial, std::move(unlistable),
                                      done.mtime_ns, done.subfolder_list});
  }
  parent.partial = parent.partial || done.partial;
  // Merged only after the record is made, because the record reads done.unlistable first.
  parent.unlistable.merge(std::move(done.unlistable));
}

void ChildSizes::done(FolderTally&& child, const std::string& path, bool listed) {
  // An unlistable child is partial even though its tally holds no entry for it. Unlistable names
  // are given only when the child itself was listed.
  WalkResult walked{child.sums, child.total_bytes, child.partial || !listed, std::nullopt,
                    share_.links_inside(child.child_list)};
  if (listed && child.partial) walked.unlistable = child.unlistable.below(path);
  on_child_(path, walked, child.mtime_ns, child.child_list);
}

}  // namespace velloran_core::browse

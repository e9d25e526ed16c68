#include "browse/sized_walk.hpp"

#include <algorithm>

#include "browse/classification.hpp"
#include "tree_walk/parallel_walk.hpp"
#include "tree_walk/tree_walk.hpp"

namespace velloran_core::browse {
namespace fs = std::filesystem;
namespace {

void sort_largest_first(std::vector<std::pair<uint64_t, fs::path>>& candidates) {
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
}

}  // namespace

bool WalkShare::first_link(const struct stat& metadata) { return counted_.first_link(metadata); }

void WalkShare::add_candidate(uint64_t allocated_bytes, fs::path path, size_t list) {
  const std::lock_guard<std::mutex> lock(candidate_lock_);
  auto& candidates = candidates_[list];
  candidates.emplace_back(allocated_bytes, std::move(path));
  if (candidates.size() >= kMaxCandidates) {
    sort_largest_first(candidates);
    candidates.resize(kTopFiles);
  }
}

void WalkShare::add_record(SubfolderRecord record) {
  const std::lock_guard<std::mutex> lock(record_lock_);
  records_.push_back(std::move(record));
}

namespace {

WalkShare::Files top_of(std::vector<std::pair<uint64_t, fs::path>> candidates) {
  sort_largest_first(candidates);
  WalkShare::Files top;
  for (size_t i = 0; i < candidates.size() && i < kTopFiles; ++i)
    top.emplace_back(std::move(candidates[i].second), candidates[i].first);
  return top;
}

}  // namespace

WalkShare::Files WalkShare::largest_files() {
  const std::lock_guard<std::mutex> lock(candidate_lock_);
  std::vector<std::pair<uint64_t, fs::path>> all;
  for (const auto& [list, candidates] : candidates_) all.insert(all.end(), candidates.begin(), candidates.end());
  return top_of(std::move(all));
}

WalkShare::Files WalkShare::largest_files(size_t list) {
  const std::lock_guard<std::mutex> lock(candidate_lock_);
  const auto it = candidates_.find(list);
  return it == candidates_.end() ? Files{} : top_of(it->second);
}

std::vector<SubfolderRecord> WalkShare::take_records() {
  const std::lock_guard<std::mutex> lock(record_lock_);
  return std::move(records_);
}

FolderTally child_tally(const fs::path& child, std::optional<uint64_t> mtime_ns, size_t list) {
  FolderTally tally;
  tally.inside_package = is_package(child);
  tally.mtime_ns = mtime_ns;
  tally.list = list;
  return tally;
}

FolderTally ChildSizes::enter(const FolderTally& parent, const std::string& path, const char* name) {
  FolderTally tally;
  tally.inside_package = parent.inside_package || is_package_name(name);
  tally.depth = parent.depth + 1;
  tally.list = parent.list;
  // Its size may be kept: its time is read before anything in it is counted, so that a change
  // made meanwhile leaves the kept size stale.
  if (tally.depth == 1 && !tally.inside_package) tally.mtime_ns = folder_size::mtime_ns(path);
  return tally;
}

void ChildSizes::file(FolderTally& folder, const std::string& folder_path, const char* name,
                      const struct stat& metadata) {
  const folder_size::SizePair sizes = counted_file_size(
      [&] {
        std::string path = folder_path;
        if (path.empty() || path.back() != '/') path.push_back('/');
        path.append(name);
        return fs::path(std::move(path));
      },
      metadata, folder.inside_package, share_, folder.list);
  folder.sums.allocated_bytes += sizes.allocated_bytes;
  folder.sums.apparent_bytes += sizes.apparent_bytes;
  if (metadata.st_nlink >= 2) folder.multiply_linked = true;
}

void ChildSizes::leave(FolderTally& parent, FolderTally&& done, const std::string& done_path, bool listed) {
  if (!listed) done.partial = true;
  parent.sums.allocated_bytes += done.sums.allocated_bytes;
  parent.sums.apparent_bytes += done.sums.apparent_bytes;
  if (done.multiply_linked) {
    parent.multiply_linked = true;
  } else if (!done.inside_package && parent.depth == 0 && !done.partial) {
    share_.add_record(SubfolderRecord{fs::path(done_path), done.sums, done.mtime_ns});
  }
  parent.partial = parent.partial || done.partial;
}

void ChildSizes::done(FolderTally&& child, const std::string& path, bool listed) {
  on_child_(path, WalkResult{child.sums, child.multiply_linked, child.partial || !listed}, child.mtime_ns);
}

WalkResult sized_walk(const fs::path& folder, bool inside_package, WalkShare& share) {
  WalkResult result;
  ChildSizes measure(share,
                     [&](const std::string&, const WalkResult& walked, std::optional<uint64_t>) { result = walked; });
  tree_walk::ParallelWalk<ChildSizes> walk(measure, 1);
  FolderTally tally;
  tally.inside_package = inside_package;
  walk.add(folder.native(), std::move(tally));
  walk.work();
  if (const std::exception_ptr failure = walk.failure()) std::rethrow_exception(failure);
  return result;
}

}  // namespace velloran_core::browse

#include "browse/sized_walk.hpp"

#include <algorithm>

#include "browse/classification.hpp"
#include "tree_walk.hpp"

namespace velloran_core::browse {
namespace fs = std::filesystem;
namespace {

void sort_largest_first(std::vector<std::pair<uint64_t, fs::path>>& candidates) {
  std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
}

// One folder of the walk while its entries are being added up.
struct Folder {
  SizePair sums;
  bool multiply_linked = false;
  bool partial = false;
  bool inside_package = false;
  size_t path_length = 0;  // of the parent's path, to cut back to when leaving
  std::optional<uint64_t> mtime_ns;  // of a folder right below the walked one, before its walk
};

class SizedWalker final : public tree_walk::Visitor {
 public:
  SizedWalker(const fs::path& folder, bool inside_package, WalkShare& share) : share_(share), path_(folder.native()) {
    folders_.reserve(32);
    folders_.push_back(Folder{{}, false, false, inside_package, path_.size(), std::nullopt});
  }

  void file(const char* name, const struct stat& metadata) override {
    Folder& f = folders_.back();
    const SizePair sizes = counted_file_size([&] { return fs::path(joined(name)); }, metadata, f.inside_package, share_);
    f.sums.allocated_bytes += sizes.allocated_bytes;
    f.sums.apparent_bytes += sizes.apparent_bytes;
    if (metadata.st_nlink >= 2) f.multiply_linked = true;
  }

  bool enter(const char* name) override {
    const bool inside = folders_.back().inside_package || is_package_name(name);
    const size_t length = path_.size();
    if (path_.empty() || path_.back() != '/') path_.push_back('/');
    path_.append(name);
    // Its size may be kept: its time is read before anything in it is counted, so that a change
    // made meanwhile leaves the kept size stale.
    std::optional<uint64_t> mtime;
    if (folders_.size() == 1 && !inside) mtime = browse_cache::mtime_ns(path_);
    folders_.push_back(Folder{{}, false, false, inside, length, mtime});
    return true;
  }

  void leave(bool listed) override {
    Folder done = folders_.back();
    folders_.pop_back();
    if (!listed) done.partial = true;
    Folder& parent = folders_.back();
    parent.sums.allocated_bytes += done.sums.allocated_bytes;
    parent.sums.apparent_bytes += done.sums.apparent_bytes;
    if (done.multiply_linked) {
      parent.multiply_linked = true;
    } else if (!done.inside_package && folders_.size() == 1 && !done.partial) {
      share_.add_record(SubfolderRecord{fs::path(path_), done.sums, done.mtime_ns});
    }
    parent.partial = parent.partial || done.partial;
    path_.resize(done.path_length);
  }

  WalkResult result() const {
    const Folder& root = folders_.front();
    return WalkResult{root.sums, root.multiply_linked, root.partial};
  }

 private:
  std::string joined(const char* name) const {
    std::string s = path_;
    if (s.empty() || s.back() != '/') s.push_back('/');
    s.append(name);
    return s;
  }

  WalkShare& share_;
  std::string path_;  // the folder being listed
  std::vector<Folder> folders_;
};

}  // namespace

bool WalkShare::first_link(const struct stat& metadata) {
  const std::lock_guard<std::mutex> lock(inode_lock_);
  return inodes_.insert(space_map::InodeKey{metadata.st_dev, metadata.st_ino}).second;
}

void WalkShare::add_candidate(uint64_t allocated_bytes, fs::path path) {
  const std::lock_guard<std::mutex> lock(candidate_lock_);
  candidates_.emplace_back(allocated_bytes, std::move(path));
  if (candidates_.size() >= kMaxCandidates) {
    sort_largest_first(candidates_);
    candidates_.resize(kTopFiles);
  }
}

void WalkShare::add_record(SubfolderRecord record) {
  const std::lock_guard<std::mutex> lock(record_lock_);
  records_.push_back(std::move(record));
}

std::vector<std::pair<fs::path, uint64_t>> WalkShare::largest_files() {
  const std::lock_guard<std::mutex> lock(candidate_lock_);
  sort_largest_first(candidates_);
  std::vector<std::pair<fs::path, uint64_t>> top;
  for (size_t i = 0; i < candidates_.size() && i < kTopFiles; ++i) top.emplace_back(candidates_[i].second, candidates_[i].first);
  return top;
}

std::vector<SubfolderRecord> WalkShare::take_records() {
  const std::lock_guard<std::mutex> lock(record_lock_);
  return std::move(records_);
}

WalkResult sized_walk(const fs::path& folder, bool inside_package, WalkShare& share) {
  SizedWalker walker(folder, inside_package, share);
  if (!tree_walk::walk(folder, walker)) return WalkResult{{}, false, true};
  return walker.result();
}

}  // namespace velloran_core::browse

#include "browse/browse.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "browse/classification.hpp"
#include "browse/sized_walk.hpp"
#include "folder_size/browse_cache.hpp"
#include "home.hpp"
#include "logging.hpp"
#include "paths.hpp"
#include "platform/platform.hpp"
#include "posix/fd.hpp"
#include "tree_walk/folder_listing.hpp"
#include "tree_walk/parallel_walk.hpp"
#include "tree_walk/tree_walk.hpp"
#include "types.hpp"

namespace velloran_core::browse {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTarget = "velloran_core::browse";

struct FileChild {
  fs::path path;
  struct stat metadata;
};

struct Listing {
  std::vector<FileChild> files;
  std::vector<fs::path> folders;
};

// The regular files and folders directly in `folder`, in listing order, each judged by its own
// metadata (links are not followed); everything else, and whatever cannot be read, is left out.
Result<Listing, error::VelloranError> list_children(const fs::path& folder) {
  // Listed without marking the folder as used now (see platform).
  tree_walk::FolderListing entries(folder);
  if (!entries.is_open()) return error::VelloranError::io(std::error_code(entries.error(), std::generic_category()));
  Listing listing;
  const char* name;
  while (entries.next(name) == tree_walk::ListingStep::entry) {
    struct stat st {};
    if (::fstatat(entries.fd(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode)) {
      listing.files.push_back(FileChild{paths::join(folder, name), st});
    } else if (S_ISDIR(st.st_mode)) {
      listing.folders.push_back(paths::join(folder, name));
    }
  }
  return listing;
}

// A subfolder answered from the cache, with the largest files its figure was kept with.
struct Cached {
  fs::path path;
  std::vector<folder_size::TopFile> large_files;
};

// The metadata of a file that the cached list of `child` (a subfolder of the browsed folder,
// named `name` in it; `folder` is the browsed folder, open) names, when the file still stands
// as it was listed: below the child by plain names (see plain_pieces; none of them a symbolic
// link or a package), a regular file of the allocated size it was listed with, large enough to
// be listed. The list may be days old, and it comes from a file in the user's home folder that
// anything may have written: nothing else of it is believed. At most one folder opened per
// component, read only.
std::optional<struct stat> still_listed(int folder, const std::string& child, const std::string& name,
                                        const folder_size::LargeFile& file) {
  const std::string_view path = file.path;
  if (file.bytes < kLargeFileBytes) return std::nullopt;
  if (path.size() <= child.size() + 1 || !path.starts_with(child) || path[child.size()] != '/') return std::nullopt;
  const auto pieces = folder_size::plain_pieces(path.substr(child.size() + 1));
  if (!pieces) return std::nullopt;
  const std::vector<std::string>& below = *pieces;
  constexpr int kFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  posix::Fd at(::openat(folder, name.c_str(), kFolder));
  for (size_t i = 0; at.valid() && i + 1 < below.size(); ++i) {
    if (is_package_name(below[i])) return std::nullopt;  // nothing inside a package is ever listed
    at.reset(::openat(at.get(), below[i].c_str(), kFolder));
  }
  struct stat st {};
  if (!at.valid() || ::fstatat(at.get(), below.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_blocks) * 512 != file.bytes) return std::nullopt;
  return st;
}

// The largest files below `folder`: those this browse met (`met`: in its own files and the
// children it walked) with those of the cached children's lists that still stand, each file
// once, largest first (ties in that order), at most kTopFiles. Cached entries are looked at
// largest first, only until the list is full.
std::vector<std::pair<fs::path, uint64_t>> largest_files(const fs::path& folder,
                                                         std::vector<folder_size::LargeFile> met,
                                                         const std::vector<Cached>& cached) {
  struct Candidate {
    folder_size::LargeFile file;
    const Cached* listed_by = nullptr;  // none: met by this browse
  };
  std::vector<Candidate> candidates;
  size_t count = met.size();
  for (const Cached& child : cached) count += std::min(child.large_files.size(), kTopFiles);
  candidates.reserve(count);
  for (folder_size::LargeFile& f : met) candidates.push_back(Candidate{std::move(f), nullptr});
  for (const Cached& child : cached) {
    if (kind_of(child.path) == kPackage) continue;  // nothing inside a package is ever listed
    for (size_t i = 0; i < child.large_files.size() && i < kTopFiles; ++i) {
      const folder_size::TopFile& f = child.large_files[i];
      candidates.push_back(Candidate{folder_size::LargeFile{f.size_bytes, f.path, {}}, &child});
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.file.bytes > b.file.bytes; });

  std::vector<std::pair<fs::path, uint64_t>> top;
  folder_size::InodeSet listed;
  posix::Fd open_folder;  // opened when the first cached entry is looked at
  bool opened = false;
  for (Candidate& c : candidates) {
    if (top.size() == kTopFiles) break;
    if (c.listed_by != nullptr) {
      if (!opened) {
        open_folder.reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        opened = true;
      }
      if (!open_folder.valid()) continue;
      const auto name = paths::last_name(c.listed_by->path.native());
      if (!name) continue;
      const auto st = still_listed(open_folder.get(), c.listed_by->path.native(), std::string(*name), c.file);
      if (!st) continue;
      c.file.file = folder_size::InodeKey{st->st_dev, st->st_ino};
    }
    if (listed.insert(c.file.file).second) top.emplace_back(fs::path(std::move(c.file.path)), c.file.bytes);
  }
  return top;
}

unsigned worker_count() {
  const auto processors = platform::available_processors();
  return std::min(processors.value_or(kWorkersWhenUnknown), kMaxWorkers);
}

// A subfolder to walk, with its own modification time as read before its walk began.
struct Pending {
  fs::path path;
  std::optional<uint64_t> mtime_ns;
};

// A measured child with the time its size may be kept under.
struct Walked {
  BrowseEntry entry;
  uint64_t total_bytes = 0;                            // what it adds to the browse's total
  std::optional<std::vector<std::string>> unlistable;  // see WalkResult
  std::optional<uint64_t> mtime_ns;
  bool links_inside = true;  // see WalkShare::links_inside
  size_t list = 0;           // the share's list of its largest files
};

// The measured children on their way from the workers to the calling thread. Unbounded, so a
// worker never waits for the callback.
class Channel {
 public:
  void send(Walked entry) {
    {
      const std::lock_guard<std::mutex> lock(lock_);
      entries_.push_back(std::move(entry));
    }
    ready_.notify_one();
  }

  // A worker has nothing more to send.
  void finish() {
    {
      const std::lock_guard<std::mutex> lock(lock_);
      ++finished_;
    }
    ready_.notify_one();
  }

  // The next entry in arrival order; false once `workers` have finished and all was received.
  bool receive(Walked& entry, unsigned workers) {
    std::unique_lock<std::mutex> lock(lock_);
    ready_.wait(lock, [&] { return !entries_.empty() || finished_ >= workers; });
    if (entries_.empty()) return false;
    entry = std::move(entries_.front());
    entries_.pop_front();
    return true;
  }

 private:
  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<Walked> entries_;
  unsigned finished_ = 0;
};

// What the workers share: the walk of the subfolders still to be measured, and the channel
// their entries take to the calling thread.
struct Work {
  explicit Work(unsigned workers) : walk(sizes, workers) {}

  WalkShare share;
  Channel channel;
  fs::path home;
  platform::SystemLayout layout;
  BrowsedFolder browsed;  // where removal judges the rows, found once for all of them
  ChildSizes sizes{share, [this](const std::string& path, const WalkResult& walked, std::optional<uint64_t> mtime,
                                 size_t list) { send(path, walked, mtime, list); }};
  tree_walk::ParallelWalk<ChildSizes> walk;

  // A child is measured: it is classified on the worker and goes to the calling thread.
  void send(const std::string& path, const WalkResult& walked, std::optional<uint64_t> mtime_ns, size_t list) {
    fs::path folder(path);
    const uint8_t kind = kind_of(folder);
    Classification c = classify(folder, kind, home, layout, browsed);
    channel.send(
        Walked{BrowseEntry{std::move(folder), kind, walked.sizes.allocated_bytes, walked.sizes.apparent_bytes,
                           c.cleanable, std::move(c.handled_by), std::move(c.protected_reason), walked.partial},
               walked.total_bytes, walked.unlistable, mtime_ns, walked.links_inside, list});
  }

  void run_worker() {
    try {
      walk.work();
    } catch (const std::exception& e) {
      logging::error(kTarget, "a measuring worker failed", {{"error", std::string_view(e.what())}});
    } catch (...) {
      logging::error(kTarget, "a measuring worker failed");
    }
    channel.finish();
  }
};

// Ends the workers when the calling thread leaves early (the callback threw): they stop taking
// new subfolders and are waited for.
class Workers {
 public:
  explicit Workers(Work& work) : work_(work) {}
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
  ~Workers() {
    work_.walk.stop();
    for (auto& t : threads_) t.join();
  }

  // Starts `count` workers; as many as the system allows. When it allows none, the calling
  // thread does all the walking itself before anything is received.
  unsigned start(unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
      try {
        threads_.emplace_back([this] { work_.run_worker(); });
      } catch (const std::system_error& e) {
        logging::warn(kTarget, "cannot start a measuring worker", {{"error", std::string_view(e.what())}});
        break;
      }
    }
    if (threads_.empty()) {
      work_.run_worker();
      return 1;
    }
    return static_cast<unsigned>(threads_.size());
  }

 private:
  Work& work_;
  std::vector<std::thread> threads_;
};

}  // namespace

Result<BrowseResult, error::VelloranError> browse(const fs::path& folder, const EntryCallback& on_entry) {
  return browse(folder, on_entry, worker_count());
}

Result<BrowseResult, error::VelloranError> browse(const fs::path& folder, const EntryCallback& on_entry,
                                                  unsigned workers) {
  workers = std::clamp(workers, 1u, kMaxWorkers);
  const auto cache_file = folder_size::cache_path();
  auto listed = list_children(folder);
  if (!listed) return listed.error();
  Listing& children = *listed;

  std::optional<folder_size::BrowseCache> cache;
  if (cache_file) cache = folder_size::BrowseCache::load(*cache_file);
  // What this browse measures counts from before its first walk, so that a removal noted while
  // it runs is newer than its figures and overrules them.
  const uint64_t started_at = cache ? cache->now() : 0;

  Work work(workers);
  work.home = home::home_folder().value_or(fs::path());
  work.layout = platform::SystemLayout::current();
  work.browsed = browsed_folder(folder, work.home);

  BrowseResult result;
  // Each row is its folder's own size; the total counts a file linked from several rows once.
  const auto hand_over = [&](const BrowseEntry& entry, uint64_t counted_bytes) {
    result.total_bytes = types::add_bytes(result.total_bytes, counted_bytes);
    ++result.entry_count;
    on_entry(entry);
  };

  // Files directly in the folder, before any worker runs: a file linked here and in a subfolder
  // counts here in the total.
  for (const FileChild& file : children.files) {
    const FileFigures figures = counted_file_size(file.path, file.metadata, false, work.share);
    Classification c = classify(file.path, kFile, work.home, work.layout, work.browsed);
    hand_over(BrowseEntry{file.path, kFile, figures.row.allocated_bytes, figures.row.apparent_bytes, c.cleanable,
                          std::move(c.handled_by), std::move(c.protected_reason), false},
              figures.total_bytes);
  }

  // Unchanged subfolders appear at once: those whose kept figure carries their largest files, so
  // that the folder's list stays whole, and none of whose files has a link in another folder, so
  // that its size adds to the total as it is (the walked ones count each file once among them).
  bool cache_hit = false;
  std::vector<Pending> to_walk;
  std::vector<Cached> from_cache;
  for (fs::path& sub : children.folders) {
    auto cached = cache ? cache->entry_within(sub, folder_size::kMaxAgeSeconds) : std::nullopt;
    if (!cached || !cached->large_files || !cached->links_inside) {
      // Read before the walk: a change while it runs leaves the kept size stale.
      std::optional<uint64_t> mtime = cache ? folder_size::mtime_ns(sub) : std::nullopt;
      to_walk.push_back(Pending{std::move(sub), mtime});
      continue;
    }
    cache_hit = true;
    const uint8_t kind = kind_of(sub);
    Classification c = classify(sub, kind, work.home, work.layout, work.browsed);
    hand_over(BrowseEntry{sub, kind, cached->size_bytes, cached->apparent_bytes, c.cleanable, std::move(c.handled_by),
                          std::move(c.protected_reason), cached->partial},
              cached->size_bytes);
    from_cache.push_back(Cached{std::move(sub), std::move(*cached->large_files)});
  }
  result.from_cache = cache_hit && to_walk.empty();
  // The folder's own list is kept when this browse walked every subfolder; this agent never reads
  // it back in place of what the folder holds.
  const bool complete_top = !to_walk.empty() && !cache_hit;
  // The last subfolder listed is walked first. Each child's large files gather in a list of
  // their own, kept with its figure.
  for (size_t i = to_walk.size(); i-- > 0;)
    work.walk.add(to_walk[i].path.native(), child_tally(to_walk[i].path, to_walk[i].mtime_ns, work.share.new_list()));

  {
    Workers pool(work);
    const unsigned started = pool.start(workers);
    Walked walked;
    while (work.channel.receive(walked, started)) {
      const BrowseEntry& entry = walked.entry;
      // The child's own figure, whatever its siblings met; one measured past a folder that could
      // not be listed is kept with the folders it missed (see record_walked).
      if (cache && walked.mtime_ns) {
        folder_size::WalkedFigure figure;
        figure.sizes = folder_size::SizePair{entry.size_bytes, entry.apparent_bytes};
        figure.links = walked.links_inside ? folder_size::Links::all_inside : folder_size::Links::may_be_shared;
        figure.partial = entry.partial;
        figure.unlistable = std::move(walked.unlistable);
        figure.large_files = folder_size::as_top_files(work.share.largest_files(walked.list));
        cache->record_walked(entry.path, figure, *walked.mtime_ns, started_at);
      }
      hand_over(entry, walked.total_bytes);
    }
  }
  if (const std::exception_ptr failure = work.walk.failure()) {
    // A folder that failed counts as not listed, so its child is partial, and a figure kept with
    // it is never believed: the folder itself opens.
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      logging::error(kTarget, "a folder could not be measured", {{"error", std::string_view(e.what())}});
    } catch (...) {
      logging::error(kTarget, "a folder could not be measured");
    }
  }

  // The folder's largest files, whatever filled the cache: every child's are in it, walked now or
  // kept with its figure.
  result.top = largest_files(folder, work.share.largest_files(), from_cache);
  if (cache) {
    // Still written: agents of the earlier format read it back for a folder browsed partly from the cache.
    if (complete_top) cache->record_top_files(folder, result.top, started_at);
    // One level further down, with their largest files: an entry that is still valid and has
    // its list keeps its older measurement.
    for (const SubfolderRecord& r : work.share.take_records()) {
      if (!r.mtime_ns) continue;
      const auto kept = cache->entry_within(r.path, folder_size::kMaxAgeSeconds);
      if (kept && kept->large_files) continue;
      // These hold no multiply-linked file (see ChildSizes).
      folder_size::WalkedFigure figure;
      figure.sizes = r.sizes;
      figure.links = folder_size::Links::all_inside;
      figure.partial = r.partial;
      figure.unlistable = r.unlistable;
      figure.large_files = folder_size::as_top_files(work.share.largest_files(r.list));
      cache->record_walked(r.path, figure, *r.mtime_ns, started_at);
    }
    if (cache_file) cache->save(*cache_file);
  }
  return result;
}

}  // namespace velloran_core::browse

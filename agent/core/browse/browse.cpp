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
#include <set>
#include <system_error>
#include <thread>

#include "browse/classification.hpp"
#include "browse/sized_walk.hpp"
#include "folder_size/browse_cache.hpp"
#include "home.hpp"
#include "logging.hpp"
#include "paths.hpp"
#include "platform/platform.hpp"
#include "tree_walk/folder_listing.hpp"
#include "tree_walk/parallel_walk.hpp"
#include "tree_walk/tree_walk.hpp"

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

// The entries of a cached largest-file list that still stand: the file is there, a regular file,
// with the size it was listed with. The list may be days old and files below the folder may
// have gone meanwhile, outside this program too. One metadata read per entry, at most kTopFiles.
// With `share`, a file with several links that this browse has listed already is left out.
std::vector<std::pair<fs::path, uint64_t>> still_present(const std::vector<folder_size::TopFile>& files,
                                                         WalkShare* share = nullptr) {
  std::vector<std::pair<fs::path, uint64_t>> present;
  for (size_t i = 0; i < files.size() && i < kTopFiles; ++i) {
    struct stat st {};
    if (::lstat(files[i].path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (static_cast<uint64_t>(st.st_blocks) * 512 != files[i].size_bytes) continue;
    if (share != nullptr && st.st_nlink >= 2 && !share->first_link(st)) continue;
    present.emplace_back(fs::path(files[i].path), files[i].size_bytes);
  }
  return present;
}

// The largest files of a folder for which no list stands (none was made yet, or a removal
// below it made it wrong), some of whose children came from the cache: the walked children's
// files (`computed`) with each unchanged child's own cached list. Whole when every unchanged child
// had one.
struct Merged {
  std::vector<std::pair<fs::path, uint64_t>> top;
  bool whole = true;
};
Merged merged_with_cached_children(std::vector<std::pair<fs::path, uint64_t>> computed,
                                   const std::vector<fs::path>& from_cache, const folder_size::BrowseCache& cache,
                                   WalkShare& share) {
  Merged merged{std::move(computed), true};
  for (const fs::path& child : from_cache) {
    if (kind_of(child) == kPackage) continue;  // nothing inside a package is ever listed
    const auto own = cache.lookup_top_files(child);
    if (!own) {
      merged.whole = false;
      continue;
    }
    for (auto& file : still_present(*own, &share)) merged.top.push_back(std::move(file));
  }
  std::stable_sort(merged.top.begin(), merged.top.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  if (merged.top.size() > kTopFiles) merged.top.resize(kTopFiles);
  return merged;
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
  std::optional<uint64_t> mtime_ns;
  bool multiply_linked = false;  // its walk met a file with several links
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
  ChildSizes sizes{share, [this](const std::string& path, const WalkResult& walked, std::optional<uint64_t> mtime) {
                     send(path, walked, mtime);
                   }};
  tree_walk::ParallelWalk<ChildSizes> walk;

  // A child is measured: it is classified on the worker and goes to the calling thread.
  void send(const std::string& path, const WalkResult& walked, std::optional<uint64_t> mtime_ns) {
    fs::path folder(path);
    const uint8_t kind = kind_of(folder);
    Classification c = classify(folder, kind, home, layout);
    channel.send(
        Walked{BrowseEntry{std::move(folder), kind, walked.sizes.allocated_bytes, walked.sizes.apparent_bytes,
                           c.cleanable, std::move(c.handled_by), std::move(c.protected_reason), walked.partial},
               mtime_ns, walked.multiply_linked});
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

  BrowseResult result;
  const auto hand_over = [&](const BrowseEntry& entry) {
    result.total_bytes += entry.size_bytes;
    ++result.entry_count;
    on_entry(entry);
  };

  // Files directly in the folder, before any worker runs: a file linked here and in a subfolder
  // counts here.
  for (const FileChild& file : children.files) {
    const folder_size::SizePair sizes = counted_file_size(file.path, file.metadata, false, work.share);
    Classification c = classify(file.path, kFile, work.home, work.layout);
    hand_over(BrowseEntry{file.path, kFile, sizes.allocated_bytes, sizes.apparent_bytes, c.cleanable,
                          std::move(c.handled_by), std::move(c.protected_reason), false});
  }

  // Unchanged subfolders appear at once.
  bool cache_hit = false;
  std::vector<Pending> to_walk;
  std::vector<fs::path> from_cache;
  for (fs::path& sub : children.folders) {
    const auto cached = cache ? cache->lookup(sub) : std::nullopt;
    if (!cached) {
      // Read before the walk: a change while it runs leaves the kept size stale.
      std::optional<uint64_t> mtime = cache ? folder_size::mtime_ns(sub) : std::nullopt;
      to_walk.push_back(Pending{std::move(sub), mtime});
      continue;
    }
    cache_hit = true;
    from_cache.push_back(sub);
    const uint8_t kind = kind_of(sub);
    Classification c = classify(sub, kind, work.home, work.layout);
    hand_over(BrowseEntry{sub, kind, cached->allocated_bytes, cached->apparent_bytes, c.cleanable,
                          std::move(c.handled_by), std::move(c.protected_reason), false});
  }
  result.from_cache = cache_hit && to_walk.empty();
  // Only a list that saw every file below the folder may stand for it in the cache.
  const bool complete_top = !to_walk.empty() && !cache_hit;
  // The last subfolder listed is walked first. Each child's large files gather in a list of
  // their own (the n-th child's in list n), so that the child's largest files can be kept.
  for (size_t i = to_walk.size(); i-- > 0;)
    work.walk.add(to_walk[i].path.native(), child_tally(to_walk[i].path, to_walk[i].mtime_ns, i + 1));
  // The walked children whose own largest files may be kept: measured whole, holding no file
  // that another child may have listed, and not packages (nothing inside one is listed).
  std::set<std::string> whole_children;

  {
    Workers pool(work);
    const unsigned started = pool.start(workers);
    Walked walked;
    while (work.channel.receive(walked, started)) {
      const BrowseEntry& entry = walked.entry;
      if (cache && !entry.partial && walked.mtime_ns) {
        folder_size::WalkedFigure figure;
        figure.sizes = folder_size::SizePair{entry.size_bytes, entry.apparent_bytes};
        figure.links = walked.multiply_linked ? folder_size::Links::may_be_shared : folder_size::Links::all_inside;
        cache->record_walked(entry.path, figure, *walked.mtime_ns, started_at);
      }
      if (!entry.partial && !walked.multiply_linked && entry.kind != kPackage) whole_children.insert(entry.path);
      hand_over(entry);
    }
  }
  if (const std::exception_ptr failure = work.walk.failure()) {
    // A folder that failed counts as unreadable, so its child is partial and kept nowhere.
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      logging::error(kTarget, "a folder could not be measured", {{"error", std::string_view(e.what())}});
    } catch (...) {
      logging::error(kTarget, "a folder could not be measured");
    }
  }

  result.top = work.share.largest_files();
  if (cache) {
    // Each whole child's own list: a later browse of this folder after a removal below it, or
    // of the child itself, lists the unchanged children's files from the cache.
    for (size_t i = 0; i < to_walk.size(); ++i) {
      if (whole_children.count(to_walk[i].path.native()))
        cache->record_top_files(to_walk[i].path, work.share.largest_files(i + 1), started_at);
    }
    if (complete_top) {
      cache->record_top_files(folder, result.top, started_at);
    } else if (const auto listed_top = cache->lookup_top_files(folder)) {
      result.top = still_present(*listed_top);
    } else if (cache_hit) {
      Merged merged = merged_with_cached_children(std::move(result.top), from_cache, *cache, work.share);
      result.top = std::move(merged.top);
      if (merged.whole) cache->record_top_files(folder, result.top, started_at);
    }
    // One level further down: an entry that is still valid keeps its older measurement.
    for (const SubfolderRecord& r : work.share.take_records()) {
      // These hold no multiply-linked file (see ChildSizes).
      if (r.mtime_ns && !cache->lookup(r.path))
        cache->record_walked(r.path, folder_size::WalkedFigure{r.sizes, folder_size::Links::all_inside, {}, {}},
                             *r.mtime_ns, started_at);
    }
    if (cache_file) cache->save(*cache_file);
  }
  return result;
}

}  // namespace velloran_core::browse

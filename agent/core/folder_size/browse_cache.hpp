#pragma once
// The persistent cache of folder sizes and of the largest files under browsed folders, shared by
// every agent through one file in ~/.velloran. It only ever speeds things up: a missing, damaged
// or foreign file reads as an empty cache and no failure of the cache is ever reported.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "clock.hpp"

namespace velloran_core::folder_size {

inline constexpr uint32_t kVersion = 2;
// Largest-file lists, default folder-size validity and the save-time age limit.
inline constexpr uint64_t kMaxAgeSeconds = 604'800;
// More than this many entries are trimmed at save time to the newest kKeep*; of entries equally
// old, those nearest the root (fewest components) are kept.
inline constexpr size_t kMaxDirs = 1000;
inline constexpr size_t kKeepDirs = 900;
inline constexpr size_t kMaxTopFiles = 64;
inline constexpr size_t kKeepTopFiles = 48;
// The largest file `load` reads: a larger one reads as an empty cache rather than being read
// whole after every removal, so `save` never writes one.
inline constexpr size_t kMaxFileBytes = 16u << 20;
// The most folders that could not be listed a kept figure may name (see DirSize::unlistable). A
// walk that met more keeps nothing: each is tried again at every lookup.
inline constexpr size_t kMaxUnlistable = 64;

// Allocated bytes first, apparent bytes (file lengths) second.
struct SizePair {
  uint64_t allocated_bytes = 0;
  uint64_t apparent_bytes = 0;
  bool operator==(const SizePair&) const = default;
};

// Whether every link of every regular file that a measured figure counts lies inside the folder
// (files with a single link always do). Only such a figure serves a measurement that counts a file
// with several links once over many folders (the space map) as it is: no other folder can hold
// one of its files. A figure whose walk met a file linked from elsewhere, or one that nobody
// said, may share files with other folders.
enum class Links : uint8_t { may_be_shared, all_inside };

struct TopFile {
  std::string path;  // display text
  uint64_t size_bytes = 0;
  bool operator==(const TopFile&) const = default;
};

struct DirSize {
  uint64_t size_bytes = 0;
  uint64_t apparent_bytes = 0;
  uint64_t computed_at = 0;  // seconds since 1970
  uint64_t mtime_ns = 0;     // the folder's own modification time when measured
  // Links::all_inside: written to the file only then ("links_inside": true), so an entry of an
  // agent that did not say reads as possibly shared.
  bool links_inside = false;
  // What removing the folder gives back ("freed_bytes"), when the walk that measured it said.
  std::optional<uint64_t> freed_bytes;
  // The folder's largest files ("large_files"; see large_files.hpp), when the walk that measured
  // it listed them. Only a figure with its list may stand for a folder in the explorer's list.
  std::optional<std::vector<TopFile>> large_files;
  // Some folder inside could not be listed, so the sizes are too small ("partial": true), and
  // those folders, as paths below this one ("unlistable"). Such a figure holds only while each of
  // them still exists and still cannot be listed: once one opens or is gone, what it holds would
  // be missing from the figure, and the folder is measured again. An entry marked partial
  // without that list (one an earlier agent wrote) is dropped when the file is read.
  bool partial = false;
  std::vector<std::string> unlistable;
  bool operator==(const DirSize&) const = default;
};

// What one walk of a folder measured, for the cache.
struct WalkedFigure {
  SizePair sizes;
  Links links = Links::may_be_shared;
  std::optional<uint64_t> freed_bytes;
  // The folder's largest files, their paths as the walk spelled them. A list naming a path that
  // is not valid text is not kept (the file could not be found again by its shown name): the
  // figure is kept without a list.
  std::optional<std::vector<TopFile>> large_files;
  bool partial = false;  // some folder inside could not be listed
  // For a partial figure: the folders inside that could not be listed, as paths below the walked
  // one, when the walk could name them all (see Unlistable). A partial figure without them is
  // not kept.
  std::optional<std::vector<std::string>> unlistable;
};

// The folders one walk could not list, gathered as it goes, each as the walk spelled its path.
// Past kMaxUnlistable it only remembers that there were too many.
class Unlistable {
 public:
  void add(std::string path);
  // Those met inside a folder that is done, for the folder that holds it.
  void merge(Unlistable&& inside);
  // The folders as paths below `folder` (the walk's own spelling of it), or none when there were
  // too many or one of them is not below it.
  std::optional<std::vector<std::string>> below(std::string_view folder) const;

 private:
  std::vector<std::string> paths_;
  bool too_many_ = false;
};

struct TopFiles {
  uint64_t computed_at = 0;
  std::vector<TopFile> files;
  bool operator==(const TopFiles&) const = default;
};

class BrowseCache {
 public:
  // Ordered by path text, which keeps a folder's descendants together for invalidation.
  using Dirs = std::map<std::string, DirSize, std::less<>>;
  using TopFileLists = std::map<std::string, TopFiles, std::less<>>;
  using Invalidations = std::map<std::string, uint64_t, std::less<>>;

  // An empty cache of the current version.
  explicit BrowseCache(clock::Clock clock = {});

  // The cache in `file`, or an empty one when the file is missing, unreadable, malformed or of
  // another version. Never dirty.
  static BrowseCache load(const std::filesystem::path& file, clock::Clock clock = {});

  // The kept figure of `folder` when the entry is younger than `max_age_seconds`, the folder's
  // modification time is the one it was measured with, and its figures could be what a walk of
  // the folder gives (the file is anybody's to write): what it holds and what removing it gives
  // back no more than its volume's size. A partial figure holds while every folder it could not
  // list still exists and still cannot be listed: each is tried once.
  std::optional<DirSize> entry_within(const std::filesystem::path& folder, uint64_t max_age_seconds) const;
  // Records what a walk of `folder` measured, with the folder's own modification time as read
  // before the walk (`mtime_ns`) and the time the walk began (`started_at`, from `now`): a
  // change made while the walk ran then leaves the entry stale, and a removal noted at or after
  // the start overrules it at the next save. A walk must never take these after itself.
  // `figure.links` tells whether every link of the files the walk counted lies inside the folder.
  // A partial figure is kept only with the folders its walk could not list: granting access
  // changes no folder's time, so only they tell when what they hold would be missing from it.
  void record_walked(const std::filesystem::path& folder, const WalkedFigure& figure, uint64_t mtime_ns,
                     uint64_t started_at);

  // The largest-file list of `folder` that a browse which began at `started_at` (from `now`)
  // computed.
  void record_top_files(const std::filesystem::path& folder,
                        const std::vector<std::pair<std::filesystem::path, uint64_t>>& files, uint64_t started_at);

  // Now, as the cache counts time: whole seconds since 1970, 0 before 1970.
  uint64_t now() const;

  // Forgets everything a removal at `path` makes wrong: the path, its ancestors and its
  // descendants, here and (through the file) in every agent that saves later.
  void invalidate_subtree(const std::filesystem::path& path);

  // Merges with the file's current content and replaces the file; does nothing when nothing
  // changed. Failures are ignored.
  void save(const std::filesystem::path& file);

  uint32_t version() const { return version_; }
  const Dirs& dirs() const { return dirs_; }
  const TopFileLists& top_files() const { return top_files_; }
  const Invalidations& invalidated() const { return invalidated_; }

 private:
  uint64_t age(uint64_t computed_at) const;
  bool could_be_measured(const DirSize& entry, const std::filesystem::path& folder, dev_t device) const;
  // Forgets a share of what the file would keep, least missed first, so that it fits in what
  // `load` reads. False when nothing is left to forget.
  bool shed_for_size();

  clock::Clock clock_;
  uint32_t version_ = kVersion;
  Dirs dirs_;
  TopFileLists top_files_;
  Invalidations invalidated_;
  bool dirty_ = false;
  // The size of each volume an entry was looked up on, asked once.
  mutable std::map<dev_t, std::optional<uint64_t>> volume_bytes_;
};

// The cache as the parallel commands share it: one lock, held for one lookup or one record,
// taken through `Access` so that a failure while holding it is noticed.
struct SharedCache {
  explicit SharedCache(BrowseCache loaded = BrowseCache()) : cache(std::move(loaded)) {}
  std::mutex lock;
  BrowseCache cache;
  // Set, under the lock, when a worker failed while it held the lock: the cache may be half
  // updated, so the run must not save it. Read it under the lock.
  bool poisoned = false;

  // Saves the cache to `file` (see BrowseCache::save) unless it is poisoned. Takes the lock.
  void save_unless_poisoned(const std::filesystem::path& file);

  // The lock for one lookup or one record. Leaving its scope through an exception marks the
  // cache poisoned before the lock is released.
  class Access {
   public:
    explicit Access(SharedCache& shared)
        : shared_(shared), guard_(shared.lock), exceptions_(std::uncaught_exceptions()) {}
    Access(const Access&) = delete;
    Access& operator=(const Access&) = delete;
    ~Access() {
      if (std::uncaught_exceptions() > exceptions_) shared_.poisoned = true;
    }
    BrowseCache& operator*() const { return shared_.cache; }
    BrowseCache* operator->() const { return &shared_.cache; }

   private:
    SharedCache& shared_;
    std::lock_guard<std::mutex> guard_;
    int exceptions_;
  };
};

// ~/.velloran/browse-cache.json, or none without a home folder (then no cache is used).
std::optional<std::filesystem::path> cache_path();

// The user's cache as the workers of one command share it, and the file it came from; neither
// without a home folder.
struct OpenedCache {
  std::unique_ptr<SharedCache> shared;
  std::optional<std::filesystem::path> file;

  SharedCache* get() const { return shared.get(); }
  // Saves what the workers recorded, unless one of them failed holding the cache.
  void save() const;
};

// Loads the cache at `cache_path` for one command's workers.
OpenedCache open_shared();

// Forgets, in the user's cache file, what removals at `paths` made wrong (see
// `BrowseCache::invalidate_subtree`), and saves it. A cache that cannot be loaded or saved
// changes nothing about the removals: no failure is reported.
void forget_removed(const std::vector<std::filesystem::path>& paths);

// The modification time of `path` itself (links not followed) in nanoseconds since 1970; none
// when its metadata cannot be read or the time lies before 1970.
std::optional<uint64_t> mtime_ns(const std::filesystem::path& path);

}  // namespace velloran_core::folder_size

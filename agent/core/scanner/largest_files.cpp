#include "scanner/largest_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "paths.hpp"
#include "platform/platform.hpp"
#include "posix/fd.hpp"
#include "safety/whitelist.hpp"
#include "scanner/installers.hpp"
#include "stat_times.hpp"
#include "text.hpp"
#include "tree_walk/folder_listing.hpp"

namespace velloran_core::scanner {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;
using types::Category;

constexpr uint64_t kThreshold = 100ull * 1024 * 1024;
constexpr int kMaxDepth = 5;
constexpr size_t kLimit = 50;
constexpr size_t kListingBuffer = 32 * 1024;
constexpr int kOpenFolder = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

constexpr std::array kRoots = {"Downloads"sv, "Desktop"sv, "Documents"sv, "Movies"sv, "Music"sv};

// Folders that applications treat as one document: a GarageBand or Logic project, a Final Cut
// or iMovie library, a Photos or Music library. Taken apart they would make no sense to the user.
constexpr std::array kMediaLibraries = {
    "band"sv, "logicx"sv, "fcpbundle"sv, "tvlibrary"sv, "musiclibrary"sv, "imovielibrary"sv, "photoslibrary"sv,
};

bool is_media_library(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view ext = name.substr(dot + 1);
  if (!text::is_valid_utf8(ext)) return false;
  const std::string lower = text::lower_case(ext);
  return std::find(kMediaLibraries.begin(), kMediaLibraries.end(), lower) != kMediaLibraries.end();
}

// "In Movies › Project" for a file in ~/Movies/Project, "In Home" for one in the home itself.
std::string location(const fs::path& folder, const fs::path& home) {
  const auto all = paths::components(folder.native());
  size_t skip = 0;
  if (paths::starts_with(folder, home)) {
    skip = paths::components(home.native()).size();
    if (skip == all.size()) return "In Home";
  }
  std::string joined;
  for (size_t i = skip; i < all.size(); ++i) {
    if (i > skip) joined += " \u203A ";
    joined += text::display_text(all[i]);
  }
  return "In " + joined;
}

std::optional<clock::TimePoint> accessed_at(const struct stat& st) {
  using namespace std::chrono;
  const timespec& t = platform::accessed_time(st);
  return clock::TimePoint(duration_cast<clock::TimePoint::duration>(seconds(t.tv_sec) + nanoseconds(t.tv_nsec)));
}

void offer(const fs::path& path, uint64_t size, const struct stat& st, const fs::path& folder, const fs::path& home,
           Items& items) {
  types::CleanableItem item;
  item.path = path;
  item.category = Category::LargeFile;
  item.risk = types::Risk::High;
  item.size_bytes = size;
  item.description = location(folder, home);
  item.evidence = types::SafetyEvidence::for_item(Category::LargeFile, std::nullopt);
  item.last_used = accessed_at(st);
  items.push_back(std::move(item));
}

// The walk of the roots, shared by a few threads: nearly every entry here is a small file that
// costs one metadata read and nothing else, and one folder of the user's can hold tens of
// thousands of them. Each folder is listed whole by one thread; the metadata of its entries is
// read in slices that any thread may take, and its subfolders become tasks of their own. Only
// what could be offered or entered is looked at more closely, and paths are kept as the
// system's bytes, made into path values only for what is offered. Every item carries the
// place where a walk by one thread would have found it (the listing positions from the root
// down), so the list comes out in that order, whichever thread found what.
class Walker {
 public:
  Walker(const fs::path& home, const Whitelist& whitelist) : home_(home), whitelist_(whitelist) {}

  // Walks `folder` at `depth`; `place` begins the places of everything found below it. The
  // folder itself may be a link (a root the user moved elsewhere); below it none is followed.
  void add_root(const fs::path& folder, int depth, uint32_t place) {
    if (depth > kMaxDepth) return;
    push(Task{std::make_shared<Listed>(Listed{folder.native(), depth, {place}, posix::Fd(), {}}), 0, 0, true});
  }

  // Runs every task on up to `threads` threads (this one included) and appends what was found,
  // in the order a walk by one thread finds it.
  void run(unsigned threads, Items& items) {
    std::vector<std::thread> helpers;
    for (unsigned i = 1; i < threads; ++i) {
      try {
        helpers.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;  // fewer helpers: the same result, later
      }
    }
    work();
    for (std::thread& t : helpers) t.join();
    if (failure_) std::rethrow_exception(failure_);
    std::sort(found_.begin(), found_.end(), [](const Found& a, const Found& b) { return a.place < b.place; });
    for (Found& f : found_) items.push_back(std::move(f.item));
  }

 private:
  using Place = std::vector<uint32_t>;

  // A folder, and once listed, its entries and open handle.
  struct Listed {
    std::string path;
    int depth;
    Place place;
    posix::Fd fd;
    std::vector<std::pair<std::string, unsigned char>> entries;
  };
  // Listing `folder` (when `list`), or judging its entries [begin, end).
  struct Task {
    std::shared_ptr<Listed> folder;
    size_t begin, end;
    bool list;
  };
  struct Found {
    Place place;
    types::CleanableItem item;
  };

  // Entries judged by one task at most: a large folder is shared out in slices this big.
  static constexpr size_t kSlice = 1024;

  void push(Task task) {
    {
      std::lock_guard guard(lock_);
      tasks_.push_back(std::move(task));
      ++pending_;
    }
    ready_.notify_one();
  }

  void work() {
    const auto buffer = std::make_unique_for_overwrite<char[]>(kListingBuffer);
    for (;;) {
      Task task;
      {
        std::unique_lock guard(lock_);
        ready_.wait(guard, [&] { return !tasks_.empty() || pending_ == 0; });
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      try {
        if (task.list) {
          list(std::move(task.folder), buffer.get());
        } else {
          judge(*task.folder, task.begin, task.end);
        }
      } catch (...) {
        std::lock_guard guard(lock_);
        if (!failure_) failure_ = std::current_exception();
      }
      bool done = false;
      {
        std::lock_guard guard(lock_);
        done = --pending_ == 0;
      }
      if (done) ready_.notify_all();
    }
  }

  void list(std::shared_ptr<Listed> folder, char* buffer) {
    const int flags = kOpenFolder | (folder->place.size() > 1 ? O_NOFOLLOW : 0);
    folder->fd.reset(platform::open_keeping_access_time(AT_FDCWD, folder->path.c_str(), flags));
    if (!folder->fd.valid()) return;
    {
      tree_walk::FolderListing listing(posix::Fd(::dup(folder->fd.get())), buffer);
      if (!listing.is_open()) return;
      const char* name;
      unsigned char type;
      while (listing.next(name, type) == tree_walk::ListingStep::entry) folder->entries.emplace_back(name, type);
    }
    for (size_t begin = kSlice; begin < folder->entries.size(); begin += kSlice)
      push(Task{folder, begin, std::min(begin + kSlice, folder->entries.size()), false});
    judge(*folder, 0, std::min(kSlice, folder->entries.size()));
  }

  void judge(const Listed& folder, size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      const auto& [name, type] = folder.entries[i];
      if (name[0] == '.') continue;  // ".", "..", and everything hidden
      // Links, sockets, pipes and devices are never offered nor followed.
      if (type != DT_REG && type != DT_DIR && type != DT_UNKNOWN) continue;
      struct stat st {};
      if (type != DT_DIR) {
        if (::fstatat(folder.fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(st.st_mode)) {
          file(folder, i, st);
          continue;
        }
        if (!S_ISDIR(st.st_mode)) continue;
      }
      subfolder(folder, i);
    }
  }

  static std::string child(const std::string& folder, const std::string& name) {
    std::string path = folder;
    if (path.empty() || path.back() != '/') path.push_back('/');
    path.append(name);
    return path;
  }

  void file(const Listed& folder, size_t index, const struct stat& st) {
    // What removing it gives back: its blocks on disk, not its length (a sparse file of a great
    // length may hold next to nothing), and nothing while another hard link of it stays.
    const uint64_t allocated = entry_size(st);
    if (allocated < kThreshold) return;
    const fs::path path = child(folder.path, folder.entries[index].first);
    if (whitelisted(path.native()) || installer_scan_covers(path, home_)) return;
    keep(folder, index, path, allocated, st);
  }

  void subfolder(const Listed& folder, size_t index) {
    const std::string& name = folder.entries[index].first;
    std::string path = child(folder.path, name);
    // A path the user chose never to clean stays out of this category too, and so does
    // everything below a chosen folder.
    if (whitelisted(path)) return;
    if (is_media_library(name)) {
      struct stat st {};
      if (::fstatat(folder.fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) return;
      const fs::path library(std::move(path));
      const uint64_t size = dir_size(library);
      if (size >= kThreshold) keep(folder, index, library, size, st);
      return;
    }
    if (folder.depth + 1 > kMaxDepth) return;
    Place place = folder.place;
    place.push_back(static_cast<uint32_t>(index));
    push(Task{std::make_shared<Listed>(Listed{std::move(path), folder.depth + 1, std::move(place), posix::Fd(), {}}), 0,
              0, true});
  }

  void keep(const Listed& folder, size_t index, const fs::path& path, uint64_t size, const struct stat& st) {
    Items one;
    offer(path, size, st, folder.path, home_, one);
    Place place = folder.place;
    place.push_back(static_cast<uint32_t>(index));
    std::lock_guard guard(lock_);
    found_.push_back(Found{std::move(place), std::move(one.front())});
  }

  bool whitelisted(std::string_view path) const { return whitelist_.is_whitelisted(text::display_text(path)); }

  const fs::path& home_;
  const Whitelist& whitelist_;
  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<Task> tasks_;
  size_t pending_ = 0;  // tasks queued or running
  std::vector<Found> found_;
  std::exception_ptr failure_;
};

// Threads for the walk: the folders it reads are the user's own, often large and flat, and the
// category's thread would otherwise read every entry's metadata alone.
unsigned walk_threads() { return std::min(4u, platform::processor_count()); }

}  // namespace

std::vector<fs::path> large_file_roots(const fs::path& home) {
  std::vector<fs::path> out;
  for (const std::string_view root : kRoots) out.push_back(home / root);
  return out;
}

Items scan_large_files(const fs::path& home, const Whitelist& whitelist) {
  if (std::getenv("VELLORAN_SKIP_PROTECTED") != nullptr) return {};
  Items items;
  Walker walker(home, whitelist);
  const auto folders = large_file_roots(home);
  for (size_t r = 0; r < folders.size(); ++r) walker.add_root(folders[r], 0, static_cast<uint32_t>(r));
  walker.run(walk_threads(), items);
  std::stable_sort(items.begin(), items.end(), [](const types::CleanableItem& a, const types::CleanableItem& b) {
    return a.size_bytes > b.size_bytes;
  });
  if (items.size() > kLimit) items.resize(kLimit);
  return items;
}

}  // namespace velloran_core::scanner

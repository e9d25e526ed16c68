#include "scanner/largest_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "folder_stream.hpp"
#include "paths.hpp"
#include "platform/platform.hpp"
#include "safety/whitelist.hpp"
#include "scanner/installers.hpp"
#include "stat_times.hpp"
#include "text.hpp"

namespace velloran_core::largest_files {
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

// The walk below one root. Each folder is listed from its own handle, opened from its parent's,
// and only what could be offered or entered is looked at more closely: nearly every entry here
// is a small file, which costs one metadata read and nothing else. Paths are kept as the
// system's bytes and made into path values only for what is offered.
class Walker {
 public:
  Walker(const fs::path& home, const Whitelist& whitelist, Items& items)
      : home_(home), whitelist_(whitelist), items_(items) {}

  // `fd` is the open folder `folder` at `depth`; it is closed here.
  void walk(int fd, const std::string& folder, int depth) {
    platform::FolderStream stream;
    stream.open(fd, buffer(depth), kListingBuffer);
    const char* name;
    unsigned char type;
    while (stream.next(name, type)) {
      if (name[0] == '.') continue;  // ".", "..", and everything hidden
      // Links, sockets, pipes and devices are never offered nor followed.
      if (type != DT_REG && type != DT_DIR && type != DT_UNKNOWN) continue;
      struct stat st {};
      if (type != DT_DIR) {
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(st.st_mode)) {
          file(folder, name, st);
          continue;
        }
        if (!S_ISDIR(st.st_mode)) continue;
      }
      subfolder(fd, folder, name, depth);
    }
    stream.close();
  }

 private:
  static std::string child(const std::string& folder, const char* name) {
    std::string path = folder;
    if (path.empty() || path.back() != '/') path.push_back('/');
    path.append(name);
    return path;
  }

  void file(const std::string& folder, const char* name, const struct stat& st) {
    const auto length = static_cast<uint64_t>(st.st_size);
    if (length < kThreshold) return;
    const fs::path path = child(folder, name);
    if (whitelisted(path.native()) || installers::installer_scan_covers(path, home_)) return;
    offer(path, length, st, folder, home_, items_);
  }

  void subfolder(int fd, const std::string& folder, const char* name, int depth) {
    std::string path = child(folder, name);
    // A path the user chose never to clean stays out of this category too, and so does
    // everything below a chosen folder.
    if (whitelisted(path)) return;
    if (is_media_library(name)) {
      struct stat st {};
      if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) return;
      const fs::path library(std::move(path));
      const uint64_t size = scanner::dir_size(library);
      if (size >= kThreshold) offer(library, size, st, folder, home_, items_);
      return;
    }
    if (depth + 1 > kMaxDepth) return;
    const int below = platform::open_keeping_access_time(fd, name, kOpenFolder | O_NOFOLLOW);
    if (below >= 0) walk(below, path, depth + 1);
  }

  bool whitelisted(std::string_view path) const { return whitelist_.is_whitelisted(text::display_text(path)); }

  char* buffer(int depth) {
    auto& b = buffers_[static_cast<size_t>(depth)];
    if (!b) b = std::make_unique_for_overwrite<char[]>(kListingBuffer);
    return b.get();
  }

  const fs::path& home_;
  const Whitelist& whitelist_;
  Items& items_;
  std::array<std::unique_ptr<char[]>, kMaxDepth + 1> buffers_;
};

}  // namespace

std::vector<fs::path> roots(const fs::path& home) {
  std::vector<fs::path> out;
  for (const std::string_view root : kRoots) out.push_back(home / root);
  return out;
}

Items scan_large_files(const fs::path& home, const Whitelist& whitelist) {
  if (std::getenv("VELLORAN_SKIP_PROTECTED") != nullptr) return {};
  Items items;
  for (const fs::path& root : roots(home)) walk(root, 0, home, whitelist, items);
  std::stable_sort(items.begin(), items.end(), [](const types::CleanableItem& a, const types::CleanableItem& b) {
    return a.size_bytes > b.size_bytes;
  });
  if (items.size() > kLimit) items.resize(kLimit);
  return items;
}

void walk(const fs::path& folder, int depth, const fs::path& home, const Whitelist& whitelist, Items& items) {
  if (depth > kMaxDepth) return;
  // The folder itself may be a link (a root the user moved elsewhere); below it none is followed.
  const int fd = platform::open_keeping_access_time(AT_FDCWD, folder.c_str(), kOpenFolder);
  if (fd < 0) return;
  Walker(home, whitelist, items).walk(fd, folder.native(), depth);
}

}  // namespace velloran_core::largest_files

#include "scanner/largest_files.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <string_view>

#include "files.hpp"
#include "paths.hpp"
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

constexpr std::array kRoots = {"Downloads"sv, "Desktop"sv, "Documents"sv, "Movies"sv, "Music"sv};

// Folders that applications treat as one document: a GarageBand or Logic project, a Final Cut
// or iMovie library, a Photos or Music library. Taken apart they would make no sense to the user.
constexpr std::array kMediaLibraries = {
    "band"sv, "logicx"sv, "fcpbundle"sv, "tvlibrary"sv, "musiclibrary"sv, "imovielibrary"sv, "photoslibrary"sv,
};

bool is_media_library(const fs::path& folder) {
  const auto name = paths::last_name(folder.native());
  if (!name) return false;
  const size_t dot = name->rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view ext = name->substr(dot + 1);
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

}  // namespace

Items scan_large_files(const fs::path& home, const Whitelist& whitelist) {
  if (std::getenv("VELLORAN_SKIP_PROTECTED") != nullptr) return {};
  Items items;
  for (const std::string_view root : kRoots) walk(home / root, 0, home, whitelist, items);
  std::stable_sort(items.begin(), items.end(), [](const types::CleanableItem& a, const types::CleanableItem& b) {
    return a.size_bytes > b.size_bytes;
  });
  if (items.size() > kLimit) items.resize(kLimit);
  return items;
}

void walk(const fs::path& folder, int depth, const fs::path& home, const Whitelist& whitelist, Items& items) {
  if (depth > kMaxDepth) return;
  files::for_each_entry(folder, [&](const fs::directory_entry& entry) {
    const fs::path& path = entry.path();
    if (path.filename().native().starts_with('.')) return;
    // A path the user chose never to clean stays out of this category too, and so does
    // everything below a chosen folder. Only what could be offered or entered is asked about:
    // the small files, nearly every entry here, never are.
    const auto whitelisted = [&] { return whitelist.is_whitelisted(text::display_text(path)); };
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return;
    if (S_ISREG(st.st_mode)) {
      const auto length = static_cast<uint64_t>(st.st_size);
      if (length >= kThreshold && !whitelisted() && !installers::installer_scan_covers(path, home)) {
        offer(path, length, st, folder, home, items);
      }
    } else if (S_ISDIR(st.st_mode)) {
      if (whitelisted()) return;
      if (is_media_library(path)) {
        const uint64_t size = scanner::dir_size(path);
        if (size >= kThreshold) offer(path, size, st, folder, home, items);
      } else {
        walk(path, depth + 1, home, whitelist, items);
      }
    }
  });
}

}  // namespace velloran_core::largest_files

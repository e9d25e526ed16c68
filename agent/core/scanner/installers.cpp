#include "scanner/installers.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

#include "paths.hpp"
#include "process.hpp"
#include "safety/whitelist.hpp"
#include "stat_times.hpp"
#include "text.hpp"
#include "tree_walk/folder_listing.hpp"

namespace velloran_core::scanner {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;
using types::Category;

// A partial download changed within the last hour may still be arriving.
constexpr long long kQuietSeconds = 3600;
// Only the start of an archive's listing is looked at: an installer archive shows its bundle at
// once, and a huge archive must not cost a long read.
constexpr size_t kListingLines = 50;

constexpr std::array kInstallerExtensions = {"dmg"sv, "pkg"sv, "mpkg"sv, "iso"sv, "xip"sv};
constexpr size_t kListingBuffer = 32 * 1024;
constexpr int kOpenFolder = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// What an archive may carry that makes it an installer, tried in this order on each name.
constexpr std::array kCarriedKinds = {"app"sv, "pkg"sv, "dmg"sv, "xip"sv};

// The lower-cased extension of a file name (what follows its last dot, unless that dot starts
// the name); absent without one or when it is not UTF-8.
std::optional<std::string> lower_extension(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view ext = name.substr(dot + 1);
  if (ext.empty() || !text::is_valid_utf8(ext)) return std::nullopt;
  return text::lower_case(ext);
}

// The same of the path's last name.
std::optional<std::string> lower_extension(const fs::path& path) {
  const auto name = paths::last_name(path.native());
  if (!name) return std::nullopt;
  return lower_extension(*name);
}

// Whether one listed name (lower-cased) is an installer or lies inside one: "tool.app",
// "tool.app/contents/info.plist".
bool names_installer(std::string_view line) {
  for (const std::string_view kind : kCarriedKinds) {
    const std::string suffix = "." + std::string(kind);
    if (line.ends_with(suffix)) return true;
    if (line.find(suffix + "/") != std::string_view::npos) return true;
  }
  return false;
}

// Puts a file's access time back after an outside program has read it: the time of last use
// that the scan shows is the user's, not the scan's. Nothing is changed when the program left
// it as it was, or when the file cannot be read; a refusal to set it is left at that.
class AccessTimeKept {
 public:
  explicit AccessTimeKept(const fs::path& file) : file_(file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) == 0) before_ = platform::accessed_time(st);
  }
  ~AccessTimeKept() {
    if (!before_) return;
    struct stat st {};
    if (::lstat(file_.c_str(), &st) != 0) return;
    const timespec& now = platform::accessed_time(st);
    if (now.tv_sec == before_->tv_sec && now.tv_nsec == before_->tv_nsec) return;
    const timespec times[2] = {*before_, {0, UTIME_OMIT}};
    (void)::utimensat(AT_FDCWD, file_.c_str(), times, AT_SYMLINK_NOFOLLOW);
  }
  AccessTimeKept(const AccessTimeKept&) = delete;
  AccessTimeKept& operator=(const AccessTimeKept&) = delete;

 private:
  const fs::path& file_;
  std::optional<timespec> before_;
};

bool archive_carries_installer(const fs::path& archive) {
  process::Outcome listing;
  {
    const AccessTimeKept kept(archive);
    listing = process::run(platform::system_tool("/usr/bin/zipinfo"), {"-1", std::string(archive.native())});
  }
  if (!listing.succeeded()) return false;
  const std::string out = text::display_text(listing.out);
  const auto names = text::lines(out);
  const size_t looked_at = std::min(names.size(), kListingLines);
  return std::any_of(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(looked_at),
                     [](std::string_view name) { return names_installer(text::lower_case(name)); });
}

bool skipping_protected() { return std::getenv("VELLORAN_SKIP_PROTECTED") != nullptr; }

std::optional<clock::TimePoint> accessed_at(const struct stat& st) {
  using namespace std::chrono;
  const timespec& t = platform::accessed_time(st);
  return clock::TimePoint(duration_cast<clock::TimePoint::duration>(seconds(t.tv_sec) + nanoseconds(t.tv_nsec)));
}

void offer(const fs::path& path, const struct stat& st, std::set<std::string>& offered, Items& items) {
  // A folder inside two roots (Telegram's downloads inside Downloads) is reached twice.
  if (!offered.insert(path.native()).second) return;
  types::CleanableItem item;
  item.path = path;
  item.category = Category::Installer;
  item.risk = types::Risk::Medium;
  // The space removing it gives back: the file's blocks (none while another link keeps them), a
  // bundle's files.
  item.size_bytes = S_ISDIR(st.st_mode) ? dir_size(path) : entry_size(st);
  item.description = describe_item(path, Category::Installer);
  item.evidence = types::SafetyEvidence::for_item(Category::Installer, std::nullopt);
  struct stat followed {};
  item.needs_elevation = ::stat(path.c_str(), &followed) == 0 && followed.st_uid == 0;
  item.last_used = accessed_at(st);
  items.push_back(std::move(item));
}

// Whether an entry of this name and listing type can come to anything in a folder at `depth`:
// an installer or partial download by its name, or a subfolder of a root. Everything else (in
// a downloads folder, nearly every entry) is passed over without a metadata read or a
// whitelist test; what passes is then judged in full.
bool worth_a_look(std::string_view name, unsigned char type, int depth) {
  if (depth == 0 && (type == DT_DIR || type == DT_UNKNOWN)) return true;
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view ext = name.substr(dot + 1);
  const auto looked_at = [](std::string_view lower) {
    return lower == "part" || lower == "download" || lower == "crdownload" || lower == "zip" ||
           std::find(kInstallerExtensions.begin(), kInstallerExtensions.end(), lower) != kInstallerExtensions.end();
  };
  // An ASCII extension, as every one looked at is, is lowered in place; anything else takes the
  // full lower-casing, where a letter outside ASCII may lower to an ASCII one.
  constexpr size_t kLongest = 10;  // "crdownload"
  if (std::all_of(ext.begin(), ext.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    if (ext.empty() || ext.size() > kLongest) return false;
    char lower[kLongest];
    for (size_t i = 0; i < ext.size(); ++i)
      lower[i] = ext[i] >= 'A' && ext[i] <= 'Z' ? static_cast<char>(ext[i] - 'A' + 'a') : ext[i];
    return looked_at(std::string_view(lower, ext.size()));
  }
  const auto full = lower_extension(name);
  return full && looked_at(*full);
}

// `fd` is the open folder `folder`; it is closed here.
void walk_open(int fd, const fs::path& folder, int depth, const Whitelist& whitelist, std::set<std::string>& offered,
               Items& items) {
  const auto buffer = std::make_unique_for_overwrite<char[]>(kListingBuffer);
  tree_walk::FolderListing listing(posix::Fd(fd), buffer.get());
  const char* name;
  unsigned char type;
  while (listing.next(name, type) == tree_walk::ListingStep::entry) {
    if (name[0] == '.') continue;  // everything hidden
    if (!worth_a_look(name, type, depth)) continue;
    const fs::path path = paths::join(folder, name);
    if (whitelist.is_whitelisted(text::display_text(path))) continue;
    struct stat st {};
    if (::fstatat(listing.fd(), name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode)) continue;
    if (is_partial_download(path)) {
      if (!download_still_active(path, st)) offer(path, st, offered, items);
      continue;
    }
    if (!is_installer_file(path)) {
      if (depth == 0 && S_ISDIR(st.st_mode)) {
        const int below = platform::open_keeping_access_time(listing.fd(), name, kOpenFolder | O_NOFOLLOW);
        if (below >= 0) walk_open(below, path, 1, whitelist, offered, items);
      }
      continue;
    }
    offer(path, st, offered, items);
  }
}

}  // namespace

std::vector<fs::path> installer_roots(const fs::path& home) {
  return installer_roots(home, platform::SystemLayout::current());
}

std::vector<fs::path> installer_roots(const fs::path& home, const platform::SystemLayout& layout) {
  std::vector<fs::path> roots;
  if (!skipping_protected()) {
    for (const std::string_view rel : {"Downloads"sv, "Desktop"sv, "Documents"sv, "Downloads/Telegram Desktop"sv,
                                       "Library/Mobile Documents/com~apple~CloudDocs/Downloads"sv}) {
      roots.push_back(home / rel);
    }
  }
  for (const std::string_view rel :
       {"Public"sv, "Library/Downloads"sv, "Library/Application Support/Telegram Desktop"sv}) {
    roots.push_back(home / rel);
  }
  if (paths::starts_with(home, layout.path("/Users"))) {
    roots.push_back(layout.path("/Users/Shared"));
    roots.push_back(layout.path("/Users/Shared/Downloads"));
  }
  return roots;
}

Items scan_installers(const fs::path& home, const Whitelist& whitelist) {
  std::set<std::string> offered;
  Items items;
  for (const fs::path& root : installer_roots(home)) walk_installers(root, 0, whitelist, offered, items);
  return items;
}

void walk_installers(const fs::path& folder, int depth, const Whitelist& whitelist, std::set<std::string>& offered,
                     Items& items) {
  // A root may be a link to where the user keeps it; a subfolder is never reached through one.
  const int fd = platform::open_keeping_access_time(AT_FDCWD, folder.c_str(), kOpenFolder);
  if (fd >= 0) walk_open(fd, folder, depth, whitelist, offered, items);
}

bool is_installer_file(const fs::path& path) {
  const auto ext = lower_extension(path);
  if (!ext) return false;
  if (std::find(kInstallerExtensions.begin(), kInstallerExtensions.end(), *ext) != kInstallerExtensions.end())
    return true;
  return *ext == "zip" && archive_carries_installer(path);
}

bool installer_scan_covers(const fs::path& path, const fs::path& home) {
  const auto pieces = paths::components(path.native());
  // The cheap test of place first: only a file that lies where the installer scan looks can be
  // one of its items, and only then is an archive listed.
  const auto roots = installer_roots(home);
  const bool in_reach = std::any_of(roots.begin(), roots.end(), [&](const fs::path& root) {
    const size_t depth = paths::components(root.native()).size();
    return paths::starts_with(path, root) && pieces.size() <= depth + 2;
  });
  return in_reach && (is_partial_download(path) || is_installer_file(path));
}

bool download_still_active(const std::filesystem::path& path, const struct stat& metadata, const clock::Clock& clock) {
  const long long modified = platform::modified_time(metadata).tv_sec;
  const long long now = clock::epoch_seconds(clock.now());
  if (modified > now || now - modified < kQuietSeconds) return true;
  const process::Outcome lsof = process::run("lsof", {std::string(path.native())});
  // A probe that cannot start cannot clear the file: it counts as still being written.
  if (!lsof.started) return true;
  return lsof.exit_code == 0;
}

}  // namespace velloran_core::scanner

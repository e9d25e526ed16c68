/*
 * Holds the helpers the category scanners share. base_paths_for turns a category into root
 * folders, building the developer-tool list from fixed relative paths plus tool_home's answer for
 * Cargo and rustup. collect_whole_unit passes a folder through whitelist_keeps_out and a size
 * floor, then fills one item with owner, risk, evidence and times. The remaining functions are
 * small tests that scanners call on their own.
 */
#include "scanner/units.hpp"

#include <sys/stat.h>

#include <array>
#include <charconv>
#include <cstdlib>
#include <string>

#include "attribution.hpp"
#include "files.hpp"
#include "folder_size/folder_size.hpp"
#include "inventory/project_roots.hpp"
#include "machine.hpp"
#include "paths.hpp"
#include "process.hpp"
#include "safety/whitelist.hpp"
#include "stat_times.hpp"
#include "text.hpp"

namespace velloran_core::scanner {
namespace {

namespace fs = std::filesystem;
using types::Category;
using types::CleanableItem;

// The developer tools' folders under the home folder whose direct children dev_tools offers.
constexpr std::array<std::string_view, 15> kDevToolRoots = {
    "Library/Developer/Xcode/DerivedData",
    "Library/Developer/CoreSimulator/Caches",
    "Library/Developer/Xcode/Products",
    "Library/Developer/Xcode/iOS Device Logs",
    "Library/Developer/Xcode/watchOS Device Logs",
    "Library/Developer/Xcode/DocumentationCache",
    ".gradle/caches",
    ".npm/_npx",
    ".npm/_logs",
    ".npm/_prebuilds",
    ".parcel-cache",
    ".turbo/cache",
    ".pyenv/cache",
    ".cache",
    ".docker/buildx/cache",
};

// The fixed roots come first, then Cargo's and rustup's, then Zed's, each pushed whether or not it
// exists. With neither variable set nor exported, Cargo gives home/.cargo/registry/cache,
// home/.cargo/registry/src and home/.cargo/git.
void add_dev_tool_roots(const fs::path& home, std::vector<fs::path>& roots) {
  for (const std::string_view rel : kDevToolRoots) roots.push_back(home / rel);
  const fs::path cargo = tool_home(home, "CARGO_HOME", ".cargo");
  const fs::path rustup = tool_home(home, "RUSTUP_HOME", ".rustup");
  roots.push_back(cargo / "registry/cache");
  roots.push_back(cargo / "registry/src");
  roots.push_back(cargo / "git");
  roots.push_back(rustup / "downloads");
  // The editor Zed keeps its own node runtimes, each with a package cache.
  const fs::path node = home / "Library/Application Support/Zed/node";
  roots.push_back(node / "cache");
  // Each listed entry whose name begins with node-v, such as node-v18, adds its own cache folder.
  files::for_each_entry(node, [&](const fs::directory_entry& entry) {
    if (text::display_text(entry.path().filename()).starts_with("node-v")) roots.push_back(entry.path() / "cache");
  });
}

}  // namespace

std::vector<fs::path> base_paths_for(Category category, const machine::MacOSDirs& dirs) {
  const fs::path& home = dirs.home;
  switch (category) {
    case Category::SystemCache:
      return {dirs.system_caches};
    case Category::UserCache:
      return {dirs.user_caches};
    case Category::Logs:
      return {dirs.user_logs, dirs.system_logs, home / "Library/DiagnosticReports",
              home / "Library/Application Support/CrashReporter"};
    case Category::DevTools: {
      std::vector<fs::path> roots;
      add_dev_tool_roots(home, roots);
      return roots;
    }
    case Category::AppRemnant:
      return {dirs.user_caches, dirs.user_application_support, home / "Library/HTTPStorages", home / "Library/WebKit",
              home / "Library/Saved Application State"};
    case Category::TempFiles:
    case Category::BrowserData:
    case Category::BuildArtifact:
    case Category::Installer:
    case Category::LargeFile:
      return {};
  }
  // Reached only for a value outside the listed enumerators, which then gets no roots.
  return {};
}

fs::path tool_home(const fs::path& home, std::string_view variable, std::string_view default_relative) {
  const std::string name(variable);
  // Only a value starting with '/' is taken from the environment; an empty or relative value such
  // as CARGO_HOME=cargo falls through to the shell start-up files.
  if (const char* value = std::getenv(name.c_str()); value != nullptr && value[0] == '/') return fs::path(value);
  // A relative value means nothing without the shell's working folder; the start-up files
  // say where the user really put the tool.
  if (auto exported = inventory::shell_config_path(home, variable)) return *exported;
  return home / default_relative;
}

bool whitelist_keeps_out(const Whitelist& whitelist, std::string_view path_text) {
  if (whitelist.is_whitelisted(path_text)) return true;
  for (const std::string& pattern : whitelist.patterns()) {
    // For path /a/b, pattern /a/b/c matches because the character right after the shared prefix is
    // '/', while /a/bc does not.
    if (pattern.size() > path_text.size() && pattern.starts_with(path_text) && pattern[path_text.size()] == '/')
      return true;
  }
  return false;
}

void collect_whole_unit(const fs::path& path, Category category, const Whitelist& whitelist,
                        const Attribution& attribution, Items& items, SharedCache* cache) {
  struct stat st {};
  // stat follows links, so a link to a folder passes here; its own kind is checked below.
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  // The whitelist is consulted before any size is measured, so a kept-out tree is never walked.
  if (whitelist_keeps_out(whitelist, text::display_text(path))) return;
  // Removing a link removes the link alone: it gives back its own blocks, not its folder's.
  struct stat own {};
  if (::lstat(path.c_str(), &own) != 0) return;
  // A link's own blocks stay far below the 1 MiB floor, which is how links end up dropped.
  const uint64_t size = S_ISLNK(own.st_mode)
                            ? entry_size(own)
                            : folder_size::cached_freed_size(path, cache, kUnitCacheAgeSeconds, kUnitWalkThreads);
  if (size < kUnitMinBytes) return;

  CleanableItem item;
  item.path = path;
  item.category = category;
  item.risk = types::default_risk(category);
  item.size_bytes = size;
  item.owner = attribution.owner_for(path);
  const auto last = paths::last_name(path.native());
  item.description = last ? text::display_text(*last) : std::string();
  // With an owner the text becomes the last name, a dash and the owner's name; without one it is
  // the last name alone, or empty when the path has none.
  if (item.owner) item.description += " \u2014 " + item.owner->name;
  item.evidence = types::SafetyEvidence::for_item(
      category, item.owner ? std::optional<std::string_view>(item.owner->name) : std::nullopt);
  // A folder owned by uid 0 needs elevated rights to remove.
  item.needs_elevation = st.st_uid == 0;
  item.last_used = access_time(st);
  items.push_back(std::move(item));
}

bool is_system_owned(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && st.st_uid == 0;
}

bool process_is_running(std::string_view program) {
  // Any value of the variable, even an empty one, counts as set.
  if (std::getenv("VELLORAN_IGNORE_RUNNING_APPS") != nullptr) return false;
  const process::Outcome r = process::run("pgrep", {"-x", std::string(program)});
  if (!r.started) return true;
  // pgrep exits with 0 when at least one process matched.
  return r.exit_code == 0;
}

std::optional<Version> parse_dotted_version(std::string_view text) {
  Version out;
  size_t start = 0;
  while (true) {
    const size_t dot = text.find('.', start);
    std::string_view piece = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // One '+' is dropped per piece, so "1.+2" reads as {1, 2}, while "++2" keeps a '+' and fails.
    if (piece.starts_with('+')) piece.remove_prefix(1);
    // An empty text, "1..2" and "1.2." each yield an empty piece and so no version.
    if (piece.empty()) return std::nullopt;
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value, 10);
    // Leading zeros are accepted, so "1.02" equals "1.2"; "1.2a" fails because from_chars stops
    // before the 'a'.
    if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
    out.push_back(value);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

clock::TimePoint access_time(const struct stat& st) {
  using namespace std::chrono;
  const timespec& t = platform::accessed_time(st);
  // Seconds and nanoseconds are summed, then cast to the clock's own duration.
  return clock::TimePoint(duration_cast<clock::TimePoint::duration>(seconds(t.tv_sec) + nanoseconds(t.tv_nsec)));
}

}  // namespace velloran_core::scanner

/*
 * Adds the user-cache items that the plain listing of the caches folder misses, by running six
 * collectors in a fixed order, each appending to the same list. Sizes come two ways:
 * collect_whole_unit, which applies whitelist_keeps_out and may reuse the shared size cache, or an
 * inline dir_size walk followed by append_inline_unit, where each collector checks the whitelist
 * and the 1 MiB floor itself. Several collectors relabel their items right after appending them,
 * finding them by the list's length before the call. The Homebrew step runs first because it
 * removes an item already in the list.
 */
#include "scanner/user_cache_units.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

#include "attribution.hpp"
#include "files.hpp"
#include "home.hpp"
#include "machine.hpp"
#include "paths.hpp"
#include "property_list.hpp"
#include "safety/protected_categories.hpp"
#include "safety/whitelist.hpp"
#include "scanner/top_level.hpp"
#include "scanner/units.hpp"
#include "text.hpp"

namespace velloran_core::scanner {
namespace {

namespace fs = std::filesystem;
using types::Category;
using types::CleanableItem;
using types::Owner;
using types::OwnerKind;
using namespace std::string_view_literals;

// The cache folders Chromium-based desktop applications keep inside their own folder.
constexpr std::array kAppCacheFolders = {
    "Code Cache"sv,        "GPUCache"sv,          "DawnCache"sv,       "GrShaderCache"sv,
    "GraphiteDawnCache"sv, "DawnGraphiteCache"sv, "DawnWebGPUCache"sv, "Crashpad/completed"sv,
};

constexpr std::array kJianyingCaches = {
    "recognize"sv, "frameThumbnail"sv,        "audioWave"sv,       "AlgorithmCache"sv, "ILASDKDB"sv, "RemuxCache"sv,
    "prerender"sv, "segmentPrerenderCache"sv, "MotionBlurCache"sv, "ttsTemp"sv,        "tmp"sv,
};

constexpr std::string_view kUpdaterSuffix = "-updater";
constexpr std::string_view kJianyingRoot = "Movies/JianyingPro/User Data/Cache";

// lstat reports a link as a link, so a link to a folder does not count as a folder here.
bool is_folder_itself(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string name_of(const fs::path& path) { return text::display_text(path.filename()); }

// One unit measured on the spot (no size cache), from 1 MiB on.
void append_inline_unit(const fs::path& path, uint64_t size, std::string description, std::optional<Owner> owner,
                        Items& items) {
  CleanableItem item;
  item.path = path;
  item.category = Category::UserCache;
  item.risk = types::default_risk(Category::UserCache);
  item.size_bytes = size;
  item.description = std::move(description);
  // Evidence reads owner before the next line moves owner into the item; swapping the two would
  // hand for_item a moved-from value.
  item.evidence = types::SafetyEvidence::for_item(Category::UserCache,
                                                  owner ? std::optional<std::string_view>(owner->name) : std::nullopt);
  item.owner = std::move(owner);
  struct stat st {};
  // When stat fails the item still goes in, keeping the defaults for elevation and last use.
  if (::stat(path.c_str(), &st) == 0) {
    item.needs_elevation = st.st_uid == 0;
    item.last_used = access_time(st);
  }
  items.push_back(std::move(item));
}

void homebrew_downloads(const machine::MacOSDirs& dirs, const Whitelist& whitelist, const Attribution& attribution,
                        Items& items, SharedCache* cache) {
  // Homebrew's cache holds its own state beside the downloads; only the downloads go.
  const fs::path homebrew = dirs.user_caches / "Homebrew";
  // The Homebrew folder's item is dropped even when its downloads then prove too small to offer,
  // so Homebrew may yield nothing at all.
  std::erase_if(items, [&](const CleanableItem& i) { return paths::same_path(i.path, homebrew); });
  collect_whole_unit(homebrew / "downloads", Category::UserCache, whitelist, attribution, items, cache);
}

void updater_downloads(const machine::MacOSDirs& dirs, const Whitelist& whitelist, const Attribution& attribution,
                       Items& items, SharedCache* cache) {
  files::for_each_entry(dirs.user_application_support / "Caches", [&](const fs::directory_entry& entry) {
    const std::string name = name_of(entry.path());
    if (!name.ends_with(kUpdaterSuffix)) return;
    // An entry named "Foo-updater" gives the app "Foo" and the unit Foo-updater/pending; a name of
    // just "-updater" gives an empty app name.
    const std::string app = name.substr(0, name.size() - kUpdaterSuffix.size());
    const size_t before = items.size();
    collect_whole_unit(entry.path() / "pending", Category::UserCache, whitelist, attribution, items, cache);
    // collect_whole_unit appends at most one item, so a longer list means back() is the pending
    // folder just added.
    if (items.size() > before) items.back().description = "Unfinished update download \u2014 " + app;
  });
}

void application_caches(const machine::MacOSDirs& dirs, const Whitelist& whitelist, Items& items) {
  files::for_each_entry(dirs.user_application_support, [&](const fs::directory_entry& entry) {
    const std::string name = name_of(entry.path());
    // A link or a protected name skips the whole application folder with all its cache folders.
    if (!is_folder_itself(entry.path()) || remnant_name_is_protected(name)) return;
    if (whitelist.is_whitelisted(text::display_text(entry.path()))) return;
    for (const std::string_view folder : kAppCacheFolders) {
      const fs::path candidate = entry.path() / folder;
      // Each of the eight cache folders is judged alone: a missing, linked or whitelisted one is
      // skipped while the others are still measured.
      if (!is_folder_itself(candidate) || whitelist.is_whitelisted(text::display_text(candidate))) continue;
      const uint64_t size = dir_size(candidate);
      if (size < kUnitMinBytes) continue;
      // The owner is named after the application folder, so the text reads like "GPUCache — Foo".
      append_inline_unit(candidate, size, std::string(folder) + " \u2014 " + name,
                         Owner{name, std::nullopt, OwnerKind::App}, items);
    }
  });
}

void container_caches(const machine::MacOSDirs& dirs, const Whitelist& whitelist, const Attribution& attribution,
                      Items& items) {
  // Any value of VELLORAN_SKIP_PROTECTED turns the whole container step off.
  if (std::getenv("VELLORAN_SKIP_PROTECTED") != nullptr) return;
  // The containers are privacy-protected: without Full Disk Access the system would ask the
  // user about every one of them, so the current user's are only looked into with access.
  if (const auto own_home = home::home_folder();
      own_home && paths::same_path(*own_home, dirs.home) && !machine::has_full_disk_access())
    return;
  // Another user's home, or an own home that cannot be found, is read without the access check.
  files::for_each_entry(dirs.home / "Library/Containers", [&](const fs::directory_entry& entry) {
    const std::string name = name_of(entry.path());
    if (!is_folder_itself(entry.path()) || remnant_name_is_protected(name)) return;
    // For Library/Containers/X the candidate is Library/Containers/X/Data/Library/Caches.
    const fs::path candidate = entry.path() / "Data/Library/Caches";
    const std::string candidate_text = text::display_text(candidate);
    // The protected-category check and both whitelist checks run on the path texts before the
    // candidate is examined on disk.
    if (safety::check_protected_in(candidate_text, safety::ForUninstall::no) ||
        whitelist.is_whitelisted(candidate_text) || whitelist.is_whitelisted(text::display_text(entry.path())))
      return;
    if (!is_folder_itself(candidate)) return;
    const uint64_t size = dir_size(candidate);
    if (size < kUnitMinBytes) return;
    // Attribution is asked about the container, not its cache; without an answer the container's
    // folder name is shown and the item has no owner.
    std::optional<Owner> owner = attribution.owner_for(entry.path());
    const std::string shown = owner ? owner->name : name;
    append_inline_unit(candidate, size, "Sandboxed cache \u2014 " + shown, std::move(owner), items);
  });
}

// The Edge version installed in the first application folder that has an Edge bundle with a
// version text; absent when none has, or when that text is no version.
std::optional<Version> installed_edge_version(const machine::MacOSDirs& dirs) {
  for (const fs::path& apps : dirs.application_dirs) {
    const auto info = property_list::Dictionary::read(apps / "Microsoft Edge.app/Contents/Info.plist");
    if (!info) continue;
    const auto version = info->text("CFBundleShortVersionString");
    if (!version) continue;
    return parse_dotted_version(*version);
  }
  return std::nullopt;
}

void edge_payloads(const machine::MacOSDirs& dirs, const Whitelist& whitelist, Items& items) {
  struct Payload {
    Version version;
    fs::path path;
  };
  std::vector<Payload> kept;
  files::for_each_entry(dirs.user_application_support / "Microsoft/EdgeUpdater/apps/msedge-stable",
                        [&](const fs::directory_entry& entry) {
                          if (!is_folder_itself(entry.path())) return;
                          // Only real folders whose whole name parses as a dotted version are
                          // kept; anything else there is ignored.
                          if (auto v = parse_dotted_version(name_of(entry.path())))
                            kept.push_back({std::move(*v), entry.path()});
                        });
  // Asking whether Edge runs costs a process start; without payloads there is nothing to ask.
  if (kept.empty() || process_is_running("Microsoft Edge")) return;

  std::vector<Payload> stale;
  // An installed version that is missing or unparsable falls to the else branch, just like no Edge
  // bundle at all.
  if (const auto installed = installed_edge_version(dirs)) {
    // Only payloads strictly older than the installed one are stale: with 120.0.6099.71 installed,
    // payloads 119.0.1 and 120.0.6099.71 leave only 119.0.1, and a newer payload stays.
    for (const Payload& p : kept)
      if (version_less(p.version, *installed)) stale.push_back(p);
  } else if (kept.size() >= 2) {
    // Without the installed version the newest payload is taken to be the one in use.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Payload& a, const Payload& b) { return version_less(b.version, a.version); });
    // Sorted newest first, everything after the first is stale: {118, 120, 119} sorts to {120,
    // 119, 118} and offers 119 and 118; a lone payload offers nothing.
    stale.assign(kept.begin() + 1, kept.end());
  }

  for (const Payload& p : stale) {
    if (whitelist.is_whitelisted(text::display_text(p.path))) continue;
    const uint64_t size = dir_size(p.path);
    if (size < kUnitMinBytes) continue;
    // The owner is fixed here rather than asked of attribution.
    append_inline_unit(p.path, size, "Stale update payload " + name_of(p.path) + " \u2014 Microsoft Edge",
                       Owner{"Microsoft Edge", "com.microsoft.edgemac", OwnerKind::App}, items);
  }
}

void jianying_caches(const machine::MacOSDirs& dirs, const Whitelist& whitelist, const Attribution& attribution,
                     Items& items, SharedCache* cache) {
  const fs::path root = dirs.home / kJianyingRoot;
  struct stat st {};
  // Links are followed; when the root is missing or no folder, no process check is spent.
  if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  // While that process runs, none of these caches are offered.
  if (process_is_running("VideoFusion-macOS")) return;
  const size_t before = items.size();
  for (const std::string_view name : kJianyingCaches)
    collect_whole_unit(root / name, Category::UserCache, whitelist, attribution, items, cache);
  // Items from before the call keep their text; each collected here becomes, for example,
  // "JianyingPro generated cache — recognize".
  for (size_t i = before; i < items.size(); ++i) {
    const auto last = paths::last_name(items[i].path.native());
    items[i].description = "JianyingPro generated cache \u2014 " + (last ? text::display_text(*last) : std::string());
  }
}

}  // namespace

std::vector<fs::path> user_cache_unit_reach(const machine::MacOSDirs& dirs) {
  // Application Support holds the updaters' downloads, the applications' cache folders and
  // Edge's payloads.
  return {dirs.user_application_support, dirs.home / "Library/Containers", dirs.home / kJianyingRoot};
}

void collect_user_cache_units(const machine::MacOSDirs& dirs, const Whitelist& whitelist,
                              const Attribution& attribution, Items& items, SharedCache* cache) {
  // Items land in this call order, after whatever the list held before.
  homebrew_downloads(dirs, whitelist, attribution, items, cache);
  updater_downloads(dirs, whitelist, attribution, items, cache);
  application_caches(dirs, whitelist, items);
  container_caches(dirs, whitelist, attribution, items);
  edge_payloads(dirs, whitelist, items);
  jianying_caches(dirs, whitelist, attribution, items, cache);
}

}  // namespace velloran_core::scanner

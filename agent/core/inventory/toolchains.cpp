/*
 * Builds the size-and-usage report for one kind of toolchain storage. `toolchain_group` turns the
 * kind number into a call to `group`, `system_images_group` or `jdk_group`. Each of these lists
 * the subfolders of a root, sizes each one through the shared folder-size cache, judges it against
 * the read-only declarations and sorts the result with `finish`. The cache pointer and the
 * declarations are the only state passed through; nothing here writes to the declarations.
 */
#include "inventory/toolchains.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>
#include <vector>

#include "clock.hpp"
#include "files.hpp"
#include "folder_size/folder_size.hpp"
#include "inventory/android_locations.hpp"
#include "inventory/project_roots.hpp"
#include "paths.hpp"
#include "stat_times.hpp"
#include "text.hpp"
#include "types.hpp"

namespace velloran_core::inventory {
namespace {

namespace fs = std::filesystem;

// `name` is the display form of the folder name, used both as the version text and as the key into
// the declared counts; `path` is the real path.
struct Folder {
  std::string name;  // display text
  fs::path path;
};

// The error_code overload makes an unreadable or missing path read as "not a folder" instead of
// throwing, and links are followed.
bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// The visible subfolders of `folder` (links followed) in listing order; nothing when it cannot
// be listed. Entries that cannot be read are passed over.
std::optional<std::vector<Folder>> subfolders(const fs::path& folder) {
  std::vector<Folder> found;
  const bool listed = files::for_each_entry(folder, [&](const fs::directory_entry& entry) {
    std::string name = text::display_text(entry.path().filename());
    // Hidden entries are dropped. A link to a folder counts as a folder, because `is_folder`
    // follows links.
    if (name.starts_with('.') || !is_folder(entry.path())) return;
    found.push_back({std::move(name), entry.path()});
  });
  // Kept apart from an empty result so callers can tell "cannot list" from "lists nothing".
  if (!listed) return std::nullopt;
  return found;
}

uint64_t size_of(const fs::path& folder, folder_size::SharedCache* cache) {
  return folder_size::cached_size_within(folder, cache, folder_size::kDefaultMaxAge).allocated_bytes;
}

// A name that no project declares counts as zero uses.
uint64_t count_of(const DeclaredCounts& declared, std::string_view key) {
  const auto it = declared.find(key);
  return it == declared.end() ? 0 : it->second;
}

// Largest first; equal sizes keep listing order. Fills the total.
void finish(ToolchainGroup& g) {
  std::stable_sort(g.versions.begin(), g.versions.end(),
                   [](const ToolchainVersion& a, const ToolchainVersion& b) { return a.size_bytes > b.size_bytes; });
  // Reset first so that running `finish` twice does not count the sizes twice.
  g.total_bytes = 0;
  for (const auto& v : g.versions) g.total_bytes = types::add_bytes(g.total_bytes, v.size_bytes);
}

// Seconds since 1970 now; a clock set before 1970 reads as 1970, which makes every known last
// use recent rather than old (nothing is offered for removal on a broken clock's word).
uint64_t now_epoch() {
  // `std::max` clamps a negative reading to 0 before the unsigned cast.
  return static_cast<uint64_t>(std::max(0LL, clock::epoch_seconds(std::chrono::system_clock::now())));
}

// The checks run in a fixed order. A shared store is Shared even when it is declared. With no
// manifests read nothing can be judged, so the result is Unknown. Next comes InUse, then recent
// use. For example, now 1,000,000,000 and last use 999,000,000 give 1,000,000 s, which is under
// 2,592,000, so the version is RecentlyUsed.
VersionStatus status_of(bool version_named, ManifestsRead manifests, uint64_t declared_by,
                        std::optional<uint64_t> last_used, uint64_t now) {
  if (!version_named) return VersionStatus::Shared;
  if (manifests == ManifestsRead::none) return VersionStatus::Unknown;
  if (declared_by > 0) return VersionStatus::InUse;
  // A last use later than now counts as zero seconds ago, so it reads as recent.
  if (last_used && (now > *last_used ? now - *last_used : 0) < kRecentUseSeconds) return VersionStatus::RecentlyUsed;
  return VersionStatus::Unreferenced;
}

// The image folder an emulator's "image.sysdir.1" names, relative to the system-images folder.
std::string image_key(std::string_view sysdir) {
  // Strips every leading prefix and every trailing slash.
  // "system-images/android-34/google_apis/arm64-v8a/" becomes "android-34/google_apis/arm64-v8a",
  // the same form `system_images_group` builds for its versions.
  constexpr std::string_view kPrefix = "system-images/";
  while (sysdir.starts_with(kPrefix)) sysdir.remove_prefix(kPrefix.size());
  while (sysdir.ends_with('/')) sysdir.remove_suffix(1);
  return std::string(sysdir);
}

// How many registered emulators run on each system image.
DeclaredCounts emulator_images(const fs::path& home) {
  DeclaredCounts uses;
  const fs::path avds = avd_home(home);
  files::for_each_entry(avds, [&](const fs::directory_entry& listed) {
    const auto entry = avd_registry_entry(avds, listed.path());
    if (!entry) return;
    // A missing or unreadable config.ini is treated as empty text.
    const std::string config = files::read_regular_file(entry->folder / "config.ini").value_or(std::string());
    if (auto sysdir = config_value(config, "image.sysdir.1")) ++uses[image_key(*sysdir)];
  });
  return uses;
}

std::optional<ToolchainGroup> system_images_group(const fs::path& home, folder_size::SharedCache* cache) {
  const fs::path root = android_sdk_root(home) / "system-images";
  if (!is_folder(root)) return std::nullopt;
  const DeclaredCounts uses = emulator_images(home);

  ToolchainGroup g{.name = "Android system images", .root = root};
  // API level, then image tag, then ABI: the image is the third level.
  for (const auto& level : subfolders(root).value_or(std::vector<Folder>{})) {
    for (const auto& tag : subfolders(level.path).value_or(std::vector<Folder>{})) {
      for (const auto& abi : subfolders(tag.path).value_or(std::vector<Folder>{})) {
        ToolchainVersion v;
        v.version = level.name + "/" + tag.name + "/" + abi.name;
        v.path = abi.path;
        v.declared_by = count_of(uses, v.version);
        // Use here comes from emulators, not from projects, so system images are never Unknown or
        // RecentlyUsed.
        v.status = v.declared_by > 0 ? VersionStatus::InUse : VersionStatus::Unreferenced;
        v.size_bytes = size_of(abi.path, cache);
        g.versions.push_back(std::move(v));
      }
    }
  }
  finish(g);
  return g;
}

// The name of the ".jdk" folder that JAVA_HOME lies in (itself or an ancestor).
std::optional<std::string> jdk_in_use(const std::optional<fs::path>& java_home) {
  if (!java_home) return std::nullopt;
  // Walks up from JAVA_HOME. For ".../temurin-17.jdk/Contents/Home" it returns "temurin-17.jdk".
  // The loop ends at an empty relative path or at the root, whose parent is itself.
  for (fs::path p = *java_home; !p.empty(); p = p.parent_path()) {
    if (p.extension() == ".jdk") return text::display_text(p.filename());
    if (p == p.parent_path()) break;
  }
  return std::nullopt;
}

}  // namespace

// True for any name `is_shared_store` does not claim.
bool version_shaped(std::string_view name) { return !is_shared_store(name); }

bool platform_shaped(std::string_view name) { return name.starts_with("android-"); }

std::optional<uint64_t> no_use_signal(const fs::path& /*folder*/) { return std::nullopt; }

std::optional<uint64_t> gradle_last_run(const fs::path& folder) {
  struct stat st {};
  // `::stat` follows links, so a linked gc.properties reports its target's time.
  if (::stat((folder / "gc.properties").c_str(), &st) != 0) return std::nullopt;
  const auto seconds = platform::modified_time(st).tv_sec;
  if (seconds < 0) return std::nullopt;
  return static_cast<uint64_t>(seconds);
}

std::optional<ToolchainGroup> group(std::string name, const fs::path& root, const DeclaredCounts& declared,
                                    NameTest is_version, LastUse last_use, ManifestsRead manifests, ListMissing missing,
                                    folder_size::SharedCache* cache) {
  if (!is_folder(root)) return std::nullopt;
  auto folders = subfolders(root);
  if (!folders) return std::nullopt;
  // Read once, so every version in the group is judged against the same moment.
  const uint64_t now = now_epoch();

  ToolchainGroup g{.name = std::move(name), .root = root};
  for (auto& folder : *folders) {
    ToolchainVersion v;
    // The lookups and `status_of` use `folder.name` and `folder.path` before they are moved out
    // below, so these lines must stay above the moves.
    v.declared_by = count_of(declared, folder.name);
    v.last_used_epoch = last_use(folder.path);
    v.size_bytes = size_of(folder.path, cache);
    v.status = status_of(is_version(folder.name), manifests, v.declared_by, v.last_used_epoch, now);
    v.version = std::move(folder.name);
    v.path = std::move(folder.path);
    g.versions.push_back(std::move(v));
  }
  finish(g);

  // Declared versions with no installed folder of the same name are added with size 0. They go
  // after `finish`, so they are not sorted and not part of the total.
  if (missing == ListMissing::yes) {
    for (const auto& [key, count] : declared) {
      const bool installed = std::any_of(g.versions.begin(), g.versions.end(),
                                         [&key = key](const ToolchainVersion& v) { return v.version == key; });
      if (installed) continue;
      g.missing.push_back({.version = key,
                           .path = paths::join(root, key),
                           .size_bytes = 0,
                           .declared_by = count,
                           .status = VersionStatus::Missing,
                           .last_used_epoch = std::nullopt});
    }
  }
  return g;
}

std::optional<ToolchainGroup> jdk_group(std::string name, const fs::path& root, const Declarations& declarations,
                                        folder_size::SharedCache* cache) {
  if (!is_folder(root)) return std::nullopt;
  const std::optional<std::string> in_use = jdk_in_use(declarations.java_home);
  auto folders = subfolders(root);
  // Unlike `group`, an empty JDK folder yields no group at all.
  if (!folders || folders->empty()) return std::nullopt;

  ToolchainGroup g{.name = std::move(name), .root = root};
  for (auto& folder : *folders) {
    ToolchainVersion v;
    v.size_bytes = size_of(folder.path, cache);
    // Only the folder JAVA_HOME lies in counts as declared. Without such a folder every JDK is
    // Unknown, not Unreferenced.
    v.declared_by = in_use && folder.name == *in_use ? 1 : 0;
    v.status = !in_use             ? VersionStatus::Unknown
               : v.declared_by > 0 ? VersionStatus::InUse
                                   : VersionStatus::Unreferenced;
    v.version = std::move(folder.name);
    v.path = std::move(folder.path);
    g.versions.push_back(std::move(v));
  }
  finish(g);
  return g;
}

std::optional<ToolchainGroup> toolchain_group(unsigned kind, const fs::path& home, const Declarations& declarations,
                                              folder_size::SharedCache* cache) {
  return toolchain_group(kind, home, declarations, cache, platform::SystemLayout::current());
}

std::optional<ToolchainGroup> toolchain_group(unsigned kind, const fs::path& home, const Declarations& declarations,
                                              folder_size::SharedCache* cache, const platform::SystemLayout& layout) {
  // Any positive count of manifests read allows versions to be judged unreferenced.
  const ManifestsRead manifests = declarations.manifests_read > 0 ? ManifestsRead::some : ManifestsRead::none;
  switch (kind) {
    case kGradleCaches:
      // Only Gradle keeps a trace of last use. The NDK and platform kinds pass `no_use_signal`, so
      // they are never RecentlyUsed.
      return group("Gradle caches", home / ".gradle/caches", declarations.gradle_versions, version_shaped,
                   gradle_last_run, manifests, ListMissing::no, cache);
    case kAndroidNdk:
      return group("Android NDK", android_sdk_root(home) / "ndk", declarations.ndk_versions, version_shaped,
                   no_use_signal, manifests, ListMissing::yes, cache);
    case kAndroidPlatforms: {
      // Projects name a level ("34"); the SDK keeps it as "android-34".
      DeclaredCounts platforms;
      // Counts are added, so a declared level "34" with 2 uses becomes "android-34" with 2.
      for (const auto& [level, count] : declarations.compile_sdks) platforms["android-" + level] += count;
      return group("Android platforms", android_sdk_root(home) / "platforms", platforms, platform_shaped, no_use_signal,
                   manifests, ListMissing::yes, cache);
    }
    case kSystemImages:
      return system_images_group(home, cache);
    case kJdks:
      // The shared folder goes through `layout`, not a literal path.
      return jdk_group("Java JDKs", layout.path("/Library/Java/JavaVirtualMachines"), declarations, cache);
    // Also taken for any kind number above kUserJdks.
    default:
      return jdk_group("Java JDKs (user)", home / "Library/Java/JavaVirtualMachines", declarations, cache);
  }
}

}  // namespace velloran_core::inventory

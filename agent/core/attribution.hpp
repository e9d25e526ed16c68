#pragma once
// Who owns a path on the disk. `InstalledApps` knows every application bundle in the usual
// install folders (read from its property list); `Attribution` turns a path into its owner (an
// application, a developer tool or a part of the system) and tells whether a folder named like a
// bundle identifier is what a removed application left behind. Both are built once per command
// and only read afterwards, so worker threads share them by reference without a lock.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/platform.hpp"
#include "types.hpp"

namespace velloran_core::attribution {

// What an application bundle says about itself.
struct AppBundle {
  std::string bundle_id;
  std::string display_name;

  bool operator==(const AppBundle&) const = default;
};

// Lets the name map be searched with a string_view without building a std::string.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

struct InstalledApps {
  // One (bundle identifier, bundle location) pair per distinct bundle, in discovery order. The
  // location is the bundle's canonical path where that could be computed, else the listed path;
  // no two locations are equal by components.
  std::vector<std::pair<std::string, std::filesystem::path>> installs;
  // Bundle identifier (exact, case-sensitive) to display name; one entry per identifier, the
  // bundle read last naming it. Its size is the number of known applications.
  std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> names;

  // The applications of this machine: the fixed install folders of the process's layout, the
  // user's own Applications folder and the Homebrew cask folders. Never fails.
  static InstalledApps discover();
  // The same for a given layout and home folder (no home: no home Applications folder).
  static InstalledApps discover(const platform::SystemLayout& layout, const std::optional<std::filesystem::path>& home);
  // The same over given folders: bundles directly in each of `folders`, in order, then bundles
  // exactly two levels below each of `cask_folders` (cask name, then version).
  static InstalledApps discover_in(std::span<const std::filesystem::path> folders,
                                   std::span<const std::filesystem::path> cask_folders);

  // The folders searched for bundles, in search order, and the Homebrew cask folders.
  static std::vector<std::filesystem::path> search_folders(const platform::SystemLayout& layout,
                                                           const std::optional<std::filesystem::path>& home);
  static std::vector<std::filesystem::path> cask_folders(const platform::SystemLayout& layout);

  // The name stored for exactly this identifier.
  std::optional<std::string_view> display_name(std::string_view bundle_id) const;
  // Another installed copy of the same application (identifier compared ignoring ASCII case)
  // at a location other than `location` (canonicalised first where possible).
  std::optional<std::filesystem::path> other_install(std::string_view bundle_id,
                                                     const std::filesystem::path& location) const;
  // Whether an installed application accounts for `name`: its identifier, or one below or above
  // it at a "." boundary (com.example.app.agent and com.example for com.example.app).
  bool covers(std::string_view name) const;

  // Whether a text that a bundle supplied (its name, its identifier) can safely be joined onto a
  // folder as one plain path component: not empty, not "." or "..", no "/" and no NUL. Texts
  // from an Info.plist are outside input; joining anything else could climb out of the folder
  // or name a different place, so every such join refuses what fails here.
  static bool is_plain_component(std::string_view text);
};

// Adds the application bundles lying directly in `folder` (names ending in ".app", any ASCII
// case). Unreadable folders and bundles add nothing.
void collect_apps(const std::filesystem::path& folder, InstalledApps& apps);

// Reads a bundle's identifier and display name from Contents/Info.plist, else from the first
// Wrapper/*.app/Info.plist (XML or binary). Absent without a readable dictionary holding a text
// "CFBundleIdentifier". The name is "CFBundleDisplayName", else "CFBundleName", else the
// bundle's file stem.
std::optional<AppBundle> read_app_bundle(const std::filesystem::path& bundle);

class Attribution {
 public:
  InstalledApps installed;

  // The owner context of this machine (InstalledApps::discover).
  static Attribution discover();

  // The owner of a path by its text alone (never the file system): Xcode data, developer-tool
  // folders, files and folders named by a bundle identifier, browser profiles; absent otherwise.
  std::optional<types::Owner> owner_for(const std::filesystem::path& path) const;

  // Whether a folder named like a bundle identifier may be offered as the remnant of a removed
  // application. Never with fewer than 10 known applications (a thin list means discovery saw
  // too little to judge), never for system and updater identifiers.
  bool is_remnant(std::string_view name) const;
};

// The word with its first character upper-cased by the full Unicode mapping ("ßeta" gives
// "SSeta"), the rest unchanged.
std::string title_case(std::string_view word);

}  // namespace velloran_core::attribution

#pragma once
// Everything an application has left on the disk, for the user to review before it goes to the
// Trash: the bundle itself and what the application keeps in the user's Library and home
// folder, found by bundle identifier, by the names the application may have given its folders
// and by launch agents that start its programs. Nothing is removed here.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "attribution.hpp"
#include "platform/platform.hpp"
#include "uninstall/app_list.hpp"

namespace velloran_core::uninstall {

// The groups a plan's entries are shown in.
namespace kind {
inline constexpr std::string_view kApplication = "Application";
inline constexpr std::string_view kSupportFiles = "Support files";
inline constexpr std::string_view kCaches = "Caches";
inline constexpr std::string_view kWebData = "Web data";
inline constexpr std::string_view kLogs = "Logs";
inline constexpr std::string_view kContainers = "Containers";
inline constexpr std::string_view kPreferences = "Preferences";
inline constexpr std::string_view kSavedState = "Saved state";
inline constexpr std::string_view kLaunchAgents = "Launch agents";
// An application in an Applications folder that is only a link to a bundle the removal may not
// take (inside another application, on a protected place, of another identifier): only the link
// is planned, and the group says so.
inline constexpr std::string_view kLinkOnly = "Link only (the app itself stays where it is)";
}  // namespace kind

// One file or folder of a plan.
struct FootprintEntry {
  std::filesystem::path path;
  std::string kind;  // one of the kind words above
  // The space its removal gives back, the plan going as one removal in its order: the blocks
  // the entry holds (a symbolic link's own, a sparse file's written ones, not its length), or a
  // folder's of everything below it but the folders, links not followed; a file with several
  // hard links once, in the entry holding the last of them, and not at all while a link of it
  // lies outside the plan.
  uint64_t size_bytes = 0;

  bool operator==(const FootprintEntry&) const = default;
};

using Plan = std::vector<FootprintEntry>;

// The plan for one listed application, with the home folder of this process. `installed` is
// freshly discovered by the caller. Never fails; empty for an application that needs its
// vendor's uninstaller, for Apple's own and when there is no home folder.
Plan uninstall_plan(const AppListing& app, const attribution::InstalledApps& installed);
// The same with a given home folder; command-line programs are looked for in `program_folders`
// (by default the folders of this process's PATH and the system's program folders).
Plan uninstall_plan(const AppListing& app, const attribution::InstalledApps& installed,
                    const std::optional<std::filesystem::path>& home);
Plan uninstall_plan(const AppListing& app, const attribution::InstalledApps& installed,
                    const std::optional<std::filesystem::path>& home,
                    std::span<const std::filesystem::path> program_folders);

// Where command-line programs live: each folder of `search_path` (a PATH value; empty pieces
// skipped), then the system's program folders of `layout`.
std::vector<std::filesystem::path> program_folders(std::string_view search_path, const platform::SystemLayout& layout);
// The same for this process: its PATH and its layout.
std::vector<std::filesystem::path> program_folders();

// Adds `path` when it exists (a final symbolic link is not followed), its text is valid UTF-8
// and the plan does not list it yet (compared by components); its size is measured with the
// whole plan's. A path that is not valid UTF-8 would be shown with U+FFFD in place of its bad
// bytes, and the path sent back for removal could then name a different file: such a path is
// never offered.
void push_if_exists(const std::filesystem::path& path, std::string_view kind, Plan& plan);

// Adds the entries of `folder` named by `bundle_id` (the identifier itself, or it followed by
// "." and more), except those named by another installed application's identifier or one
// below it (a.b.c.pro.x belongs to an installed a.b.c.pro, not to a.b.c), and except what no
// plan takes: files named by Apple's identifiers or by identifiers the safety layer keeps, and
// protected data.
void collect_id_matches(const std::filesystem::path& folder, std::string_view bundle_id, std::string_view kind,
                        const attribution::InstalledApps& installed, Plan& plan);

// The texts under which an application may have named its folders, the display name first,
// without duplicates.
std::vector<std::string> name_variants(std::string_view name, std::string_view bundle_id);

// The text with a space at each camel-case hump: ToolsPro gives "Tools Pro", XMLParser gives
// "XML Parser", Mac2Go gives "Mac2 Go".
std::string split_camel(std::string_view text);

}  // namespace velloran_core::uninstall

#pragma once
// The applications the user may uninstall: the bundles of the user-facing application folders,
// without Apple's own (com.apple and everything under it, in any letter case), without the
// desktop application itself, without those that must go through their vendor's own
// uninstaller and without bundles whose path is not valid UTF-8, sorted by name, with
// Spotlight's last use and size.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"

namespace velloran_core::uninstall {

// The desktop application's own bundle identifier: never offered for removal.
inline constexpr std::string_view kOwnBundleId = "com.velloran.Velloran";

// One installed application offered for removal.
struct AppListing {
  std::string name;                        // display name from the bundle's property list
  std::string bundle_id;                   // its bundle identifier
  std::filesystem::path path;              // the search folder joined with the entry name (links not resolved)
  std::optional<int64_t> last_used_epoch;  // Spotlight's last use, seconds since 1970
  std::optional<uint64_t> size_bytes;      // Spotlight's physical size of the bundle

  bool operator==(const AppListing&) const = default;
};

// The applications of this machine (the process's layout and home folder). Never fails.
std::vector<AppListing> list_apps();
// The same for a given layout and home folder (no home: no home Applications folder).
std::vector<AppListing> list_apps(const platform::SystemLayout& layout,
                                  const std::optional<std::filesystem::path>& home);

// Whether a bundle identifier is Apple's: "com.apple" or anything under it, in any letter case.
// Such applications are never listed or planned, and no plan takes a file named by one.
bool is_apple_identifier(std::string_view bundle_id);

// The vendor whose own uninstaller must remove this application (security and management
// agents that a plain move to the Trash would leave half-working); absent for any other.
std::optional<std::string> requires_vendor_uninstaller(std::string_view bundle_id, std::string_view name);

}  // namespace velloran_core::uninstall

#pragma once
// The disposable caches of the common browsers: page, compiled-code and GPU shader caches,
// Chrome's on-device model stores and the caches of Firefox profiles. Each is offered whole and
// names its browser as the program that holds it, whether or not the browser runs now: the
// application judges that against the running applications.

#include <filesystem>
#include <string_view>
#include <vector>

#include "scanner/scanner.hpp"
#include "types.hpp"

namespace velloran_core::scanner {

// The browser as an owner: its name, its bundle identifier, kind app.
types::Owner browser_owner(std::string_view name, std::string_view bundle_id);

struct BrowserUnit {
  std::filesystem::path folder;
  types::Owner browser;
};

// Every browser unit of the user's folders, in the order they are offered; whether the folders
// exist is not asked (only the Firefox profiles are listed to find theirs).
std::vector<BrowserUnit> browser_cache_units(const machine::MacOSDirs& dirs);

// Appends one item per unit whose folder holds at least 1 MiB, held by its browser.
void collect_browser_units(const machine::MacOSDirs& dirs, const Whitelist& whitelist, const Attribution& attribution,
                           Items& items, SharedCache* cache);

// Where a path inside the user's caches folder `user_caches` stands to the browser units kept
// there: one of them, a folder that holds one (and other things beside it), or apart from them.
enum class UnitPlace { apart, unit, holds_unit };
UnitPlace place_among_units(const std::filesystem::path& user_caches, const std::filesystem::path& path);

}  // namespace velloran_core::scanner

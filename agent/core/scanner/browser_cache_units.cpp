/*
 * Lists the browser cache folders offered whole, each paired with the browser that owns it, and
 * turns them into items. browser_cache_units builds the ordered list of folders and owners.
 * collect_browser_units passes each folder to collect_whole_unit and stamps its browser on the
 * item it appended. place_among_units tells how a path under the user's caches folder relates to
 * the units kept there.
 */
#include "scanner/browser_cache_units.hpp"

#include <array>
#include <string>

#include "files.hpp"
#include "machine.hpp"
#include "paths.hpp"
#include "scanner/units.hpp"

namespace velloran_core::scanner {
namespace {

namespace fs = std::filesystem;
using types::Category;

// A Chromium-based browser: its display name, its bundle identifier and its default profile's path
// under Application Support.
struct Chromium {
  std::string_view name;
  std::string_view bundle_id;
  std::string_view profile;  // under Application Support
};

constexpr std::array<Chromium, 4> kChromium = {{
    {"Google Chrome", "com.google.Chrome", "Google/Chrome/Default"},
    {"Brave Browser", "com.brave.Browser", "BraveSoftware/Brave-Browser/Default"},
    {"Microsoft Edge", "com.microsoft.edgemac", "Microsoft Edge/Default"},
    {"Arc", "company.thebrowser.Browser", "Arc/User Data/Default"},
}};

// The cache folders taken from each Chromium profile; with four browsers this gives twelve units.
constexpr std::array<std::string_view, 3> kProfileCaches = {"Cache", "Code Cache", "GPUCache"};

// The units of `units` that lie in the user's caches folder, relative to it.
constexpr std::array<std::string_view, 4> kUnderUserCaches = {"com.apple.Safari", "Dia/User Data/Default/Cache",
                                                              "Dia/User Data/Default/Code Cache", "Firefox/Profiles"};

}  // namespace

types::Owner browser_owner(std::string_view name, std::string_view bundle_id) {
  return types::Owner{std::string(name), std::string(bundle_id), types::OwnerKind::App};
}

std::vector<BrowserUnit> browser_cache_units(const machine::MacOSDirs& dirs) {
  const fs::path& caches = dirs.user_caches;
  const fs::path& support = dirs.user_application_support;
  std::vector<BrowserUnit> out;

  out.push_back({caches / "com.apple.Safari", browser_owner("Safari", "com.apple.Safari")});
  // For example, Chrome's Code Cache becomes support/Google/Chrome/Default/Code Cache.
  for (const Chromium& c : kChromium)
    for (const std::string_view cache : kProfileCaches)
      out.push_back({support / c.profile / cache, browser_owner(c.name, c.bundle_id)});

  // Chrome's on-device model stores sit in its data folder, beside the profile rather than inside
  // it.
  const types::Owner chrome = browser_owner("Google Chrome", "com.google.Chrome");
  const fs::path chrome_data = support / "Google/Chrome";
  for (const std::string_view store :
       {"OptGuideOnDeviceModel", "OptGuideOnDeviceClassifierModel", "optimization_guide_model_store"})
    out.push_back({chrome_data / store, chrome});

  const types::Owner dia = browser_owner("Dia", "company.thebrowser.dia");
  const fs::path dia_cache = caches / "Dia/User Data/Default";
  out.push_back({dia_cache / "Cache", dia});
  out.push_back({dia_cache / "Code Cache", dia});
  const fs::path dia_data = support / "Dia/User Data";
  for (const std::string_view rel :
       {"GraphiteDawnCache", "GPUPersistentCache", "component_crx_cache", "extensions_crx_cache",
        "Default/DawnGraphiteCache", "Default/DawnWebGPUCache", "Default/GPUCache"})
    out.push_back({dia_data / rel, dia});

  const types::Owner firefox = browser_owner("Firefox", "org.mozilla.firefox");
  out.push_back({caches / "Firefox/Profiles", firefox});
  // Each listed profile entry yields its cache2 folder, so the count of Firefox units follows the
  // profiles found.
  files::for_each_entry(support / "Firefox/Profiles", [&](const fs::directory_entry& entry) {
    out.push_back({entry.path() / "cache2", firefox});
  });
  return out;
}

void collect_browser_units(const machine::MacOSDirs& dirs, const Whitelist& whitelist, const Attribution& attribution,
                           Items& items, SharedCache* cache) {
  for (BrowserUnit& unit : browser_cache_units(dirs)) {
    const size_t before = items.size();
    collect_whole_unit(unit.folder, Category::BrowserData, whitelist, attribution, items, cache);
    // A grown list means collect_whole_unit appended this unit's item last; otherwise nothing is
    // stamped.
    if (items.size() > before) items.back().held_by = std::move(unit.browser);
  }
}

UnitPlace place_among_units(const fs::path& user_caches, const fs::path& path) {
  // An exact match wins even after an earlier unit set holds_unit; caches/Dia gives holds_unit,
  // caches/Firefox/Profiles gives unit.
  UnitPlace place = UnitPlace::apart;
  for (const std::string_view rel : kUnderUserCaches) {
    const fs::path unit = user_caches / rel;
    if (paths::same_path(unit, path)) return UnitPlace::unit;
    if (paths::starts_with(unit.native(), path.native())) place = UnitPlace::holds_unit;
  }
  return place;
}

}  // namespace velloran_core::scanner

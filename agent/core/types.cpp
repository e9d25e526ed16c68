/*
 * Holds the fixed table of cleanup categories with their keys, titles, blurbs, risk words and
 * preselection flags, and turns categories, risks and owner kinds into words. An item's own
 * preselection is decided from its category, its risk and how long ago it was last used. The
 * explanation shown for an item is built from its category, with the owner's name worked into the
 * wording when one is known.
 */
#include "types.hpp"

namespace velloran_core::types {
namespace {

// The preselected categories are the bits of this mask: system and user caches, temporary
// files and build artefacts.
constexpr unsigned kPreselectedMask = 0x8B;
// Bit n of the mask is the flag of the category at index n. For example, bit 3 gives (0x8B >> 3) &
// 1 = 1, so temp_files is preselected, while bit 2 gives 0 for logs.
constexpr bool preselected_bit(unsigned n) { return ((kPreselectedMask >> n) & 1U) != 0; }

// The order of rows must match the Category values, since `info` indexes this array by the enum's
// numeric value; each row's risk word is what `default_risk` parses.
constexpr std::array<CategoryInfo, kCategoryCount> kCategories = {{
    {"system_cache", "System Caches", "Shared app caches in /Library/Caches \u2014 apps rebuild these", "low",
     preselected_bit(0)},
    {"user_cache", "User Caches", "Per-app caches in ~/Library/Caches \u2014 apps rebuild these", "low",
     preselected_bit(1)},
    {"logs", "Logs", "Diagnostic logs from apps and the system", "medium", preselected_bit(2)},
    {"temp_files", "Temporary Files", "Leftovers in your temp folder that no app has open", "low", preselected_bit(3)},
    {"browser_data", "Browser Data", "Browser caches \u2014 you may be signed out of websites", "high",
     preselected_bit(4)},
    {"dev_tools", "Developer Tools", "Xcode DerivedData, Cargo and npm caches \u2014 rebuilt on demand", "medium",
     preselected_bit(5)},
    {"app_remnant", "App Remnants", "Leftover data from apps that are no longer installed", "high", preselected_bit(6)},
    {"build_artifact", "Build Artifacts", "Compiler output from local projects", "low", preselected_bit(7)},
    {"installer", "Installers", "Downloaded .dmg / .pkg / .iso files in ~/Downloads", "medium", preselected_bit(8)},
    {"large_file", "Large Files", "Files over 100 MB in your home folders \u2014 review before deleting", "high",
     preselected_bit(9)},
}};

// 30 days: an item counts as stale when more than this many whole seconds have passed.
constexpr long long kStaleAfterSeconds = 2'591'999;

}  // namespace

// There is no range check here: `c` must be one of the kCategoryCount categories.
const CategoryInfo& info(Category c) { return kCategories[static_cast<size_t>(c)]; }

// Any word other than "low" or "medium" falls through to High.
Risk default_risk(Category c) {
  const std::string_view w = info(c).risk_word;
  if (w == "low") return Risk::Low;
  if (w == "medium") return Risk::Medium;
  return Risk::High;
}

std::string_view risk_word(Risk r) {
  switch (r) {
    case Risk::Low:
      return "low";
    case Risk::Medium:
      return "medium";
    case Risk::High:
      return "high";
  }
  // Reached only for a value outside the enumerators, which is given the highest risk's word.
  return "high";
}

std::string_view owner_kind_word(OwnerKind k) {
  switch (k) {
    case OwnerKind::App:
      return "app";
    case OwnerKind::DeveloperTool:
      return "developer_tool";
    case OwnerKind::Project:
      return "project";
    case OwnerKind::System:
      return "system";
  }
  // Reached only for a value outside the enumerators, which is reported as "system".
  return "system";
}

bool CleanableItem::preselected(clock::TimePoint now) const {
  auto stale = [&] {
    // An item with no last use, or with one later than `now`, never counts as stale.
    if (!last_used || *last_used > now) return false;
    // The cast truncates, so exactly 30 days is the threshold. An elapsed time of 2,592,000
    // seconds is stale, while 2,591,999.9 truncates to 2,591,999 and is not.
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - *last_used).count();
    return elapsed > kStaleAfterSeconds;
  };
  // Caches and temporary files need only low risk. Developer tools and build artefacts must also
  // be stale, and developer tools allow medium risk too. Every other category is never preselected
  // here, whatever the table's flag says.
  switch (category) {
    case Category::SystemCache:
    case Category::UserCache:
    case Category::TempFiles:
      return risk == Risk::Low;
    case Category::DevTools:
      return (risk == Risk::Low || risk == Risk::Medium) && stale();
    case Category::BuildArtifact:
      return risk == Risk::Low && stale();
    case Category::Logs:
    case Category::BrowserData:
    case Category::AppRemnant:
    case Category::Installer:
    case Category::LargeFile:
      return false;
  }
  return false;
}

SafetyEvidence SafetyEvidence::for_item(Category category, std::optional<std::string_view> owner_name) {
  // With an owner the text is before + name + after, otherwise `plain`. For example, DevTools with
  // an owner named X gives "The next X build or install will be slower while it re-fetches".
  auto with = [&](std::string_view before, std::string_view after, std::string_view plain) {
    if (!owner_name) return std::string(plain);
    std::string s(before);
    s.append(*owner_name).append(after);
    return s;
  };
  switch (category) {
    case Category::SystemCache:
    case Category::UserCache:
      return {"Caches are scratch data apps rebuild on demand",
              with("", " will rebuild its cache on next launch", "Apps rebuild their caches on next launch"), true};
    case Category::Logs:
      return {"Logs are diagnostic history, not app data",
              "Past diagnostic reports won't be available to support tools", true};
    case Category::TempFiles:
      return {"Temporary data no app has open", "Nothing \u2014 macOS would delete it at the next restart", true};
    case Category::BrowserData:
      return {"Browser caches store copies of pages you already visited",
              with("", " may sign you out and reload pages more slowly at first",
                   "You may be signed out of websites; pages reload more slowly at first"),
              true};
    case Category::DevTools:
      return {"Package caches and build indexes are re-downloaded or rebuilt on demand",
              with("The next ", " build or install will be slower while it re-fetches",
                   "The next build or install will be slower while caches re-fetch"),
              true};
    case Category::AppRemnant:
      return {with("", " is no longer installed; nothing reads this data",
                   "The app that created this data is no longer installed"),
              "If you reinstall the app later, it will start with fresh settings", false};
    case Category::BuildArtifact:
      return {"Compiler output is fully reproducible from your source code",
              with("The next build of ", " runs from scratch (slower once)",
                   "The next build runs from scratch (slower once)"),
              true};
    case Category::Installer:
      return {"The installer is a leftover download", "You'd need to re-download it to reinstall", false};
    case Category::LargeFile:
      return {"This is your file \u2014 surfaced only because of its size",
              "Moved to Trash so you can recover it if needed", false};
  }
  // Reached only for a value outside the enumerators, giving default-constructed evidence.
  return {};
}

}  // namespace velloran_core::types

// Categories, preselection, evidence texts and error messages.
#include <gtest/gtest.h>

#include "error.hpp"
#include "types.hpp"

namespace velloran_core::types {
namespace {

using namespace std::chrono;
using error::VelloranError;

// Walks the category table in order, so each row here must sit at the index of its category in
// kAllCategories; adding a category means adding a row at the matching position.
TEST(CategoryTable, KeysNamesSummariesRisksAndFlags) {
  struct Row {
    const char* key;
    const char* name;
    const char* summary;
    const char* risk;
    bool preselected;
  } rows[] = {
      {"system_cache", "System Caches", "Shared app caches in /Library/Caches \u2014 apps rebuild these", "low", true},
      {"user_cache", "User Caches", "Per-app caches in ~/Library/Caches \u2014 apps rebuild these", "low", true},
      {"logs", "Logs", "Diagnostic logs from apps and the system", "medium", false},
      {"temp_files", "Temporary Files", "Leftovers in your temp folder that no app has open", "low", true},
      {"browser_data", "Browser Data", "Browser caches \u2014 you may be signed out of websites", "high", false},
      {"dev_tools", "Developer Tools", "Xcode DerivedData, Cargo and npm caches \u2014 rebuilt on demand", "medium",
       false},
      {"app_remnant", "App Remnants", "Leftover data from apps that are no longer installed", "high", false},
      {"build_artifact", "Build Artifacts", "Compiler output from local projects", "low", true},
      {"installer", "Installers", "Downloaded .dmg / .pkg / .iso files in ~/Downloads", "medium", false},
      {"large_file", "Large Files", "Files over 100 MB in your home folders \u2014 review before deleting", "high",
       false},
  };
  // ASSERT rather than EXPECT: if the counts differed, the loop below would read past the end of
  // rows or skip categories, so the test stops here first.
  ASSERT_EQ(std::size(rows), kCategoryCount);
  for (size_t i = 0; i < kCategoryCount; ++i) {
    const auto& info = types::info(kAllCategories[i]);
    // The enum's underlying value must equal its position in kAllCategories; for example the fifth
    // entry, BrowserData, must convert to 4.
    EXPECT_EQ(static_cast<size_t>(kAllCategories[i]), i);
    EXPECT_EQ(info.key, rows[i].key);
    EXPECT_EQ(info.display_name, rows[i].name);
    EXPECT_EQ(info.summary, rows[i].summary);
    EXPECT_EQ(info.risk_word, rows[i].risk);
    // Only this check is tagged with the key, because a bare true/false mismatch would not show
    // which row failed, while the text checks already print both strings.
    EXPECT_EQ(info.preselected, rows[i].preselected) << rows[i].key;
  }
}

// Probes the rule boundaries. Build artifacts need low risk and at least 30 days since last use.
// Dev tools pass at medium or low risk with a known last use 31 days back, but not at high risk,
// with no time, or with a future time. System caches, user caches and temp files turn on risk
// alone. The other categories stay unselected in every case shown.
TEST(Preselection, ByCategoryRiskAndAge) {
  // A fixed instant keeps each age exact; 2'592'000 seconds is 30 × 86'400, the 30-day boundary
  // the first four cases sit on.
  const auto now = system_clock::time_point(seconds(1'800'000'000));
  const std::optional<system_clock::time_point> absent;
  struct Case {
    Category category;
    Risk risk;
    // An empty last_used means no use time is known; for dev tools that blocks preselection, while
    // for user caches and temp files it does not matter.
    std::optional<system_clock::time_point> last_used;
    bool expected;
  } cases[] = {
      {Category::BuildArtifact, Risk::Low, now - seconds(2'592'000), true},   // exactly 30 days
      {Category::BuildArtifact, Risk::Low, now - seconds(2'591'999), false},  // one second short
      {Category::BuildArtifact, Risk::Low, now - seconds(2'592'000) - milliseconds(500), true},
      {Category::BuildArtifact, Risk::Low, now - seconds(2'591'999) - milliseconds(999), false},  // whole seconds
      {Category::BuildArtifact, Risk::Medium, now - days(90), false},
      {Category::DevTools, Risk::Medium, now - days(31), true},
      {Category::DevTools, Risk::Low, now - days(31), true},
      {Category::DevTools, Risk::High, now - days(31), false},
      {Category::DevTools, Risk::Medium, absent, false},
      {Category::DevTools, Risk::Medium, now + days(40), false},  // in the future
      {Category::SystemCache, Risk::Medium, now - days(400), false},
      {Category::SystemCache, Risk::Low, now - minutes(1), true},
      {Category::UserCache, Risk::Low, absent, true},
      {Category::TempFiles, Risk::Low, absent, true},
      {Category::TempFiles, Risk::High, absent, false},
      {Category::Logs, Risk::Low, now - days(400), false},
      {Category::BrowserData, Risk::Low, now - days(400), false},
      {Category::AppRemnant, Risk::Low, now - days(400), false},
      {Category::Installer, Risk::Low, now - days(400), false},
      {Category::LargeFile, Risk::Low, now - days(400), false},
  };
  for (const auto& c : cases) {
    CleanableItem item;
    item.category = c.category;
    item.risk = c.risk;
    item.last_used = c.last_used;
    // On failure, prints the key, the risk word and the age in seconds, with -1 for an absent
    // last_used, so the failing row can be found without an index.
    EXPECT_EQ(item.preselected(now), c.expected)
        << key(c.category) << " " << risk_word(c.risk) << " "
        << (c.last_used ? duration_cast<seconds>(now - *c.last_used).count() : -1);
    // The same expectation through the overload that takes a fixed clock, so both entry points
    // must agree on every case.
    EXPECT_EQ(item.preselected(clock::Clock::fixed(now)), c.expected);
  }
}

// Some categories weave the owner into their texts: user cache, browser data, dev tools, app
// remnant and build artifact. Logs, installer and large file give the same wording even when an
// owner is passed.
TEST(Evidence, TextsWithAndWithoutOwner) {
  struct Case {
    Category category;
    std::optional<std::string_view> owner;
    const char* safe;
    const char* after;
    // False only for app remnants, installers and large files, whose after-effect texts describe
    // data that is not rebuilt.
    bool regenerates;
  } cases[] = {
      {Category::UserCache, "Slack", "Caches are scratch data apps rebuild on demand",
       "Slack will rebuild its cache on next launch", true},
      {Category::SystemCache, std::nullopt, "Caches are scratch data apps rebuild on demand",
       "Apps rebuild their caches on next launch", true},
      {Category::Logs, "Slack", "Logs are diagnostic history, not app data",
       "Past diagnostic reports won't be available to support tools", true},
      {Category::TempFiles, std::nullopt, "Temporary data no app has open",
       "Nothing \u2014 macOS would delete it at the next restart", true},
      {Category::BrowserData, "Safari", "Browser caches store copies of pages you already visited",
       "Safari may sign you out and reload pages more slowly at first", true},
      {Category::BrowserData, std::nullopt, "Browser caches store copies of pages you already visited",
       "You may be signed out of websites; pages reload more slowly at first", true},
      {Category::DevTools, "Cargo", "Package caches and build indexes are re-downloaded or rebuilt on demand",
       "The next Cargo build or install will be slower while it re-fetches", true},
      {Category::DevTools, std::nullopt, "Package caches and build indexes are re-downloaded or rebuilt on demand",
       "The next build or install will be slower while caches re-fetch", true},
      {Category::AppRemnant, "Zoom", "Zoom is no longer installed; nothing reads this data",
       "If you reinstall the app later, it will start with fresh settings", false},
      {Category::AppRemnant, std::nullopt, "The app that created this data is no longer installed",
       "If you reinstall the app later, it will start with fresh settings", false},
      {Category::BuildArtifact, "web", "Compiler output is fully reproducible from your source code",
       "The next build of web runs from scratch (slower once)", true},
      {Category::BuildArtifact, std::nullopt, "Compiler output is fully reproducible from your source code",
       "The next build runs from scratch (slower once)", true},
      {Category::Installer, "Zoom", "The installer is a leftover download", "You'd need to re-download it to reinstall",
       false},
      {Category::Installer, std::nullopt, "The installer is a leftover download",
       "You'd need to re-download it to reinstall", false},
      {Category::LargeFile, "x", "This is your file \u2014 surfaced only because of its size",
       "Moved to Trash so you can recover it if needed", false},
  };
  for (const auto& c : cases) {
    // The owner is an optional string_view, so nullopt selects the generic wording rather than an
    // empty name.
    const SafetyEvidence e = SafetyEvidence::for_item(c.category, c.owner);
    EXPECT_EQ(e.safe_because, c.safe) << key(c.category);
    EXPECT_EQ(e.after_effect, c.after) << key(c.category);
    EXPECT_EQ(e.regenerates, c.regenerates) << key(c.category);
  }
}

// Pins both the numeric kind of every error variant, 0 through 11 in case order, and its rendered
// message. Renumbering a kind or changing any wording fails here.
TEST(ErrorMessages, EveryVariant) {
  // The trailing 0xFF byte is not valid UTF-8; the expected message shows it as U+FFFD, so paths
  // in messages appear in their display form.
  const std::string bad = "/Users/u/bad\xff";
  struct Case {
    VelloranError error;
    // uint8_t matches the cast below: each kind is expected to fit in one byte.
    uint8_t number;
    const char* message;
  } cases[] = {
      {VelloranError::full_disk_access_required(), 0,
       "Full Disk Access required \u2014 grant in System Settings > Privacy"},
      {VelloranError::sip_protected("/System/x"), 1, "Path is protected by System Integrity Protection: /System/x"},
      {VelloranError::elevation_required("/Library/x"), 2, "Elevation required for: /Library/x"},
      {VelloranError::permission_denied(bad), 3, "Permission denied: /Users/u/bad\uFFFD"},
      {VelloranError::protected_filesystem("/usr"), 4, "Path is protected (filesystem): /usr"},
      {VelloranError::protected_path("/a", "Keychains"), 5, "Path is protected (Keychains): /a"},
      {VelloranError::validation_failed("not absolute"), 6, "Path validation failed: not absolute"},
      {VelloranError::path_changed("/a"), 7, "Path changed between scan and delete: /a"},
      {VelloranError::io(std::make_error_code(std::errc::no_such_file_or_directory)), 8,
       "IO error: No such file or directory"},
      {VelloranError::scan_interrupted(), 9, "Scan interrupted"},
      {VelloranError::trash_failed("/a", "volume has no Trash"), 10,
       "Failed to move to Trash: /a (volume has no Trash)"},
      {VelloranError::configuration("bad file"), 11, "Configuration error: bad file"},
  };
  // The io variant renders the system's text for the error code, so its expected message is the
  // standard wording for a missing file.
  for (const auto& c : cases) {
    // Compares the kind through its underlying number rather than by enumerator name, so the
    // numeric order itself is what is checked.
    EXPECT_EQ(static_cast<uint8_t>(c.error.kind()), c.number);
    EXPECT_EQ(c.error.message(), c.message);
  }
}

}  // namespace
}  // namespace velloran_core::types

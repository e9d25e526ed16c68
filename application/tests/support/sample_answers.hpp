/*
 * Builds the fake agent's answers as ready-made script steps, each a "line " word followed by one
 * compact JSON event, and registers them on a scenario under a command name through scriptAll.
 * Sizes are written as fractional GiB and truncated to whole bytes, so totals computed here can
 * differ by a few bytes from a sum of rounded figures. Every time field is counted back from a
 * `now` the caller passes, so ages in days stay the same whatever the clock reads. The history is
 * the one answer not scripted: historyJson returns bytes for the caller to place.
 */
#pragma once
// What the fake agent answers when the application is shown as a person would see it (the
// screens suite, the layout checks): a measured disk, a developer inventory, the installed
// applications with two uninstall plans, and two recorded cleans. The names run long on
// purpose (an emulator, an application, a path deep in a project) so that the pages are seen
// squeezing them where room is short.

#include <QByteArray>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "agent_lines.hpp"
#include "fake_agent_scenario.hpp"

namespace velloran_test::sample_answers {

using nlohmann::json;

// One GiB in bytes, 2^30; a fraction is multiplied and truncated, e.g. 0.21 × kGiB =
// 225,485,783.04, stored as 225,485,783.
inline constexpr uint64_t kGiB = 1'073'741'824;

// dump() with no indent writes the event on a single line, so each event stays one step even when
// a value holds a newline.
inline std::string line(const json& event) { return "line " + event.dump(); }

// Emits a start event, one space_bucket per entry in array order, then a finish event. The finish
// reports the truncated bucket sizes summed as accounted (258.7 GiB, about 277.8 GB) and the
// remainder of used space as unaccounted (about 129.6 GB).
inline std::vector<std::string> spaceMapScript() {
  // `unreadable` is a count: that many made-up locked-N paths are listed under the bucket's root.
  struct Bucket {
    const char* key;
    const char* name;
    const char* detail;
    const char* root;
    double gib;
    int unreadable;
    const char* alsoRoot = nullptr;  // a second root: where the demonstration's developer caches lie
  };
  // The start event announces 10 buckets as a literal; adding or removing an entry here needs that
  // number changed too.
  const Bucket buckets[] = {
      {"app_data", "App data and caches", "~/Library \u2014 what your apps store on your behalf", "~/Library", 48.2, 0},
      {"tool_caches", "Hidden tool folders", "Dot-folders in your home: package managers, SDKs, emulators", "~/.cache",
       14.6, 3, "/d"},
      {"applications", "Applications", "Installed apps", "/Applications", 36.9, 0},
      {"projects", "Projects and code", "Folders holding a project manifest", "~/Projects", 61.5, 0},
      {"media", "Photos, music and video", "~/Pictures, ~/Music, ~/Movies", "~/Movies", 70.3, 0},
      {"documents", "Documents and Desktop", "Your own files", "~/Documents", 5.3, 0},
      {"downloads", "Downloads", "~/Downloads", "~/Downloads", 7.8, 0},
      {"home_other", "Other home folders", "Everything else directly in your home folder", "~", 2.4, 0},
      {"shared_library", "System-wide app support", "/Library \u2014 shared by every account on this Mac", "/Library",
       11.7, 1},
      {"other_users", "Other accounts", "Home folders belonging to other users", "/Users", 0, 0},
  };
  // Same total and free as the status line in scriptAll, so the map and the disk status agree;
  // change both together.
  const uint64_t total = 494'384'795'648;
  const uint64_t free = 87'000'000'000;
  std::vector<std::string> steps{line({{"type", "space_map_started"},
                                       {"buckets", 10},
                                       {"total_bytes", total},
                                       {"free_bytes", free},
                                       {"used_bytes", total - free}})};
  uint64_t accounted = 0;
  for (const Bucket& b : buckets) {
    const auto size = static_cast<uint64_t>(b.gib * kGiB);
    accounted += size;
    std::string root = b.root;
    // A leading "~" becomes the demo home: "~/Library" gives "/Users/demo/Library" and "~" alone
    // gives "/Users/demo".
    if (root.rfind('~', 0) == 0) root = "/Users/demo" + root.substr(1);
    json unreadable = json::array();
    // For tool_caches, with 3, this yields "/Users/demo/.cache/locked-0" through "locked-2".
    for (int i = 0; i < b.unreadable; ++i) unreadable.push_back(root + "/locked-" + std::to_string(i));
    json roots = json::array({root});
    if (b.alsoRoot) roots.push_back(b.alsoRoot);
    steps.push_back(line({{"type", "space_bucket"},
                          {"key", b.key},
                          {"name", b.name},
                          {"detail", b.detail},
                          {"roots", roots},
                          {"size_bytes", size},
                          {"unreadable", unreadable}}));
  }
  // The subtraction cannot wrap while accounted stays below total minus free, which holds for
  // these figures; raising bucket sizes past 407 GB would break that.
  steps.push_back(line({{"type", "space_map_finished"},
                        {"accounted_bytes", accounted},
                        {"unaccounted_bytes", total - free - accounted},
                        {"off_volume_roots", json::array({"/Volumes/Work/client-projects-archive"})}}));
  return steps;
}

// One toolchain version as a JSON object; its size is truncated like the others and its last use
// is always null.
inline json version(const std::string& text, const std::string& path, double gib, int declaredBy, const char* status) {
  return {{"version", text},           {"path", path},     {"size_bytes", static_cast<uint64_t>(gib * kGiB)},
          {"declared_by", declaredBy}, {"status", status}, {"last_used_epoch", nullptr}};
}

inline std::vector<std::string> inventoryScript() {
  const std::string home = "/Users/demo";
  // total_bytes is computed from 0.57 GiB on its own, not by summing the three versions (0.21 +
  // 0.19 + 0.17), so the two can differ by a byte or two.
  const json node = {
      {"type", "inventory_toolchain"},
      {"name", "Node.js"},
      {"root", home + "/.nvm/versions/node"},
      {"versions", json::array({version("22.3.0", home + "/.nvm/versions/node/v22.3.0", 0.21, 4, "in_use"),
                                version("18.19.1", home + "/.nvm/versions/node/v18.19.1", 0.19, 0, "unreferenced"),
                                version("16.20.2", home + "/.nvm/versions/node/v16.20.2", 0.17, 0, "unreferenced")})},
      {"missing", json::array()},
      {"total_bytes", static_cast<uint64_t>(0.57 * kGiB)}};
  // The missing entry has an empty path and zero size; only its declared_by count is non-zero.
  const json python = {
      {"type", "inventory_toolchain"},
      {"name", "Python"},
      {"root", home + "/.pyenv/versions"},
      {"versions", json::array({version("3.12.4", home + "/.pyenv/versions/3.12.4", 0.31, 2, "in_use"),
                                version("3.9.19", home + "/.pyenv/versions/3.9.19", 0.27, 0, "unreferenced")})},
      {"missing", json::array({version("3.11", "", 0, 1, "missing")})},
      {"total_bytes", static_cast<uint64_t>(0.58 * kGiB)}};
  // Events run started, scope, toolchains, emulators, simulators, docker, homebrew, finished. The
  // emulator total 15.5 GiB equals 9.4 + 6.1; only the second emulator carries snapshot and data
  // sizes and is marked running.
  return {
      line({{"type", "inventory_started"}}),
      line({{"type", "inventory_scope"},
            {"scanned_roots", json::array({home + "/Projects", home + "/Work/client-projects-archive"})},
            {"projects_scanned", 14}}),
      line(node),
      line(python),
      line({{"type", "inventory_emulators"},
            {"emulators", json::array({{{"name", "Pixel_8_API_34"},
                                        {"path", home + "/.android/avd/Pixel_8_API_34.avd"},
                                        {"size_bytes", static_cast<uint64_t>(9.4 * kGiB)}},
                                       {{"name", "Pixel_Tablet_Landscape_API_35_Google_Play_Store_arm64"},
                                        {"path", home + "/.android/avd/Pixel_Tablet_Landscape_API_35.avd"},
                                        {"size_bytes", static_cast<uint64_t>(6.1 * kGiB)},
                                        {"snapshot_bytes", static_cast<uint64_t>(1.3 * kGiB)},
                                        {"data_bytes", static_cast<uint64_t>(2.2 * kGiB)},
                                        {"running", true}}})},
            {"total_bytes", static_cast<uint64_t>(15.5 * kGiB)}}),
      line(
          {{"type", "inventory_simulators"}, {"devices", json::array()}, {"total_bytes", 0}, {"unavailable_bytes", 0}}),
      line({{"type", "inventory_docker"},
            {"on_disk_bytes", static_cast<uint64_t>(23.1 * kGiB)},
            {"daemon_running", false},
            {"note", "Docker Desktop is not running; start it to see what can be reclaimed"}}),
      line({{"type", "inventory_homebrew"},
            {"cleanup_bytes", static_cast<uint64_t>(2.2 * kGiB)},
            {"cleanup_items", 37}}),
      line({{"type", "inventory_finished"}}),
  };
}

inline constexpr const char* kLongAppName =
    "BroadcastVideoTranscodingAndArchivingUtilityForProfessionalNewsroomsEnterpriseEdition";
inline constexpr const char* kLongAppBundle = "com.example.broadcastvideotranscodingandarchivingutility.enterprise";
inline constexpr const char* kOtherLongAppName =
    "DeviceComplianceReportingAgentForDistributedWorkgroupsAndRemoteOfficesHelperTool";

// Last use is `now` less whole days: Zoom at 140 days gets now − 12,096,000. The bundle path is
// always "/Applications/<name>.app".
inline std::vector<velloran::InstalledApp> installedApps(int64_t now) {
  // The epoch is cast to unsigned, so `now` must exceed the largest days-ago here, 400 days, in
  // seconds.
  const auto app = [now](const char* name, const char* bundle, double gib, int daysAgo) {
    return velloran::InstalledApp{name, bundle, std::string("/Applications/") + name + ".app",
                                  static_cast<uint64_t>(now - int64_t{daysAgo} * 86'400),
                                  static_cast<uint64_t>(gib * kGiB)};
  };
  // More than the smallest window's list holds. Two names without a space, longer than a row
  // at any window size: one among the applications not opened for months, one planned in the
  // review.
  return {
      app("Xcode", "com.apple.dt.Xcode", 11.8, 3),
      app(kLongAppName, kLongAppBundle, 5.9, 212),
      app("Final Cut Pro", "com.apple.FinalCut", 2.8, 31),
      app("Docker", "com.docker.docker", 2.1, 1),
      app("Slack", "com.tinyspeck.slackmacgap", 0.52, 0),
      app("Zoom", "us.zoom.xos", 0.41, 140),
      app("Figma", "com.figma.Desktop", 0.38, 9),
      app("GarageBand", "com.apple.garageband10", 1.7, 400),
      app("Adobe Photoshop Lightroom Classic Migration Assistant Helper",
          "com.adobe.lightroomclassic.migration-assistant.helper", 1.24, 250),
      app(kOtherLongAppName, "com.example.devicecompliancereportingagent.helper", 0.09, 20),
      app("Google Chrome", "com.google.Chrome", 1.3, 0),
      app("Visual Studio Code", "com.microsoft.VSCode", 0.61, 2),
      app("Pages", "com.apple.iWork.Pages", 0.55, 45),
      app("Keynote", "com.apple.iWork.Keynote", 0.71, 60),
  };
}

// Built from installedApps itself, so the list page shows exactly the applications, sizes and ages
// defined above.
inline std::vector<std::string> appsScript(int64_t now) {
  return FakeAgentScenario::lines({agent_lines::appList(installedApps(now))});
}

// The plans of the review that VELLORAN_SHOT_UNINSTALL_REVIEW opens for the first two
// applications.
inline std::vector<std::string> uninstallPlanScript(int64_t now) {
  // Each plan lists the bundle first, as kind Application, then each leftover under /Users/demo/.
  // Its total is the sum of the truncated sizes: for Xcode, 11.8 + 1.4 + 0.62 + 0.93 + 0.0001 GiB,
  // the last being 107,374 bytes.
  const auto plan = [now](const char* name, const char* bundle, double appGib, int daysAgo,
                          const std::vector<std::tuple<std::string, const char*, double>>& leftovers) {
    const std::string bundlePath = std::string("/Applications/") + name + ".app";
    json app = {{"name", name},
                {"bundle_id", bundle},
                {"path", bundlePath},
                {"last_used_epoch", now - int64_t{daysAgo} * 86'400},
                {"size_bytes", static_cast<uint64_t>(appGib * kGiB)}};
    json entries = json::array(
        {{{"path", bundlePath}, {"size_bytes", static_cast<uint64_t>(appGib * kGiB)}, {"kind", "Application"}}});
    uint64_t total = static_cast<uint64_t>(appGib * kGiB);
    for (const auto& [path, kind, gib] : leftovers) {
      const auto size = static_cast<uint64_t>(gib * kGiB);
      entries.push_back({{"path", "/Users/demo/" + path}, {"size_bytes", size}, {"kind", kind}});
      total += size;
    }
    return line({{"type", "uninstall_plan"}, {"app", app}, {"entries", entries}, {"total_bytes", total}});
  };
  // Both plans repeat the first two installed applications' name, bundle, size and age, so the
  // review matches the list row it came from.
  return {
      plan("Xcode", "com.apple.dt.Xcode", 11.8, 3,
           {{"Library/Developer/Xcode", "Support files", 1.4},
            {"Library/Caches/com.apple.dt.Xcode", "Caches", 0.62},
            {"Library/Developer/Xcode/iOS DeviceSupport/17.4.1 (21E236) arm64e/Symbols/System/Library/Caches",
             "Support files", 0.93},
            {"Library/Preferences/com.apple.dt.Xcode.plist", "Preferences", 0.0001}}),
      plan(kLongAppName, kLongAppBundle, 5.9, 212,
           {{std::string("Library/Application Support/") + kLongAppName, "Support files", 0.41},
            {std::string("Library/Containers/") + kLongAppBundle, "Containers", 0.2},
            {std::string("Library/Logs/") + kLongAppName, "Logs", 0.01},
            {std::string("Library/Saved Application State/") + kLongAppBundle + ".savedState", "Saved state", 0.002}}),
  };
}

// Two recorded cleans for the history page.
inline QByteArray historyJson(int64_t now) {
  // Session dates are counted from a later reference than `now`, shifted by the fixed offset the
  // name gives; the two sessions lie 2 and 19 days back.
  const double since2001 = static_cast<double>(now) - 978'307'200.0;
  // Each freedBytes equals its items' sizes: 2,480,000,000 + 3,640,000,000 = 6,120,000,000, and
  // the single-item session's 912,000,000.
  const json sessions = json::array({
      {{"id", "7D1C2A3B-4E5F-4A6B-8C7D-9E0F1A2B3C4D"},
       {"date", since2001 - 2 * 86'400},
       {"freedBytes", 6'120'000'000ULL},
       {"permanent", false},
       {"items", json::array({{{"name", "Google Chrome"},
                               {"path", "/Users/demo/Library/Caches/Google"},
                               {"category", "App Caches"},
                               {"sizeBytes", 2'480'000'000ULL}},
                              {{"name", "DerivedData"},
                               {"path", "/Users/demo/Library/Developer/Xcode/DerivedData"},
                               {"category", "Build Artifacts"},
                               {"sizeBytes", 3'640'000'000ULL}}})}},
      {{"id", "0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9"},
       {"date", since2001 - 19 * 86'400},
       {"freedBytes", 912'000'000ULL},
       {"permanent", true},
       {"items", json::array({{{"name", "logs"},
                               {"path", "/Users/demo/Library/Logs/DiagnosticReports"},
                               {"category", "Logs"},
                               {"sizeBytes", 912'000'000ULL}}})}},
  });
  // Returned as bytes rather than scripted, for the caller to put where the history page reads it.
  return QByteArray::fromStdString(sessions.dump());
}

// Every answer above in the scenario, and the status of a disk with Full Disk Access.
inline void scriptAll(const FakeAgentScenario& scenario, int64_t now) {
  // Each script is stored under the command name the agent is asked with. The status disk figures
  // repeat the space map's total, free and used (494,384,795,648 − 87,000,000,000 =
  // 407,384,795,648).
  scenario.script("space-map", spaceMapScript());
  scenario.script("inventory", inventoryScript());
  scenario.script("apps", appsScript(now));
  scenario.script("uninstall-plan", uninstallPlanScript(now));
  scenario.script("status", FakeAgentScenario::lines({agent_lines::statusLine(
                                true, velloran::DiskInfo{494'384'795'648, 87'000'000'000, 407'384'795'648})}));
}

}  // namespace velloran_test::sample_answers

/*
 * Builds the JSON text lines the fake agent writes in the application's tests, one function per
 * event type. Each builder fills an nlohmann::json object with its "type" word and that event's
 * fields, then dumps it as one compact string. The helpers itemJson, diskJson and appJson build
 * the nested objects that the category, status, scan-finished and plan lines embed. Category and
 * uninstall-plan lines total their entries' sizes; only a category line lets the caller override
 * that total. Optional values become JSON null when absent, and the functions share no state.
 */
#pragma once
// The agent's event lines as the application's tests have the fake agent write them.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "records.hpp"

namespace velloran_test::agent_lines {

using nlohmann::json;
using velloran::DiskInfo;

// One scanned item as a test describes it; the defaults give a 100-byte item that needs no
// elevation, has no last-use time or holder, and counts as regenerating.
struct ItemSpec {
  std::string path;
  uint64_t size = 100;
  bool needsElevation = false;
  std::optional<uint64_t> lastUsed;
  std::optional<std::string> heldBy;        // the holder's name
  std::optional<std::string> heldByBundle;  // and its bundle identifier
  bool regenerates = true;                  // scratch: deleted directly by a clean
};

// Fields not in ItemSpec are fixed: risk "low", owner and toolchain null, not preselected. held_by
// stays null unless heldBy is set, and only then is bundle_id written, as null when no bundle is
// given.
inline json itemJson(const std::string& category, const ItemSpec& spec) {
  json heldBy = nullptr;
  if (spec.heldBy) {
    heldBy = {{"name", *spec.heldBy}, {"kind", "app"}};
    heldBy["bundle_id"] = spec.heldByBundle ? json(*spec.heldByBundle) : json(nullptr);
  }
  // The name is the text after the last '/', so "/a/b/c.log" gives "c.log"; a path with no '/'
  // keeps its whole text, because rfind returns npos and npos + 1 wraps to 0.
  return {
      {"path", spec.path},
      {"name", spec.path.substr(spec.path.rfind('/') + 1)},
      {"size_bytes", spec.size},
      {"category", category},
      {"risk", "low"},
      {"description", "test item"},
      {"owner", nullptr},
      {"evidence", {{"safe_because", "It is a test."}, {"after_effect", "None."}, {"regenerates", spec.regenerates}}},
      {"last_used_epoch", spec.lastUsed ? json(*spec.lastUsed) : json(nullptr)},
      {"needs_elevation", spec.needsElevation},
      {"preselected", false},
      {"toolchain", nullptr},
      {"held_by", heldBy}};
}

// A "category_progress" or "category_result" line; the total is the items' sum unless given.
inline std::string categoryLine(const std::string& type, const std::string& key, bool preselected,
                                const std::vector<ItemSpec>& items, std::optional<uint64_t> total = std::nullopt) {
  json list = json::array();
  // Two items of the default size give a sum of 200, which becomes total_bytes unless the caller
  // passes its own total.
  uint64_t sum = 0;
  for (const ItemSpec& item : items) {
    // Every item takes the line's key as its category, so an item's category always matches the
    // line it arrives in.
    list.push_back(itemJson(key, item));
    sum += item.size;
  }
  // display_name simply repeats the key, and summary and risk are fixed.
  return json{{"type", type},
              {"category", key},
              {"display_name", key},
              {"summary", "summary"},
              {"risk", "low"},
              {"preselected", preselected},
              {"total_bytes", total.value_or(sum)},
              {"items", list}}
      .dump();
}

// A progress line for `key`, preselected unless told otherwise; its total is always the sum of its
// items.
inline std::string progress(const std::string& key, const std::vector<ItemSpec>& items, bool preselected = true) {
  return categoryLine("category_progress", key, preselected, items);
}
inline std::string result(const std::string& key, const std::vector<ItemSpec>& items, bool preselected = true) {
  return categoryLine("category_result", key, preselected, items);
}

// A missing disk becomes a JSON null, so the "disk" key is always present.
inline json diskJson(const std::optional<DiskInfo>& disk) {
  if (!disk) return nullptr;
  return {{"total_bytes", disk->totalBytes}, {"free_bytes", disk->freeBytes}, {"used_bytes", disk->usedBytes}};
}

inline std::string statusLine(bool fullDiskAccess, const std::optional<DiskInfo>& disk) {
  return json{{"type", "status"},
              {"version", "0.6.4"},
              {"full_disk_access", fullDiskAccess},
              {"macos", nullptr},
              {"disk", diskJson(disk)}}
      .dump();
}

inline std::string scanStarted(int64_t categories) {
  return json{{"type", "scan_started"}, {"categories", categories}}.dump();
}

// Always reports zero bytes and zero items, whatever lines came before; only the disk varies.
inline std::string scanFinished(const std::optional<DiskInfo>& disk = std::nullopt) {
  return json{{"type", "scan_finished"}, {"total_bytes", 0}, {"item_count", 0}, {"disk", diskJson(disk)}}.dump();
}

inline std::string errorLine(const std::string& message) {
  return json{{"type", "error"}, {"message", message}}.dump();
}

// ---- Removals and the Trash

inline std::string deleteResult(const std::string& path, bool ok, uint64_t sizeFreed,
                                const std::optional<std::string>& error = std::nullopt) {
  // "error" is added only when given, so a successful result has no error key at all rather than a
  // null one.
  json line = {{"type", "delete_result"}, {"path", path}, {"ok", ok}, {"size_freed", sizeFreed}};
  if (error) line["error"] = *error;
  return line.dump();
}

inline std::string deleteFinished(uint64_t freedBytes, int64_t okCount, int64_t failCount) {
  return json{
      {"type", "delete_finished"}, {"freed_bytes", freedBytes}, {"ok_count", okCount}, {"fail_count", failCount}}
      .dump();
}

// The paths become a JSON array of strings in the order given.
inline std::string trashStatus(bool readable, uint64_t bytes, const std::vector<std::string>& paths) {
  return json{{"type", "trash_status"}, {"readable", readable}, {"bytes", bytes}, {"paths", paths}}.dump();
}

// ---- Installed applications and their plans

inline json appJson(const velloran::InstalledApp& app) {
  // An unknown last-use time or size is written as null rather than left out.
  return {{"name", app.name},
          {"bundle_id", app.bundleId},
          {"path", app.path},
          {"last_used_epoch", app.lastUsedEpoch ? json(*app.lastUsedEpoch) : json(nullptr)},
          {"size_bytes", app.sizeBytes ? json(*app.sizeBytes) : json(nullptr)}};
}

inline std::string appList(const std::vector<velloran::InstalledApp>& apps) {
  json list = json::array();
  for (const auto& app : apps) list.push_back(appJson(app));
  return json{{"type", "app_list"}, {"apps", list}}.dump();
}

// A plan for `app` whose entries are (path, size) pairs.
inline std::string uninstallPlan(const velloran::InstalledApp& app,
                                 const std::vector<std::pair<std::string, uint64_t>>& entries) {
  json list = json::array();
  uint64_t total = 0;
  // Every entry gets the kind "support"; total_bytes is their sum, e.g. sizes 10 and 30 give 40.
  for (const auto& [path, size] : entries) {
    list.push_back({{"path", path}, {"size_bytes", size}, {"kind", "support"}});
    total += size;
  }
  return json{{"type", "uninstall_plan"}, {"app", appJson(app)}, {"entries", list}, {"total_bytes", total}}.dump();
}

// The same with the kind word of every entry given.
struct PlanEntry {
  std::string path;
  uint64_t size = 0;
  std::string kind;
};
// Builds the same line as uninstallPlan but takes each entry's kind from the caller; an empty
// vector gives no entries and a total of 0.
inline std::string uninstallPlanOfKinds(const velloran::InstalledApp& app, const std::vector<PlanEntry>& entries) {
  json list = json::array();
  uint64_t total = 0;
  for (const PlanEntry& entry : entries) {
    list.push_back({{"path", entry.path}, {"size_bytes", entry.size}, {"kind", entry.kind}});
    total += entry.size;
  }
  return json{{"type", "uninstall_plan"}, {"app", appJson(app)}, {"entries", list}, {"total_bytes", total}}.dump();
}

}  // namespace velloran_test::agent_lines

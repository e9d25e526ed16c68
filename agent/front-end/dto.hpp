#pragma once
// The event records the agent writes, one JSON object per line. Every path in these records
// is already its display text (valid UTF-8).

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "inventory/inventory.hpp"
#include "space_map/space_map.hpp"
#include "tool_reclaim/tool_reclaim.hpp"
#include "types.hpp"
#include "uninstall/app_list.hpp"
#include "uninstall/uninstall_plan.hpp"

namespace velloran_agent::dto {

struct DiskDto {
  uint64_t total_bytes = 0;
  uint64_t free_bytes = 0;
  uint64_t used_bytes = 0;
};

struct OwnerDto {
  std::string name;
  std::optional<std::string> bundle_id;
  velloran_core::types::OwnerKind kind = velloran_core::types::OwnerKind::App;
};

struct EvidenceDto {
  std::string safe_because;
  std::string after_effect;
  bool regenerates = false;
};

struct ItemDto {
  std::string path;
  std::string name;
  uint64_t size_bytes = 0;
  velloran_core::types::Category category = velloran_core::types::Category::SystemCache;
  velloran_core::types::Risk risk = velloran_core::types::Risk::Low;
  std::string description;
  std::optional<OwnerDto> owner;
  EvidenceDto evidence;
  std::optional<uint64_t> last_used_epoch;
  bool needs_elevation = false;
  bool preselected = false;
  std::optional<std::string> toolchain;
  std::optional<OwnerDto> held_by;
};

struct AppDto {
  std::string name;
  std::string bundle_id;
  std::string path;
  std::optional<uint64_t> last_used_epoch;
  std::optional<uint64_t> size_bytes;
};

struct FootprintDto {
  std::string path;
  uint64_t size_bytes = 0;
  std::string kind;
};

struct BrowseFileDto {
  std::string path;
  uint64_t size_bytes = 0;
};

enum class BrowseKind : uint8_t { Directory = 0, File = 1, Package = 2 };

// The events, in their fixed order.
struct Status {
  std::string version;
  bool full_disk_access = false;
  std::optional<std::string> macos;
  std::optional<DiskDto> disk;
};
struct ScanStarted {
  uint64_t categories = 0;
};
struct InventoryStarted {};
struct InventoryScope {
  std::vector<std::string> scanned_roots;
  uint64_t projects_scanned = 0;
};
struct InventoryToolchain {
  velloran_core::inventory::ToolchainGroup group;
};
struct InventoryEmulators {
  std::vector<velloran_core::inventory::AvdDevice> emulators;
  uint64_t total_bytes = 0;
};
struct InventorySimulators {
  velloran_core::inventory::SimulatorSection section;
};
struct InventoryDocker {
  velloran_core::inventory::DockerSection section;
};
struct InventoryHomebrew {
  velloran_core::tool_reclaim::HomebrewSection section;
};
struct InventoryFinished {};
struct InventoryRemoved {
  std::string kind;
  std::string id;
  bool ok = false;
  std::optional<std::string> error;
};
struct Diagnostics {
  std::string report;
};
struct SpaceMapStarted {
  uint64_t buckets = 0;
  uint64_t total_bytes = 0;
  uint64_t free_bytes = 0;
  uint64_t used_bytes = 0;
};
struct SpaceBucket {
  velloran_core::space_map::Bucket bucket;
};
struct SpaceMapFinished {
  uint64_t accounted_bytes = 0;
  uint64_t unaccounted_bytes = 0;
  std::vector<std::string> off_volume_roots;
};
struct CategoryBatch {
  velloran_core::types::Category category = velloran_core::types::Category::SystemCache;
  uint64_t total_bytes = 0;
  std::vector<ItemDto> items;
};
struct CategoryProgress : CategoryBatch {};
struct CategoryResult : CategoryBatch {};
struct ScanFinished {
  uint64_t total_bytes = 0;
  uint64_t item_count = 0;
  std::optional<DiskDto> disk;
};
struct DeleteResult {
  std::string path;
  bool ok = false;
  uint64_t size_freed = 0;
  std::optional<std::string> error;
};
struct DeleteFinished {
  uint64_t freed_bytes = 0;
  uint64_t ok_count = 0;
  uint64_t fail_count = 0;
};
struct TrashStatus {
  bool readable = false;
  uint64_t bytes = 0;
  std::vector<std::string> paths;
};
struct Error {
  std::string message;
};
struct AppList {
  std::vector<AppDto> apps;
};
struct BrowseStarted {
  std::string path;
};
struct BrowseEntry {
  std::string path;
  BrowseKind kind = BrowseKind::Directory;
  uint64_t size_bytes = 0;
  uint64_t apparent_bytes = 0;
  bool cleanable = false;
  std::optional<std::string> handled_by;
  std::optional<std::string> protected_reason;  // written as "protected"
  bool partial = false;
};
struct BrowseFiles {
  std::vector<BrowseFileDto> top;
};
struct BrowseFinished {
  uint64_t total_bytes = 0;
  uint64_t entry_count = 0;
  bool from_cache = false;
};
struct UninstallPlan {
  AppDto app;
  std::vector<FootprintDto> entries;
  uint64_t total_bytes = 0;
};

using Event =
    std::variant<Status, ScanStarted, InventoryStarted, InventoryScope, InventoryToolchain, InventoryEmulators,
                 InventorySimulators, InventoryDocker, InventoryHomebrew, InventoryFinished, InventoryRemoved,
                 Diagnostics, SpaceMapStarted, SpaceBucket, SpaceMapFinished, CategoryProgress, CategoryResult,
                 ScanFinished, DeleteResult, DeleteFinished, TrashStatus, Error, AppList, BrowseStarted, BrowseEntry,
                 BrowseFiles, BrowseFinished, UninstallPlan>;

// The record of one cleanable item as the scan sends it. Its "name" is the owner's name, except
// for developer-tool items and items without owner, which are named by their developer-tool
// label, else by their last path component, else by their whole path. `now` decides the
// preselection.
ItemDto item_dto(const velloran_core::types::CleanableItem& item, velloran_core::clock::TimePoint now);

// The record of an installed application and of one entry of its uninstall plan, field for
// field, with the path as display text. A last use before 1970 is left out like an unknown one.
AppDto app_dto(const velloran_core::uninstall::AppListing& app);
FootprintDto footprint_dto(const velloran_core::uninstall::FootprintEntry& entry);

// The event's "type" word.
std::string_view type_of(const Event& event);

// The event as one compact JSON object, without the line feed. Never throws: a text that is
// not valid UTF-8 is written with U+FFFD in place of its bad bytes.
std::string to_line(const Event& event);

}  // namespace velloran_agent::dto

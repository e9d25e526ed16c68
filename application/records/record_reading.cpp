/*
 * Defines the readRecord specializations that record_reading.hpp declares, one per record. Each
 * fills its record with designated initializers in member order, calling a Fields reader for every
 * key. Fields notes a failure and keeps going; after the first failure, later reads look nothing
 * up. outcome then returns the record only if no read failed. Nested records and lists go through
 * json_fields::read, which calls back into readRecord for each element. So a bad element deep
 * inside a category's items rejects the whole category, and with it the event line.
 */
#include "record_reading.hpp"

#include "json_fields.hpp"

namespace velloran {

using json_fields::Fields;
using nlohmann::json;
using Texts = std::vector<std::string>;

namespace {

// Wraps a finished read: the record when every field qualified, else nothing.
template <class Record>
std::optional<Record> outcome(const Fields& f, Record&& record) {
  // A failed read's partly filled record is dropped; a good one is moved into the optional.
  if (!f.ok()) return std::nullopt;
  return std::move(record);
}

}  // namespace

// The counts are taken as sent; nothing ties used plus free to total.
template <>
std::optional<DiskInfo> readRecord<DiskInfo>(const json& value) {
  Fields f(value);
  DiskInfo r{
      .totalBytes = f.required<uint64_t>("total_bytes"),
      .freeBytes = f.required<uint64_t>("free_bytes"),
      .usedBytes = f.required<uint64_t>("used_bytes"),
  };
  return outcome(f, std::move(r));
}

template <>
std::optional<ItemOwner> readRecord<ItemOwner>(const json& value) {
  Fields f(value);
  ItemOwner r{
      .name = f.required<std::string>("name"),
      .bundleId = f.optional<std::string>("bundle_id"),
      .kind = f.required<std::string>("kind"),
  };
  return outcome(f, std::move(r));
}

template <>
std::optional<Evidence> readRecord<Evidence>(const json& value) {
  Fields f(value);
  Evidence r{
      .safeBecause = f.required<std::string>("safe_because"),
      .afterEffect = f.required<std::string>("after_effect"),
      .regenerates = f.required<bool>("regenerates"),
  };
  return outcome(f, std::move(r));
}

// owner, lastUsedEpoch, toolchain and heldBy may be absent or null. evidence is a required nested
// object, so an item without a valid Evidence fails, and with it the items list of its category.
template <>
std::optional<Item> readRecord<Item>(const json& value) {
  Fields f(value);
  Item r{
      .path = f.required<std::string>("path"),
      .name = f.required<std::string>("name"),
      .sizeBytes = f.required<uint64_t>("size_bytes"),
      .category = f.required<std::string>("category"),
      .risk = f.required<std::string>("risk"),
      .description = f.required<std::string>("description"),
      .owner = f.optional<ItemOwner>("owner"),
      .evidence = f.required<Evidence>("evidence"),
      .lastUsedEpoch = f.optional<uint64_t>("last_used_epoch"),
      .needsElevation = f.required<bool>("needs_elevation"),
      .preselected = f.required<bool>("preselected"),
      .toolchain = f.optional<std::string>("toolchain"),
      .heldBy = f.optional<ItemOwner>("held_by"),
  };
  return outcome(f, std::move(r));
}

// items must be an array, which may be empty. total_bytes is not checked against the items: items
// of 10 and 20 bytes with total_bytes 50 still read.
template <>
std::optional<CategoryResult> readRecord<CategoryResult>(const json& value) {
  Fields f(value);
  CategoryResult r{
      .category = f.required<std::string>("category"),
      .displayName = f.required<std::string>("display_name"),
      .summary = f.required<std::string>("summary"),
      .risk = f.required<std::string>("risk"),
      .preselected = f.required<bool>("preselected"),
      .totalBytes = f.required<uint64_t>("total_bytes"),
      .items = f.required<std::vector<Item>>("items"),
  };
  return outcome(f, std::move(r));
}

// Even when readable is false, bytes and paths must still be present.
template <>
std::optional<TrashInfo> readRecord<TrashInfo>(const json& value) {
  Fields f(value);
  TrashInfo r{
      .readable = f.required<bool>("readable"),
      .bytes = f.required<uint64_t>("bytes"),
      .paths = f.required<Texts>("paths"),
  };
  return outcome(f, std::move(r));
}

// protectedReason comes from the key "protected". partial stays three-valued: absent or null gives
// no value, which is distinct from false.
template <>
std::optional<BrowseEntry> readRecord<BrowseEntry>(const json& value) {
  Fields f(value);
  BrowseEntry r{
      .path = f.required<std::string>("path"),
      .kind = f.required<std::string>("kind"),
      .sizeBytes = f.required<uint64_t>("size_bytes"),
      .apparentBytes = f.required<uint64_t>("apparent_bytes"),
      .cleanable = f.required<bool>("cleanable"),
      .handledBy = f.optional<std::string>("handled_by"),
      .protectedReason = f.optional<std::string>("protected"),
      .partial = f.optional<bool>("partial"),
  };
  return outcome(f, std::move(r));
}

template <>
std::optional<BrowseFile> readRecord<BrowseFile>(const json& value) {
  Fields f(value);
  BrowseFile r{
      .path = f.required<std::string>("path"),
      .sizeBytes = f.required<uint64_t>("size_bytes"),
  };
  return outcome(f, std::move(r));
}

// status must be one of the exact words versionStatusFromRaw knows. "in_use" reads as inUse, while
// "In_Use" fails this version and every list holding it. declaredBy is signed, so -1 is accepted.
template <>
std::optional<ToolchainVersion> readRecord<ToolchainVersion>(const json& value) {
  Fields f(value);
  ToolchainVersion r{
      .version = f.required<std::string>("version"),
      .path = f.required<std::string>("path"),
      .sizeBytes = f.required<uint64_t>("size_bytes"),
      .declaredBy = f.required<int64_t>("declared_by"),
      .status = f.required<VersionStatus>("status"),
      .lastUsedEpoch = f.optional<uint64_t>("last_used_epoch"),
  };
  return outcome(f, std::move(r));
}

// versions and missing share the ToolchainVersion reader, so a missing version must still carry
// path, size_bytes and status.
template <>
std::optional<ToolchainGroup> readRecord<ToolchainGroup>(const json& value) {
  Fields f(value);
  ToolchainGroup r{
      .name = f.required<std::string>("name"),
      .root = f.required<std::string>("root"),
      .versions = f.required<std::vector<ToolchainVersion>>("versions"),
      .missing = f.required<std::vector<ToolchainVersion>>("missing"),
      .totalBytes = f.required<uint64_t>("total_bytes"),
  };
  return outcome(f, std::move(r));
}

// The last three use orZero: a device without snapshot_bytes reads 0, the same as one sending 0. A
// present value of the wrong type still fails the device. modifiedEpoch is signed, unlike the
// other times.
template <>
std::optional<AvdDevice> readRecord<AvdDevice>(const json& value) {
  Fields f(value);
  AvdDevice r{
      .name = f.required<std::string>("name"),
      .path = f.required<std::string>("path"),
      .sizeBytes = f.required<uint64_t>("size_bytes"),
      .apiLevel = f.optional<std::string>("api_level"),
      .abi = f.optional<std::string>("abi"),
      .modifiedEpoch = f.optional<int64_t>("modified_epoch"),
      .snapshotBytes = f.orZero<uint64_t>("snapshot_bytes"),
      .dataBytes = f.orZero<uint64_t>("data_bytes"),
      .running = f.orZero<bool>("running"),
  };
  return outcome(f, std::move(r));
}

template <>
std::optional<SimDevice> readRecord<SimDevice>(const json& value) {
  Fields f(value);
  SimDevice r{
      .udid = f.required<std::string>("udid"),
      .name = f.required<std::string>("name"),
      .runtime = f.required<std::string>("runtime"),
      .available = f.required<bool>("available"),
      .sizeBytes = f.required<uint64_t>("size_bytes"),
  };
  return outcome(f, std::move(r));
}

template <>
std::optional<SimRuntime> readRecord<SimRuntime>(const json& value) {
  Fields f(value);
  SimRuntime r{
      .identifier = f.required<std::string>("identifier"),
      .name = f.required<std::string>("name"),
      .sizeBytes = f.required<uint64_t>("size_bytes"),
      .deviceCount = f.required<int64_t>("device_count"),
      .deletable = f.required<bool>("deletable"),
  };
  return outcome(f, std::move(r));
}

// runtimes that are absent or null stay nullopt, while [] gives an empty list. devices must be
// present.
template <>
std::optional<SimulatorSection> readRecord<SimulatorSection>(const json& value) {
  Fields f(value);
  SimulatorSection r{
      .devices = f.required<std::vector<SimDevice>>("devices"),
      .runtimes = f.optional<std::vector<SimRuntime>>("runtimes"),
      .totalBytes = f.required<uint64_t>("total_bytes"),
      .unavailableBytes = f.required<uint64_t>("unavailable_bytes"),
      .unavailableReason = f.optional<std::string>("unavailable_reason"),
  };
  return outcome(f, std::move(r));
}

template <>
std::optional<DockerStore> readRecord<DockerStore>(const json& value) {
  Fields f(value);
  DockerStore r{
      .kind = f.required<std::string>("kind"),
      .sizeBytes = f.required<uint64_t>("size_bytes"),
      .reclaimableBytes = f.required<uint64_t>("reclaimable_bytes"),
      .count = f.required<int64_t>("count"),
      .active = f.required<int64_t>("active"),
  };
  return outcome(f, std::move(r));
}

// stores follows the same rule as runtimes. note is required while usage is optional.
template <>
std::optional<DockerSection> readRecord<DockerSection>(const json& value) {
  Fields f(value);
  DockerSection r{
      .onDiskBytes = f.required<uint64_t>("on_disk_bytes"),
      .daemonRunning = f.required<bool>("daemon_running"),
      .usage = f.optional<std::string>("usage"),
      .note = f.required<std::string>("note"),
      .stores = f.optional<std::vector<DockerStore>>("stores"),
  };
  return outcome(f, std::move(r));
}

template <>
std::optional<HomebrewSection> readRecord<HomebrewSection>(const json& value) {
  Fields f(value);
  HomebrewSection r{
      .cleanupBytes = f.required<uint64_t>("cleanup_bytes"),
      .cleanupItems = f.required<int64_t>("cleanup_items"),
  };
  return outcome(f, std::move(r));
}

// roots and unreadable are required string lists: an empty array passes, while null or absent
// fails.
template <>
std::optional<SpaceBucket> readRecord<SpaceBucket>(const json& value) {
  Fields f(value);
  SpaceBucket r{
      .key = f.required<std::string>("key"),
      .name = f.required<std::string>("name"),
      .detail = f.required<std::string>("detail"),
      .roots = f.required<Texts>("roots"),
      .sizeBytes = f.required<uint64_t>("size_bytes"),
      .unreadable = f.required<Texts>("unreadable"),
  };
  return outcome(f, std::move(r));
}

// sizeBytes is optional here. UninstallPlan reads its app through this same reader, so a plan's
// app may lack a size.
template <>
std::optional<InstalledApp> readRecord<InstalledApp>(const json& value) {
  Fields f(value);
  InstalledApp r{
      .name = f.required<std::string>("name"),
      .bundleId = f.required<std::string>("bundle_id"),
      .path = f.required<std::string>("path"),
      .lastUsedEpoch = f.optional<uint64_t>("last_used_epoch"),
      .sizeBytes = f.optional<uint64_t>("size_bytes"),
  };
  return outcome(f, std::move(r));
}

template <>
std::optional<FootprintEntry> readRecord<FootprintEntry>(const json& value) {
  Fields f(value);
  FootprintEntry r{
      .path = f.required<std::string>("path"),
      .sizeBytes = f.required<uint64_t>("size_bytes"),
      .kind = f.required<std::string>("kind"),
  };
  return outcome(f, std::move(r));
}

// app is a nested object read by the InstalledApp specialization. If it fails, the plan fails, and
// so does its uninstall_plan line.
template <>
std::optional<UninstallPlan> readRecord<UninstallPlan>(const json& value) {
  Fields f(value);
  UninstallPlan r{
      .app = f.required<InstalledApp>("app"),
      .entries = f.required<std::vector<FootprintEntry>>("entries"),
      .totalBytes = f.required<uint64_t>("total_bytes"),
  };
  return outcome(f, std::move(r));
}

}  // namespace velloran

#pragma once
// Reading the agent's records from parsed JSON, strictly: a required key must be present, not
// null and of its type; an optional key that is absent or null gives no value; an unsigned
// field takes only a non-negative whole number that fits in 64 bits, a signed field a whole
// number that fits in 63 bits and a sign. Fractions, numbers written as strings and numbers
// out of range fail. One bad element fails its list and every record around it. Keys a
// record does not name are ignored.

#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "records.hpp"

namespace velloran {

// The record read from `value` (a JSON object), or nothing when any rule above fails.
template <class Record>
std::optional<Record> readRecord(const nlohmann::json& value);

template <>
std::optional<DiskInfo> readRecord<DiskInfo>(const nlohmann::json& value);
template <>
std::optional<ItemOwner> readRecord<ItemOwner>(const nlohmann::json& value);
template <>
std::optional<Evidence> readRecord<Evidence>(const nlohmann::json& value);
template <>
std::optional<Item> readRecord<Item>(const nlohmann::json& value);
template <>
std::optional<CategoryResult> readRecord<CategoryResult>(const nlohmann::json& value);
template <>
std::optional<TrashInfo> readRecord<TrashInfo>(const nlohmann::json& value);
template <>
std::optional<BrowseEntry> readRecord<BrowseEntry>(const nlohmann::json& value);
template <>
std::optional<BrowseFile> readRecord<BrowseFile>(const nlohmann::json& value);
template <>
std::optional<ToolchainVersion> readRecord<ToolchainVersion>(const nlohmann::json& value);
template <>
std::optional<ToolchainGroup> readRecord<ToolchainGroup>(const nlohmann::json& value);
template <>
std::optional<AvdDevice> readRecord<AvdDevice>(const nlohmann::json& value);
template <>
std::optional<SimDevice> readRecord<SimDevice>(const nlohmann::json& value);
template <>
std::optional<SimRuntime> readRecord<SimRuntime>(const nlohmann::json& value);
template <>
std::optional<SimulatorSection> readRecord<SimulatorSection>(const nlohmann::json& value);
template <>
std::optional<DockerStore> readRecord<DockerStore>(const nlohmann::json& value);
template <>
std::optional<DockerSection> readRecord<DockerSection>(const nlohmann::json& value);
template <>
std::optional<HomebrewSection> readRecord<HomebrewSection>(const nlohmann::json& value);
template <>
std::optional<SpaceBucket> readRecord<SpaceBucket>(const nlohmann::json& value);
template <>
std::optional<InstalledApp> readRecord<InstalledApp>(const nlohmann::json& value);
template <>
std::optional<FootprintEntry> readRecord<FootprintEntry>(const nlohmann::json& value);
template <>
std::optional<UninstallPlan> readRecord<UninstallPlan>(const nlohmann::json& value);

}  // namespace velloran

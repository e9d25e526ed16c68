/*
 * Plain records that the inventory scans fill and that carry no behaviour beyond their defaults.
 */
#pragma once
// The developer inventory's records: toolchains, Android emulators, simulators and Docker
// storage.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"
#include "tool_reclaim/tool_reclaim.hpp"

namespace velloran_core::inventory {

// The explicit values fix each status's byte encoding regardless of declaration order.
enum class VersionStatus : uint8_t {
  InUse = 0,
  Unreferenced = 1,
  RecentlyUsed = 2,
  Missing = 3,
  Shared = 4,
  Unknown = 5,
};

std::string_view version_status_word(VersionStatus s);

struct ToolchainVersion {
  std::string version;
  std::filesystem::path path;
  uint64_t size_bytes = 0;
  uint64_t declared_by = 0;
  VersionStatus status = VersionStatus::Unknown;
  std::optional<uint64_t> last_used_epoch;
};

struct ToolchainGroup {
  std::string name;
  std::filesystem::path root;
  std::vector<ToolchainVersion> versions;
  // Declared versions with no installed copy; the declarations header gives their order as the
  // byte order of the declared counts.
  std::vector<ToolchainVersion> missing;
  uint64_t total_bytes = 0;
};

struct AvdDevice {
  std::string name;
  std::filesystem::path path;
  // The whole emulator folder as the size cache measures it; zero for an emulator listed without
  // data.
  uint64_t size_bytes = 0;
  std::optional<std::string> api_level;
  std::optional<std::string> abi;
  std::optional<int64_t> modified_epoch;
  uint64_t snapshot_bytes = 0;
  // The two user-data disk images, each counted as the file itself.
  uint64_t data_bytes = 0;
  bool running = false;
};

struct SimDevice {
  std::string udid;
  std::string name;
  std::string runtime;
  bool available = false;
  uint64_t size_bytes = 0;
};

// The runtime and container-store records belong to the tools' own accounting.
using tool_reclaim::DockerStore;
using tool_reclaim::SimRuntime;

struct SimulatorSection {
  std::vector<SimDevice> devices;
  uint64_t total_bytes = 0;
  uint64_t unavailable_bytes = 0;
  std::optional<std::string> unavailable_reason;
  std::vector<SimRuntime> runtimes;
};

struct DockerSection {
  uint64_t on_disk_bytes = 0;
  bool daemon_running = false;
  std::optional<std::string> usage;
  std::string note;
  std::vector<DockerStore> stores;
};

}  // namespace velloran_core::inventory

#pragma once
// The records the agent sends inside its event lines, as plain values. Texts are UTF-8,
// byte counts and times of last use are unsigned 64-bit, counts are signed 64-bit. A record
// is read whole or not at all (record_reading.hpp); here they are only data, built directly
// from a value per field in declaration order where the demonstration data needs them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velloran {

// Capacity of the start-up volume.
struct DiskInfo {
  uint64_t totalBytes = 0;
  uint64_t freeBytes = 0;
  uint64_t usedBytes = 0;

  friend bool operator==(const DiskInfo&, const DiskInfo&) = default;
};

// Who a path belongs to, or which running program holds it.
struct ItemOwner {
  std::string name;
  std::optional<std::string> bundleId;
  std::string kind;  // "app", "developer_tool", "project" or "system"

  friend bool operator==(const ItemOwner&, const ItemOwner&) = default;
};

// Why an item is safe to remove.
struct Evidence {
  std::string safeBecause;
  std::string afterEffect;
  bool regenerates = false;  // such items are deleted directly rather than moved to the Trash

  friend bool operator==(const Evidence&, const Evidence&) = default;
};

// One removable path.
struct Item {
  std::string path;
  std::string name;
  uint64_t sizeBytes = 0;
  std::string category;
  std::string risk;
  std::string description;
  std::optional<ItemOwner> owner;
  Evidence evidence;
  std::optional<uint64_t> lastUsedEpoch;
  bool needsElevation = false;
  bool preselected = false;
  std::optional<std::string> toolchain;
  std::optional<ItemOwner> heldBy;

  friend bool operator==(const Item&, const Item&) = default;
};

// One cleanup category: a batch of its items while scanning, or its final list. No equality:
// the state replaces categories wholesale and never compares them.
struct CategoryResult {
  std::string category;
  std::string displayName;
  std::string summary;
  std::string risk;
  bool preselected = false;
  uint64_t totalBytes = 0;
  std::vector<Item> items;
};

// The user's Trash.
struct TrashInfo {
  bool readable = false;
  uint64_t bytes = 0;
  std::vector<std::string> paths;  // emptying the Trash removes exactly these

  friend bool operator==(const TrashInfo&, const TrashInfo&) = default;
};

// One child of a browsed folder.
struct BrowseEntry {
  std::string path;
  std::string kind;  // "directory", "file" or "package"
  uint64_t sizeBytes = 0;
  uint64_t apparentBytes = 0;
  bool cleanable = false;
  std::optional<std::string> handledBy;
  std::optional<std::string> protectedReason;
  std::optional<bool> partial;  // true: parts were unreadable, the size is a lower bound

  friend bool operator==(const BrowseEntry&, const BrowseEntry&) = default;
};

// One of the largest files under a browsed folder.
struct BrowseFile {
  std::string path;
  uint64_t sizeBytes = 0;

  friend bool operator==(const BrowseFile&, const BrowseFile&) = default;
};

// The usage verdict of a toolchain version. Its wire form is one of six exact words; any
// other word makes the version unreadable.
enum class VersionStatus { inUse, unreferenced, recentlyUsed, missing, shared, unknown };

std::optional<VersionStatus> versionStatusFromRaw(std::string_view text);

// One version of a toolchain.
struct ToolchainVersion {
  std::string version;
  std::string path;
  uint64_t sizeBytes = 0;
  int64_t declaredBy = 0;  // projects (for Android system images: emulators) that use it
  VersionStatus status = VersionStatus::unknown;
  std::optional<uint64_t> lastUsedEpoch;

  friend bool operator==(const ToolchainVersion&, const ToolchainVersion&) = default;
};

// One developer toolchain with its installed versions and the ones projects miss.
struct ToolchainGroup {
  std::string name;
  std::string root;
  std::vector<ToolchainVersion> versions;
  std::vector<ToolchainVersion> missing;
  uint64_t totalBytes = 0;

  friend bool operator==(const ToolchainGroup&, const ToolchainGroup&) = default;
};

// One Android emulator.
struct AvdDevice {
  std::string name;
  std::string path;
  uint64_t sizeBytes = 0;
  std::optional<std::string> apiLevel;
  std::optional<std::string> abi;
  std::optional<int64_t> modifiedEpoch;
  uint64_t snapshotBytes = 0;
  uint64_t dataBytes = 0;
  bool running = false;

  friend bool operator==(const AvdDevice&, const AvdDevice&) = default;
};

// One simulator device.
struct SimDevice {
  std::string udid;
  std::string name;
  std::string runtime;
  bool available = false;
  uint64_t sizeBytes = 0;

  friend bool operator==(const SimDevice&, const SimDevice&) = default;
};

// One simulator runtime.
struct SimRuntime {
  std::string identifier;
  std::string name;
  uint64_t sizeBytes = 0;
  int64_t deviceCount = 0;
  bool deletable = false;

  friend bool operator==(const SimRuntime&, const SimRuntime&) = default;
};

// The simulators as a whole. No runtimes (absent) is distinct from an empty list.
struct SimulatorSection {
  std::vector<SimDevice> devices;
  std::optional<std::vector<SimRuntime>> runtimes;
  uint64_t totalBytes = 0;
  uint64_t unavailableBytes = 0;
  std::optional<std::string> unavailableReason;

  friend bool operator==(const SimulatorSection&, const SimulatorSection&) = default;
};

// One kind of Docker storage.
struct DockerStore {
  std::string kind;
  uint64_t sizeBytes = 0;
  uint64_t reclaimableBytes = 0;
  int64_t count = 0;
  int64_t active = 0;

  friend bool operator==(const DockerStore&, const DockerStore&) = default;
};

// Docker storage as a whole. No stores (absent) is distinct from an empty list.
struct DockerSection {
  uint64_t onDiskBytes = 0;
  bool daemonRunning = false;
  std::optional<std::string> usage;
  std::string note;
  std::optional<std::vector<DockerStore>> stores;

  friend bool operator==(const DockerSection&, const DockerSection&) = default;
};

// Homebrew's cleanable cache.
struct HomebrewSection {
  uint64_t cleanupBytes = 0;
  int64_t cleanupItems = 0;

  friend bool operator==(const HomebrewSection&, const HomebrewSection&) = default;
};

// One bucket of the space map.
struct SpaceBucket {
  std::string key;
  std::string name;
  std::string detail;
  std::vector<std::string> roots;
  uint64_t sizeBytes = 0;
  std::vector<std::string> unreadable;

  friend bool operator==(const SpaceBucket&, const SpaceBucket&) = default;
};

// One installed application.
struct InstalledApp {
  std::string name;
  std::string bundleId;
  std::string path;
  std::optional<uint64_t> lastUsedEpoch;
  std::optional<uint64_t> sizeBytes;

  friend bool operator==(const InstalledApp&, const InstalledApp&) = default;
};

// One file or folder of an uninstall plan.
struct FootprintEntry {
  std::string path;
  uint64_t sizeBytes = 0;
  std::string kind;
};

// One application and everything it left on the disk. No equality, like CategoryResult.
struct UninstallPlan {
  InstalledApp app;
  std::vector<FootprintEntry> entries;
  uint64_t totalBytes = 0;
};

}  // namespace velloran

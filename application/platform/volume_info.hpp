#pragma once
// Capacities of the root volume that only the system can tell: how much it could make
// available for important use (by dropping purgeable data) beside what is plainly free; and
// the mounted volumes the explorer offers to browse.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velloran::platform {

// One mounted volume as the file manager lists it (hidden volumes are never listed). The
// values are absent where the system could not say.
struct MountedVolume {
  std::string path;                 // where it is mounted
  bool valuesReadable = true;       // false: none of the values below could be read
  std::optional<std::string> name;  // the volume's name
  std::optional<bool> isLocal;      // not a network volume
  std::optional<bool> isBrowsable;  // the user may look inside it
};

struct VolumeCapacities {
  std::optional<int64_t> availableForImportantUsage;  // bytes, purgeable data counted as free
  std::optional<int64_t> available;                   // bytes, plainly free
};

class VolumeInfo {
 public:
  virtual ~VolumeInfo() = default;

  // Both figures of the volume of "/" in one request; nothing when the request failed.
  virtual std::optional<VolumeCapacities> rootVolumeCapacities() const = 0;

  // The mounted volumes in the system's order, asked anew on every call; nothing when the
  // system gave no list.
  virtual std::optional<std::vector<MountedVolume>> mountedVolumes() const { return std::nullopt; }
};

}  // namespace velloran::platform

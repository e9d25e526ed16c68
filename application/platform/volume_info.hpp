#pragma once
// Capacities of the root volume that only the system can tell: how much it could make
// available for important use (by dropping purgeable data) beside what is plainly free.

#include <cstdint>
#include <optional>

namespace velloran::platform {

struct VolumeCapacities {
  std::optional<int64_t> availableForImportantUsage;  // bytes, purgeable data counted as free
  std::optional<int64_t> available;                   // bytes, plainly free
};

class VolumeInfo {
 public:
  virtual ~VolumeInfo() = default;

  // Both figures of the volume of "/" in one request; nothing when the request failed.
  virtual std::optional<VolumeCapacities> rootVolumeCapacities() const = 0;
};

}  // namespace velloran::platform

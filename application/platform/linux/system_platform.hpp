#pragma once
// The system's own services for the application state, as this platform provides them.
// Linux has no bundle identifiers and no purgeable space, so its stand-ins report nothing
// running and no volume capacities.

#include <memory>

#include "running_apps.hpp"
#include "volume_info.hpp"

namespace velloran::platform {

std::unique_ptr<RunningApps> systemRunningApps();
std::unique_ptr<VolumeInfo> systemVolumeInfo();

}  // namespace velloran::platform

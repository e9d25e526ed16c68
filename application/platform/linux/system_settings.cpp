#include "system_settings.hpp"

namespace velloran::platform {

// This platform has no Full Disk Access and no privacy page to show: there is nothing to
// open. (On the Mac this is the "x-apple.systempreferences:" address of the page.)
void openFullDiskAccessSettings() {}

bool hasFullDiskAccessSettings() { return false; }

}  // namespace velloran::platform

#include "keep_awake.hpp"

namespace velloran::platform {

// This desktop has neither a display-sleep activity nor the caffeinate command; a screenshot
// run under a virtual display never sleeps anyway.
void keepDisplayAwake(const QString&) {}

void wakeDisplay() {}

}  // namespace velloran::platform

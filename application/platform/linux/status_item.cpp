#include "status_item.hpp"

namespace velloran::platform {

// The tray reports a left click as an activation and opens nothing.
bool statusItemClickOpensMenu() { return true; }

}  // namespace velloran::platform

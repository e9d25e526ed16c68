#pragma once
// What developer tools can reclaim with their own commands (Homebrew's cleanup).

#include <cstdint>

namespace velloran_core::tool_reclaim {

struct HomebrewSection {
  uint64_t cleanup_bytes = 0;
  uint64_t cleanup_items = 0;
};

}  // namespace velloran_core::tool_reclaim

#pragma once
// What developer tools can reclaim with their own commands, as the tools themselves report it:
// Homebrew's cleanup, the container engine's stores and the installed simulator runtimes.

#include <cstdint>
#include <optional>
#include <string>

namespace velloran_core::tool_reclaim {

struct HomebrewSection {
  uint64_t cleanup_bytes = 0;  // what Homebrew's cleanup says it would free; 0 when it says nothing
  uint64_t cleanup_items = 0;  // the lines of its dry run that begin with "Would remove"
  bool operator==(const HomebrewSection&) const = default;
};

// One store of the container engine, as the engine accounts for it.
struct DockerStore {
  std::string kind;  // "images", "containers", "volumes", "build_cache", or the engine's own word
  uint64_t size_bytes = 0;
  uint64_t reclaimable_bytes = 0;
  uint32_t count = 0;
  uint32_t active = 0;
  bool operator==(const DockerStore&) const = default;
};

// One installed simulator runtime.
struct SimRuntime {
  std::string identifier;  // as listed; what a "sim-runtime" removal names
  std::string name;        // platform name, one blank, version
  uint64_t size_bytes = 0;
  uint64_t device_count = 0;
  bool deletable = false;
  std::optional<std::string> last_used;  // the simulator tool's own text
  bool operator==(const SimRuntime&) const = default;
};

}  // namespace velloran_core::tool_reclaim

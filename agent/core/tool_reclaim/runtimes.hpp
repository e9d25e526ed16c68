#pragma once
// The installed simulator runtimes as "xcrun simctl runtime list -j" lists them, and whether an
// Android emulator is running (which the emulator inventory reports and the emulator-file
// removals obey).

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tool_reclaim/tool_reclaim.hpp"

namespace velloran_core::tool_reclaim {

// How many simulator devices the device listing gives under each runtime identifier.
using DeviceCounts = std::map<std::string, uint64_t, std::less<>>;

// The runtimes of the listing (one JSON object whose values are runtime records), largest first;
// equal sizes keep the byte-wise order of the listing's keys. A listing that does not read as a
// whole (not JSON, a record without "identifier", a value of the wrong type) gives none.
std::vector<SimRuntime> parse_runtimes(std::string_view output, const DeviceCounts& device_counts);

// The platform name of a runtime's "platformIdentifier" ("iOS", "watchOS", "tvOS", "visionOS",
// else "Simulator").
std::string_view platform_name(std::string_view platform_identifier);

// Whether an emulator process runs for `name`: a line of "ps -axo command" of the emulator
// program ("qemu-system" or "/emulator" in it) that names it with "-avd <name>", "@ <name>" or
// "@<name>". When the process list cannot be read at all, every emulator counts as running, so
// nothing is deleted under a running one.
bool avd_running(std::string_view name);

// The same test on a process list already read.
bool avd_running_in(std::string_view process_list, std::string_view name);

}  // namespace velloran_core::tool_reclaim

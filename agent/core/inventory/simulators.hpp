#pragma once
// The iOS simulators: every device the simulator tool lists, with its runtime, whether it is
// still usable and what its data folder occupies, and the installed simulator runtimes.

#include <filesystem>

#include "folder_size/browse_cache.hpp"
#include "inventory/inventory.hpp"

namespace velloran_core::inventory {

inline constexpr std::string_view kNoXcodeReason = "Xcode isn't installed, so simulators can't be listed.";
inline constexpr std::string_view kSimctlFailedReason = "simctl returned an error \u2014 is Xcode installed?";
inline constexpr std::string_view kSimctlUnreadableReason = "could not parse simctl output";
// Followed by the system's text of why xcrun could not be started.
inline constexpr std::string_view kSimctlNotStartedReason = "could not run simctl: ";

// The simulator section. Never fails: when the devices cannot be listed the section is empty
// and says why. Device folder sizes come from `cache` when fresh and are recorded otherwise.
SimulatorSection scan_simulators(const std::filesystem::path& home, folder_size::SharedCache* cache);

}  // namespace velloran_core::inventory

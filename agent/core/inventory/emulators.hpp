#pragma once
// The Android emulators (AVDs) registered for the user, each with what its folder, its snapshots
// and its user-data disk images occupy, so that the page can offer to delete an emulator, only
// its snapshots, or wipe its user data.

#include <ctime>
#include <filesystem>
#include <optional>
#include <vector>

#include "folder_size/browse_cache.hpp"
#include "inventory/inventory.hpp"

namespace velloran_core::inventory {

// The registered emulators, largest first (equal sizes keep the AVD folder's listing order).
// Sizes of folders come from `cache` when fresh and are recorded there otherwise. Never fails:
// no AVD folder gives an empty list. An emulator whose folder is no emulator folder proper
// (`emulator_data_folder`) is listed without data: its folder is neither measured nor read.
std::vector<AvdDevice> scan_avds(const std::filesystem::path& home, folder_size::SharedCache* cache);

// The folder an emulator keeps its data in, as it resolves, when it is a folder whose name
// ends in ".avd"; nothing otherwise. A registry "path" may name any folder (the home folder,
// say) and an emulator folder may be a link to any folder: only a folder of the emulator's own
// kind holds its snapshots and disk images. A linked AVD home, or an emulator folder moved to
// another drive and linked back, resolves to its ".avd" folder and counts.
std::optional<std::filesystem::path> emulator_data_folder(const std::filesystem::path& folder);

namespace newest_mtime_epoch {

// Raises `newest` to the latest modification time of any entry below `folder` (folders, files
// and links alike, links not followed, no depth limit). What cannot be listed or read is
// passed over.
void walk(const std::filesystem::path& folder, std::optional<timespec>& newest);

}  // namespace newest_mtime_epoch

}  // namespace velloran_core::inventory

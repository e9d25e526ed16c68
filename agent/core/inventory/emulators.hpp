#pragma once
// The Android emulators (AVDs) registered for the user, each with what its folder, its snapshots
// and its user-data disk images occupy, so that the page can offer to delete an emulator, only
// its snapshots, or wipe its user data.

#include <ctime>
#include <filesystem>
#include <optional>
#include <vector>

#include "browse_cache.hpp"
#include "inventory/inventory.hpp"

namespace velloran_core::inventory {

// The registered emulators, largest first (equal sizes keep the AVD folder's listing order).
// Sizes of folders come from `cache` when fresh and are recorded there otherwise. Never fails:
// no AVD folder gives an empty list.
std::vector<AvdDevice> scan_avds(const std::filesystem::path& home, browse_cache::SharedCache* cache);

namespace newest_mtime_epoch {

// Raises `newest` to the latest modification time of any entry below `folder` (folders, files
// and links alike, links not followed, no depth limit). What cannot be listed or read is
// passed over.
void walk(const std::filesystem::path& folder, std::optional<timespec>& newest);

}  // namespace newest_mtime_epoch

}  // namespace velloran_core::inventory

#pragma once
// The user caches that the listing of ~/Library/Caches misses or offers badly: Homebrew's
// downloads instead of its whole cache, unfinished self-updater downloads, the Chromium-style
// caches desktop applications keep in Application Support, the caches inside sandboxed
// containers, Microsoft Edge's superseded update payloads and JianyingPro's generated caches.

#include "scanner/scanner.hpp"

namespace velloran_core::scanner {

// Runs after the root loop of user_cache: removes the whole Homebrew cache folder the loop
// offered and appends the units above, in that order.
void collect_user_cache_units(const machine::MacOSDirs& dirs, const Whitelist& whitelist,
                              const Attribution& attribution, Items& items, SharedCache* cache);

// The folders the units above lie in (besides the user's caches folder, which holds Homebrew's).
std::vector<std::filesystem::path> user_cache_unit_reach(const machine::MacOSDirs& dirs);

}  // namespace velloran_core::scanner

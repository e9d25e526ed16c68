#pragma once
// Data that a newer version has replaced: old framework versions inside Chromium browser
// bundles, old installs of self-updating command-line tools, extension folders an editor has
// dropped, and the editors' caches of downloaded extension packages.

#include "scanner/scanner.hpp"

namespace velloran_core::scanner {

// Appends the superseded versions and editor extensions, in that order (no send).
void collect_superseded(const macos::MacOSDirs& dirs, const Whitelist& whitelist, const Attribution& attribution,
                        Items& items, SharedCache* cache);

}  // namespace velloran_core::scanner

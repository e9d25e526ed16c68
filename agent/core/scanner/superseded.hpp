#pragma once
// Data that a newer version has replaced: old framework versions inside Chromium browser
// bundles, old installs of self-updating command-line tools, extension folders an editor has
// dropped, and the editors' caches of downloaded extension packages.

#include "scanner/scanner.hpp"

namespace velloran_core::scanner {

// Appends the superseded versions and editor extensions, in that order (no send).
void collect_superseded(const machine::MacOSDirs& dirs, const Whitelist& whitelist, const Attribution& attribution,
                        Items& items, SharedCache* cache);

// The folders what `collect_superseded` offers lies in: the browsers' version folders in every
// application folder, the tools' version folders, the editors' extension folders and package
// caches.
std::vector<std::filesystem::path> superseded_reach(const machine::MacOSDirs& dirs);

}  // namespace velloran_core::scanner

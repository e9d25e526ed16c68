#pragma once
// The developer-tool data that the root loop of dev_tools does not reach: whole package-manager
// caches, Xcode's test devices and old device-support folders, caches that command-line tools
// recreate as they run, and then the superseded versions and dropped editor extensions.

#include <functional>

#include "scanner/scanner.hpp"

namespace velloran_core::scanner {

// The dev_tools steps after the root loop, in order. `send` hands over what was appended since
// the previous send: after every package cache, after every Xcode folder, after the tool-run
// caches and once at the very end.
void collect_dev_tool_units(const machine::MacOSDirs& dirs, const Whitelist& whitelist, const Attribution& attribution,
                            Items& items, SharedCache* cache, const std::function<void()>& send);

// The folders the steps above offer from: the package caches, Xcode's folders, the tool-run
// caches and what `superseded_reach` names.
std::vector<std::filesystem::path> dev_tool_unit_reach(const machine::MacOSDirs& dirs);

}  // namespace velloran_core::scanner

#pragma once
// The user's whitelist: paths the agent never scans or cleans ("whitelist.conf").

#include <string>
#include <vector>

#include "conf_file.hpp"

namespace velloran::WhitelistStore {

inline constexpr const char* kHeader = "# Paths Velloran never scans or cleans. Managed from Settings.";

// The entries; a missing, unreadable or non-UTF-8 file gives none.
std::vector<std::string> load();

// Adds a path unless present. A file that exists but cannot be read or decoded is left
// untouched: rewriting it would drop every path the user protected. Says whether the file
// now holds the path, and why not (a path with a line break is refused too).
conf_file::Change add(const std::string& path);

// Removes a path and rewrites the file, with the same protection and report as add.
conf_file::Change remove(const std::string& path);

}  // namespace velloran::WhitelistStore

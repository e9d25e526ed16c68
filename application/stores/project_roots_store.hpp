#pragma once
// Extra folders in which the agent looks for software projects ("roots.conf").

#include <string>
#include <vector>

#include "conf_file.hpp"

namespace velloran::ProjectRootsStore {

inline constexpr const char* kHeader = "# Extra folders Velloran reads projects from. Managed from Settings.";

// The entries; a missing, unreadable or non-UTF-8 file gives none.
std::vector<std::string> load();

// Adds a folder unless present; a file that exists but cannot be read or decoded is left
// untouched. Says whether the file now holds the folder, and why not.
conf_file::Change add(const std::string& path);

// Removes a folder and rewrites the file, with the same protection and report as add.
conf_file::Change remove(const std::string& path);

}  // namespace velloran::ProjectRootsStore

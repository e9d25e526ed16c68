#pragma once

#include <filesystem>
#include <optional>

namespace velloran_core::home {

// The user's home folder: HOME when it is set and not empty, else the home directory of the
// current user's password-database entry; absent when neither gives one. It comes in one form
// however it is spelled ("/Users/a/", "/Users//a", "/Users/a/."): one "/" between pieces, no
// trailing "/" and no "." pieces, so that every rule built on it (the whitelist, the protected
// folders, the scan's roots) sees the same text.
std::optional<std::filesystem::path> home_folder();

}  // namespace velloran_core::home

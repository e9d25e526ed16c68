#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

namespace velloran_core::home {

// The user's home folder: HOME when it is set and not empty, else the home directory of the
// current user's password-database entry; absent when neither gives one. It comes in one form
// however it is spelled ("/Users/a/", "/Users//a", "/Users/a/.", "/Users/a/b/.."): one "/"
// between pieces, no trailing "/", no "." pieces and no ".." pieces, so that every rule built on
// it (the whitelist, the protected folders, the scan's roots) sees the same text, and every path
// found from it passes validation, which refuses "..". A ".." is resolved through the file
// system as the system resolves it (the pieces up to the last ".." take their real form; the
// rest stays as written); a home whose ".." part cannot be resolved counts as no home folder.
std::optional<std::filesystem::path> home_folder();

// The standard folders directly inside an account folder on a Mac: the user's own documents,
// media and settings, never a project root and never removed as a whole.
inline constexpr std::array<std::string_view, 9> kStandardFolders = {
    "Applications", "Desktop", "Documents", "Downloads", "Library", "Movies", "Music", "Pictures", "Public",
};

}  // namespace velloran_core::home

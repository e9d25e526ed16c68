#pragma once

#include <filesystem>
#include <optional>

namespace velloran_core::home {

// The user's home folder: HOME when it is set and not empty, else the home directory of the
// current user's password-database entry; absent when neither gives one.
std::optional<std::filesystem::path> home_folder();

}  // namespace velloran_core::home

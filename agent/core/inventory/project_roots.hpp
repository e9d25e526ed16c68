#pragma once
// Where the user keeps software projects, and the paths the user's shell start-up files export.
// The build-artefact scan, the space map and the developer inventory all start from these.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"

namespace velloran_core::inventory {

// The folders that hold the user's software projects, sorted by path (component by component):
// the conventional project folders of the home folder (no marker needed), the folders of
// "roots.conf", every other home-folder entry that holds a project, and, for the current user
// only and unless VELLORAN_SKIP_PROTECTED is set, the top-level folders of other volumes that
// hold one. When the home folder cannot be listed, the conventional and configured folders
// come back unsorted. Never fails. The volumes folder is the layout's "/Volumes".
std::vector<std::filesystem::path> discover_project_roots(const std::filesystem::path& home);
std::vector<std::filesystem::path> discover_project_roots(const std::filesystem::path& home,
                                                          const platform::SystemLayout& layout);

// Whether the folder or one of its immediate subfolders holds a project marker file
// ("package.json", "Cargo.toml", "build.gradle", ...). Reads no deeper than one level.
bool holds_a_project(const std::filesystem::path& folder);

// Whether a folder name denotes a store shared by every version of a tool ("modules-2") rather
// than one version ("8.5"): true unless it begins with a decimal digit.
bool is_shared_store(std::string_view name);

// The path that the user's shell start-up files (".zshrc", ".zprofile", ".zshenv",
// ".bash_profile", ".bashrc", ".profile", in that order) give `variable` in an
// "export NAME=value" line; the first such line wins. "$HOME/", "${HOME}/" and "~/" are expanded
// to `home`; values naming any other variable are passed over. The files are only read, never run.
std::optional<std::filesystem::path> shell_config_path(const std::filesystem::path& home, std::string_view variable);

}  // namespace velloran_core::inventory

#pragma once
// Homebrew's own figure of what its cleanup would free (outdated versions and cached
// downloads), read from the summary of a dry run, and the command that runs Homebrew the way the
// agent wants it: no self-update first, no hints, and a search path of Homebrew's folder and the
// system's only.

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/platform.hpp"
#include "process.hpp"
#include "tool_reclaim/tool_reclaim.hpp"

namespace velloran_core::tool_reclaim {

// The Homebrew command: the first of "/opt/homebrew/bin/brew" and "/usr/local/bin/brew" (through
// `layout`) that is a regular file, links followed; nothing otherwise. The search path is never
// consulted: a "brew" found there could be anything.
std::optional<std::filesystem::path> brew_path();
std::optional<std::filesystem::path> brew_path(const platform::SystemLayout& layout);

// A command that runs `brew` with HOMEBREW_NO_AUTO_UPDATE=1, HOMEBREW_NO_ENV_HINTS=1 and PATH
// replaced by "<brew's folder>:/usr/bin:/bin:/usr/sbin:/sbin"; the caller adds the arguments.
process::Command brew_command(const std::filesystem::path& brew);

// What "brew cleanup --dry-run --prune=all" says it would free; nothing when Homebrew is not
// installed, cannot be started or exits with a status other than 0.
std::optional<HomebrewSection> scan_homebrew();
std::optional<HomebrewSection> scan_homebrew(const platform::SystemLayout& layout);

// The two figures of a dry run's standard output: the bytes of the first readable
// "would free approximately <amount>" summary (0 without one) and the number of lines that
// begin with "Would remove".
HomebrewSection parse_brew_dry_run(std::string_view output);

}  // namespace velloran_core::tool_reclaim

#pragma once
// Paths that belong to the operating system or to the skeleton of the user accounts. No
// request, however it is phrased, may remove them; the answer depends on the path's text
// (and on where the current user's home lies), so it is the same whether or not the path
// exists.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velloran_core::safety {

// The reason `path` (the display text of an absolute path) is a protected system path, or
// absent when it is not. The reason is one of a few fixed texts: "critical system path",
// "user home directory", "user data root", "system directory", "system database directory",
// "system configuration directory". Comparisons are byte-wise and case-sensitive.
//
// Account folders are every folder directly inside "/Users", those the system itself keeps
// (on Linux "/root" and every folder directly inside "/home"), and the current user's home
// wherever it lies: each is a "user home directory", and a guard name directly inside one a
// "user data root". `homes` holds the current user's home (see current_homes). The folders the
// system keeps for itself beyond the macOS ones (on Linux "/boot", "/run", "/var/lib", the
// library folders, "/tmp" itself, ...) are protected as platform::guarded_places names them.
std::optional<std::string_view> check_protected(std::string_view path, std::span<const std::string> homes);
// The same with current_homes().
std::optional<std::string_view> check_protected(std::string_view path);

// A home folder as the rules compare it: the display text of `home` as given and of `home`
// resolved, each written plain; empty for an empty path.
std::vector<std::string> homes_of(const std::filesystem::path& home);
// The current user's home folder (home::home_folder) as the rules compare it; empty when there is
// no home folder.
std::vector<std::string> current_homes();

}  // namespace velloran_core::safety

#pragma once
// Reading /proc/self/mountinfo, the Linux stand-in for the mounted-on folder that statfs gives
// on macOS.

#include <optional>
#include <string>
#include <string_view>

namespace velloran_core::platform {

// The field with its octal escapes undone: the kernel writes a space as \040, a tab as \011,
// a line feed as \012 and a backslash as \134.
std::string unescape_mount_field(std::string_view field);

// The mount point (fifth field) of one mountinfo line, unescaped; absent for a line too short
// to hold one.
std::optional<std::string> mount_point_of_line(std::string_view line);

// The folder on which the file system holding `resolved` (an absolute path without links, as
// realpath gives it) is mounted, read from the text of a mountinfo table: the longest mount
// point that begins the path by components, a later line winning a tie because a later mount
// on the same folder hides the earlier one. Every absolute path lies at least on "/", also when
// the table has no entry for it (in a build chroot the root is no mount point of its own) or is
// empty; a relative path gives absent.
std::optional<std::string> mount_point_in(std::string_view table, std::string_view resolved);

}  // namespace velloran_core::platform

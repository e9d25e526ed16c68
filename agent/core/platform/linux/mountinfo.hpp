#pragma once
// Reading /proc/self/mountinfo, the Linux stand-in for the mounted-on folder that statfs gives
// on macOS.

#include <optional>
#include <string>
#include <string_view>

namespace velloran_core::platform::mountinfo {

// The field with its octal escapes undone: the kernel writes a space as \040, a tab as \011,
// a line feed as \012 and a backslash as \134.
std::string unescape(std::string_view field);

// The mount point (fifth field) of one mountinfo line, unescaped; absent for a line too short
// to hold one.
std::optional<std::string> mount_point_of_line(std::string_view line);

}  // namespace velloran_core::platform::mountinfo

#pragma once
// Paths that belong to the operating system or to the skeleton of the user accounts. No
// request, however it is phrased, may remove them; the answer depends on the path's text
// alone, so it is the same whether or not the path exists.

#include <optional>
#include <string_view>

namespace velloran_core::safety::protected_paths {

// The reason `path` (the display text of an absolute path) is a protected system path, or
// absent when it is not. The reason is one of a few fixed texts: "critical system path",
// "user home directory", "user data root", "system directory", "system database directory",
// "system configuration directory". Comparisons are byte-wise and case-sensitive.
std::optional<std::string_view> check_protected(std::string_view path);

}  // namespace velloran_core::safety::protected_paths

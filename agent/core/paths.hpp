#pragma once
// Paths compared "by components": repeated and trailing slashes and "." pieces after the first
// do not matter, ".." is kept as written and never resolved.

#include <compare>
#include <concepts>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velloran_core::paths {

using Path = std::filesystem::path;

// The components of a path: "/" first for an absolute path, then each non-empty piece,
// dropping "." pieces except a leading one of a relative path.
std::vector<std::string_view> components(std::string_view path);

// The path written with its components only: one "/" between them, no trailing slash and no
// "." pieces after the first ("/a//./b/." gives "/a/b"). Two texts with the same plain form are
// the same path.
std::string plain(std::string_view path);

bool same_path(std::string_view a, std::string_view b);
template <class P>
requires std::same_as<P, Path>
bool same_path(const P& a, const P& b) { return same_path(std::string_view(a.native()), std::string_view(b.native())); }

std::strong_ordering compare_paths(std::string_view a, std::string_view b);
inline bool path_less(const Path& a, const Path& b) { return compare_paths(a.native(), b.native()) < 0; }

// True when `path` equals `prefix` or lies below it, component by component
// ("/a/bc" is not under "/a/b").
bool starts_with(std::string_view path, std::string_view prefix);
template <class P>
requires std::same_as<P, Path>
bool starts_with(const P& path, const P& prefix) {
  return starts_with(std::string_view(path.native()), std::string_view(prefix.native()));
}

// The last component of a path when it names an entry, as the path's own bytes: none for an
// empty path, "/", a lone "." or a path ending in "..". Trailing slashes and "." pieces do not
// count ("a/b/." gives "b").
std::optional<std::string_view> last_name(std::string_view path);

// A path joined with a component, without std::filesystem's rule that an absolute
// right-hand side replaces the left.
Path join(const Path& base, std::string_view name);

}  // namespace velloran_core::paths

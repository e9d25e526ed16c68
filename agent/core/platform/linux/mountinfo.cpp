/*
 * Reads the text of a mountinfo table. The fifth space-separated field of each line is taken and
 * its octal escapes are undone. Among those fields, the deepest one that begins the resolved path
 * by components is the answer, with "/" as the starting answer.
 */
#include "mountinfo.hpp"

#include "paths.hpp"

namespace velloran_core::platform {

std::string unescape_mount_field(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  const auto octal = [](char c) { return c >= '0' && c <= '7'; };
  for (size_t i = 0; i < field.size(); ++i) {
    // A backslash counts only when three octal digits follow it: "\040" gives (0<<6)|(4<<3)|0 =
    // 32, a space. Any other backslash is copied as written.
    if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2]) && octal(field[i + 3])) {
      out.push_back(
          static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0')));
      i += 3;
      continue;
    }
    out.push_back(field[i]);
  }
  return out;
}

std::optional<std::string> mount_point_of_line(std::string_view line) {
  // Fields: mount id, parent id, major:minor, root, mount point, options, ...
  size_t start = 0;
  // Four skipped spaces leave start at the fifth field.
  for (int i = 0; i < 4; ++i) {
    const size_t space = line.find(' ', start);
    if (space == std::string_view::npos) return std::nullopt;
    start = space + 1;
  }
  const size_t end = line.find(' ', start);
  // A line that ends with this field runs to its end.
  const std::string_view field =
      line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  if (field.empty()) return std::nullopt;
  return unescape_mount_field(field);
}

std::optional<std::string> mount_point_in(std::string_view table, std::string_view resolved) {
  if (!resolved.starts_with('/')) return std::nullopt;
  std::string best = "/";
  size_t best_depth = 1;
  while (!table.empty()) {
    const size_t end = table.find('\n');
    const std::string_view line = table.substr(0, end);
    // A last line without a newline empties the table and ends the loop.
    table = end == std::string_view::npos ? std::string_view() : table.substr(end + 1);
    auto mount = mount_point_of_line(line);
    if (!mount || !paths::starts_with(resolved, std::string_view(*mount))) continue;
    const size_t depth = paths::components(*mount).size();
    // With ">=" a later line at the same depth wins. Because the depth starts at 1, the depth of
    // "/", a "/" line replaces the default too.
    if (depth >= best_depth) {
      best = std::move(*mount);
      best_depth = depth;
    }
  }
  return best;
}

}  // namespace velloran_core::platform

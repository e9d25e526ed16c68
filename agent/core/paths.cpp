/*
 * Splits path text into components and builds the other text operations on that split: a plain
 * form, equality, ordering and a component-wise prefix test. components returns views into the
 * caller's text, so its results are valid only while that text lives. last_name scans the raw text
 * backwards instead, and join appends with one slash.
 */
#include "paths.hpp"

#include <algorithm>

namespace velloran_core::paths {

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  size_t i = 0;
  if (!path.empty() && path[0] == '/') {
    out.push_back(path.substr(0, 1));
    i = 1;
  }
  // Only a relative path starts with this true, so its leading "." is kept ("./a" gives ".", "a")
  // while "/./a" gives "/", "a"; any first piece ends it.
  bool first = out.empty();
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    const std::string_view piece = path.substr(i, j - i);
    if (!piece.empty()) {
      if (piece != "." || first) out.push_back(piece);
      first = false;
    }
    i = j + 1;
  }
  return out;
}

std::string plain(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (const std::string_view piece : components(path)) {
    if (piece == "/") {
      out.push_back('/');
      continue;
    }
    // No separator goes at the start or after the root: "/a/b" builds "/", "/a", "/a/b".
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out.append(piece);
  }
  return out;
}

bool same_path(std::string_view a, std::string_view b) { return compare_paths(a, b) == 0; }

namespace {
// Root sorts before "." and ".." before plain names, as with native path components.
int rank(std::string_view c) {
  if (c == "/") return 0;
  if (c == ".") return 1;
  if (c == "..") return 2;
  return 3;
}
}  // namespace

std::strong_ordering compare_paths(std::string_view a, std::string_view b) {
  const auto ca = components(a);
  const auto cb = components(b);
  const size_t n = std::min(ca.size(), cb.size());
  for (size_t k = 0; k < n; ++k) {
    const int ra = rank(ca[k]);
    const int rb = rank(cb[k]);
    // Rank decides before bytes, so "/x" sorts before "a" (0 against 3).
    if (ra != rb) return ra <=> rb;
    const int c = ca[k].compare(cb[k]);
    if (c != 0) return c <=> 0;
  }
  // With all shared components equal, the shorter path sorts first: "a" before "a/b".
  return ca.size() <=> cb.size();
}

bool starts_with(std::string_view path, std::string_view prefix) {
  const auto cp = components(path);
  const auto cq = components(prefix);
  if (cq.size() > cp.size()) return false;
  // An empty prefix has no components and so begins every path.
  return std::equal(cq.begin(), cq.end(), cp.begin());
}

std::optional<std::string_view> last_name(std::string_view path) {
  size_t end = path.size();
  while (true) {
    while (end > 0 && path[end - 1] == '/') --end;
    if (end == 0) return std::nullopt;
    const size_t slash = path.rfind('/', end - 1);
    const size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
    const std::string_view piece = path.substr(begin, end - begin);
    // A name is never reported for ".."; it is not resolved against what comes before it.
    if (piece == "..") return std::nullopt;
    if (piece != ".") return piece;
    // For "a/b/." the "." at 4 moves end to 4, the slash is stripped, and "b" is returned.
    if (begin == 0) return std::nullopt;
    end = begin;
  }
}

Path join(const Path& base, std::string_view name) {
  std::string s = base.native();
  // An empty base gives the name alone; "a" and "b" give "a/b", "a/" and "b" also "a/b".
  if (s.empty()) return Path(std::string(name));
  if (s.back() != '/') s.push_back('/');
  s.append(name);
  return Path(std::move(s));
}

}  // namespace velloran_core::paths

#include "home.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "paths.hpp"

namespace velloran_core::home {
namespace {

// The one form of a home folder's spelling. Without ".." it is the plain text. With ".." the
// pieces up to the last ".." are read the way the system reads them, through the file system
// (after a link, ".." leads to the parent of the link's target, not to the folder written
// before it), and the pieces after it are kept as written, as in any other spelling. When that
// part cannot be resolved (a piece is missing or no folder), the home cannot be told: absent.
std::optional<std::filesystem::path> normal_form(std::string_view spelled) {
  const std::vector<std::string_view> pieces = paths::components(spelled);
  size_t last_up = pieces.size();
  for (size_t i = 0; i < pieces.size(); ++i)
    if (pieces[i] == "..") last_up = i;
  if (last_up == pieces.size()) return std::filesystem::path(paths::plain(spelled));

  std::string head;
  for (size_t i = 0; i <= last_up; ++i) {
    if (!head.empty() && head.back() != '/') head.push_back('/');
    head.append(pieces[i]);
  }
  if (head.find('\0') != std::string::npos) return std::nullopt;
  char* resolved = ::realpath(head.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string out(resolved);
  std::free(resolved);
  for (size_t i = last_up + 1; i < pieces.size(); ++i) {
    if (out.back() != '/') out.push_back('/');
    out.append(pieces[i]);
  }
  return std::filesystem::path(std::move(out));
}

}  // namespace

std::optional<std::filesystem::path> home_folder() {
  if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') return normal_form(h);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* result = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || result == nullptr)
    return std::nullopt;
  if (result->pw_dir == nullptr || *result->pw_dir == '\0') return std::nullopt;
  return normal_form(result->pw_dir);
}

}  // namespace velloran_core::home

#include "home.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "paths.hpp"

namespace velloran_core::home {

std::optional<std::filesystem::path> home_folder() {
  if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') return std::filesystem::path(paths::plain(h));
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* result = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || result == nullptr)
    return std::nullopt;
  if (result->pw_dir == nullptr || *result->pw_dir == '\0') return std::nullopt;
  return std::filesystem::path(paths::plain(result->pw_dir));
}

}  // namespace velloran_core::home

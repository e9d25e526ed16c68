/*
 * Derives the home folder from HOME or the password database, then builds the Application Support
 * and Trash paths beneath it.
 */
#include "support_folder.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace velloran::platform {

std::string homeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when it knows no limit, so a 16384-byte buffer is used instead.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0') {
    return found->pw_dir;
  }
  return "/";
}

std::string applicationSupportFolder() {
  std::string home = homeFolder();
  // A home of "/" already ends in a slash and gives "/Library/Application Support"; "/home/a"
  // gains the slash.
  if (home.empty() || home.back() != '/') home += '/';
  return home + "Library/Application Support";
}

std::string trashFolder() {
  std::string home = homeFolder();
  if (home.empty() || home.back() != '/') home += '/';
  return home + ".Trash";
}

}  // namespace velloran::platform

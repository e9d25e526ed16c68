#include "protected_paths.hpp"

#include <array>

namespace velloran_core::safety::protected_paths {
namespace {

using namespace std::string_view_literals;

// System folders that cleaning is meant to touch: temporary files, logs and diagnostics.
// They are carved out before any rule below can claim them.
constexpr std::array kExceptions = {
    "/private/tmp"sv,
    "/private/var/tmp"sv,
    "/private/var/log"sv,
    "/private/var/folders"sv,
    "/private/var/db/diagnostics"sv,
    "/private/var/db/DiagnosticPipeline"sv,
    "/private/var/db/powerlog"sv,
    "/private/var/db/reportmemoryexception"sv,
    "/private/var/db/receipts"sv,
    "/System/Library/Caches/com.apple.coresymbolicationd"sv,
};

// Protected only as themselves: what lies inside them is judged by the later rules.
constexpr std::array kCriticalPaths = {
    "/"sv,
    "/var"sv,
    "/etc"sv,
    "/opt"sv,
    "/Users"sv,
    "/var/db"sv,
    "/private"sv,
    "/Library"sv,
    "/Volumes"sv,
    "/private/etc"sv,
    "/private/var"sv,
    "/Applications"sv,
    "/opt/homebrew"sv,
    "/private/var/db"sv,
    "/Library/Frameworks"sv,
    "/Library/Preferences"sv,
    "/Library/LaunchAgents"sv,
    "/Library/LaunchDaemons"sv,
    "/Library/Application Support"sv,
};

// The standard folders directly inside an account folder.
constexpr std::array kHomeGuardNames = {
    "Music"sv, "Movies"sv, "Public"sv, "Library"sv, "Desktop"sv, "Pictures"sv, "Documents"sv, "Downloads"sv,
    "Applications"sv,
};

constexpr std::array kSystemFolders = {
    "/System"sv, "/bin"sv, "/sbin"sv, "/usr"sv, "/Library/Extensions"sv,
};

constexpr std::string_view kUsersPrefix = "/Users/";
constexpr std::string_view kDatabaseFolder = "/private/var/db";

// "Under" means below a folder boundary: "/private/tmpfiles" is not under "/private/tmp".
bool is_under(std::string_view path, std::string_view folder) {
  return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

bool is_at_or_under(std::string_view path, std::string_view folder) {
  return path == folder || is_under(path, folder);
}

template <size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view value) {
  for (const std::string_view entry : list) {
    if (entry == value) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string_view> check_protected(std::string_view path) {
  for (const std::string_view exception : kExceptions) {
    if (is_at_or_under(path, exception)) return std::nullopt;
  }

  if (contains(kCriticalPaths, path)) return "critical system path"sv;

  if (path.starts_with(kUsersPrefix)) {
    // The pieces after "/Users/", empty ones (doubled or trailing slashes) dropped. Only the
    // first two pieces matter, so stop counting after three.
    std::array<std::string_view, 2> pieces{};
    size_t count = 0;
    std::string_view rest = path.substr(kUsersPrefix.size());
    while (!rest.empty() && count < 3) {
      const size_t slash = rest.find('/');
      const std::string_view piece = rest.substr(0, slash);
      if (!piece.empty()) {
        if (count < pieces.size()) pieces[count] = piece;
        ++count;
      }
      rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    }
    if (count == 1) return "user home directory"sv;
    if (count == 2 && contains(kHomeGuardNames, pieces[1])) return "user data root"sv;
  }

  for (const std::string_view folder : kSystemFolders) {
    if (is_at_or_under(path, folder)) return "system directory"sv;
  }

  if (is_under(path, kDatabaseFolder)) return "system database directory"sv;

  if (path.starts_with("/etc/") || path.starts_with("/private/etc/")) return "system configuration directory"sv;

  return std::nullopt;
}

}  // namespace velloran_core::safety::protected_paths

#include "safety/protected_paths.hpp"

#include <stdlib.h>

#include <array>
#include <cstdlib>

#include "home.hpp"
#include "paths.hpp"
#include "platform/platform.hpp"
#include "text.hpp"

namespace velloran_core::safety {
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

constexpr std::array kSystemFolders = {
    "/System"sv, "/bin"sv, "/sbin"sv, "/usr"sv, "/Library/Extensions"sv,
};

constexpr std::string_view kUsersPrefix = "/Users/";
constexpr std::string_view kDatabaseFolder = "/private/var/db";

// "Under" means below a folder boundary: "/private/tmpfiles" is not under "/private/tmp".
bool is_under(std::string_view path, std::string_view folder) {
  return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

bool is_at_or_under(std::string_view path, std::string_view folder) { return path == folder || is_under(path, folder); }

bool contains(std::span<const std::string_view> list, std::string_view value) {
  for (const std::string_view entry : list) {
    if (entry == value) return true;
  }
  return false;
}

// The non-empty pieces of a text split at "/": how many (counting stops at three) and the
// first two.
struct Pieces {
  std::array<std::string_view, 2> first{};
  size_t count = 0;
};

Pieces pieces_of(std::string_view rest) {
  Pieces p;
  while (!rest.empty() && p.count < 3) {
    const size_t slash = rest.find('/');
    const std::string_view piece = rest.substr(0, slash);
    if (!piece.empty()) {
      if (p.count < p.first.size()) p.first[p.count] = piece;
      ++p.count;
    }
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
  }
  return p;
}

// The answer for a path whose pieces below an account folder are `inside`: the account folder
// itself, or a guard name directly in it.
std::optional<std::string_view> account_reason(const Pieces& inside, size_t skip) {
  if (inside.count == skip) return "user home directory"sv;
  if (inside.count == skip + 1 && contains(home::kStandardFolders, inside.first[skip])) return "user data root"sv;
  return std::nullopt;
}

// The answer when `path` is the account folder `folder` or lies in it.
std::optional<std::string_view> in_account_folder(std::string_view path, std::string_view folder) {
  if (folder.empty() || folder == "/" || !is_at_or_under(path, folder)) return std::nullopt;
  return account_reason(pieces_of(path.substr(folder.size())), 0);
}

std::string plain_display(const std::filesystem::path& path) { return text::display_text(paths::plain(path.native())); }

}  // namespace

std::vector<std::string> homes_of(const std::filesystem::path& home) {
  std::vector<std::string> homes;
  if (home.empty() || home.native().find('\0') != std::string::npos) return homes;
  homes.push_back(plain_display(home));
  // Validation judges resolved paths: the home reached through a link is the same account.
  if (char* resolved = ::realpath(home.c_str(), nullptr)) {
    std::string real = plain_display(resolved);
    std::free(resolved);
    if (real != homes.front()) homes.push_back(std::move(real));
  }
  return homes;
}

std::vector<std::string> current_homes() { return homes_of(home::home_folder().value_or(std::filesystem::path())); }

std::optional<std::string_view> check_protected(std::string_view path) {
  return check_protected(path, current_homes());
}

std::optional<std::string_view> check_protected(std::string_view path, std::span<const std::string> homes) {
  const platform::GuardedPlaces& here = platform::guarded_places();
  for (const std::string_view exception : kExceptions) {
    if (is_at_or_under(path, exception)) return std::nullopt;
  }

  if (contains(kCriticalPaths, path) || contains(here.critical_paths, path)) return "critical system path"sv;

  // Account folders: every folder directly inside "/Users" (and the system's other folders of
  // accounts), the system's single account folders, and the current user's home wherever it
  // lies. Empty pieces (doubled or trailing slashes) do not count.
  if (path.starts_with(kUsersPrefix)) {
    if (const Pieces p = pieces_of(path.substr(kUsersPrefix.size())); p.count > 0) {
      if (auto reason = account_reason(p, 1)) return reason;
    }
  }
  for (const std::string_view parent : here.account_parents) {
    if (!is_under(path, parent)) continue;
    if (const Pieces p = pieces_of(path.substr(parent.size())); p.count > 0) {
      if (auto reason = account_reason(p, 1)) return reason;
    }
  }
  for (const std::string_view folder : here.account_folders) {
    if (auto reason = in_account_folder(path, folder)) return reason;
  }
  for (const std::string& home : homes) {
    if (auto reason = in_account_folder(path, home)) return reason;
  }

  for (const std::string_view folder : kSystemFolders) {
    if (is_at_or_under(path, folder)) return "system directory"sv;
  }
  for (const std::string_view folder : here.system_folders) {
    if (is_at_or_under(path, folder)) return "system directory"sv;
  }
  if (path.starts_with('/')) {
    // The top-level folder the path is or lies in ("/lib64/x" gives "lib64").
    const size_t slash = path.find('/', 1);
    const std::string_view top = path.substr(1, slash == std::string_view::npos ? slash : slash - 1);
    for (const std::string_view stem : here.system_folder_stems) {
      if (top.starts_with(stem)) return "system directory"sv;
    }
  }

  if (is_under(path, kDatabaseFolder)) return "system database directory"sv;

  if (path.starts_with("/etc/") || path.starts_with("/private/etc/")) return "system configuration directory"sv;

  return std::nullopt;
}

}  // namespace velloran_core::safety

#include "safety/validated_path.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <variant>

#include "paths.hpp"
#include "posix/io.hpp"
#include "safety/process_holds.hpp"
#include "safety/protected_paths.hpp"
#include "text.hpp"

namespace velloran_core::safety {
namespace {

namespace fs = std::filesystem;
using error::VelloranError;

bool has_parent_component(std::string_view path) {
  size_t start = 0;
  while (start <= path.size()) {
    const size_t slash = path.find('/', start);
    const std::string_view piece =
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (piece == "..") return true;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return false;
}

// The canonical form from the system's resolution, or the system's error number.
std::variant<fs::path, int> resolved(const std::string& path) {
  char* r = ::realpath(path.c_str(), nullptr);
  if (r == nullptr) return errno;
  fs::path out(r);
  std::free(r);
  return out;
}

// The text of the entry the path names: without trailing "/" and "/." pieces, so that
// "link/" and "link/." name the link as "link" does.
std::string_view named_entry(std::string_view path) {
  while (path.size() > 1) {
    if (path.ends_with('/')) {
      path.remove_suffix(1);
    } else if (path.ends_with("/.")) {
      path.remove_suffix(2);
    } else {
      break;
    }
  }
  return path;
}

// Only these mean that the path names nothing: the entry is missing, or something on the way
// is not a folder. Any other failure (a name too long, a path past the system's length limit,
// a link loop, a folder that may not be searched) says nothing about what the path names.
bool names_nothing(int err) { return err == ENOENT || err == ENOTDIR; }

VelloranError cannot_resolve(const std::string& bytes, int err) {
  return VelloranError::validation_failed("cannot resolve path " + text::display_text(bytes) + ": " +
                                          posix::error_text(err));
}

// The text the protection tests judge: the path's plain text, so that "/./" and "//" padding
// cannot hide a protected place from rules that compare text.
std::string judged_text(const fs::path& path) { return text::display_text(paths::plain(path.native())); }

std::optional<PlaceRefusal> place_refusal_of(const std::string& display, ForUninstall for_uninstall,
                                             std::span<const std::string> homes) {
  if (const auto reason = check_protected(display, homes)) return PlaceRefusal{true, std::string(*reason)};
  if (auto reason = check_protected_in(display, for_uninstall)) return PlaceRefusal{false, std::move(*reason)};
  return std::nullopt;
}

// The protection tests, on a path as it will be acted upon.
std::optional<VelloranError> protection(const fs::path& path, ForUninstall for_uninstall) {
  const std::string display = judged_text(path);
  if (auto refused = place_refusal_of(display, for_uninstall, current_homes())) {
    if (refused->system) return VelloranError::protected_filesystem(path);
    return VelloranError::protected_path(path, std::move(refused->reason));
  }
  if (auto holder = live_holder(display))
    return VelloranError::protected_path(path, *holder + " is running and writes here; stop it, then clean");
  return std::nullopt;
}

}  // namespace

std::optional<PlaceRefusal> place_refusal(const fs::path& path, ForUninstall for_uninstall,
                                          std::span<const std::string> homes) {
  return place_refusal_of(judged_text(path), for_uninstall, homes);
}

std::optional<VelloranError> ValidatedPath::check_text(const fs::path& path) {
  const std::string& bytes = path.native();
  const std::string display = text::display_text(bytes);
  if (display.empty()) return VelloranError::validation_failed("path is empty");
  if (bytes.front() != '/') return VelloranError::validation_failed("path must be absolute: " + display);
  if (has_parent_component(bytes)) return VelloranError::validation_failed("path traversal detected: " + display);
  if (text::has_control_character(display))
    return VelloranError::validation_failed("path contains control characters: " + text::quoted(display));
  return std::nullopt;
}

Result<ValidatedPath> ValidatedPath::validate(const fs::path& path, ForUninstall for_uninstall) {
  if (auto failed = check_text(path)) return std::move(*failed);
  const std::string& bytes = path.native();  // no NUL byte: the control-character check refused it

  fs::path canonical = path;
  std::optional<fs::path> link;
  struct stat st {};
  if (::stat(bytes.c_str(), &st) != 0) {
    if (!names_nothing(errno)) return cannot_resolve(bytes, errno);
  } else {
    auto r = resolved(bytes);
    if (const int* err = std::get_if<int>(&r)) return cannot_resolve(bytes, *err);
    canonical = std::move(std::get<fs::path>(r));

    // A path that names a link itself: the removal will act on the link, so its own location
    // must pass the checks too.
    const std::string named(named_entry(bytes));
    if (::lstat(named.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      const size_t slash = named.rfind('/');
      const std::string parent = slash == 0 ? std::string("/") : named.substr(0, slash);
      auto parent_resolved = resolved(parent);
      if (const int* err = std::get_if<int>(&parent_resolved)) return cannot_resolve(bytes, *err);
      link = paths::join(std::get<fs::path>(parent_resolved), std::string_view(named).substr(slash + 1));
    }
  }

  if (auto refused = protection(canonical, for_uninstall)) return std::move(*refused);
  if (link) {
    if (auto refused = protection(*link, for_uninstall)) return std::move(*refused);
  }
  return ValidatedPath(path, std::move(canonical), for_uninstall, std::move(link));
}

}  // namespace velloran_core::safety

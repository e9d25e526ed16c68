#pragma once
// The gate every path passes before the agent removes it: the text checks, the resolution of
// the path, and the three protection tests (protected system paths, protected application
// data, running programs that write there). Only this module makes a ValidatedPath, so a
// removal that takes one cannot be handed a path that skipped the checks.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "error.hpp"
#include "safety/protected_categories.hpp"

namespace velloran_core::safety {

// Why removal refuses a path for where it lies alone, whatever runs there.
struct PlaceRefusal {
  bool system = false;  // a protected system path (validation reports only the path); else protected data
  std::string reason;
};

// The protection tests that depend on the path alone, in validation's order: protected system
// paths (compared with `homes`, see current_homes), then protected application data in
// `for_uninstall`'s mode. `path` is what validation judges: a resolved path, or a link's own
// location in its resolved folder; "/./" and "//" padding do not count. Whatever offers a path for
// removal asks this too, so that it offers nothing that removal refuses by path.
std::optional<PlaceRefusal> place_refusal(const std::filesystem::path& path, ForUninstall for_uninstall,
                                          std::span<const std::string> homes);

class ValidatedPath {
 public:
  // Checks `path` and resolves it; the first failing check is the answer. Nothing is removed or
  // logged here.
  static Result<ValidatedPath> validate(const std::filesystem::path& path, ForUninstall for_uninstall);
  // `validate` in normal mode.
  static Result<ValidatedPath> create(const std::filesystem::path& path) { return validate(path, ForUninstall::no); }
  // `validate` in uninstall mode, which lets an application's own protected data go with it.
  static Result<ValidatedPath> new_for_uninstall(const std::filesystem::path& path) {
    return validate(path, ForUninstall::yes);
  }

  // The checks on the text alone, in their order (empty, not absolute, "..", control
  // characters); absent when the text passes them. Touches nothing.
  static std::optional<error::VelloranError> check_text(const std::filesystem::path& path);

  // The path exactly as the caller gave it.
  const std::filesystem::path& path() const { return path_; }
  // The resolved absolute path (every link, "." and ".." resolved) when the path exists; the
  // caller's path unchanged when it does not (a link that leads nowhere counts as not existing).
  const std::filesystem::path& canonical() const { return canonical_; }
  bool for_uninstall() const { return for_uninstall_ == ForUninstall::yes; }
  ForUninstall uninstall_mode() const { return for_uninstall_; }

  // Set when the path names a symbolic link itself (its last component, trailing "/" and "."
  // ignored) that leads to something existing: the link's own location, its parent folder
  // resolved and joined with its name. `canonical` is then the link's target, which was judged
  // like any path, and the link's location passed the same protection tests. A removal acts on
  // the link, never on what it points to: asking to remove a link never removes the data
  // behind it.
  const std::optional<std::filesystem::path>& link() const { return link_; }

  // What a removal acts on: the link itself when the path names one, else `canonical`.
  const std::filesystem::path& removal_target() const { return link_ ? *link_ : canonical_; }

 private:
  ValidatedPath(std::filesystem::path path, std::filesystem::path canonical, ForUninstall for_uninstall,
                std::optional<std::filesystem::path> link)
      : path_(std::move(path)),
        canonical_(std::move(canonical)),
        for_uninstall_(for_uninstall),
        link_(std::move(link)) {}

  std::filesystem::path path_;
  std::filesystem::path canonical_;
  ForUninstall for_uninstall_;
  std::optional<std::filesystem::path> link_;
};

}  // namespace velloran_core::safety

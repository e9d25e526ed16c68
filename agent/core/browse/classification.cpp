#include "browse/classification.hpp"

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "paths.hpp"
#include "project_rules/cachedir_tag.hpp"
#include "safety/protected_paths.hpp"
#include "safety/validated_path.hpp"
#include "text.hpp"

namespace velloran_core::browse {
namespace fs = std::filesystem;
namespace {

// Folders that tools regenerate from a project's declarations: dependencies, virtual
// environments, tool caches and build output.
constexpr std::array<std::string_view, 33> kCleanableNames = {
    "node_modules", "bower_components",   ".yarn",         ".pnpm-store", "venv",        ".venv",
    "virtualenv",   "__pycache__",        ".pytest_cache", ".mypy_cache", ".ruff_cache", ".tox",
    ".eggs",        ".ipynb_checkpoints", ".bundle",       ".gradle",     "htmlcov",     ".next",
    ".nuxt",        ".parcel-cache",      ".turbo",        ".vite",       ".nx",         ".nyc_output",
    ".angular",     ".svelte-kit",        ".astro",        ".docusaurus", "DerivedData", "Pods",
    "Carthage",     ".dart_tool",         ".terraform",
};

// The folders whose contents the cleanup scan offers, first match wins.
struct HandledRule {
  bool in_home;  // below the home folder, else a shared system folder
  std::string_view folder;
  std::string_view key;
};
constexpr std::array<HandledRule, 6> kHandledRules = {{
    {true, "Library/Caches", "user_cache"},
    {false, "/Library/Caches", "system_cache"},
    {true, "Library/Logs", "logs"},
    {false, "/Library/Logs", "logs"},
    {true, "Library/DiagnosticReports", "logs"},
    {true, "Library/Developer/Xcode/DerivedData", "dev_tools"},
}};

// Directly in the home folder, a hidden folder is a tool's own home (~/.gradle holds Gradle's
// settings and credentials, ~/.bundle Bundler's), not the throw-away folder of a project that
// happens to share its name.
bool is_tool_home(const fs::path& path, std::string_view name, const fs::path& home) {
  if (home.empty() || !name.starts_with('.')) return false;
  return paths::starts_with(path, home) &&
         paths::components(path.native()).size() == paths::components(home.native()).size() + 1;
}

// Where removal judges the row `path` of `folder`: the resolved folder joined with the row's name.
fs::path judged_as(const fs::path& path, const BrowsedFolder& folder) {
  const auto name = paths::last_name(path.native());
  if (!folder.resolved || !name) return path;
  return paths::join(*folder.resolved, *name);
}

}  // namespace

uint8_t kind_of(const fs::path& path) { return is_package(path) ? kPackage : kDirectory; }

BrowsedFolder browsed_folder(const fs::path& folder, const fs::path& home) {
  BrowsedFolder out;
  out.homes = safety::homes_of(home);
  const std::string& text = folder.native();
  if (text.starts_with('/') && text.find('\0') == std::string::npos) {
    if (char* resolved = ::realpath(text.c_str(), nullptr)) {
      out.resolved = fs::path(resolved);
      std::free(resolved);
    }
  }
  return out;
}

Classification classify(const fs::path& path, uint8_t kind, const fs::path& home, const platform::SystemLayout& layout,
                        const BrowsedFolder& folder) {
  Classification result;
  // Two different names can share one display text, so a removal asked for by that text could
  // reach the other entry: such an entry is shown but never offered for removal.
  if (!text::is_valid_utf8(path.native())) {
    result.protected_reason = std::string(kNameNotShownExactly);
    return result;
  }
  // No action is offered that removal refuses for the path alone.
  if (auto refused = safety::place_refusal(judged_as(path, folder), safety::ForUninstall::no, folder.homes)) {
    result.protected_reason = std::move(refused->reason);
    return result;
  }
  for (const auto& rule : kHandledRules) {
    if (rule.in_home && home.empty()) continue;
    const fs::path folder = rule.in_home ? paths::join(home, rule.folder) : layout.path(rule.folder);
    if (paths::starts_with(path, folder)) {
      result.handled_by = std::string(rule.key);
      return result;
    }
  }
  if (kind != kDirectory) return result;
  const auto name = paths::last_name(path.native());
  const bool listed = name &&
                      std::find(kCleanableNames.begin(), kCleanableNames.end(), *name) != kCleanableNames.end() &&
                      !is_tool_home(path, *name, home);
  result.cleanable = listed || project_rules::has_cachedir_tag(path);
  return result;
}

}  // namespace velloran_core::browse

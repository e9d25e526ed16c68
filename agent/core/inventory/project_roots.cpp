/*
 * Finds where the user keeps projects and reads exported paths from shell start-up files.
 * Discovery builds one list in passes: conventional home folders taken on sight, configured roots,
 * home entries holding a project marker, then other volumes' top-level project folders. Passes
 * after the first check the list with same_path so a folder is listed once. The list is sorted
 * only when the home folder could be listed.
 */
#include "inventory/project_roots.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <system_error>

#include "config.hpp"
#include "files.hpp"
#include "home.hpp"
#include "paths.hpp"
#include "text.hpp"

namespace velloran_core::inventory {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

// Folders that people conventionally keep projects in; taken as roots without looking inside.
constexpr std::array kConventionalFolders = {
    "Developer"sv,
    "Projects"sv,
    "projects"sv,
    "Code"sv,
    "code"sv,
    "dev"sv,
    "development"sv,
    "src"sv,
    "work"sv,
    "repos"sv,
    "git"sv,
    "GitHub"sv,
    "Software Projects"sv,
    "AndroidStudioProjects"sv,
    "StudioProjects"sv,
    "IdeaProjects"sv,
};

// A folder holding any of these as a regular file counts as a project.
constexpr std::array kProjectMarkers = {
    "pubspec.yaml"sv,        "build.gradle"sv, "build.gradle.kts"sv, "settings.gradle"sv,
    "settings.gradle.kts"sv, "package.json"sv, "Cargo.toml"sv,       "pom.xml"sv,
};

// Search order for shell_config_path: an export found in an earlier file wins over every later
// one.
constexpr std::array kShellStartupFiles = {
    ".zshrc"sv, ".zprofile"sv, ".zshenv"sv, ".bash_profile"sv, ".bashrc"sv, ".profile"sv,
};

bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

bool has_marker(const fs::path& folder) {
  return std::any_of(kProjectMarkers.begin(), kProjectMarkers.end(), [&](std::string_view marker) {
    std::error_code ec;
    return fs::is_regular_file(folder / marker, ec);
  });
}

bool contains(const std::vector<fs::path>& list, const fs::path& p) {
  return std::any_of(list.begin(), list.end(), [&](const fs::path& known) { return paths::same_path(known, p); });
}

// Adds `candidate` when it is a folder not yet listed that holds a project.
void add_if_project(std::vector<fs::path>& roots, const fs::path& candidate) {
  // The cheap tests run first; holds_a_project lists the folder and is reached only for a new
  // folder.
  if (is_folder(candidate) && !contains(roots, candidate) && holds_a_project(candidate)) roots.push_back(candidate);
}

// The other volumes' top-level project folders. The start-up volume appears under the volumes
// folder as a link to "/", which is skipped: the home folder was searched already.
void add_volume_projects(std::vector<fs::path>& roots, const fs::path& volumes) {
  files::for_each_entry(volumes, [&](const fs::directory_entry& volume) {
    std::error_code ec;
    const fs::path real = fs::canonical(volume.path(), ec);
    // A volume that cannot be resolved is skipped as well.
    if (ec || real == "/") return;
    files::for_each_entry(volume.path(), [&](const fs::directory_entry& child) {
      if (child.path().filename().native().starts_with('.')) return;
      add_if_project(roots, child.path());
    });
  });
}

// Quotes of either kind are stripped from each end independently, any number of them, so "'jdk'"
// and jdk' both become jdk.
std::string_view trim_quotes(std::string_view s) {
  const auto is_quote = [](char c) { return c == '"' || c == '\''; };
  while (!s.empty() && is_quote(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_quote(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<std::string> read_text_file(const fs::path& file) {
  auto content = files::read_regular_file(file);
  // Text that is not valid UTF-8 is treated like a missing file.
  if (!content || !text::is_valid_utf8(*content)) return std::nullopt;
  return content;
}

// The path one "export" line gives, or none when the line does not qualify.
std::optional<fs::path> exported_path(std::string_view line, std::string_view prefix, const fs::path& home) {
  // With prefix export JAVA_HOME= the line export JAVA_HOME="$HOME/jdk" gives home/jdk, while
  // export JAVA_HOME=$(/usr/libexec/java_home) holds a '$' and gives nothing; a value with no '$'
  // and no home prefix is taken as written.
  line = text::trim_white_space(line);
  if (!line.starts_with(prefix)) return std::nullopt;
  const std::string_view value = trim_quotes(text::trim_white_space(line.substr(prefix.size())));
  if (value.empty()) return std::nullopt;
  for (const std::string_view home_prefix : {"$HOME/"sv, "${HOME}/"sv, "~/"sv}) {
    if (!value.starts_with(home_prefix)) continue;
    const std::string_view rest = value.substr(home_prefix.size());
    // Another variable inside the value cannot be resolved without running the shell.
    if (rest.find('$') != std::string_view::npos) return std::nullopt;
    return paths::join(home, rest);
  }
  if (value.find('$') != std::string_view::npos) return std::nullopt;
  return fs::path(value);
}

}  // namespace

std::vector<fs::path> discover_project_roots(const fs::path& home) {
  return discover_project_roots(home, platform::SystemLayout::current());
}

std::vector<fs::path> discover_project_roots(const fs::path& home, const platform::SystemLayout& layout) {
  std::vector<fs::path> roots;
  for (const std::string_view name : kConventionalFolders) {
    fs::path folder = home / name;
    if (is_folder(folder)) roots.push_back(std::move(folder));
  }
  // Configured roots are taken without checking that they exist or hold a project.
  for (auto& configured : config::Config::load_project_roots()) {
    if (!contains(roots, configured)) roots.push_back(std::move(configured));
  }

  const bool listed = files::for_each_entry(home, [&](const fs::directory_entry& entry) {
    const std::string name = text::display_text(entry.path().filename());
    if (name.starts_with('.')) return;
    if (std::ranges::find(home::kStandardFolders, name) != home::kStandardFolders.end()) return;
    add_if_project(roots, entry.path());
  });
  // An unlistable home folder ends discovery here, before volumes and sorting.
  if (!listed) return roots;

  // Other volumes are the current user's business only, and stay out of reach while the user
  // has asked to skip protected places (any value, the empty one too, counts as asked).
  const auto user_home = home::home_folder();
  if (user_home && paths::same_path(*user_home, home) && std::getenv("VELLORAN_SKIP_PROTECTED") == nullptr) {
    add_volume_projects(roots, layout.path("/Volumes"));
  }

  std::stable_sort(roots.begin(), roots.end(), paths::path_less);
  return roots;
}

bool holds_a_project(const fs::path& folder) {
  if (has_marker(folder)) return true;
  bool found = false;
  // found is overwritten by every entry, so the listing must stop at the first match for a true to
  // survive; returning !found asks for that stop.
  files::for_each_entry(folder, [&](const fs::directory_entry& entry) {
    found = is_folder(entry.path()) && has_marker(entry.path());
    return !found;
  });
  return found;
}

// "8.5" is a version folder; "modules-2" and the empty name count as shared stores.
bool is_shared_store(std::string_view name) { return name.empty() || name.front() < '0' || name.front() > '9'; }

std::optional<fs::path> shell_config_path(const fs::path& home, std::string_view variable) {
  // Only a line beginning with this exact text matches once trimmed, for example export JAVA_HOME=
  // with a single space.
  const std::string prefix = "export " + std::string(variable) + "=";
  for (const std::string_view file : kShellStartupFiles) {
    const auto content = read_text_file(home / file);
    if (!content) continue;
    std::string_view rest = *content;
    while (!rest.empty()) {
      const size_t newline = rest.find('\n');
      std::string_view line = rest.substr(0, newline);
      rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
      // A carriage return is dropped so files with CRLF line ends parse alike.
      if (line.ends_with('\r')) line.remove_suffix(1);
      // A line that does not qualify does not stop the search; later lines and files are still
      // read.
      if (auto found = exported_path(line, prefix, home)) return found;
    }
  }
  return std::nullopt;
}

}  // namespace velloran_core::inventory

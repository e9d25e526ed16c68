/*
 * Finds the per-user configuration files under the home folder's Library/Application Support and
 * turns the roots file into folders. config_file only builds a path from home::home_folder.
 * parse_project_roots works on text alone. load_project_roots reads the file, drops it whole if it
 * is not UTF-8, parses it against the home folder and keeps the entries that are folders now.
 */
#include "config.hpp"

#include <string>
#include <system_error>

#include "files.hpp"
#include "home.hpp"
#include "paths.hpp"
#include "text.hpp"

namespace velloran_core::config {
namespace {

std::optional<std::filesystem::path> config_file(std::string_view name) {
  const auto home = home::home_folder();
  if (!home) return std::nullopt;
  return *home / "Library" / "Application Support" / "Velloran" / std::string(name);
}

}  // namespace

std::optional<std::filesystem::path> Config::whitelist_path() { return config_file("whitelist.conf"); }

std::optional<std::filesystem::path> Config::project_roots_path() { return config_file("roots.conf"); }

std::vector<std::filesystem::path> parse_project_roots(std::string_view text, const std::filesystem::path& home) {
  std::vector<std::filesystem::path> roots;
  size_t start = 0;
  // The bound is inclusive so a last line without a line feed is still read. For "a\nb" the second
  // pass takes "b" and sets start past the end; for "a\n" the last pass takes an empty line, which
  // is skipped.
  while (start <= text.size()) {
    const size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? text.size() + 1 : end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = text::trim_white_space(line);
    if (line.empty() || line.front() == '#') continue;
    std::filesystem::path entry;
    if (line == "~")
      entry = home;
    else if (line.starts_with("~/"))
      entry = paths::join(home, line.substr(2));
    else
      entry = std::filesystem::path(line);
    bool known = false;
    // A linear search per entry keeps the first spelling and the file order.
    for (const auto& r : roots) known = known || paths::same_path(r, entry);
    if (!known) roots.push_back(std::move(entry));
  }
  return roots;
}

std::vector<std::filesystem::path> Config::load_project_roots() {
  const auto file = project_roots_path();
  if (!file) return {};
  const auto content = files::read_regular_file(*file);
  if (!content || !text::is_valid_utf8(*content)) return {};
  // Without a home folder "~" becomes an empty path, which the folder test below rejects.
  const std::filesystem::path home = home::home_folder().value_or(std::filesystem::path());
  std::vector<std::filesystem::path> existing;
  for (auto& root : parse_project_roots(*content, home)) {
    std::error_code ec;
    // The error_code form turns a missing or unreadable entry into false instead of an exception.
    if (std::filesystem::is_directory(root, ec)) existing.push_back(std::move(root));
  }
  return existing;
}

}  // namespace velloran_core::config

/*
 * Tallies what the user's projects declare about their toolchains. It discovers project roots,
 * walks each one down to a fixed depth for Gradle wrapper and build files, and adds the Gradle,
 * NDK and compile SDK versions they name to one Declarations record. JAVA_HOME is taken from the
 * shell start-up files. Counts from every file under every root add up in the same maps.
 */
#include "inventory/declarations.hpp"

#include <algorithm>
#include <array>
#include <system_error>

#include "files.hpp"
#include "inventory/project_roots.hpp"
#include "text.hpp"

namespace velloran_core::inventory {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

// Folders that hold downloaded dependencies or build output: they never hold the project's own
// manifests and can be huge.
constexpr std::array kSkippedFolders = {"Pods"sv, "build"sv, "DerivedData"sv, "node_modules"sv};

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// When the marker is absent, find gives npos and substr keeps the whole text, so chained calls
// strip whichever suffix is present.
std::string_view before(std::string_view text, std::string_view marker) { return text.substr(0, text.find(marker)); }

std::string_view without_leading(std::string_view text, std::string_view repeated) {
  while (text.starts_with(repeated)) text.remove_prefix(repeated.size());
  return text;
}

enum class Manifest { none, wrapper, build };

// Any name beginning with "build.gradle" counts as a build file, which takes in "build.gradle.kts"
// too.
Manifest manifest_kind(std::string_view name) {
  if (name == "gradle-wrapper.properties") return Manifest::wrapper;
  if (name.starts_with("build.gradle")) return Manifest::build;
  return Manifest::none;
}

void read_manifest(const fs::path& file, Manifest kind, Declarations& declarations) {
  const auto content = files::read_regular_file(file);
  // Unreadable or non-UTF-8 files return before manifests_read is raised, so it counts only parsed
  // files.
  if (!content || !text::is_valid_utf8(*content)) return;
  ++declarations.manifests_read;
  if (kind == Manifest::wrapper)
    parse_gradle_wrapper(*content, declarations);
  else
    parse_build_gradle(*content, declarations);
}

}  // namespace

Declarations scan_declarations(const fs::path& home) {
  return scan_declarations(home, platform::SystemLayout::current());
}

Declarations scan_declarations(const fs::path& home, const platform::SystemLayout& layout) {
  Declarations declarations;
  declarations.java_home = shell_config_path(home, "JAVA_HOME");
  declarations.roots = discover_project_roots(home, layout);
  for (const auto& root : declarations.roots) walk_for_manifests(root, 0, declarations);
  return declarations;
}

void walk_for_manifests(const fs::path& folder, unsigned depth, Declarations& declarations) {
  // The root is level 0, so folders from level 0 through kManifestDepthLimit are listed.
  if (depth > kManifestDepthLimit) return;
  files::for_each_entry(folder, [&](const fs::directory_entry& entry) {
    const std::string name = text::display_text(entry.path().filename());
    std::error_code ec;
    // The entry's own type: a link is never followed, neither into a folder nor to a file.
    const fs::file_status own = entry.symlink_status(ec);
    if (ec) return;
    if (fs::is_directory(own)) {
      if (name.starts_with('.')) return;
      for (const std::string_view skipped : kSkippedFolders) {
        if (name == skipped) return;
      }
      walk_for_manifests(entry.path(), depth + 1, declarations);
    } else if (fs::is_regular_file(own)) {
      const Manifest kind = manifest_kind(name);
      if (kind != Manifest::none) read_manifest(entry.path(), kind, declarations);
    }
  });
}

void parse_gradle_wrapper(std::string_view text, Declarations& declarations) {
  for (std::string_view line : text::lines(text)) {
    line = text::trim_white_space(line);
    if (!line.starts_with("distributionUrl")) continue;
    std::string_view version = line;
    constexpr std::string_view kFilePrefix = "gradle-";
    // The last "gradle-" in the line is used; without one the whole line stays and fails the digit
    // test.
    if (const size_t last = line.rfind(kFilePrefix); last != std::string_view::npos)
      version = line.substr(last + kFilePrefix.size());
    // For "distributionUrl=.../gradle-8.5-bin.zip" the text after the prefix is "8.5-bin.zip", and
    // stripping the archive suffix leaves "8.5".
    version = before(before(version, "-all.zip"), "-bin.zip");
    version = text::trim_white_space(version);
    if (!version.empty() && is_ascii_digit(version.front())) ++declarations.gradle_versions[std::string(version)];
  }
}

void parse_build_gradle(std::string_view text, Declarations& declarations) {
  for (std::string_view line : text::lines(text)) {
    line = text::trim_white_space(line);
    if (line.starts_with("ndkVersion")) {
      const std::string_view rest = line.substr("ndkVersion"sv.size());
      // Either quote kind opens the value and either closes it: for ndkVersion = "26.1.1" the
      // value between them is 26.1.1.
      const size_t open = rest.find_first_of("'\"");
      if (open == std::string_view::npos) continue;
      const size_t close = rest.find_first_of("'\"", open + 1);
      if (close == std::string_view::npos) continue;
      const std::string_view value = text::trim_white_space(rest.substr(open + 1, close - open - 1));
      if (!value.empty()) ++declarations.ndk_versions[std::string(value)];
    } else if (line.starts_with("compileSdk")) {
      // The longer key is stripped first; stripping "compileSdk" first would leave "Version" in
      // front of the level.
      std::string_view rest = without_leading(without_leading(line, "compileSdkVersion"), "compileSdk");
      // Only spaces, ":" and "=" may stand between the key and the level.
      rest.remove_prefix(std::min(rest.find_first_not_of(" :="), rest.size()));
      // Only the leading run of digits counts: "compileSdk = 34" gives "34", while "compileSdk =
      // libs.sdk" gives no digits and adds nothing.
      size_t digits = 0;
      while (digits < rest.size() && is_ascii_digit(rest[digits])) ++digits;
      if (digits > 0) ++declarations.compile_sdks[std::string(rest.substr(0, digits))];
    }
  }
}

}  // namespace velloran_core::inventory

/*
 * Builds the support report as one string by appending lines: a header with the OS, architecture
 * and full-disk-access state, then sections for projects, developer tools, Android, Docker and
 * configuration. Facts come from the inventory, config, machine and home helpers and from direct
 * checks on the disk. Every check uses an error_code form or an optional result, so a missing or
 * unreadable place becomes a word in the report rather than a failure. Paths are shown through
 * display_path against `home`.
 */
#include "diagnostics/diagnostics.hpp"

#include <fmt/format.h>

#include <optional>
#include <system_error>
#include <vector>

#include "config.hpp"
#include "files.hpp"
#include "home.hpp"
#include "inventory/android_locations.hpp"
#include "inventory/declarations.hpp"
#include "inventory/docker.hpp"
#include "inventory/project_roots.hpp"
#include "inventory/removals.hpp"
#include "machine.hpp"
#include "paths.hpp"
#include "process.hpp"
#include "text.hpp"

namespace velloran_core::diagnostics {

namespace fs = std::filesystem;

namespace {

// Any failure, missing or not permitted, reads as false rather than throwing; is_regular below
// works the same way.
bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool is_regular(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool can_list(const fs::path& folder) {
  std::error_code ec;
  // Tests only whether the folder can be opened for listing. An existing but unreadable folder
  // gives false, which the data-dir line reports apart from an absent one.
  fs::directory_iterator it(folder, ec);
  return !ec;
}

// The emulators registered in the AVD home: its "*.ini" entries, whether or not their folders
// still exist (a dangling registration is exactly what support wants to see).
size_t registered_devices(const fs::path& avd_home) {
  size_t count = 0;
  files::for_each_entry(avd_home, [&](const fs::directory_entry& entry) {
    // A file named just ".ini" has an empty extension under std::filesystem, so it is not counted.
    // The count is 0 when the folder cannot be listed.
    if (entry.path().extension() == ".ini") ++count;
  });
  return count;
}

// Where the SDK root came from: the shell variable that exports exactly that folder, or the
// default place.
std::string sdk_source(const fs::path& home, const fs::path& sdk_root) {
  // ANDROID_HOME is tried first, so when both variables name the SDK root the report names that
  // one.
  for (const char* variable : {"ANDROID_HOME", "ANDROID_SDK_ROOT"}) {
    const auto declared = inventory::shell_config_path(home, variable);
    if (declared && paths::same_path(*declared, sdk_root)) return fmt::format("from {} in shell config", variable);
  }
  return "default location";
}

void add(std::string& out, std::string_view line) {
  out += line;
  out += '\n';
}

// The blank line goes before the name, so each section is set off from what precedes it.
void section(std::string& out, std::string_view name) {
  out += '\n';
  add(out, name);
}

}  // namespace

std::string display_path(const fs::path& home, const fs::path& path) {
  // An empty home never abbreviates. Example: home /Users/a and path /Users/a/Library/Logs leave
  // two extra components, joined as "~/Library/Logs"; an equal component count gives "~".
  if (!home.empty() && paths::starts_with(path, home)) {
    const auto home_parts = paths::components(home.native());
    const auto parts = paths::components(path.native());
    if (parts.size() == home_parts.size()) return "~";
    std::string rest;
    for (size_t i = home_parts.size(); i < parts.size(); ++i) {
      if (!rest.empty()) rest += '/';
      rest += parts[i];
    }
    return "~/" + text::display_text(rest);
  }
  return text::display_text(path);
}

size_t dir_count(const fs::path& folder) {
  size_t count = 0;
  files::for_each_entry(folder, [&](const fs::directory_entry& entry) {
    const fs::path name_path = entry.path().filename();
    const std::string& name = name_path.native();
    // Hidden names are skipped, and the empty check guards front().
    if (name.empty() || name.front() == '.') return;
    std::error_code ec;
    // A link to a folder counts; a failed check counts as not a folder.
    if (entry.is_directory(ec)) ++count;  // follows links
  });
  return count;
}

std::string report(const fs::path& home) { return report(home, platform::SystemLayout::current()); }

std::string report(const fs::path& home, const platform::SystemLayout& layout, std::string_view support_email) {
  std::string out;
  const auto shown = [&](const fs::path& path) { return display_path(home, path); };

  // VELLORAN_VERSION must expand to a string literal, since it is joined to its neighbours by
  // literal concatenation.
  add(out, "Velloran diagnostic report (engine " VELLORAN_VERSION ")");
  add(out, fmt::format("macOS {} on {}", machine::macos_version().value_or("unknown"),
                       machine::architecture().value_or("unknown")));
  add(out, fmt::format("full disk access: {}", machine::has_full_disk_access(home) ? "yes" : "no"));
  add(out, "");
  add(out, "Everything below is file-system facts from this Mac. Nothing is sent");
  add(out, fmt::format("anywhere \xE2\x80\x94 paste it into an email to {}.", support_email));

  section(out, "[projects]");
  // Scanned once; its java_home is reused in the Android section.
  const auto declarations = inventory::scan_declarations(home, layout);
  add(out, fmt::format("roots scanned ({}):", declarations.roots.size()));
  for (const auto& root : declarations.roots) add(out, "  " + shown(root));
  add(out, fmt::format("project manifests read: {}", declarations.manifests_read));
  const auto roots_file = config::Config::project_roots_path();
  // The count comes from load_project_roots, so only existing folders count: a file with three
  // entries, one of whose folders is gone, reports 2.
  if (roots_file && is_regular(*roots_file))
    add(out, fmt::format("roots.conf: present ({} usable path(s))", config::Config::load_project_roots().size()));
  else
    add(out, "roots.conf: none");

  section(out, "[developer tools]");
  // Fixed system places are taken through layout; places in the user's folder are joined to home
  // directly.
  add(out, fmt::format("Xcode.app: {}", is_folder(layout.path("/Applications/Xcode.app")) ? "present" : "not found"));
  add(out, fmt::format("Command Line Tools: {}",
                       is_folder(layout.path("/Library/Developer/CommandLineTools")) ? "present" : "not found"));
  add(out, fmt::format("developer tools detected: {}", inventory::developer_tools_present(layout) ? "yes" : "no"));
  const fs::path devices = home / "Library/Developer/CoreSimulator/Devices";
  if (is_folder(devices))
    add(out,
        fmt::format("simulator devices dir: {} \xE2\x80\x94 {} device folder(s)", shown(devices), dir_count(devices)));
  else
    add(out, "simulator devices dir: not present");

  section(out, "[android]");
  const fs::path sdk = inventory::android_sdk_root(home);
  // The root is printed whether or not it exists, with its source and existence on the same line.
  add(out, fmt::format("SDK root: {} ({}) \xE2\x80\x94 {}", shown(sdk), sdk_source(home, sdk),
                       is_folder(sdk) ? "exists" : "missing"));
  for (const char* tool : {"avdmanager", "sdkmanager"}) {
    if (const auto found = inventory::android_tool(home, tool))
      add(out, fmt::format("{}: {}", tool, shown(*found)));
    else
      add(out, fmt::format("{}: not found (probed cmdline-tools/latest/bin, cmdline-tools/<version>/bin, tools/bin "
                           "under the SDK root)",
                           tool));
  }
  const fs::path avds = inventory::avd_home(home);
  add(out, fmt::format("AVD home: {} \xE2\x80\x94 {} registered device(s)", shown(avds), registered_devices(avds)));
  if (declarations.java_home)
    add(out, fmt::format("JAVA_HOME (shell config): {}", shown(*declarations.java_home)));
  else
    add(out, "JAVA_HOME (shell config): not declared");
  const fs::path system_jdks = layout.path("/Library/Java/JavaVirtualMachines");
  const fs::path user_jdks = home / "Library/Java/JavaVirtualMachines";
  add(out, fmt::format("JDKs: /Library/Java/JavaVirtualMachines \xE2\x80\x94 {}; {} \xE2\x80\x94 {}",
                       dir_count(system_jdks), shown(user_jdks), dir_count(user_jdks)));

  section(out, "[docker]");
  const fs::path cli = inventory::docker_cli(layout);
  // A relative result counts as not found at the known places, yet that same value is still what
  // is run below.
  if (cli.is_absolute())
    add(out, fmt::format("CLI: {}", text::display_text(cli)));
  else
    add(out, "CLI: not found at the known locations (relying on PATH)");
  // This is the one program the report runs; its three outcomes are not started, ran without
  // success, and succeeded.
  const auto df = process::run(cli.native(), {"system", "df"});
  add(out, fmt::format("daemon: {}", !df.started      ? "could not run the CLI"
                                     : df.succeeded() ? "answered"
                                                      : "did not answer (daemon not running?)"));
  const fs::path docker_data = home / "Library/Containers/com.docker.docker";
  if (is_folder(docker_data))
    add(out, fmt::format("data dir: {} \xE2\x80\x94 {}", shown(docker_data),
                         can_list(docker_data) ? "readable" : "NOT readable (Full Disk Access?)"));
  else
    add(out, "data dir: not present");

  section(out, "[config]");
  // Each line of this section is written only when its path can be found; there is no fallback
  // text.
  if (const auto dirs = machine::MacOSDirs::current_user(layout))
    add(out, fmt::format("config dir: {}", shown(dirs->user_application_support / "Velloran")));
  if (const auto whitelist = config::Config::whitelist_path())
    add(out, fmt::format("whitelist.conf: {}", is_regular(*whitelist) ? "present" : "none"));
  // Taken from home::home_folder rather than the `home` argument, as whitelist_path is; when they
  // differ, the log path is not shown under "~".
  if (const auto own_home = home::home_folder())
    add(out, fmt::format("log dir: {}", shown(*own_home / "Library/Logs/Velloran")));
  return out;
}

}  // namespace velloran_core::diagnostics

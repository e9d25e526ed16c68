#include "inventory/removals.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <array>
#include <system_error>

#include "inventory/android_locations.hpp"
#include "inventory/docker.hpp"
#include "inventory/emulators.hpp"
#include "paths.hpp"
#include "safety/safe_delete.hpp"
#include "safety/validated_path.hpp"
#include "text.hpp"
#include "tool_reclaim/homebrew.hpp"
#include "tool_reclaim/runtimes.hpp"

namespace velloran_core::inventory {
namespace {

namespace fs = std::filesystem;
using safety::ValidatedPath;

constexpr std::array<std::pair<std::string_view, RemovalKind>, 11> kKinds = {{
    {"avd", RemovalKind::Avd},
    {"simulator", RemovalKind::Simulator},
    {"sdk", RemovalKind::Sdk},
    {"directory", RemovalKind::Directory},
    {"docker-build-cache", RemovalKind::DockerBuildCache},
    {"docker-images", RemovalKind::DockerImages},
    {"avd-snapshots", RemovalKind::AvdSnapshots},
    {"avd-wipe", RemovalKind::AvdWipe},
    {"sim-runtime", RemovalKind::SimRuntime},
    {"sim-unavailable", RemovalKind::SimUnavailable},
    {"brew-cleanup", RemovalKind::BrewCleanup},
}};

bool carries_id(RemovalKind kind) {
  switch (kind) {
    case RemovalKind::DockerBuildCache:
    case RemovalKind::DockerImages:
    case RemovalKind::SimUnavailable:
    case RemovalKind::BrewCleanup:
      return false;
    default:
      return true;
  }
}

// A name between typographic quotation marks, as the page's messages show names.
std::string in_quotes(std::string_view name) { return "\u201C" + text::display_text(name) + "\u201D"; }

// Ids reach the tools as arguments of their own. One that begins with "-" would be read as an
// option, and simctl reads "all", "booted" and "unavailable" as whole groups of simulators (or
// runtimes), so a single removal could take every one of them. The application never sends
// such ids.
std::optional<std::string> refuse_tool_id(const Removal& removal) {
  if (removal.id.starts_with('-'))
    return in_quotes(removal.id) +
           " can't be removed: a name that begins with \u201C-\u201D would be taken for an option.";
  const bool simctl = removal.kind == RemovalKind::Simulator || removal.kind == RemovalKind::SimRuntime;
  if (simctl && (removal.id == "all" || removal.id == "booted" || removal.id == "unavailable"))
    return in_quotes(removal.id) + " can't be removed: simctl would take it for more than one item.";
  return std::nullopt;
}

// The folders whose direct children are the caches this page manages, as written.
std::array<fs::path, 4> managed_roots(const fs::path& home) {
  const fs::path sdk = android_sdk_root(home);
  return {home / ".gradle/caches", sdk / "ndk", sdk / "platforms", sdk / "build-tools"};
}

// The parent of a path by components (every component but the last), as text.
std::optional<std::string> parent_by_components(const fs::path& path) {
  const auto pieces = paths::components(path.native());
  if (pieces.size() < 2) return std::nullopt;
  std::string parent;
  for (size_t i = 0; i + 1 < pieces.size(); ++i) {
    if (!parent.empty() && parent.back() != '/') parent.push_back('/');
    parent.append(pieces[i]);
  }
  return parent;
}

// Whether the folder a "directory" removal takes (resolved, or the link itself in its resolved
// folder) lies directly in a managed root as that root resolves. A ~/.gradle or an SDK that is
// a link to another drive resolves with it; a root that leads to a folder of another name (a
// cache folder linked into Documents) is no cache root, and nothing below it is taken.
bool target_in_managed_root(const fs::path& target, const fs::path& home) {
  const auto parent = parent_by_components(target);
  if (!parent) return false;
  for (const fs::path& root : managed_roots(home)) {
    std::error_code ec;
    const fs::path resolved = fs::canonical(root, ec);
    if (ec || resolved.filename() != root.filename()) continue;
    if (paths::same_path(std::string_view(*parent), std::string_view(resolved.native()))) return true;
  }
  return false;
}

process::Command command(std::string program, std::vector<std::string> args) {
  process::Command c;
  c.program = std::move(program);
  c.args = std::move(args);
  return c;
}

RemovalResult run_android_tool(const fs::path& home, std::string_view tool, std::vector<std::string> args) {
  const auto path = android_tool(home, tool);
  if (!path) return fmt::format("{} isn't installed \u2014 install Android SDK command-line tools.", tool);
  return run_tool(with_java_home(command(path->native(), std::move(args)), home));
}

// A managed cache folder goes to the Trash, from where the user can put it back.
RemovalResult remove_directory(const fs::path& folder, const fs::path& home) {
  if (!directory_removal_allowed(folder, home))
    return fmt::format("{} isn't one of the caches this page manages.", text::display_text(folder));
  const auto validated = ValidatedPath::create(folder);
  if (!validated)
    return fmt::format("{} can't be removed safely: {}", text::quoted(folder), validated.error().message());
  // The test above read the path as written; what is removed is where it resolves. A folder on
  // the way that is a link (the cache folder itself, say) would otherwise send a folder from
  // anywhere to the Trash. A link that is itself the named entry is removed as the link.
  const fs::path& target = validated->removal_target();
  if (!target_in_managed_root(target, home))
    return fmt::format("{} leads to {}, which isn't one of the caches this page manages.", text::display_text(folder),
                       text::display_text(target));
  const safety::SafeDelete deleter{};  // not a dry run; the platform's Trash
  const auto outcome = deleter.execute(*validated, safety::DeleteMethod::Trash);
  if (!outcome) return outcome.error().message();
  return {};
}

bool exists_following_links(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

std::optional<Removal> Removal::parse(std::string_view kind, std::string_view id) {
  for (const auto& [word, k] : kKinds) {
    if (kind != word) continue;
    return Removal{k, carries_id(k) ? std::string(id) : std::string()};
  }
  return std::nullopt;
}

bool id_names_an_item(std::string_view id) { return !text::has_control_character(text::display_text(id)); }

RemovalResult remove(const Removal& removal, const fs::path& home) {
  if (carries_id(removal.kind) && !id_names_an_item(removal.id))
    return text::quoted(removal.id) + " can't be removed: an id holding a control character names no item.";
  switch (removal.kind) {
    case RemovalKind::Avd:
      if (auto refusal = refuse_tool_id(removal)) return *refusal;
      return run_android_tool(home, "avdmanager", {"delete", "avd", "-n", removal.id});
    case RemovalKind::Simulator:
      if (auto refusal = refuse_tool_id(removal)) return *refusal;
      return run_tool(command("xcrun", {"simctl", "delete", removal.id}));
    case RemovalKind::Sdk:
      if (auto refusal = refuse_tool_id(removal)) return *refusal;
      return run_android_tool(home, "sdkmanager", {"--uninstall", removal.id});
    case RemovalKind::Directory:
      return remove_directory(removal.path(), home);
    case RemovalKind::DockerBuildCache:
      return run_tool(command(docker_cli().native(), {"builder", "prune", "-a", "-f"}));
    case RemovalKind::DockerImages:
      return run_tool(command(docker_cli().native(), {"image", "prune", "-a", "-f"}));
    case RemovalKind::AvdSnapshots:
      return remove_avd_files(home, removal.id, {"snapshots"});
    case RemovalKind::AvdWipe:
      return remove_avd_files(home, removal.id, {"userdata-qemu.img", "userdata-qemu.img.qcow2", "snapshots"});
    case RemovalKind::SimRuntime:
      if (auto refusal = refuse_tool_id(removal)) return *refusal;
      return run_tool(command("xcrun", {"simctl", "runtime", "delete", removal.id}));
    case RemovalKind::SimUnavailable:
      return run_tool(command("xcrun", {"simctl", "delete", "unavailable"}));
    case RemovalKind::BrewCleanup: {
      const auto brew = tool_reclaim::brew_path();
      if (!brew) return std::string("Homebrew isn't installed.");
      process::Command c = tool_reclaim::brew_command(*brew);
      c.args = {"cleanup", "--prune=all"};
      return run_tool(c);
    }
  }
  return std::string("unknown removal");
}

fs::path affected_path(const Removal& removal, const fs::path& home) {
  switch (removal.kind) {
    case RemovalKind::Avd:
      return paths::join(avd_home(home), removal.id + ".avd");
    case RemovalKind::Simulator:
      return paths::join(home / "Library/Developer/CoreSimulator/Devices", removal.id);
    case RemovalKind::Sdk: {
      fs::path folder = android_sdk_root(home);
      std::string_view rest = removal.id;
      while (true) {
        const size_t semicolon = rest.find(';');
        folder = paths::join(folder, rest.substr(0, semicolon));
        if (semicolon == std::string_view::npos) break;
        rest.remove_prefix(semicolon + 1);
      }
      return folder;
    }
    case RemovalKind::Directory:
      return removal.path();
    case RemovalKind::DockerBuildCache:
    case RemovalKind::DockerImages:
      return home / "Library/Containers/com.docker.docker";
    case RemovalKind::AvdSnapshots:
    case RemovalKind::AvdWipe:
      return avd_data_dir(home, removal.id);
    case RemovalKind::SimRuntime:
    case RemovalKind::SimUnavailable:
      return home / "Library/Developer/CoreSimulator";
    case RemovalKind::BrewCleanup:
      return home / "Library/Caches/Homebrew";
  }
  return home;
}

bool directory_removal_allowed(const fs::path& path, const fs::path& home) {
  // The parent by components: every component but the last (a trailing ".." counts as one).
  const auto parent = parent_by_components(path);
  if (!parent) return false;
  for (const fs::path& root : managed_roots(home))
    if (paths::same_path(std::string_view(*parent), std::string_view(root.native()))) return true;
  return false;
}

RemovalResult remove_avd_files(const fs::path& home, std::string_view name,
                               const std::vector<std::string>& file_names) {
  const std::string not_listed = in_quotes(name) + " isn't an emulator this page lists.";
  if (name.find('/') != std::string_view::npos) return not_listed;
  const fs::path registry = paths::join(avd_home(home), std::string(name) + ".ini");
  const fs::path folder = avd_data_dir(home, name);
  std::error_code ec;
  if (!fs::is_regular_file(registry, ec) || !fs::is_directory(folder, ec)) return not_listed;
  // Only an emulator folder proper holds files of the emulator's: a registry "path" naming the
  // home folder, or an emulator folder linked to some other folder, offers nothing to remove.
  const auto own = emulator_data_folder(folder);
  if (!own) {
    const fs::path resolved = fs::weakly_canonical(folder, ec);
    return in_quotes(name) + " has no emulator folder of its own: " + text::display_text(ec ? folder : resolved) +
           " isn't a folder whose name ends in \u201C.avd\u201D.";
  }

  if (tool_reclaim::avd_running(name)) return in_quotes(name) + " is running. Close the emulator first.";

  const safety::SafeDelete deleter{};  // not a dry run; the platform's Trash
  for (const std::string& file : file_names) {
    const fs::path entry = paths::join(folder, file);
    if (!exists_following_links(entry)) continue;
    const auto validated = ValidatedPath::create(entry);
    if (!validated)
      return fmt::format("{} can't be removed safely: {}", text::display_text(entry), validated.error().message());
    // Only the entry of the emulator's own folder goes, as that folder resolves (an AVD home
    // on another drive is reached through its link). An entry that is itself a link is removed
    // as the link.
    const fs::path& target = validated->removal_target();
    if (!paths::same_path(target, paths::join(*own, file)))
      return fmt::format("{} leads to {}, outside the emulator's folder.", text::display_text(entry),
                         text::display_text(target));
    const auto outcome = deleter.execute(*validated, safety::DeleteMethod::Permanent);
    if (!outcome) return outcome.error().message();
  }
  return {};
}

RemovalResult run_tool(const process::Command& c) {
  const process::Outcome result = process::run(c);
  if (!result.started) return "couldn't run the tool: " + result.start_error;
  if (result.exit_code == 0) return {};

  const std::string err = text::display_text(result.err);
  const std::string out = text::display_text(result.out);
  std::string_view said = text::trim_white_space(err);
  if (said.empty()) said = text::trim_white_space(out);
  if (said.empty()) return std::string("the tool reported an error but said nothing more");
  std::string_view first = said.substr(0, said.find('\n'));
  if (first.ends_with('\r')) first.remove_suffix(1);
  return std::string(first);
}

bool developer_tools_present() { return developer_tools_present(platform::SystemLayout::current()); }

bool developer_tools_present(const platform::SystemLayout& layout) {
  std::error_code ec;
  if (fs::is_directory(layout.path("/Applications/Xcode.app"), ec)) return true;
  if (fs::is_directory(layout.path("/Library/Developer/CommandLineTools"), ec)) return true;
  return process::run(platform::system_tool("/usr/bin/xcode-select"), {"-p"}).succeeded();
}

}  // namespace velloran_core::inventory

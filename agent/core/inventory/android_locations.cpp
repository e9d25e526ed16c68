#include "inventory/android_locations.hpp"

#include <cstdlib>
#include <system_error>

#include "files.hpp"
#include "inventory/project_roots.hpp"
#include "paths.hpp"
#include "text.hpp"

namespace velloran_core::inventory {
namespace {

namespace fs = std::filesystem;

bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// The exported value of `variable` when it names an existing folder.
std::optional<fs::path> exported_folder(const fs::path& home, std::string_view variable) {
  auto value = shell_config_path(home, variable);
  if (value && is_folder(*value)) return value;
  return std::nullopt;
}

// An unreadable registry file reads as an empty one.
std::string read_or_empty(const fs::path& file) { return files::read_regular_file(file).value_or(std::string()); }

// The "path" folder a registry text names when it exists, else the conventional folder beside
// the registry file.
fs::path emulator_folder(const std::string& registry_text, const fs::path& avd_home, std::string_view name) {
  if (auto declared = config_value(registry_text, "path")) {
    fs::path folder(*declared);
    if (is_folder(folder)) return folder;
  }
  return paths::join(avd_home, std::string(name) + ".avd");
}

}  // namespace

fs::path android_sdk_root(const fs::path& home) {
  if (auto root = exported_folder(home, "ANDROID_HOME")) return *root;
  if (auto root = exported_folder(home, "ANDROID_SDK_ROOT")) return *root;
  return home / "Library/Android/sdk";
}

fs::path avd_home(const fs::path& home) {
  if (auto folder = exported_folder(home, "ANDROID_AVD_HOME")) return *folder;
  return home / ".android/avd";
}

std::optional<std::string> config_value(std::string_view ini_text, std::string_view key) {
  for (const std::string_view line : text::lines(ini_text)) {
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    if (text::trim_white_space(line.substr(0, equals)) != key) continue;
    return std::string(text::trim_white_space(line.substr(equals + 1)));
  }
  return std::nullopt;
}

std::optional<AvdRegistryEntry> avd_registry_entry(const fs::path& avd_home, const fs::path& entry) {
  if (entry.extension() != ".ini") return std::nullopt;
  std::string name = text::display_text(entry.stem());
  fs::path folder = emulator_folder(read_or_empty(entry), avd_home, name);
  if (!is_folder(folder)) return std::nullopt;
  return AvdRegistryEntry{std::move(name), std::move(folder)};
}

fs::path avd_data_dir(const fs::path& home, std::string_view name) {
  const fs::path avd = avd_home(home);
  return emulator_folder(read_or_empty(paths::join(avd, std::string(name) + ".ini")), avd, name);
}

std::optional<fs::path> android_tool(const fs::path& home, std::string_view tool) {
  const fs::path sdk = android_sdk_root(home);
  const fs::path tools = sdk / "cmdline-tools";

  if (fs::path latest = paths::join(tools / "latest/bin", tool); is_file(latest)) return latest;

  // Several installed versions: the one whose path sorts last, compared as plain bytes (so
  // "9.0" wins over "12.0").
  std::optional<fs::path> newest;
  files::for_each_entry(tools, [&](const fs::directory_entry& version) {
    fs::path candidate = paths::join(version.path() / "bin", tool);
    if (!is_file(candidate)) return;
    if (!newest || paths::path_less(*newest, candidate)) newest = std::move(candidate);
  });
  if (newest) return newest;

  if (fs::path legacy = paths::join(sdk / "tools/bin", tool); is_file(legacy)) return legacy;
  return std::nullopt;
}

process::Command with_java_home(process::Command command, const fs::path& home) {
  // A JAVA_HOME of the agent's own, even an empty one, is the user's choice and is inherited.
  if (std::getenv("JAVA_HOME") != nullptr) return command;
  if (auto java_home = shell_config_path(home, "JAVA_HOME")) command.env.emplace_back("JAVA_HOME", java_home->native());
  return command;
}

}  // namespace velloran_core::inventory

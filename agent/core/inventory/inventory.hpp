#pragma once
// The developer inventory: toolchains, Android emulators, simulators and Docker storage, and
// where the user keeps projects and how the user's shell sets up developer tools.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"
#include "tool_reclaim/tool_reclaim.hpp"

namespace velloran_core::inventory {

// The folders that hold the user's software projects, sorted by path (component by component):
// the conventional project folders of the home folder (no marker needed), the folders of
// "roots.conf", every other home-folder entry that holds a project, and, for the current user
// only and unless VELLORAN_SKIP_PROTECTED is set, the top-level folders of other volumes that
// hold one. When the home folder cannot be listed, the conventional and configured folders
// come back unsorted. Never fails. The volumes folder is the layout's "/Volumes".
std::vector<std::filesystem::path> discover_project_roots(const std::filesystem::path& home);
std::vector<std::filesystem::path> discover_project_roots(const std::filesystem::path& home,
                                                          const platform::SystemLayout& layout);

// Whether the folder or one of its immediate subfolders holds a project marker file
// ("package.json", "Cargo.toml", "build.gradle", ...). Reads no deeper than one level.
bool holds_a_project(const std::filesystem::path& folder);

// Whether a folder name denotes a store shared by every version of a tool ("modules-2") rather
// than one version ("8.5"): true unless it begins with a decimal digit.
bool is_shared_store(std::string_view name);

// The path that the user's shell start-up files (".zshrc", ".zprofile", ".zshenv",
// ".bash_profile", ".bashrc", ".profile", in that order) give `variable` in an
// "export NAME=value" line; the first such line wins. "$HOME/", "${HOME}/" and "~/" are expanded
// to `home`; values naming any other variable are passed over. The files are only read, never run.
std::optional<std::filesystem::path> shell_config_path(const std::filesystem::path& home, std::string_view variable);

enum class VersionStatus : uint8_t {
  InUse = 0,
  Unreferenced = 1,
  RecentlyUsed = 2,
  Missing = 3,
  Shared = 4,
  Unknown = 5,
};

std::string_view version_status_word(VersionStatus s);

struct ToolchainVersion {
  std::string version;
  std::filesystem::path path;
  uint64_t size_bytes = 0;
  uint64_t declared_by = 0;
  VersionStatus status = VersionStatus::Unknown;
  std::optional<uint64_t> last_used_epoch;
};

struct ToolchainGroup {
  std::string name;
  std::filesystem::path root;
  std::vector<ToolchainVersion> versions;
  std::vector<ToolchainVersion> missing;
  uint64_t total_bytes = 0;
};

struct AvdDevice {
  std::string name;
  std::filesystem::path path;
  uint64_t size_bytes = 0;
  std::optional<std::string> api_level;
  std::optional<std::string> abi;
  std::optional<int64_t> modified_epoch;
  uint64_t snapshot_bytes = 0;
  uint64_t data_bytes = 0;
  bool running = false;
};

struct SimDevice {
  std::string udid;
  std::string name;
  std::string runtime;
  bool available = false;
  uint64_t size_bytes = 0;
};

// The runtime and container-store records belong to the tools' own accounting.
using tool_reclaim::DockerStore;
using tool_reclaim::SimRuntime;

struct SimulatorSection {
  std::vector<SimDevice> devices;
  uint64_t total_bytes = 0;
  uint64_t unavailable_bytes = 0;
  std::optional<std::string> unavailable_reason;
  std::vector<SimRuntime> runtimes;
};

struct DockerSection {
  uint64_t on_disk_bytes = 0;
  bool daemon_running = false;
  std::optional<std::string> usage;
  std::string note;
  std::vector<DockerStore> stores;
};

}  // namespace velloran_core::inventory

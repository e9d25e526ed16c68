#pragma once
// Docker storage for the development page: what Docker Desktop's container folder occupies, and
// the engine's own accounting of its stores when the engine answers.

#include <filesystem>

#include "folder_size/browse_cache.hpp"
#include "inventory/inventory.hpp"
#include "platform/platform.hpp"

namespace velloran_core::inventory {

inline constexpr std::string_view kDockerAnsweredNote =
    "Docker hands freed space back to macOS over a few minutes, as its disk image is trimmed. Never delete "
    "Docker.raw by hand.";
inline constexpr std::string_view kDockerNotRunningNote =
    "Docker Desktop is not running, so containers and images cannot be listed. The size shown is what "
    "~/Library/Containers/com.docker.docker occupies on disk.";
inline constexpr std::string_view kDockerNotInstalledNote =
    "The docker command is not installed, so containers cannot be listed. The size shown is what "
    "~/Library/Containers/com.docker.docker occupies on disk.";

// The container command: the first of "/usr/local/bin/docker", "/opt/homebrew/bin/docker" and
// "/Applications/Docker.app/Contents/Resources/bin/docker" (through `layout`) that is a regular
// file, links followed; else the bare name "docker", looked up on the search path when started.
std::filesystem::path docker_cli();
std::filesystem::path docker_cli(const platform::SystemLayout& layout);

// The Docker section of the inventory. Never fails: a command that cannot be started or that
// fails shows in the note, with no stores.
DockerSection scan_docker(const std::filesystem::path& home, folder_size::SharedCache* cache);
DockerSection scan_docker(const std::filesystem::path& home, folder_size::SharedCache* cache,
                          const platform::SystemLayout& layout);

}  // namespace velloran_core::inventory

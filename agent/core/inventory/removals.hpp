#pragma once
// The removals of the development page, one item at a time: most are carried out by the
// developer tool that owns the item (avdmanager, sdkmanager, simctl, docker, brew) with an exact
// argument vector; a managed cache folder goes to the Trash and an emulator's snapshots or user
// data are deleted permanently, both through the safety layer. Every failure is a message meant
// for the user; nothing here stops the program.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"
#include "process.hpp"
#include "result.hpp"

namespace velloran_core::inventory {

// In the order of their kind words: "avd", "simulator", "sdk", "directory",
// "docker-build-cache", "docker-images", "avd-snapshots", "avd-wipe", "sim-runtime",
// "sim-unavailable", "brew-cleanup".
enum class RemovalKind : uint8_t {
  Avd,
  Simulator,
  Sdk,
  Directory,
  DockerBuildCache,
  DockerImages,
  AvdSnapshots,
  AvdWipe,
  SimRuntime,
  SimUnavailable,
  BrewCleanup,
};

struct Removal {
  RemovalKind kind = RemovalKind::Avd;
  // The request's id, unchanged (neither trimmed nor tested for emptiness), for the kinds that
  // name an item: the emulator name, device UDID, SDK package path, folder path or runtime
  // identifier. Empty for the four kinds that need none.
  std::string id;

  // The removal a request's kind word and id stand for; nothing for a kind word that is not
  // exactly one of the eleven (case and blanks matter).
  static std::optional<Removal> parse(std::string_view kind, std::string_view id);

  // The folder of a "directory" removal.
  std::filesystem::path path() const { return std::filesystem::path(id); }
  bool operator==(const Removal&) const = default;
};

// Whether a request's id can name an item at all. An id holding NUL or any other control
// character (U+0000-U+001F, U+007F-U+009F) names none: a tool would be handed it cut short at
// the NUL ("all\0" reaching simctl as "all"), or a name built from it would name another item.
bool id_names_an_item(std::string_view id);

// What a removal gives back: done, or the message the application shows.
using RemovalResult = Result<void, std::string>;

// Carries out the removal for the user's `home`. An id that names no item (`id_names_an_item`)
// is refused before anything is looked up or run.
RemovalResult remove(const Removal& removal, const std::filesystem::path& home);

// The folder whose cached sizes the removal changed (the caller forgets it after a success).
std::filesystem::path affected_path(const Removal& removal, const std::filesystem::path& home);

// Whether `path` is a direct child of one of the caches this page manages: home/.gradle/caches,
// and the SDK's ndk, platforms and build-tools folders. Compared by components (".." is not
// resolved, no link followed); whether the path exists does not matter. The removal then also
// requires the folder it actually takes to be a direct child of one of these roots as they
// resolve (a linked ~/.gradle or SDK), as long as a root resolves to a folder of its own name.
bool directory_removal_allowed(const std::filesystem::path& path, const std::filesystem::path& home);

// Deletes the named entries of the emulator `name`'s folder permanently, in order, each through
// the safety layer, never while the emulator runs and only inside a folder whose name ends in
// ".avd" (as it resolves). Missing entries are passed over.
RemovalResult remove_avd_files(const std::filesystem::path& home, std::string_view name,
                               const std::vector<std::string>& file_names);

// Runs a developer tool to its end: done when it exits with 0, else the first line of what it
// said (its error output first), or a message that it could not be started or said nothing.
RemovalResult run_tool(const process::Command& command);

// Whether Xcode or Apple's Command Line Tools are installed (their folders through `layout`,
// else "xcode-select -p" succeeding).
bool developer_tools_present();
bool developer_tools_present(const platform::SystemLayout& layout);

}  // namespace velloran_core::inventory

#pragma once
// Where the Android SDK, the Android emulators (AVDs) and the SDK's command-line tools are, and
// how the emulators' ".ini" files read. The Android variables (ANDROID_HOME, ANDROID_SDK_ROOT,
// ANDROID_AVD_HOME) come only from "export" lines of the user's shell start-up files, never from
// the agent's own environment: the agent is started by the application, not by the user's
// shell. Nothing here fails; missing places give the defaults or nothing.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "process.hpp"

namespace velloran_core::inventory {

// The SDK root: the exported ANDROID_HOME when it is an existing folder, else the exported
// ANDROID_SDK_ROOT when it is one, else home/"Library/Android/sdk" whether it exists or not.
std::filesystem::path android_sdk_root(const std::filesystem::path& home);

// The folder the emulators are registered in: the exported ANDROID_AVD_HOME when it is an
// existing folder, else home/".android/avd" whether it exists or not.
std::filesystem::path avd_home(const std::filesystem::path& home);

// The value of `key` in an ".ini" text of "key=value" lines: the first line whose part before
// its first "=" is exactly the key once trimmed, its part after trimmed (possibly empty).
std::optional<std::string> config_value(std::string_view ini_text, std::string_view key);

// One emulator registered in the AVD home.
struct AvdRegistryEntry {
  std::string name;              // the registry file's name without ".ini"
  std::filesystem::path folder;  // the emulator's own folder, an existing directory
  bool operator==(const AvdRegistryEntry&) const = default;
};

// The emulator that `entry` (a path inside `avd_home`) registers: entries named "*.ini" (that
// exact extension) whose "path" folder, or else avd_home/"<name>.avd", exists. Anything else,
// or an emulator whose folder is gone, gives nothing.
std::optional<AvdRegistryEntry> avd_registry_entry(const std::filesystem::path& avd_home,
                                                   const std::filesystem::path& entry);

// The folder of the emulator `name`: the "path" of its registry file when that folder exists,
// else avd_home/"<name>.avd" without an existence check. Removals of an emulator's snapshots or
// data work on this folder.
std::filesystem::path avd_data_dir(const std::filesystem::path& home, std::string_view name);

// The SDK's command-line `tool` ("avdmanager", "sdkmanager"): the first regular file of
// sdk/cmdline-tools/latest/bin/tool, then of sdk/cmdline-tools/*/bin/tool (the one whose path
// sorts last by components, as plain bytes), then of sdk/tools/bin/tool; or nothing.
std::optional<std::filesystem::path> android_tool(const std::filesystem::path& home, std::string_view tool);

// The Android tools need a Java runtime. When the agent's environment has no JAVA_HOME at all
// (an application started from the Dock has none), the command gets the JAVA_HOME that the
// user's shell start-up files export, when they export one; otherwise it is returned unchanged.
process::Command with_java_home(process::Command command, const std::filesystem::path& home);

}  // namespace velloran_core::inventory

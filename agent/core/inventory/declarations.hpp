#pragma once
// What the user's own projects declare about their toolchains: the Gradle versions their
// wrappers download, the NDK versions and compile SDK levels their Gradle build files name, and
// the JAVA_HOME the shell start-up files export. The developer inventory reads this once per run
// and judges every installed toolchain version against it.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"

namespace velloran_core::inventory {

// A declared value (version text) to the number of times it was declared over all files read.
// Ordered by key as plain bytes: the order of the "missing" lists of the toolchain groups.
using DeclaredCounts = std::map<std::string, uint64_t, std::less<>>;

struct Declarations {
  // The project roots searched, in discovery order.
  std::vector<std::filesystem::path> roots;
  // JAVA_HOME as the shell start-up files export it; the agent's own environment is not asked.
  std::optional<std::filesystem::path> java_home;
  DeclaredCounts gradle_versions;  // from "distributionUrl" lines of wrapper files
  DeclaredCounts ndk_versions;     // from "ndkVersion" lines of Gradle build files
  DeclaredCounts compile_sdks;     // decimal levels from "compileSdk"/"compileSdkVersion" lines
  // Wrapper and build files read successfully. Zero means there is no evidence either way.
  uint64_t manifests_read = 0;
};

// The declarations of every project under the project roots of `home`. Never fails: what cannot
// be read is passed over. The layout gives the volumes folder that project discovery searches.
Declarations scan_declarations(const std::filesystem::path& home);
Declarations scan_declarations(const std::filesystem::path& home, const platform::SystemLayout& layout);

// Deepest level read below a project root (the root is level 0).
inline constexpr unsigned kManifestDepthLimit = 6;

// Reads the wrapper and build files in `folder` and below it into `declarations`, never
// following a symbolic link and skipping hidden folders and those that hold dependencies or
// build output ("Pods", "build", "DerivedData", "node_modules"). `depth` is the folder's level
// below its project root; nothing beyond kManifestDepthLimit is read.
void walk_for_manifests(const std::filesystem::path& folder, unsigned depth, Declarations& declarations);

// Adds what one "gradle-wrapper.properties" text declares (its "distributionUrl" lines).
void parse_gradle_wrapper(std::string_view text, Declarations& declarations);
// Adds what one "build.gradle"/"build.gradle.kts" text declares ("ndkVersion", "compileSdk",
// "compileSdkVersion" lines).
void parse_build_gradle(std::string_view text, Declarations& declarations);

}  // namespace velloran_core::inventory

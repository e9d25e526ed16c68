#pragma once
// The toolchain storage of the developer inventory: one group per kind (Gradle's per-version
// caches, Android NDKs, Android platforms, Android system images, and the JDKs of the shared and
// the user's JavaVirtualMachines folders), each version with its size and a verdict on whether
// the user's projects, JAVA_HOME or an emulator still need it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "folder_size/browse_cache.hpp"
#include "inventory/declarations.hpp"
#include "inventory/inventory.hpp"
#include "platform/platform.hpp"

namespace velloran_core::inventory {

// The kinds, by the number `toolchain_group` takes. Any number above kUserJdks means kUserJdks.
inline constexpr unsigned kGradleCaches = 0;      // "Gradle caches", home/.gradle/caches
inline constexpr unsigned kAndroidNdk = 1;        // "Android NDK", sdk/ndk
inline constexpr unsigned kAndroidPlatforms = 2;  // "Android platforms", sdk/platforms
inline constexpr unsigned kSystemImages = 3;      // "Android system images", sdk/system-images
inline constexpr unsigned kJdks = 4;              // "Java JDKs", /Library/Java/JavaVirtualMachines
inline constexpr unsigned kUserJdks = 5;          // "Java JDKs (user)", home/Library/Java/JavaVirtualMachines
inline constexpr unsigned kToolchainKinds = 6;

// Nothing names a version and it was not used for this long: "unreferenced" rather than
// "recently_used".
inline constexpr uint64_t kRecentUseSeconds = 2'592'000;  // 30 days

// The group of one kind, or nothing when its folder does not exist or cannot be listed (for the
// JDK kinds also when it holds no JDK). Sizes come from `cache` when it holds a fresh entry
// (seven days) and are recorded there otherwise; without a cache every folder is walked. The
// fixed macOS locations (the shared JDK folder) are taken from `layout`. Safe to run for all
// kinds at once on separate threads with one shared declarations value and cache.
std::optional<ToolchainGroup> toolchain_group(unsigned kind, const std::filesystem::path& home,
                                              const Declarations& declarations, folder_size::SharedCache* cache);
std::optional<ToolchainGroup> toolchain_group(unsigned kind, const std::filesystem::path& home,
                                              const Declarations& declarations, folder_size::SharedCache* cache,
                                              const platform::SystemLayout& layout);

// Tells a version folder's name from that of a store shared by all versions.
using NameTest = bool (*)(std::string_view name);
// The last use of a version folder in seconds since 1970, where the kind keeps such a trace.
using LastUse = std::optional<uint64_t> (*)(const std::filesystem::path& folder);

// Whether the run read any project file at all: without one nothing can be judged unreferenced.
enum class ManifestsRead : bool { none = false, some = true };
// Whether versions that are declared but not installed are listed.
enum class ListMissing : bool { no = false, yes = true };

// A group whose versions are the folders directly in `root` (hidden entries and non-folders
// left out), judged against the `declared` counts, largest first; nothing when root is not a
// listable folder. The group is returned even when empty.
std::optional<ToolchainGroup> group(std::string name, const std::filesystem::path& root, const DeclaredCounts& declared,
                                    NameTest is_version, LastUse last_use, ManifestsRead manifests, ListMissing missing,
                                    folder_size::SharedCache* cache);

// The JDK folders in `root`, the one that the declared JAVA_HOME lies in "in_use"; nothing when
// root is not a listable folder or holds no JDK folder.
std::optional<ToolchainGroup> jdk_group(std::string name, const std::filesystem::path& root,
                                        const Declarations& declarations, folder_size::SharedCache* cache);

// A name that begins with an ASCII digit ("8.5", "26.1.10909125"), unlike "modules-2".
bool version_shaped(std::string_view name);
// A platform folder name ("android-34"); anything else beside the platforms is shared.
bool platform_shaped(std::string_view name);
// For kinds that keep no trace of use: always nothing.
std::optional<uint64_t> no_use_signal(const std::filesystem::path& folder);
// When Gradle last ran with this version: the modification time of the folder's "gc.properties"
// (links followed) in whole seconds since 1970; nothing when it cannot be read or lies before 1970.
std::optional<uint64_t> gradle_last_run(const std::filesystem::path& folder);

}  // namespace velloran_core::inventory

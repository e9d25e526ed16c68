#pragma once
// What the agent asks about the machine and the user: the user's standard folders, volume
// figures, the start-up volume, the architecture and macOS version, Full Disk Access, the
// Trash and Spotlight's usage figures. Every function is a short, stateless probe, callable
// from any thread, that reports failure as an absent value or false and never logs. The code
// is portable: what differs between systems it asks the platform layer.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"

namespace velloran_core::machine {

// The user's standard folders. No field is tested for existence; readers skip missing folders.
struct MacOSDirs {
  std::filesystem::path home;
  std::filesystem::path user_caches;               // home/Library/Caches
  std::filesystem::path user_logs;                 // home/Library/Logs
  std::filesystem::path user_preferences;          // home/Library/Preferences
  std::filesystem::path user_application_support;  // home/Library/Application Support
  std::filesystem::path system_caches;             // /Library/Caches (through the layout)
  std::filesystem::path system_logs;               // /Library/Logs (through the layout)
  // Exactly two: /Applications (through the layout), then home/Applications.
  std::vector<std::filesystem::path> application_dirs;

  // The folders for `home`; the fixed system folders are taken from `layout`.
  static MacOSDirs create(const std::filesystem::path& home, const platform::SystemLayout& layout);
  // The folders of the current user (the home folder as home::home_folder() gives it) with the
  // process's layout; absent when there is no home folder.
  static std::optional<MacOSDirs> current_user();
  static std::optional<MacOSDirs> current_user(const platform::SystemLayout& layout);
};

struct DiskUsage {
  uint64_t total_bytes = 0;
  uint64_t free_bytes = 0;  // available to an unprivileged user
  // Total minus free; 0 when a volume reports more free bytes than it has.
  uint64_t used_bytes() const { return free_bytes > total_bytes ? 0 : total_bytes - free_bytes; }
  bool operator==(const DiskUsage&) const = default;
};

// The total and free bytes of the volume holding `path`.
std::optional<DiskUsage> disk_usage(const std::filesystem::path& path);

// The folder on which the volume holding `path` is mounted, as display text.
std::optional<std::string> mount_point(const std::filesystem::path& path);

// A short name of the volume holding `path` ("Backup" for /Volumes/Backup) when that volume is
// not the start-up volume; absent on the start-up volume or when the mount point is unknown.
std::optional<std::string> off_boot_volume(const std::filesystem::path& path);
// The same rule over a known mount point.
std::optional<std::string> off_boot_volume_name(std::string_view mount_point);

// "uname -m" and "sw_vers -productVersion", trimmed; absent when the tool cannot be started or
// fails. An empty output gives an empty text.
std::optional<std::string> architecture();
std::optional<std::string> macos_version();

// Days since 1970-01-01 in the proleptic Gregorian calendar (years starting on 1 March inside
// the computation). Month and day are not validated. Absent when the figures overflow.
std::optional<int64_t> days_from_civil(int64_t year, uint32_t month, uint32_t day);

// Spotlight's figures for one application bundle.
struct SpotlightUsage {
  std::optional<uint64_t> last_used;      // seconds since 1970
  std::optional<uint64_t> physical_size;  // bytes
  bool operator==(const SpotlightUsage&) const = default;
};

// One "mdls" run for all `apps`; one entry per path, by position (more when mdls prints more).
// When mdls cannot be started every entry is empty.
std::vector<SpotlightUsage> spotlight_app_usage(const std::vector<std::filesystem::path>& apps);

// The pure pieces of the above, over mdls's printed output.
namespace mdls {
// A kMDItemLastUsedDate value ("2024-05-01 10:20:30 +0000"); absent for "(null)", anything
// unparsable, a negative time or an overflow.
std::optional<uint64_t> parse_date(std::string_view value);
// A kMDItemPhysicalSize value: an unsigned decimal, optionally with a leading "+".
std::optional<uint64_t> parse_size(std::string_view value);
// The whole output, padded with empty entries to at least `path_count`.
std::vector<SpotlightUsage> parse_output(std::string_view output, size_t path_count);
}  // namespace mdls

struct TrashEntry {
  std::filesystem::path path;
  // What emptying it gives back with the rest of the Trash: the allocated blocks of the entry or
  // of everything but the folders in its tree (links as themselves), a file with several links
  // only when all of them lie in the Trash, in the entry that holds the last one listed.
  uint64_t bytes = 0;
};

// The entries of home/.Trash (".DS_Store" left out) in listing order; absent when the Trash
// cannot be listed (usually for lack of Full Disk Access). An empty Trash gives an empty list.
std::optional<std::vector<TrashEntry>> user_trash_contents(const std::filesystem::path& home);

// Whether the agent can read the user's privacy-protected folders: true at the first of
// Library/Safari, Library/Mail, Library/Messages, Library/Containers/com.apple.Safari that lists;
// false when one was refused and none listed; true when none of them exists. False without a
// home folder.
bool has_full_disk_access();
// The same over a given home folder.
bool has_full_disk_access(const std::filesystem::path& home);

// Tries to list the protected folders once, so that the system's privacy control registers the
// agent as a program that asked for them (and the user can grant it access). Results ignored.
void prime_tcc_registration();

}  // namespace velloran_core::machine

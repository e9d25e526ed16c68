#pragma once
// The shared pieces of the category scanners: the root folders whose direct children a
// category offers, where a developer tool keeps its data when the user moved it, the builder
// that offers one whole folder as one item, and three small tests (owned by the superuser,
// a program running, a dotted version read as numbers).

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "scanner/scanner.hpp"
#include "types.hpp"

namespace velloran_core::scanner {

// A unit is offered only from 1 MiB on.
inline constexpr uint64_t kUnitMinBytes = 1'048'576;
// Folder sizes measured this recently by another category or agent run are taken as they are.
inline constexpr uint64_t kUnitCacheAgeSeconds = 900;
// Threads for measuring one folder the size cache does not know. The categories that measure
// the most (user caches, developer tools) do it folder after folder and finish a scan without
// cached sizes last; a few threads per folder shorten that tail.
inline constexpr unsigned kUnitWalkThreads = 3;

// The category's root folders, in order; missing folders are left in (the driver skips what it
// cannot read).
std::vector<std::filesystem::path> base_paths_for(types::Category category, const machine::MacOSDirs& dirs);

// A developer tool's home folder: the variable's value when it is an absolute path, else the
// value an "export" line of the user's shell start-up files gives it (used as written), else
// home/`default_relative`.
std::filesystem::path tool_home(const std::filesystem::path& home, std::string_view variable,
                                std::string_view default_relative);

// Whether the whitelist keeps `path_text` out, or lists something below it (a folder that
// holds a whitelisted path is never offered whole).
bool whitelist_keeps_out(const Whitelist& whitelist, std::string_view path_text);

// Appends one item for the whole folder `path` when it is a folder (links followed), neither it
// nor anything below it is whitelisted, and it holds at least 1 MiB (a cached size at most 900
// seconds old is taken as it is). A link to a folder holds only its own blocks, since removing it
// removes the link alone, so it is never offered.
void collect_whole_unit(const std::filesystem::path& path, types::Category category, const Whitelist& whitelist,
                        const Attribution& attribution, Items& items, SharedCache* cache);

// Whether `path` (links followed) belongs to the superuser; false when it cannot be read.
bool is_system_owned(const std::filesystem::path& path);

// Whether a process named exactly `program` runs ("pgrep -x"). False without asking when
// VELLORAN_IGNORE_RUNNING_APPS is set; true when pgrep cannot be started (a program that cannot
// be ruled out counts as running).
bool process_is_running(std::string_view program);

// "120.0.6099.71" as {120, 0, 6099, 71}: every dot-separated piece a decimal number with at most
// one leading "+". Absent when any piece is empty, holds anything else or overflows.
using Version = std::vector<uint64_t>;
std::optional<Version> parse_dotted_version(std::string_view text);
// Element by element from the first; a version that is a prefix of the other is the smaller
// (1.2 < 1.2.0).
inline bool version_less(const Version& a, const Version& b) { return a < b; }

// The item's time of last use: the access time of `st`.
clock::TimePoint access_time(const struct stat& st);

}  // namespace velloran_core::scanner

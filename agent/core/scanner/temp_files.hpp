#pragma once
// What the user's programs left in the per-user temporary folder: large entries nobody has
// touched for a week, and after only an hour the leftovers of a few developer tools that write
// a fresh copy on every run. Nothing that any program has open is ever offered: without a list
// of open files, nothing is offered at all.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clock.hpp"
#include "scanner/scanner.hpp"

namespace velloran_core::scanner {

// The configuration values naming the per-user temporary and cache folders.
inline constexpr int kUserTempDir = 65537;
inline constexpr int kUserCacheDir = 65538;

// The per-user folder the configuration value names, canonical (links resolved); absent when
// the system gives none, it is longer than 1,023 bytes, not UTF-8, or cannot be resolved.
std::optional<std::filesystem::path> darwin_user_dir(int name);

struct SizeAndNewest {
  uint64_t size_bytes = 0;  // the space removing it gives back
  clock::TimePoint newest;  // the latest modification time of the entry and everything below it
};
// Measures the entry whose metadata (links not followed) is `metadata`: what removing it gives
// back (`entry_size` of anything but a folder; a folder by `dir_size`'s rule: every entry below
// but the folders, links as themselves, a multiply-linked file once and only when all its links
// lie inside), its newest time from every entry. Links are not followed.
SizeAndNewest size_and_newest(const std::filesystem::path& path, const struct stat& metadata);

// "under an hour", "an hour", "5 hours", "3 days".
std::string format_idle(uint64_t seconds);

// Names never offered: hidden entries, the system's own, databases and settings, and the
// folders of security and device-management agents.
bool never_offered(std::string_view name);
// The tool whose fresh-copy-per-run leftover this name is ("Puppeteer", ...), if any.
std::optional<std::string_view> leftover_tool(std::string_view name);

// The open paths under the temporary folder `temp_dir` (display text) that "lsof -Fn" printed;
// a path printed without the folder's leading "/private" gets it back.
std::vector<std::string> open_set(std::string_view lsof_output, std::string_view temp_dir);

// The temp_files items, in listing order; never fails.
Items scan_temp_files(const Whitelist& whitelist);

}  // namespace velloran_core::scanner

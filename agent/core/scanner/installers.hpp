#pragma once
// Installer files: disk images, installer packages and archives that carry an application, and
// abandoned partial downloads, in the places where downloads and shared files land.

#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "clock.hpp"
#include "platform/platform.hpp"
#include "scanner/scanner.hpp"

namespace velloran_core::scanner {

// Where installers are looked for, in order, inside `home` unless absolute: Downloads, Desktop,
// Documents, Downloads/Telegram Desktop and the iCloud Drive Downloads folder (all left out while
// VELLORAN_SKIP_PROTECTED is set); Public, Library/Downloads and Telegram's own folder; and the
// shared user folders ("/Users/Shared", "/Users/Shared/Downloads", through the layout) only when
// `home` lies under the layout's "/Users". Folders that do not exist are listed too.
std::vector<std::filesystem::path> installer_roots(const std::filesystem::path& home);
std::vector<std::filesystem::path> installer_roots(const std::filesystem::path& home,
                                                   const platform::SystemLayout& layout);

// The installer items of every root, each path offered once (a folder reached through two roots
// counts once); unsorted. Never fails.
Items scan_installers(const std::filesystem::path& home, const Whitelist& whitelist);

// Appends the installers directly in `folder` and, at depth 0, in its direct subfolders.
// `offered` holds the path texts offered so far in this scan.
void walk_installers(const std::filesystem::path& folder, int depth, const Whitelist& whitelist,
                     std::set<std::string>& offered, Items& items);

// Whether the file is an installer by its name: a disk image, package or installer archive
// ("dmg", "pkg", "mpkg", "iso", "xip", any case), or a zip archive whose listing shows an
// application, package, disk image or installer archive among its first 50 names.
bool is_installer_file(const std::filesystem::path& path);

// Whether the installer scan offers `path` for `home`: it is an installer file or a partial
// download lying in one of the roots, at most two levels below it. Ignores the whitelist, hidden
// names and download activity. Lets the large-file scan leave these to the installer category.
bool installer_scan_covers(const std::filesystem::path& path, const std::filesystem::path& home);

// Whether a partial download may still be written: its modification time cannot be read, lies in
// the future or less than an hour back, or "lsof" says some process has it open (or cannot be
// started to say otherwise). `metadata` is the file's own, links not followed.
bool download_still_active(const std::filesystem::path& path, const struct stat& metadata,
                           const clock::Clock& clock = clock::Clock());

}  // namespace velloran_core::scanner

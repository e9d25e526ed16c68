#pragma once
// The user's largest files: single files and media libraries of at least 100 MiB in the personal
// folders, offered one by one at high risk.

#include <filesystem>

#include "scanner/scanner.hpp"

namespace velloran_core::scanner {

// The 50 largest files and media libraries in Downloads, Desktop, Documents, Movies and Music,
// largest first; nothing while VELLORAN_SKIP_PROTECTED is set. Whitelisted paths are neither
// offered nor entered. Never fails.
Items scan_large_files(const std::filesystem::path& home, const Whitelist& whitelist);

// The folders looked through, in order: Downloads, Desktop, Documents, Movies and Music.
std::vector<std::filesystem::path> large_file_roots(const std::filesystem::path& home);

}  // namespace velloran_core::scanner

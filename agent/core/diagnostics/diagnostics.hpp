#pragma once
// The plain-text report the user copies for support when something is not found: where the
// agent looks for projects, developer tools, the Android SDK, Docker and its own configuration,
// and what it finds there. Only file-system facts; nothing is sent anywhere.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace velloran_core::diagnostics {

// The address the report asks the user to write to. A build setting (VELLORAN_SUPPORT_EMAIL),
// so a rebrand or a new support desk changes no code.
#ifndef VELLORAN_SUPPORT_EMAIL
#define VELLORAN_SUPPORT_EMAIL "support@velloran.app"
#endif
inline constexpr std::string_view kSupportEmail = VELLORAN_SUPPORT_EMAIL;

// The whole report for `home`, every line ending in "\n". Never fails: missing facts read
// "unknown", "not found", "none", ... The fixed macOS locations are taken through `layout`.
// Runs one program: the Docker command, to see whether its daemon answers.
std::string report(const std::filesystem::path& home);
std::string report(const std::filesystem::path& home, const platform::SystemLayout& layout,
                   std::string_view support_email = kSupportEmail);

// "~" for home itself, "~/rest" for a path inside it, anything else as it stands; bytes that are
// not UTF-8 shown as U+FFFD.
std::string display_path(const std::filesystem::path& home, const std::filesystem::path& path);

// The entries of `folder` that are folders (links followed) and not hidden; 0 when the folder
// cannot be listed.
size_t dir_count(const std::filesystem::path& folder);

}  // namespace velloran_core::diagnostics

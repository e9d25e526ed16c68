#pragma once
// The two plain-text files the application keeps for the user in
// ~/Library/Application Support/Velloran: "whitelist.conf" (paths never to clean, read by the
// whitelist) and "roots.conf" (extra folders holding software projects, read here). The agent
// only reads them; it never creates the folder or the files.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace velloran_core::config {

struct Config {
  // The path of "whitelist.conf"; absent without a home folder. Not tested for existence.
  static std::optional<std::filesystem::path> whitelist_path();
  // The path of "roots.conf"; absent without a home folder. Not tested for existence.
  static std::optional<std::filesystem::path> project_roots_path();
  // The entries of "roots.conf" that are existing folders (following links), in file order;
  // empty when the file is missing, unreadable or not UTF-8.
  static std::vector<std::filesystem::path> load_project_roots();
};

// The entries of a "roots.conf" text: one per line (a carriage return before the line feed is
// dropped), trimmed; empty lines and lines starting with "#" skipped; "~" is `home` and "~/x"
// is `home` joined with x; every other entry is taken as written. A path equal by components
// to an earlier entry is dropped. No existence checks.
std::vector<std::filesystem::path> parse_project_roots(std::string_view text, const std::filesystem::path& home);

}  // namespace velloran_core::config

#pragma once
// Reading the small files the agent consults (configuration, the size cache, property lists,
// shell start-up files, project manifests, emulator settings) and listing folders, the same
// careful way everywhere.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>

#include "tree_walk/folder_listing.hpp"

namespace velloran_core::files {

// The most the agent reads of any one file. Everything it reads whole is a few kilobytes in
// practice; a file past this (a huge or sparse file put at a configuration file's name) counts
// as unreadable instead of taking the agent's memory.
inline constexpr size_t kMaxFileBytes = 16u << 20;

// The whole content of a regular file. The file is opened without blocking, so that a pipe put
// in its place cannot stall the agent, and anything but a regular file is refused (EISDIR for a
// folder, EINVAL for anything else); a file longer than `max_bytes` is refused with EFBIG.
// `error` tells why when the result is absent.
std::optional<std::string> read_regular_file(const std::filesystem::path& file, std::error_code& error,
                                             size_t max_bytes = kMaxFileBytes);
inline std::optional<std::string> read_regular_file(const std::filesystem::path& file,
                                                    size_t max_bytes = kMaxFileBytes) {
  std::error_code ignored;
  return read_regular_file(file, ignored, max_bytes);
}

// Calls `visit` with each entry of `folder` in listing order; a `visit` that returns a flag
// ends the listing by returning false. An entry that cannot be read is passed over, as
// `tree_walk::read_listing` says. False when the folder cannot be listed (nothing is visited then).
template <class Visit>
bool for_each_entry(const std::filesystem::path& folder, Visit&& visit) {
  tree_walk::FolderListing listing(folder);
  if (!listing.is_open()) return false;
  tree_walk::read_listing([&] {
    const char* name;
    const tree_walk::ListingStep step = listing.next(name);
    if (step != tree_walk::ListingStep::entry) return step;
    std::error_code ec;
    const std::filesystem::directory_entry entry(folder / name, ec);
    if constexpr (std::is_same_v<std::invoke_result_t<Visit&, const std::filesystem::directory_entry&>, bool>) {
      if (!visit(entry)) return tree_walk::ListingStep::end;
    } else {
      visit(entry);
    }
    return step;
  });
  return true;
}

}  // namespace velloran_core::files

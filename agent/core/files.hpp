#pragma once
// Reading the small files the agent consults (configuration, the size cache, property lists,
// shell start-up files) and listing folders, the same careful way everywhere.

#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <system_error>

namespace velloran_core::files {

// The whole content of a regular file. The file is opened without blocking, so that a pipe put
// in its place cannot stall the agent, and anything but a regular file is refused (EISDIR for a
// folder, EINVAL for anything else); a file longer than `max_bytes` is refused with EFBIG.
// `error` tells why when the result is absent.
std::optional<std::string> read_regular_file(const std::filesystem::path& file, std::error_code& error,
                                             size_t max_bytes = std::numeric_limits<size_t>::max());
inline std::optional<std::string> read_regular_file(const std::filesystem::path& file,
                                                    size_t max_bytes = std::numeric_limits<size_t>::max()) {
  std::error_code ignored;
  return read_regular_file(file, ignored, max_bytes);
}

// Calls `visit` with each entry of `folder` in listing order. An unlistable folder visits
// nothing; the listing ends at the first entry that cannot be read.
template <class Visit>
void for_each_entry(const std::filesystem::path& folder, Visit&& visit) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  const std::filesystem::directory_iterator end;
  while (!ec && it != end) {
    visit(*it);
    it.increment(ec);
  }
}

}  // namespace velloran_core::files

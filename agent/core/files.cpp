/*
 * Reads a whole regular file through one descriptor, so the type and size checks apply to exactly
 * what is then read; each failure leaves an errno-style code in `error`.
 */
#include "files.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#include "platform/platform.hpp"
#include "posix/fd.hpp"
#include "posix/io.hpp"

namespace velloran_core::files {

std::optional<std::string> read_regular_file(const std::filesystem::path& file, std::error_code& error,
                                             size_t max_bytes) {
  // Cleared first so a successful read never carries a code left from an earlier call.
  error.clear();
  // Reading a file the user keeps (a project's manifest, an application's property list) must
  // not mark it as used now.
  const posix::Fd fd(platform::open_keeping_access_time(AT_FDCWD, file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) {
    error = std::error_code(errno, std::generic_category());
    return std::nullopt;
  }
  struct stat st {};
  // Checked on the open descriptor, not the path, so a swap of the entry after opening does not
  // change what was checked.
  if (::fstat(fd.get(), &st) != 0) {
    error = std::error_code(errno, std::generic_category());
  } else if (S_ISDIR(st.st_mode)) {
    error = std::make_error_code(std::errc::is_a_directory);
  } else if (!S_ISREG(st.st_mode)) {
    error = std::make_error_code(std::errc::invalid_argument);
  } else if (static_cast<uint64_t>(st.st_size) > max_bytes) {
    error = std::make_error_code(std::errc::file_too_large);
  } else {
    auto content = posix::read_all(fd.get(), max_bytes, static_cast<size_t>(st.st_size));
    if (content) return std::move(*content);
    // The read's failure value is treated as an errno and wrapped in the generic category like the
    // others.
    error = std::error_code(content.error(), std::generic_category());
  }
  return std::nullopt;
}

}  // namespace velloran_core::files

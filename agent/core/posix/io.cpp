/*
 * Loops over read and write that resume after EINTR and short transfers until the input ends, the
 * bytes are all written or a real error stops them, and renders an error number as the system's
 * text.
 */
#include "posix/io.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace velloran_core::posix {

std::string error_text(int err) { return std::generic_category().message(err); }

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A short write leaves the unwritten tail to go out on the next round.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

Result<std::string, int> read_all(int fd, size_t max_bytes, size_t expected) {
  std::string data;
  data.reserve(expected);
  std::array<char, 65536> buffer;
  while (true) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n == 0) return data;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.append(buffer.data(), static_cast<size_t>(n));
    // Checked after appending, so with max_bytes 10 a single 20-byte read already fails with
    // EFBIG.
    if (data.size() > max_bytes) return EFBIG;
  }
}

size_t read_fully(int fd, std::span<char> into) {
  size_t got = 0;
  while (got < into.size()) {
    const ssize_t n = ::read(fd, into.data() + got, into.size() - got);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  return got;
}

}  // namespace velloran_core::posix

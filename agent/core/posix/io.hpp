#pragma once
// Reading and writing whole texts through file descriptors, and the system's words for an error
// number: the loops every caller would otherwise write again.

#include <cstddef>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "result.hpp"

namespace velloran_core::posix {

// The system's description of an error number, as the application shows it ("No such file or
// directory").
std::string error_text(int err);

// Writes all of `bytes`, going on after interruptions and short writes. False at the first
// failure (errno tells why); part of the bytes may have been written by then.
bool write_all(int fd, std::string_view bytes);

inline constexpr size_t kNoLimit = std::numeric_limits<size_t>::max();

// Everything `fd` gives up to its end, going on after interruptions; `expected` bytes are made
// room for at once. Fails with the error number of a read that fails, or with EFBIG as soon as
// more than `max_bytes` have come.
Result<std::string, int> read_all(int fd, size_t max_bytes = kNoLimit, size_t expected = 0);

// Fills `into` from `fd` as far as the input goes, going on after interruptions and short
// reads: the number of bytes read, less than asked for only at the end of the input or at a
// failure.
size_t read_fully(int fd, std::span<char> into);

}  // namespace velloran_core::posix

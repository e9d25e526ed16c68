#pragma once
// The nanosecond times of a file's metadata; macOS names the fields st_mtimespec and st_atimespec.

#include <sys/stat.h>

#include <ctime>

namespace velloran_core::platform {

inline const timespec& modified_time(const struct stat& st) { return st.st_mtimespec; }
inline const timespec& accessed_time(const struct stat& st) { return st.st_atimespec; }

}  // namespace velloran_core::platform

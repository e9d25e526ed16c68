#pragma once
// The nanosecond times of a file's metadata; Linux names the fields st_mtim and st_atim.

#include <sys/stat.h>

#include <ctime>

namespace velloran_core::platform {

inline const timespec& modified_time(const struct stat& st) { return st.st_mtim; }
inline const timespec& accessed_time(const struct stat& st) { return st.st_atim; }

}  // namespace velloran_core::platform

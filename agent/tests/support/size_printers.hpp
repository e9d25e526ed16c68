#pragma once
// Readable failure messages for size figures.

#include <ostream>

#include "folder_size/browse_cache.hpp"

namespace velloran_core::folder_size {

inline void PrintTo(const SizePair& p, std::ostream* os) {
  *os << "(allocated " << p.allocated_bytes << ", apparent " << p.apparent_bytes << ")";
}

}  // namespace velloran_core::folder_size

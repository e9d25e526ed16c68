#pragma once
// Readable failure messages for size figures.

#include <ostream>

#include "browse/browse_cache.hpp"

namespace velloran_core::browse {

inline void PrintTo(const SizePair& p, std::ostream* os) {
  *os << "(allocated " << p.allocated_bytes << ", apparent " << p.apparent_bytes << ")";
}

}  // namespace velloran_core::browse

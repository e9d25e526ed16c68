#pragma once
// The smallest cleanable item a test needs: a path, its category and its size.

#include <cstdint>
#include <filesystem>

#include "types.hpp"

namespace velloran_test {

inline velloran_core::types::CleanableItem item(velloran_core::types::Category category,
                                                const std::filesystem::path& path, uint64_t size) {
  velloran_core::types::CleanableItem i;
  i.path = path;
  i.category = category;
  i.size_bytes = size;
  return i;
}

}  // namespace velloran_test

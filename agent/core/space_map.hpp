#pragma once
// The space map of the home folder's volume and the allocated-size walk it shares with
// browsing and the inventory.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velloran_core::space_map {

// One bucket of the space map.
struct Bucket {
  std::string key;
  std::string name;
  std::string detail;
  std::vector<std::filesystem::path> roots;
  uint64_t size_bytes = 0;
  std::vector<std::filesystem::path> unreadable;
};

}  // namespace velloran_core::space_map

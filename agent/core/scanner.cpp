/*
 * Sums the space allocated to every file under a folder, counting each st_blocks unit as 512
 * bytes.
 */
#include "scanner.hpp"

#include "tree_walk.hpp"

namespace velloran_core::scanner {

uint64_t dir_size(const std::filesystem::path& folder) {
  uint64_t total = 0;
  tree_walk::each_file(folder, [&](const struct stat& st) { total += static_cast<uint64_t>(st.st_blocks) * 512; });
  return total;
}

}  // namespace velloran_core::scanner

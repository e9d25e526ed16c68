#pragma once
// What `du` says removing paths gives back, worked out in the test itself so that no test runs
// a real system tool: the figure every size that stands for freed space must equal.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <utility>
#include <vector>

namespace velloran_test {

// The allocated bytes of the regular files at or below `paths`, no link followed, each file once
// however many links to it they hold; a path that is itself a link counts its own blocks. This is
// `du -s -c --block-size=1` of the paths less the folders' own blocks.
inline uint64_t du_bytes(const std::vector<std::filesystem::path>& paths) {
  namespace fs = std::filesystem;
  std::set<std::pair<dev_t, ino_t>> counted;
  uint64_t total = 0;
  const auto count = [&](const fs::path& p, bool top) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return;
    const bool counts = S_ISREG(st.st_mode) || (top && S_ISLNK(st.st_mode));
    if (counts && counted.emplace(st.st_dev, st.st_ino).second) total += static_cast<uint64_t>(st.st_blocks) * 512;
  };
  for (const fs::path& path : paths) {
    count(path, true);
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(path, ec))) continue;
    for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      count(it->path(), false);
  }
  return total;
}

}  // namespace velloran_test

#pragma once
// What `du` says removing paths gives back, worked out in the test itself so that no test runs
// a real system tool: the figure every size that stands for freed space must equal.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace velloran_test {

// Every entry at or below `paths` that is not a folder, no link followed (a link as itself), with
// its own metadata, in no particular order.
template <class OnEntry>
void each_non_folder(const std::vector<std::filesystem::path>& paths, OnEntry&& on_entry) {
  namespace fs = std::filesystem;
  const auto visit = [&](const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) on_entry(st);
  };
  for (const fs::path& path : paths) {
    visit(path);
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(path, ec))) continue;
    for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      visit(it->path());
  }
}

// The allocated bytes of the entries at or below `paths` that are not folders (links as
// themselves), each file once however many links to it they hold. This is `du -s -c
// --block-size=1` of the paths less the folders' own blocks: where their space lies.
inline uint64_t du_bytes(const std::vector<std::filesystem::path>& paths) {
  std::set<std::pair<dev_t, ino_t>> counted;
  uint64_t total = 0;
  each_non_folder(paths, [&](const struct stat& st) {
    if (counted.emplace(st.st_dev, st.st_ino).second) total += static_cast<uint64_t>(st.st_blocks) * 512;
  });
  return total;
}

// What removing `paths` gives back to the volume: `du_bytes` less the files that keep a link
// elsewhere (a file counts only when every one of its links is among the paths). The figure every
// size that promises space must equal, and what `df` gains when they go.
inline uint64_t freed_bytes(const std::vector<std::filesystem::path>& paths) {
  struct Seen {
    nlink_t links = 0;
    nlink_t met = 0;
    uint64_t bytes = 0;
  };
  std::map<std::pair<dev_t, ino_t>, Seen> seen;
  each_non_folder(paths, [&](const struct stat& st) {
    Seen& s = seen[{st.st_dev, st.st_ino}];
    s.links = st.st_nlink;
    s.bytes = static_cast<uint64_t>(st.st_blocks) * 512;
    ++s.met;
  });
  uint64_t total = 0;
  for (const auto& [key, s] : seen)
    if (s.met >= s.links) total += s.bytes;
  return total;
}

}  // namespace velloran_test

#pragma once
// A folder's largest files, as every walk that measures a folder lists them and the explorer
// shows them: the files of at least 10 MiB on disk, at most twenty, largest first, each file once
// however many of its links lie in the folder, and never one inside a package (a folder that macOS
// shows as one document: what is inside it is the package's, not the user's loose files).

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "folder_size/browse_cache.hpp"
#include "folder_size/folder_size.hpp"

namespace velloran_core::folder_size {

// Files of at least this many allocated bytes are listed.
inline constexpr uint64_t kLargeFileBytes = uint64_t{10} << 20;
// The most files one list keeps.
inline constexpr size_t kLargeFilesKept = 20;
// A list being gathered is sorted and cut back to kLargeFilesKept when it reaches this length.
inline constexpr size_t kMaxCandidates = 80;

// The pieces of `relative`, a path below a folder as a kept list names it, when every piece is a
// plain name: not empty, not "." or "..", and free of control characters (U+0000-U+001F, U+007F,
// U+0080-U+009F). A list comes from a file in the user's home folder that anything may have
// written, and a path with a NUL in it would be opened only up to the NUL: a name that is not
// plain is never looked for. None otherwise.
std::optional<std::vector<std::string>> plain_pieces(std::string_view relative);

// True when the last component's extension, lower-cased, is one of the package extensions
// ("app", "photoslibrary", ...). Only the name counts; the path need not exist.
bool is_package_name(std::string_view name);
bool is_package(const std::filesystem::path& path);

// The allocated bytes of `metadata` when it is a regular file large enough to be listed, else 0.
inline uint64_t large_file_bytes(const struct stat& metadata) {
  const uint64_t bytes = static_cast<uint64_t>(metadata.st_blocks) * 512;
  return S_ISREG(metadata.st_mode) && bytes >= kLargeFileBytes ? bytes : 0;
}

// One listed file.
struct LargeFile {
  uint64_t bytes = 0;  // allocated
  std::string path;    // as the walk that met it spelled it
  InodeKey file;       // the device and inode its links share
  bool operator==(const LargeFile&) const = default;
};

// The largest files of one folder while its walk goes on. Not for several threads at once.
class LargeFileList {
 public:
  // A regular file of the folder, large enough (see `large_file_bytes`), with its metadata; one
  // with several links is left out when another of its links is listed already.
  void add(std::string path, const struct stat& metadata);

  // The files, largest first (ties in the order they came), at most kLargeFilesKept.
  std::vector<LargeFile> largest() const;

 private:
  std::vector<LargeFile> files_;
  InodeSet linked_;  // the files with several links this list took
};

// A list as the size cache keeps it.
std::vector<TopFile> as_top_files(const std::vector<LargeFile>& files);

}  // namespace velloran_core::folder_size

#include "folder_size/large_files.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "paths.hpp"
#include "text.hpp"

namespace velloran_core::folder_size {
namespace {

constexpr std::array<std::string_view, 8> kPackageExtensions = {
    "app", "band", "logicx", "fcpbundle", "tvlibrary", "musiclibrary", "imovielibrary", "photoslibrary",
};

void sort_largest_first(std::vector<LargeFile>& files) {
  std::stable_sort(files.begin(), files.end(),
                   [](const LargeFile& a, const LargeFile& b) { return a.bytes > b.bytes; });
}

}  // namespace

std::optional<std::vector<std::string>> plain_pieces(std::string_view relative) {
  if (text::has_control_character(relative)) return std::nullopt;
  std::vector<std::string> pieces;
  for (;;) {
    const size_t slash = relative.find('/');
    const std::string_view piece = relative.substr(0, slash);
    if (piece.empty() || piece == "." || piece == "..") return std::nullopt;
    pieces.emplace_back(piece);
    if (slash == std::string_view::npos) return pieces;
    relative.remove_prefix(slash + 1);
  }
}

bool is_package_name(std::string_view name) {
  // The extension as the file system sees it: after the last dot, which must not be the first
  // character (".app" is a hidden file, not a package).
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view extension = name.substr(dot + 1);
  if (!text::is_valid_utf8(extension)) return false;
  // Folder names are mostly ASCII, which lower-cases without the Unicode tables.
  const bool ascii = std::all_of(extension.begin(), extension.end(), [](char c) { return (c & 0x80) == 0; });
  std::string lower = ascii ? std::string(extension) : text::lower_case(extension);
  if (ascii)
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return std::find(kPackageExtensions.begin(), kPackageExtensions.end(), lower) != kPackageExtensions.end();
}

bool is_package(const std::filesystem::path& path) {
  const auto name = paths::last_name(path.native());
  return name && is_package_name(*name);
}

void LargeFileList::add(std::string path, const struct stat& metadata) {
  const InodeKey file{metadata.st_dev, metadata.st_ino};
  if (metadata.st_nlink >= 2 && !linked_.insert(file).second) return;
  files_.push_back(LargeFile{static_cast<uint64_t>(metadata.st_blocks) * 512, std::move(path), file});
  // A file cut here never comes back: the files kept are at least as large and came first.
  if (files_.size() >= kMaxCandidates) {
    sort_largest_first(files_);
    files_.resize(kLargeFilesKept);
  }
}

std::vector<LargeFile> LargeFileList::largest() const {
  std::vector<LargeFile> files = files_;
  sort_largest_first(files);
  if (files.size() > kLargeFilesKept) files.resize(kLargeFilesKept);
  return files;
}

std::vector<TopFile> as_top_files(const std::vector<LargeFile>& files) {
  std::vector<TopFile> list;
  list.reserve(files.size());
  for (const LargeFile& f : files) list.push_back(TopFile{f.path, f.bytes});
  return list;
}

}  // namespace velloran_core::folder_size

#pragma once
// What the explorer needs to know about each child it shows besides its size: a folder, a file
// or a package that macOS shows as one document; whether it is protected and why; whether the
// cleanup scan already covers it (and under which category); and whether it is a throw-away
// build or dependency folder that the user can simply delete.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "folder_size/large_files.hpp"
#include "platform/platform.hpp"

namespace velloran_core::browse {

// The kinds of a browse entry; on the wire "directory", "file", "package".
inline constexpr uint8_t kDirectory = 0;
inline constexpr uint8_t kFile = 1;
inline constexpr uint8_t kPackage = 2;

// The protection reason of an entry whose path is not valid text: it is shown with its
// undecodable bytes replaced, and that shown name could just as well be another entry's.
inline constexpr std::string_view kNameNotShownExactly = "its path holds a name that cannot be shown exactly";

struct Classification {
  std::optional<std::string> handled_by;        // the cleanup category key that covers the path
  bool cleanable = false;                       // a build or dependency folder, safe to delete
  std::optional<std::string> protected_reason;  // why the path must not be removed
  bool operator==(const Classification&) const = default;
};

// Packages are told by the rule every folder measurement lists large files by (see
// folder_size/large_files.hpp): the name's extension alone.
using folder_size::is_package;
using folder_size::is_package_name;

// kPackage for a package, else kDirectory. Files get kFile from their caller.
uint8_t kind_of(const std::filesystem::path& path);

// What removal judges the rows of one browsed folder by, found once for all of them: the folder
// as validation resolves it (every link on the way, "." and ".." resolved), and the home folder's
// texts as the protection rules compare them. A row is a real entry of the folder, never a link,
// so removal judges it as the resolved folder joined with its name.
struct BrowsedFolder {
  std::optional<std::filesystem::path> resolved;  // absent when it cannot be resolved: rows are judged as written
  std::vector<std::string> homes;
};

// `folder` resolved (a relative one is not) and `home`'s texts.
BrowsedFolder browsed_folder(const std::filesystem::path& folder, const std::filesystem::path& home);

// Protected first (a path that is not valid text always is), then covered by the cleanup scan,
// then cleanable; the three exclude each other. Protected is what removal refuses for the path
// alone (see safety::place_refusal), judged where removal judges `path`, a row of `folder`; a
// folder that only holds protected entries is not. A hidden folder directly in the home folder is
// a tool's own home and never cleanable by its name. `home` empty means there is none: the
// home-relative rules then match nothing. The shared folders the cleanup scan reads
// ("/Library/Caches", "/Library/Logs") are taken from `layout`, so that they are the folders the
// scan itself looks at.
Classification classify(const std::filesystem::path& path, uint8_t kind, const std::filesystem::path& home,
                        const platform::SystemLayout& layout, const BrowsedFolder& folder);

}  // namespace velloran_core::browse

#pragma once
// Build artefacts of the user's software projects: dependency folders, build outputs, tool
// caches, virtual environments and folders that declare themselves caches, found below the
// project roots and offered with their project, toolchain, size and last use.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scanner/scanner.hpp"

namespace velloran_core::scanner {

// What a recognised artefact folder is: its ecosystem ("Rust") and what the folder is
// ("Rust build output"). Both are fixed texts of the artefact table.
struct ArtifactLabels {
  std::string_view toolchain;
  std::string_view description;
};

// The two facts about the machine that the scan asks for; tests put their own in place.
struct Machine {
  // The device id of a path, its links followed; absent when its metadata cannot be read.
  std::function<std::optional<uint64_t>(const std::filesystem::path&)> device;
  // The name of the volume holding a path when that is not the start-up volume.
  std::function<std::optional<std::string>(const std::filesystem::path&)> off_boot_volume;

  static const Machine& standard();
};

// The artefact folders offered so far in one scan, by device and inode (by path text where
// those cannot be read), so that a folder reached through two roots (a configured folder inside
// a conventional one, or two spellings of one folder on a case-insensitive disk) is offered once.
// Shared by the device workers.
class OfferedFolders {
 public:
  // True the first time a folder is seen.
  bool first_time(const std::filesystem::path& folder);

 private:
  std::mutex lock_;
  std::set<std::pair<uint64_t, uint64_t>> ids_;
  std::set<std::string> paths_;
};

// Walks every root, one worker thread per storage device (roots inside `home` first on each
// device), and hands each root's artefacts to `on_batch` from its worker as soon as that root is
// done; `on_batch` may be called from several threads at once. Returns all artefacts, largest
// first (stable). Never fails.
Items scan_build_artifacts_streaming(const std::vector<std::filesystem::path>& roots, const std::filesystem::path& home,
                                     const Whitelist& whitelist, const BatchCallback& on_batch,
                                     const Machine& machine = Machine::standard());

// Appends the artefacts in and below `folder` (depth 0 for a root; folders deeper than 4 are not
// listed). Artefacts, hidden folders and symbolic links are never entered; whitelisted folders
// are neither offered nor entered; folders already in `offered` are not offered again.
void walk_projects(const std::filesystem::path& folder, int depth, const Whitelist& whitelist, OfferedFolders& offered,
                   Items& items, const Machine& machine = Machine::standard());

// Measures an artefact folder (the allocated bytes of its files, newest modification time of
// everything in it) and appends its item unless it takes less than 5 MiB on disk. `holder` is the folder that holds it
// and `depth` the walk depth of `holder`.
void push_artifact(const std::filesystem::path& artifact, const std::filesystem::path& holder, int depth,
                   ArtifactLabels labels, Items& items, const Machine& machine = Machine::standard());

// Whether the folder can be read and one of its entries has the extension "pyc" or "pyo".
bool contains_python_bytecode(const std::filesystem::path& folder);
// Whether the folder can be read and one of its entries, of any kind, has one of the extensions
// (compared exactly).
bool holds_entry_with_extension(const std::filesystem::path& folder,
                                std::initializer_list<std::string_view> extensions);
// Whether one of the names exists in the folder as a regular file, links followed.
bool any_marker_file(const std::filesystem::path& folder, std::initializer_list<std::string_view> names);

}  // namespace velloran_core::scanner

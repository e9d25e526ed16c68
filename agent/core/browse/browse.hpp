#pragma once
// Browsing one folder by size: every child is measured, classified and handed over as soon as
// its size is known, the unchanged ones at once from the folder-size cache, the others as the
// measuring workers finish them; then the folder's largest files and totals.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "browse/classification.hpp"
#include "error.hpp"
#include "result.hpp"

namespace velloran_core::browse {

// One child of the browsed folder.
struct BrowseEntry {
  std::filesystem::path path;  // the browsed folder's path joined with the child's name
  uint8_t kind = 0;            // kDirectory, kFile or kPackage
  uint64_t size_bytes = 0;     // allocated bytes of the file or tree, each of its files once
  uint64_t apparent_bytes = 0;
  bool cleanable = false;
  std::optional<std::string> handled_by;
  std::optional<std::string> protected_reason;
  bool partial = false;  // some folder in the child's tree cannot be listed: the sizes are too small
  bool operator==(const BrowseEntry&) const = default;
};

struct BrowseResult {
  std::vector<std::pair<std::filesystem::path, uint64_t>> top;  // largest files below, largest first
  // Of every entry handed over, a file with several links once however many rows hold it.
  uint64_t total_bytes = 0;
  uint64_t entry_count = 0;
  bool from_cache = false;  // every subfolder was answered from the cache, at least one
};

// Called on the calling thread, once per child, as soon as the child is measured.
using EntryCallback = std::function<void(const BrowseEntry&)>;

// The most measuring workers a browse starts, and the number used when the system cannot tell
// how many processors there are.
inline constexpr unsigned kMaxWorkers = 8;
inline constexpr unsigned kWorkersWhenUnknown = 4;

// Browses `folder`. Only when it cannot be listed is the error returned, before any entry is
// handed over and before the size cache is touched. The size cache is loaded, consulted,
// updated and saved on the calling thread. The workers share the walks of all children, a large
// child split among them, and hand each child over as soon as its whole tree is measured.
Result<BrowseResult, error::VelloranError> browse(const std::filesystem::path& folder, const EntryCallback& on_entry);
// `browse` with `workers` measuring threads (1 to kMaxWorkers) in place of as many as the
// processors allow; the results are the same.
Result<BrowseResult, error::VelloranError> browse(const std::filesystem::path& folder, const EntryCallback& on_entry,
                                                  unsigned workers);

}  // namespace velloran_core::browse

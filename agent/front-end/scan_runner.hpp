#pragma once
// The "scan" command's runner: the ten category workers and the events they lead to. The
// command body prepares the inputs and calls `run`; tests call it with a driver of their own.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "dto.hpp"
#include "emit.hpp"
#include "scanner/scanner.hpp"

namespace velloran_core::macos {
struct MacOSDirs;
}

namespace velloran_agent::scan_runner {

// What a category worker sends to the main thread: a streamed batch, or the category's
// complete result.
struct Message {
  std::vector<dto::ItemDto> items;
  uint64_t total_bytes = 0;  // the sum of the items' sizes
  velloran_core::types::Category category = velloran_core::types::Category::SystemCache;
  bool final = false;
};

// Scans one category (the shape of velloran_core::scanner::scan_category_streaming).
using CategoryDriver = std::function<velloran_core::scanner::Items(
    velloran_core::types::Category, const velloran_core::macos::MacOSDirs&, const velloran_core::scanner::Whitelist&,
    const velloran_core::scanner::Attribution&, velloran_core::scanner::SharedCache*,
    const velloran_core::scanner::BatchCallback&)>;

struct Inputs {
  const velloran_core::macos::MacOSDirs& dirs;
  const velloran_core::scanner::Whitelist& whitelist;
  const velloran_core::scanner::Attribution& attribution;
  velloran_core::scanner::SharedCache* cache;           // absent: no cache is used or saved
  std::optional<std::filesystem::path> cache_file;      // where the cache is saved at the end
};

// Runs the ten category workers and writes every event after "scan_started": each batch as
// "category_progress", each complete result as "category_result" (in completion order), then,
// after saving the cache, "scan_finished" with the totals of the complete results and the
// figures of the volume at "/".
void run(const Inputs& inputs, Output& out, const CategoryDriver& driver);

// The items of a batch as records, with the sum of their sizes.
Message message_of(velloran_core::types::Category category, const velloran_core::scanner::Items& items, bool final);

}  // namespace velloran_agent::scan_runner

#pragma once
// The "scan" command's runner: the ten category workers and the events they lead to. The
// command body prepares the inputs and calls `run`; tests call it with a driver of their own.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dto.hpp"
#include "emit.hpp"
#include "scanner/scanner.hpp"

namespace velloran_core::machine {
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
    velloran_core::types::Category, const velloran_core::machine::MacOSDirs&, const velloran_core::scanner::Whitelist&,
    const velloran_core::scanner::Attribution&, velloran_core::scanner::SharedCache*,
    const velloran_core::scanner::BatchCallback&)>;

// The folders a category's items lie in (the shape of velloran_core::scanner::reach).
using Reach = std::function<std::vector<std::filesystem::path>(velloran_core::types::Category)>;

struct Inputs {
  const velloran_core::machine::MacOSDirs& dirs;
  const velloran_core::scanner::Whitelist& whitelist;
  const velloran_core::scanner::Attribution& attribution;
  velloran_core::scanner::SharedCache* cache;       // absent: no cache is used or saved
  std::optional<std::filesystem::path> cache_file;  // where the cache is saved at the end
  Reach reach = {};                                 // empty: the scanner's own for `dirs`
};

// Runs the ten category workers and writes every event after "scan_started": each batch as
// "category_progress", each complete result as "category_result", then, after saving the
// cache, "scan_finished" with the totals of the complete results and the figures of the
// volume at "/". Every path is offered once: an item inside another offered item, of any
// category, is left out of its category's result (the outer one stays), and a result waits
// until no category still scanning may offer a folder around one of its items; results are
// otherwise written in completion order. A batch leaves out what lies inside an item already
// written; the result, which replaces the category's batches, is what counts.
void run(const Inputs& inputs, Output& out, const CategoryDriver& driver);

// Every byte is offered once. When one offered item lies inside another (a removed
// application's folder and the cache folder inside it), the outer one stays and the inner one
// is left out, whichever categories offer them. When two categories offer the very same path,
// the more cautious offer keeps it: the higher risk, then the category first in the list.
//
// Categories finish in any order, and a result, once written, is never taken back. So a
// category's result waits while a category that may still offer something around one of its
// items (one whose reach holds the item) is scanning, and is handed out as soon as none is; the
// rule is then applied against every result that has arrived. Streamed batches go out at once,
// without what lies inside an item already handed out; anything else a batch showed that the
// rule leaves out is gone from the category's result, which replaces its batches.
class Offers {
 public:
  explicit Offers(Reach reach);

  // Leaves out of a streamed batch what lies at or inside an item already handed out.
  void trim_batch(Message& batch) const;

  // A category's complete result has arrived: the results that can be written now, in the
  // order they arrived, each with what it keeps.
  std::vector<Message> arrived(Message result);

  // Every worker has ended (a failed one counts as finished with nothing): the results still
  // waiting, in the order they arrived.
  std::vector<Message> rest();

 private:
  struct Claim {
    int risk;
    size_t category;
    size_t result;  // index in held_
    size_t item;
  };
  static bool more_cautious(const Claim& a, const Claim& b);
  std::vector<Message> settle_ready(bool all);
  bool ready(const Message& result);
  const std::vector<std::string>& reach_keys(size_t category);
  void settle(size_t index);
  bool inside_written(const std::string& key) const;
  bool holds_written(const std::string& key) const;

  Reach reach_;
  std::array<std::optional<std::vector<std::string>>, velloran_core::types::kCategoryCount> reach_keys_;
  std::array<bool, velloran_core::types::kCategoryCount> finished_{};
  std::vector<Message> held_;  // arrived, not yet handed out, in arrival order
  std::set<std::string> written_;
};

// The items of a batch as records, with the sum of their sizes.
Message message_of(velloran_core::types::Category category, const velloran_core::scanner::Items& items, bool final);

}  // namespace velloran_agent::scan_runner

#pragma once
// The container engine's own accounting of its stores, one line of
// "docker system df --format {{json .}}" at a time, and its size texts ("12.3kB", "1.5GB").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tool_reclaim/tool_reclaim.hpp"

namespace velloran_core::tool_reclaim {

// One line of the listing: a JSON object with these five keys, each a JSON string (other keys
// ignored), or an array of the five strings in this order. A missing, repeated or mistyped key
// makes the line unreadable.
struct DfRow {
  std::string type;         // "Type"
  std::string size;         // "Size"
  std::string reclaimable;  // "Reclaimable", such as 1.2GB (50%)
  std::string total_count;  // "TotalCount"
  std::string active;       // "Active"
  bool operator==(const DfRow&) const = default;
};

// The row on one line; nothing when the line is not exactly one such record (a warning the
// engine prints between rows, a blank line).
std::optional<DfRow> read_df_row(std::string_view line);

// The store a row describes. Two corrections keep the engine from offering what is in use: a
// store whose every object is active reclaims nothing, and images that are partly in use never
// reclaim "(100%)" of their size.
DockerStore store_of(const DfRow& row);

// A size text in the engine's decimal units (B, KB, MB, GB, TB in any case, powers of 1000),
// read from its first word: "1.2GB (50%)" is 1.2GB. Nothing for N/A, binary units (KiB) and the
// like.
std::optional<uint64_t> parse_si_size(std::string_view text);

}  // namespace velloran_core::tool_reclaim

/*
 * Turns lines of the container engine's disk-usage listing into store figures. `read_df_row` reads
 * a line through a shared `json_record` schema; `store_of` then turns its strings into counts, a
 * kind and byte sizes. Sizes go through `parse_si_size`, which splits the first word with
 * `split_amount`, reads the number with `amount_number` and scales it with `amount_bytes` by a
 * decimal unit factor.
 */
#include "tool_reclaim/docker_usage.hpp"

#include <array>
#include <charconv>
#include <utility>

#include "json_record.hpp"
#include "text.hpp"
#include "tool_reclaim/size_text.hpp"

namespace velloran_core::tool_reclaim {
namespace {

const json_record::Schema<DfRow>& df_row_schema() {
  // Built once on first use and reused for every line; each `field` call ties a JSON key to a
  // `DfRow` member.
  static const json_record::Schema<DfRow> schema = json_record::Record<DfRow>("DfRow")
                                                       .field("Type", &DfRow::type)
                                                       .field("Size", &DfRow::size)
                                                       .field("Reclaimable", &DfRow::reclaimable)
                                                       .field("TotalCount", &DfRow::total_count)
                                                       .field("Active", &DfRow::active);
  return schema;
}

// A count as the engine writes it, blanks around allowed and one leading "+"; anything else,
// a negative count or one above the 32-bit range reads as 0.
uint32_t count_of(std::string_view text) {
  std::string_view digits = text::trim_white_space(text);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  uint32_t value = 0;
  // `from_chars` into an unsigned type rejects a leading '-' and reports a value above the 32-bit
  // range as an error, so both cases fall to 0 below.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The end check rejects trailing text: " +12 " reads as 12, while "12abc" reads as 0.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return 0;
  return value;
}

std::string kind_of(const std::string& type) {
  if (type == "Images") return "images";
  if (type == "Containers") return "containers";
  if (type == "Local Volumes") return "volumes";
  if (type == "Build Cache") return "build_cache";
  // An unrecognised type is passed through unchanged as its kind.
  return type;
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::optional<DfRow> read_df_row(std::string_view line) {
  auto row = json_record::read(line, df_row_schema());
  if (!row) return std::nullopt;
  return std::move(*row);
}

DockerStore store_of(const DfRow& row) {
  DockerStore store;
  store.count = count_of(row.total_count);
  store.active = count_of(row.active);
  store.reclaimable_bytes = parse_si_size(row.reclaimable).value_or(0);
  // The `count != 0` guard keeps an empty store (0 of 0 active) from being zeroed by this rule. A
  // store with TotalCount "5" and Active "5" is zeroed.
  if (store.count != 0 && store.active == store.count) {
    store.reclaimable_bytes = 0;  // every object is in use
  } else if (row.type == "Images" && store.active != 0 && row.reclaimable.find("(100%)") != std::string::npos) {
    // The engine claims all of it although some images are in use.
    store.reclaimable_bytes = 0;
  }
  store.kind = kind_of(row.type);
  store.size_bytes = parse_si_size(row.size).value_or(0);
  return store;
}

std::optional<uint64_t> parse_si_size(std::string_view text) {
  const auto words = text::words(text);
  if (words.empty()) return std::nullopt;
  const auto amount = split_amount(words.front());
  if (!amount) return std::nullopt;
  const auto number = amount_number(amount->number);
  if (!number) return std::nullopt;

  std::string unit(amount->unit);
  // Upper-casing lets "kB" and "Mb" match "KB" and "MB"; "KiB" becomes "KIB", which matches no
  // unit.
  for (char& c : unit) c = ascii_upper(c);
  constexpr std::array<std::pair<std::string_view, double>, 5> kUnits = {{
      {"B", 1.0},
      {"KB", 1e3},
      {"MB", 1e6},
      {"GB", 1e9},
      {"TB", 1e12},
  }};
  // Only the first word is read, so "1.2GB (50%)" is scaled from 1.2 by 1e9.
  for (const auto& [name, factor] : kUnits)
    if (unit == name) return amount_bytes(*number, factor);
  return std::nullopt;
}

}  // namespace velloran_core::tool_reclaim

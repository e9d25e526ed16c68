#pragma once
// Reading the amounts that developer tools print ("1.2GB", "512KB", "0B"): a decimal number
// followed at once by a unit. Each tool has its own unit table (Homebrew counts in powers of
// 1024, the container engine in powers of 1000), so the tables stay with their readers.

#include <cstdint>
#include <optional>
#include <string_view>

namespace velloran_core::tool_reclaim {

struct Amount {
  std::string_view number;  // everything before the first ASCII letter
  std::string_view unit;    // from that letter to the end of the word
};

// The word split at its first ASCII letter; nothing when it has none.
std::optional<Amount> split_amount(std::string_view word);

// An optional sign, then digits with at most one decimal point, at least one digit in all.
std::optional<double> amount_number(std::string_view number);

// number times factor as a byte count: truncated toward zero, negative and not-a-number give 0,
// anything above the largest count gives the largest count.
uint64_t amount_bytes(double number, double factor);

}  // namespace velloran_core::tool_reclaim

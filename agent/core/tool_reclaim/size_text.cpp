/*
 * Parses size words that tools print, such as "1.5GB", into byte counts in three steps that
 * callers chain. split_amount cuts the word at its first ASCII letter. amount_number checks the
 * shape of the number by hand before std::from_chars converts it. amount_bytes scales the result
 * by the caller's unit factor into a saturating unsigned count.
 */
#include "tool_reclaim/size_text.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace velloran_core::tool_reclaim {
namespace {

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// For example, "512KB" splits into "512" and "KB", and "12" has no letter, so it gives nothing.
// "KB" splits with an empty number, which amount_number then rejects.
std::optional<Amount> split_amount(std::string_view word) {
  for (size_t i = 0; i < word.size(); ++i)
    if (ascii_letter(word[i])) return Amount{word.substr(0, i), word.substr(i)};
  return std::nullopt;
}

std::optional<double> amount_number(std::string_view number) {
  std::string_view body = number;
  // std::from_chars does not accept a leading '+', so the sign is removed here and put back on the
  // result at the end.
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);
  size_t digits = 0;
  size_t points = 0;
  for (const char c : body) {
    if (digit(c)) {
      ++digits;
    } else if (c == '.') {
      ++points;
    } else {
      return std::nullopt;
    }
  }
  // Inputs such as ".", "-" or "1.2.3" are rejected here, before any conversion.
  if (digits == 0 || points > 1) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
  // On an out-of-range result from_chars leaves `value` untouched, so the value is set here
  // instead. A 400-digit whole number becomes infinity, which amount_bytes then saturates.
  if (error == std::errc::result_out_of_range) {
    // Too many digits for a double: huge when its whole part is not zero, else vanishing.
    const std::string_view whole = body.substr(0, body.find('.'));
    value = whole.find_first_not_of('0') != std::string_view::npos ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (error != std::errc() || end != body.data() + body.size()) {
    return std::nullopt;
  }
  return number.front() == '-' ? -value : value;
}

uint64_t amount_bytes(double number, double factor) {
  const double product = number * factor;
  // The test catches NaN first, since NaN compares false with everything; zero and negative
  // products also give 0.
  if (std::isnan(product) || product <= 0) return 0;
  // 2^64 is exactly representable; everything at or above it saturates.
  if (product >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  // The cast truncates toward zero, so 1.9 bytes gives 1.
  return static_cast<uint64_t>(product);
}

}  // namespace velloran_core::tool_reclaim

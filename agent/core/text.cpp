/*
 * Validates, repairs, splits, trims, quotes and lower-cases UTF-8 text. The byte decoder
 * `sequence_length` underlies `is_valid_utf8` and `display_text`, so both agree on what is
 * ill-formed. `quoted` and invalid input to `lower_case` go through `display_text` first, so what
 * they produce is valid UTF-8. White space in trimming and word splitting is judged with ICU's
 * `U8_NEXT`/`U8_PREV` and `u_isUWhiteSpace`, which report an ill-formed byte as a negative code
 * point that never counts as space.
 */
#include "text.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/stringpiece.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <cstdint>

namespace velloran_core::text {
namespace {

// Appended once in place of each ill-formed subpart that `display_text` skips.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at `i`, or 0 with `consumed` set to the
// length of its maximal ill-formed subpart (at least 1).
size_t sequence_length(std::string_view s, size_t i, size_t& consumed) {
  // An ASCII byte returns 1 without setting `consumed`; callers only read `consumed` after a 0.
  const auto b0 = static_cast<uint8_t>(s[i]);
  if (b0 < 0x80) return 1;
  size_t need = 0;
  uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    // The narrowed second-byte ranges reject overlong forms (after E0, F0), UTF-16 surrogates
    // (after ED) and code points above U+10FFFF (after F4).
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // Continuation bytes, C0, C1 and F5..FF can never start a sequence, so each is an ill-formed
    // subpart of one byte.
    consumed = 1;
    return 0;
  }
  size_t j = 1;
  for (; j <= need; ++j) {
    // A sequence cut off by the end of the text is ill-formed too: "E2 82" at the end gives j = 2,
    // so both bytes become a single replacement.
    if (i + j >= s.size()) break;
    const auto b = static_cast<uint8_t>(s[i + j]);
    const uint8_t l = (j == 1) ? lo : 0x80;
    const uint8_t h = (j == 1) ? hi : 0xBF;
    if (b < l || b > h) break;
  }
  if (j == need + 1) return need + 1;
  // `j` counts the lead byte plus the valid continuations before the break: "E0 80" fails at j =
  // 1, so only the lead is consumed and 80 is judged on its own next.
  consumed = j;
  return 0;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  const auto* data = reinterpret_cast<const uint8_t*>(text.data());
  int32_t begin = 0;
  int32_t end = static_cast<int32_t>(text.size());
  while (begin < end) {
    int32_t next = begin;
    UChar32 c = 0;
    // `U8_NEXT` advances `next` past one code point and sets `c` negative when the bytes there are
    // ill-formed.
    U8_NEXT(data, next, end, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  while (end > begin) {
    int32_t previous = end;
    UChar32 c = 0;
    // `U8_PREV` steps `previous` back one code point but never below `begin`, so the two trims
    // cannot cross.
    U8_PREV(data, begin, previous, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    // Only a non-empty remainder starts another line, so "a\r\nb\n" gives "a" and "b"; "\n\n"
    // still gives two empty lines.
    text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
  }
  return out;
}

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  const auto* data = reinterpret_cast<const uint8_t*>(text.data());
  const auto end = static_cast<int32_t>(text.size());
  // -1 means the scan is currently between words.
  int32_t start = -1;  // where the current word began
  for (int32_t i = 0; i < end;) {
    const int32_t at = i;
    UChar32 c = 0;
    U8_NEXT(data, i, end, c);
    // A negative `c` marks an ill-formed byte, which is treated as part of a word.
    const bool space = c >= 0 && u_isUWhiteSpace(c);
    if (space && start >= 0) {
      out.push_back(text.substr(static_cast<size_t>(start), static_cast<size_t>(at - start)));
      start = -1;
    } else if (!space && start < 0) {
      start = at;
    }
  }
  // A word running to the end of the text has no space after it to close it.
  if (start >= 0) out.push_back(text.substr(static_cast<size_t>(start)));
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t consumed = 0;
    const size_t n = sequence_length(bytes, i, consumed);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string display_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    // Runs of ASCII, nearly all of a path, are copied whole; only what follows is decoded.
    size_t run = i;
    while (run < bytes.size() && static_cast<unsigned char>(bytes[run]) < 0x80) ++run;
    if (run > i) {
      out.append(bytes.substr(i, run - i));
      i = run;
      continue;
    }
    size_t consumed = 0;
    const size_t n = sequence_length(bytes, i, consumed);
    // "ab" followed by a lone C3 becomes "ab" plus one replacement, since C3 needs a continuation
    // that is not there.
    if (n == 0) {
      out.append(kReplacement);
      i += consumed;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string display_text(const std::filesystem::path& path) { return display_text(std::string_view(path.native())); }

bool has_control_character(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) return true;
    if (c == 0xc2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return true;
    }
  }
  return false;
}

std::string quoted(std::string_view raw) {
  // Repairing first means a C2 lead below is always followed by a continuation byte 80..BF.
  const std::string t = display_text(raw);
  std::string out;
  out.reserve(t.size() + 2);
  out.push_back('"');
  static constexpr char kHex[] = "0123456789abcdef";
  auto hex_escape = [&](uint32_t cp) {
    std::string digits;
    do {
      digits.insert(digits.begin(), kHex[cp & 0xF]);
      cp >>= 4;
    } while (cp != 0);
    out.append("\\u{").append(digits).push_back('}');
  };
  for (size_t i = 0; i < t.size(); ++i) {
    const auto c = static_cast<uint8_t>(t[i]);
    switch (c) {
      case '"':
        out.append("\\\"");
        // `continue` here goes on with the `for` loop, so these bytes skip the checks below.
        continue;
      case '\\':
        out.append("\\\\");
        continue;
      case '\t':
        out.append("\\t");
        continue;
      case '\r':
        out.append("\\r");
        continue;
      case '\n':
        out.append("\\n");
        continue;
      case '\0':
        out.append("\\0");
        continue;
      default:
        break;
    }
    if (c < 0x20 || c == 0x7F) {
      hex_escape(c);
    } else if (c == 0xC2 && i + 1 < t.size() && static_cast<uint8_t>(t[i + 1]) <= 0x9F) {
      // U+0080..U+009F (C1 controls) are encoded as C2 80..C2 9F.
      hex_escape(static_cast<uint8_t>(t[i + 1]));
      // Skips the second byte, which has already been written as the hex digits.
      ++i;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
  return out;
}

std::string quoted(const std::filesystem::path& path) { return quoted(std::string_view(path.native())); }

std::string lower_case(std::string_view input) {
  // Plain ASCII, nearly every name the scanners compare, lowers the same way without the
  // Unicode tables.
  if (std::all_of(input.begin(), input.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(input);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  const std::string valid = is_valid_utf8(input) ? std::string(input) : display_text(input);
  std::string out;
  out.reserve(valid.size());
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  // The empty locale ID selects the root locale; option 0 means default case mapping, and
  // `nullptr` means no edit record is kept.
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())), sink, nullptr,
                            status);
  // On an ICU failure the text comes back unlowered, though ill-formed bytes are still replaced.
  if (U_FAILURE(status)) return valid;
  return out;
}

}  // namespace velloran_core::text

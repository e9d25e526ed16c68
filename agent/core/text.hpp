#pragma once
// Text helpers shared by every module that writes paths or texts into events, logs and messages.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velloran_core::text {

// The bytes as valid UTF-8: every maximal ill-formed subpart becomes one U+FFFD, the way
// the Unicode standard recommends, so that a path can always be written to JSON.
std::string display_text(std::string_view bytes);
std::string display_text(const std::filesystem::path& path);
inline std::string display_text(const std::string& s) { return display_text(std::string_view(s)); }
inline std::string display_text(const char* s) { return display_text(std::string_view(s)); }

// The text without Unicode white space (the White_Space property) at either end. The text is
// expected to be valid UTF-8; trimming stops at a byte that is not.
std::string_view trim_white_space(std::string_view text);

// The lines of a text: pieces between line feeds, each without a carriage return at its end. A
// text ending in a line feed has no empty last line; an empty text has no lines.
std::vector<std::string_view> lines(std::string_view text);

// Full Unicode lower-casing with the root locale, so that the answer does not depend on the
// user's language. Ill-formed bytes are first shown as U+FFFD.
std::string lower_case(std::string_view text);

// The words of a text: the non-empty pieces between runs of Unicode white space (the
// White_Space property). A byte that is not UTF-8 belongs to a word.
std::vector<std::string_view> words(std::string_view text);

// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// True when the text holds a control character: U+0000-U+001F, U+007F, or U+0080-U+009F (the
// two-byte forms C2 80 to C2 9F in UTF-8).
bool has_control_character(std::string_view text);

// The quoted, escaped form used inside messages: the text in double quotes, with `"` and `\`
// escaped, \t \r \n \0 spelled out, and every other control character (U+0001-U+001F,
// U+007F, U+0080-U+009F) as \u{hex}. Invalid UTF-8 is shown as U+FFFD first.
std::string quoted(std::string_view text);
std::string quoted(const std::filesystem::path& path);
inline std::string quoted(const std::string& s) { return quoted(std::string_view(s)); }
inline std::string quoted(const char* s) { return quoted(std::string_view(s)); }

}  // namespace velloran_core::text

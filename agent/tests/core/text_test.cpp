// Display text, the quoted form of messages, and paths compared by components.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "paths.hpp"
#include "text.hpp"

namespace velloran_core {
namespace {

TEST(DisplayText, ReplacesEachMaximalBadSubpartOnce) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain /a/b", "plain /a/b"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       "a\uFFFD"
       "b"},
      {"\xC3(", "\uFFFD("},    // lead byte without its continuation
      {"\xE2\x82", "\uFFFD"},  // truncated three-byte sequence: one replacement
      {"\xE2\x82(", "\uFFFD("},
      {"\xF0\x9F\x98", "\uFFFD"},                        // truncated four-byte sequence
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},            // surrogate: ED A0 is not a valid start
      {"\xC0\xAF", "\uFFFD\uFFFD"},                      // overlong
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::display_text(c.in), c.out);
    EXPECT_EQ(text::is_valid_utf8(c.in), c.in == c.out);
  }
}

TEST(LowerCase, FullUnicodeMappingAsciiIncluded) {
  const std::pair<std::string, std::string> cases[] = {
      {"Setup.DMG", "setup.dmg"},
      {"already lower 123 -_.", "already lower 123 -_."},
      {"", ""},
      {"\xC3\x84PFEL.Band", "\xC3\xA4pfel.band"},  // Ä
      {"P\xE2\x84\xAAG", "pkg"},                   // KELVIN SIGN lowers to k
      {"A\xFF"
       "B",
       "a\uFFFD"
       "b"},  // not UTF-8: lowered in display form
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(text::lower_case(in), out) << in;
}

TEST(QuotedForm, EscapesAsMessagesShowThem) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"", "\"\""},
      {"Status", "\"Status\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"t\tr\rn\n", "\"t\\tr\\rn\\n\""},
      {std::string("nul\0", 4), "\"nul\\0\""},
      {"\x01\x1f\x7f", "\"\\u{1}\\u{1f}\\u{7f}\""},
      {"\xC2\x80\xC2\x9F\xC2\xA0", "\"\\u{80}\\u{9f}\xC2\xA0\""},  // C1 controls escaped, NBSP kept
      {"\xE2\x80\x94 caf\xC3\xA9", "\"\xE2\x80\x94 caf\xC3\xA9\""},
      {"bad\xFF", "\"bad\uFFFD\""},
  };
  for (const auto& c : cases) EXPECT_EQ(text::quoted(c.in), c.out) << c.in;
}

TEST(TextLines, SplitAtLineFeedsWithoutCarriageReturns) {
  using Lines = std::vector<std::string_view>;
  EXPECT_EQ(text::lines(""), Lines{});
  EXPECT_EQ(text::lines("a"), Lines{"a"});
  EXPECT_EQ(text::lines("a\r\nb\n"), (Lines{"a", "b"}));
  EXPECT_EQ(text::lines("\n\r\nc\r\r"), (Lines{"", "", "c\r"}));
}

TEST(TextWords, SplitAtRunsOfUnicodeWhiteSpace) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(velloran_core::text::words("  -avd\tPixel_7  @x \n"), (V{"-avd", "Pixel_7", "@x"}));
  EXPECT_EQ(velloran_core::text::words("a\u00A0b\u2003c"), (V{"a", "b", "c"}));  // no-break and em space
  EXPECT_EQ(velloran_core::text::words("\xFF\xFE x"), (V{"\xFF\xFE", "x"}));     // bad bytes stay in a word
  EXPECT_TRUE(velloran_core::text::words(" \t ").empty());
}

TEST(PathsByComponents, EqualityOrderAndPrefix) {
  using paths::compare_paths;
  using paths::same_path;
  EXPECT_TRUE(same_path("/a/b", "/a//b/"));
  EXPECT_TRUE(same_path("/a/./b", "/a/b"));
  EXPECT_FALSE(same_path("/a/../b", "/b"));  // ".." is never resolved
  EXPECT_FALSE(same_path("/a", "a"));
  EXPECT_TRUE(same_path("./a", "./a/"));
  EXPECT_FALSE(same_path("./a", "a"));
  EXPECT_TRUE(compare_paths("/a/b", "/a/b/c") < 0);
  EXPECT_TRUE(compare_paths("/a/b", "/a/c") < 0);
  EXPECT_TRUE(compare_paths("/a/b/c", "/a/b-c") < 0);  // by components; byte order says the opposite
  EXPECT_TRUE(compare_paths("/b", "/a/z") > 0);
  EXPECT_TRUE(paths::starts_with("/a/b/c", "/a/b"));
  EXPECT_TRUE(paths::starts_with("/a/b/", "/a/b"));
  EXPECT_FALSE(paths::starts_with("/a/bc", "/a/b"));
  EXPECT_TRUE(paths::starts_with("/a", "/"));
  EXPECT_EQ(paths::join("/a/", "b").native(), "/a/b");
  EXPECT_EQ(paths::join("/a", "/b").native(), "/a//b");
}

}  // namespace
}  // namespace velloran_core

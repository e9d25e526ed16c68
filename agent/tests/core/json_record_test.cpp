// Strict record reading: the rules the cache file and the standard-input requests rely on.
#include "json_record.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace velloran_core::json_record {
namespace {

// Shaped like the delete request: one required list, then flags that may be left out.
struct Request {
  // The only required member of the request. Leaving it out is refused with "missing field
  // `paths`", and a list whose elements are not strings is refused too. An empty list is accepted.
  std::vector<std::string> paths;
  bool permanent = false;
  bool dry_run = false;
  bool uninstall = false;
  bool operator==(const Request&) const = default;
};

// The order of the chained calls is also the order the array form reads: [paths, permanent,
// dry_run, uninstall]. That form therefore takes one to four elements. Members given by optional()
// keep their default false when left out.
const Schema<Request> kRequest = Record<Request>("Request")
                                     .field("paths", &Request::paths)
                                     .optional("permanent", &Request::permanent)
                                     .optional("dry_run", &Request::dry_run)
                                     .optional("uninstall", &Request::uninstall);

// Each member is range-checked against its own type. For example, 4294967296 is refused for the
// u32 and 9223372036854775808 is refused for the i64.
struct Entry {
  uint32_t small = 0;
  int64_t signed_value = 0;
  bool operator==(const Entry&) const = default;
};

// Here count is read as a u64, so negative numbers and every floating-point spelling are refused.
// Entries are keyed by name, and a key given twice is an error rather than the later one winning.
struct Document {
  uint64_t count = 0;
  std::map<std::string, Entry> entries;
  bool operator==(const Document&) const = default;
};

// The JSON key "signed" fills signed_value. With the order small then signed, the array form
// [3,-4] reads as small 3 and signed -4.
const Schema<Entry> kEntry = Record<Entry>("Entry").field("small", &Entry::small).field("signed", &Entry::signed_value);
const Schema<Document> kDocument = Record<Document>("Document")
                                       .field("count", &Document::count)
                                       .field("entries", &Document::entries, map<std::map<std::string, Entry>>(kEntry));

TEST(JsonRecord, AcceptedRequests) {
  struct Case {
    std::string text;
    Request expected;
  } cases[] = {
      {R"({"paths":[]})", {}},
      {R"(  {"paths":["/a","/b"],"permanent":true}  )", {{"/a", "/b"}, true}},
      // Unknown keys are skipped whatever their value, nested ones included.
      {R"({"extra":{"paths":5,"deep":[1,{"x":null}]},"paths":["/a"],"permanent":true,"more":[[]]})", {{"/a"}, true}},
      {R"({"uninstall":true,"dry_run":true,"paths":["/x"]})", {{"/x"}, false, true, true}},
      // The array form: fields in order, flags may be left off from the end.
      {R"([["/a"],true])", {{"/a"}, true}},
      {R"([["/a"],false,true,true])", {{"/a"}, false, true, true}},
      // Escapes are decoded; texts are kept exactly (no trimming).
      {R"({"paths":[" /a\u00e9\n","~/x"]})", {{" /a\xC3\xA9\n", "~/x"}}},
      {"{\"paths\":[]}\n\n \t", {}},
  };
  // Results are compared with the defaulted operator==, so every member, including the untouched
  // flags, must match.
  for (const auto& c : cases) {
    const auto r = read(c.text, kRequest);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().message();
    EXPECT_EQ(*r, c.expected) << c.text;
  }
}

// Positions are 1-based and point at the last character read when the problem was found. In
// `{"permanent":true}` that is the closing brace, column 18. In `{"paths":[],"paths"` it is the
// closing quote of the second key, column 19. On the third line of the null case, `  "permanent":
// null` ends at column 19.
TEST(JsonRecord, RejectedRequestsNameTheProblemAndPosition) {
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {R"({"permanent":true})", "missing field `paths` at line 1 column 18"},
      {R"({"paths":[],"paths":["/a"]})", "duplicate field `paths` at line 1 column 19"},
      {"{\n  \"paths\": [],\n  \"permanent\": null\n}", "invalid type: null, expected a boolean at line 3 column 19"},
      {R"({"paths":"/a"})", "invalid type: string \"/a\", expected a sequence at line 1 column 13"},
      {R"({"paths":[1]})", "invalid type: integer `1`, expected a string at line 1 column 11"},
      {R"([])", "invalid length 0, expected struct Request with 4 elements at line 1 column 2"},
      {R"([["/a"],true,false,false,true])",
       "invalid length 5, expected struct Request with 4 elements at line 1 column 30"},
      {R"(["/a"])", "invalid type: string \"/a\", expected a sequence at line 1 column 5"},
      {R"("paths")", "invalid type: string \"paths\", expected struct Request at line 1 column 7"},
      {R"(null)", "invalid type: null, expected struct Request at line 1 column 4"},
      {R"(7)", "invalid type: integer `7`, expected struct Request at line 1 column 1"},
  };
  for (const auto& c : cases) {
    const auto r = read(c.text, kRequest);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().message(), c.message) << c.text;
  }
}

// A byte-order mark before the value, and text that is empty or only white space, are refused like
// any other non-value.
TEST(JsonRecord, OnlyWhiteSpaceMayFollowTheValue) {
  for (const char* text :
       {R"({"paths":[]} {})", R"({"paths":[]},)", R"({"paths":[]}x)", "", "   ", "{", "\xEF\xBB\xBF{\"paths\":[]}"}) {
    const auto r = read(text, kRequest);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_NE(r.error().message().find(" at line 1 column "), std::string::npos) << r.error().message();
  }
  // The value `{"paths":[]}` is 12 characters and a space follows it, so the trailing `{` sits at
  // column 14, where the error is placed.
  const auto r = read(R"({"paths":[]} {})", kRequest);
  EXPECT_EQ(r.error().column, 14u) << r.error().message();
}

TEST(JsonRecord, NumbersMustHaveTheFieldsExactKind) {
  struct Case {
    std::string text;
    // This is compared with error().problem, the wording without the " at line … column …" suffix
    // that message() adds.
    std::string problem;  // empty: accepted
  } cases[] = {
      {R"({"count":18446744073709551615,"entries":{"a":{"small":4294967295,"signed":-9223372036854775808}}})", ""},
      {R"({"count":0,"entries":{"a":[7,9223372036854775807]}})", ""},
      {R"({"count":-1,"entries":{}})", "invalid value: integer `-1`, expected u64"},
      {R"({"count":1.5,"entries":{}})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"count":2.0,"entries":{}})", "invalid type: floating point `2.0`, expected u64"},
      {R"({"count":1e3,"entries":{}})", "invalid type: floating point `1e3`, expected u64"},
      {R"({"count":18446744073709551616,"entries":{}})",
       "invalid type: floating point `18446744073709551616`, expected u64"},
      {R"({"count":true,"entries":{}})", "invalid type: boolean `true`, expected u64"},
      {R"({"count":1,"entries":{"a":{"small":4294967296,"signed":0}}})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"count":1,"entries":{"a":{"small":1,"signed":9223372036854775808}}})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"count":1,"entries":{"a":{"small":1,"signed":0},"a":{"small":2,"signed":0}}})", "duplicate key \"a\""},
      {R"({"count":1,"entries":{"a":{"small":1}}})", "missing field `signed`"},
      {R"({"count":1,"entries":[]})", "invalid type: sequence, expected a map"},
  };
  // An empty problem means the text must read successfully. Otherwise the exact wording is
  // checked.
  for (const auto& c : cases) {
    const auto r = read(c.text, kDocument);
    if (c.problem.empty()) {
      EXPECT_TRUE(r.ok()) << c.text << ": " << r.error().message();
    } else {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error().problem, c.problem) << c.text;
    }
  }
  // Entry "a" uses the array form. Entry "b" gives its keys out of order and carries an unknown
  // "x" whose value 1.5 would fit neither member. It is skipped all the same.
  const auto r = read(R"({"count":1,"entries":{"a":[3,-4],"b":{"signed":5,"small":6,"x":1.5}}})", kDocument);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->entries.at("a"), (Entry{3, -4}));
  EXPECT_EQ(r->entries.at("b"), (Entry{6, 5}));
}

TEST(JsonRecord, NumberPositionsPointAtTheNumber) {
  // The text's second line is "  -12 ,". Two spaces, then the minus sign at column 3, so the last
  // digit is at column 5. The reported column is 5, not the column of the key or of the comma.
  const auto r = read("{\"count\":\n  -12 ,\"entries\":{}}", kDocument);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().line, 2u);
  EXPECT_EQ(r.error().column, 5u);
}

// The cases are an invalid UTF-8 byte, a trailing comma, a comment and a misspelled literal. Each
// must give a positioned error worded by this reader, with no text from the underlying JSON
// library's exception.
TEST(JsonRecord, MalformedTextIsAnErrorWithPosition) {
  for (const std::string& text : {std::string("{\"paths\":[\"/a\xFF\"]}"), std::string("{\"paths\":[]\n,}"),
                                  std::string("{\"paths\":[] // note\n}"), std::string("{\"paths\":nul}")}) {
    const auto r = read(text, kRequest);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_TRUE(r.error().message().find(" at line ") != std::string::npos) << r.error().message();
    EXPECT_EQ(r.error().problem.find("json.exception"), std::string::npos) << r.error().problem;
  }
  // The stray comma follows a line feed, so the line count has to advance past it.
  EXPECT_EQ(read("{\"paths\":[]\n,}", kRequest).error().line, 2u);
}

}  // namespace
}  // namespace velloran_core::json_record

namespace velloran_core::json_record {
namespace {

// Tools write null for a value they do not know: an optional member stays empty for null or
// when left out, and still rejects a value of the wrong type.
struct Tagged {
  std::string id;
  std::optional<uint64_t> size;
  std::optional<Entry> entry;
  bool operator==(const Tagged&) const = default;
};

TEST(JsonRecord, OptionalMembersTakeNullAsAbsent) {
  static const Schema<Entry> entry =
      Record<Entry>("Entry").field("small", &Entry::small).field("signed", &Entry::signed_value);
  const Schema<Tagged> schema = Record<Tagged>("Tagged")
                                    .field("id", &Tagged::id)
                                    .optional("size", &Tagged::size)
                                    .optional("entry", &Tagged::entry, optional_of(entry));
  EXPECT_EQ(read(R"({"id":"a","size":null,"entry":null})", schema).value(), (Tagged{"a", std::nullopt, std::nullopt}));
  EXPECT_EQ(read(R"({"id":"a"})", schema).value(), (Tagged{"a", std::nullopt, std::nullopt}));
  EXPECT_EQ(read(R"({"id":"a","size":7,"entry":{"small":1,"signed":-2}})", schema).value(),
            (Tagged{"a", 7, Entry{1, -2}}));
  // In the array form, null holds the place of the absent size, and the entry itself uses its own
  // array form.
  EXPECT_EQ(read(R"(["a",null,[3,4]])", schema).value(), (Tagged{"a", std::nullopt, Entry{3, 4}}));
  EXPECT_FALSE(read(R"({"id":"a","size":"7"})", schema));
  EXPECT_FALSE(read(R"({"id":"a","size":-1})", schema));
  EXPECT_FALSE(read(R"({"id":null})", schema));  // a required text is never null
}

}  // namespace
}  // namespace velloran_core::json_record

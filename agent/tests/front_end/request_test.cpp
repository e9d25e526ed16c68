// The requests on standard input: every accepted form and every refusal of the strict reader,
// as one table per record, and reading the input itself.
#include "request.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace velloran_test {
namespace {

using velloran_agent::dto::DeleteRequest;
using velloran_agent::dto::InventoryRemoveRequest;
using velloran_agent::dto::ParseFailure;
using velloran_agent::dto::ReadFailure;

// "ok" plus nothing when the text parsed to `expected`, else the failure's message.
template <class T>
std::string outcome(const velloran_agent::dto::RequestResult<T>& r) {
  if (const auto* p = std::get_if<ParseFailure>(&r)) return p->message;
  if (std::holds_alternative<ReadFailure>(r)) return "read failure";
  return "ok";
}

// Feeds `bytes` through a pipe, as the application does.
template <class Reader>
auto through_pipe(const std::string& bytes, Reader reader) {
  int p[2];
  EXPECT_EQ(pipe(p), 0);
  EXPECT_EQ(write(p[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(p[1]);
  auto r = reader(p[0]);
  close(p[0]);
  return r;
}

TEST(Request, ReadsDeleteRequestsStrictly) {
  const DeleteRequest none{};
  const struct {
    std::string text;
    DeleteRequest expected;  // when it parses
    std::string error;       // a fragment of the message when it does not
  } cases[] = {
      {R"({"paths":[]})", none, ""},
      {" \n\t{ \"paths\" : [ ] }\r\n \n", none, ""},
      {R"({"uninstall":true,"paths":["/a","/b"]})", {{"/a", "/b"}, false, false, true}, ""},
      {R"({"paths":["/a"],"permanent":true,"extra":{"nested":{"deep":[1,null,{"x":"y"}]}},"more":null})",
       {{"/a"}, true, false, false},
       ""},
      {R"({"paths":["a\u0000b"," ~/x ","/caf\u00e9","\ud83d\ude00"]})",
       {{std::string("a\0b", 3), " ~/x ", "/caf\xc3\xa9", "\xf0\x9f\x98\x80"}, false, false, false},
       ""},
      {R"([["/a"],true])", {{"/a"}, true, false, false}, ""},
      {R"([["/a"],false,true,true])", {{"/a"}, false, true, true}, ""},
      {R"({"permanent":true})", none, "missing field `paths`"},
      {R"({"paths":[],"paths":["/a"]})", none, "duplicate field `paths`"},
      {R"({"paths":[],"dry_run":false,"dry_run":false})", none, "duplicate field `dry_run`"},
      {R"(["/a"])", none, "invalid type"},
      {R"([])", none, "struct DeleteRequest with 4 elements"},
      {R"([["/a"],true,false,false,true])", none, "invalid length"},
      {R"({"paths":[],"dry_run":null})", none, "null"},
      {R"({"paths":[],"permanent":1})", none, "invalid type"},
      {R"({"paths":[1]})", none, "invalid type"},
      {R"({"paths":"/a"})", none, "invalid type"},
      {R"("/a")", none, "struct DeleteRequest"},
      {"null", none, "struct DeleteRequest"},
      {R"({"paths":[]} {"paths":[]})", none, "trailing characters at line 1 column 14"},
      {R"({"paths":[]},)", none, "trailing characters at line 1 column 13"},
      // A NUL byte after the value, also after white space or before more text, and in the
      // array form: the reader must not take it for the end of the input.
      {std::string(R"({"paths":["/a"]})") + '\0', none, "trailing characters at line 1 column 17"},
      {std::string("{\"paths\":[]} \n\t") + '\0' + R"({"paths":["/b"]})", none,
       "trailing characters at line 2 column 2"},
      {std::string(R"([["/a"],true])") + '\0' + '\0', none, "trailing characters at line 1 column 14"},
      {std::string(R"({"paths":[)") + '\0' + "]}", none, "unexpected end of input"},
      {std::string(R"({"paths":["/a)") + '\0' + "\"]}", none, "control character U+0000"},
      {R"({"paths":[]} x)", none, "trailing characters at line 1 column 14"},
      {"", none, "unexpected end of input"},
      {"   \n", none, "unexpected end of input"},
      {R"({"paths":["/a")", none, "unexpected end of input"},
  };
  for (const auto& c : cases) {
    const auto r = through_pipe(c.text, velloran_agent::dto::read_delete_request);
    if (c.error.empty()) {
      ASSERT_EQ(outcome(r), "ok") << c.text;
      EXPECT_EQ(std::get<DeleteRequest>(r), c.expected) << c.text;
    } else {
      const std::string message = outcome(r);
      EXPECT_NE(message.find(c.error), std::string::npos) << c.text << " gave: " << message;
      EXPECT_NE(message.find(" at line "), std::string::npos) << c.text << " gave: " << message;
    }
  }
  // The position of the fault is named.
  const auto late =
      through_pipe("{\n  \"paths\": [],\n  \"dry_run\": null\n}", velloran_agent::dto::read_delete_request);
  EXPECT_NE(outcome(late).find("line 3"), std::string::npos) << outcome(late);
}

TEST(Request, ReadsInventoryRemoveRequestsStrictly) {
  const struct {
    std::string text;
    InventoryRemoveRequest expected;
    std::string error;
  } cases[] = {
      {R"({"kind":"gradle_cache","id":""})", {"gradle_cache", ""}, ""},
      {R"({"id":"x","other":[1],"kind":"k"})", {"k", "x"}, ""},
      {R"(["k","x"])", {"k", "x"}, ""},
      {R"({"kind":"docker_prune"})", {}, "missing field `id`"},
      {R"({"id":"x"})", {}, "missing field `kind`"},
      {R"(["k"])", {}, "struct InventoryRemoveRequest with 2 elements"},
      {R"(["k","x","y"])", {}, "invalid length"},
      {R"({"kind":"k","id":null})", {}, "null"},
      {R"({"kind":"k","kind":"k","id":"x"})", {}, "duplicate field `kind`"},
      {R"(true)", {}, "struct InventoryRemoveRequest"},
      {std::string(R"(["k","x"])") + '\0', {}, "trailing characters at line 1 column 10"},
  };
  for (const auto& c : cases) {
    const auto r = through_pipe(c.text, velloran_agent::dto::read_inventory_remove_request);
    if (c.error.empty()) {
      ASSERT_EQ(outcome(r), "ok") << c.text;
      EXPECT_EQ(std::get<InventoryRemoveRequest>(r), c.expected) << c.text;
    } else {
      EXPECT_NE(outcome(r).find(c.error), std::string::npos) << c.text << " gave: " << outcome(r);
    }
  }
}

TEST(Request, ReadsTheWholeInputAsUtf8) {
  const auto good = through_pipe(R"({"paths":["/x"]})", velloran_agent::dto::read_delete_request);
  ASSERT_EQ(outcome(good), "ok");
  EXPECT_EQ(std::get<DeleteRequest>(good).paths, std::vector<std::string>{"/x"});

  // Bytes that are not UTF-8, even inside a string, are a read failure, not a parse failure.
  for (const std::string& bad :
       {std::string("{\"paths\":[\"/a\xff\"]}"), std::string("\xc3"), std::string("\xed\xa0\x80")}) {
    EXPECT_EQ(outcome(through_pipe(bad, velloran_agent::dto::read_delete_request)), "read failure");
    EXPECT_EQ(outcome(through_pipe(bad, velloran_agent::dto::read_inventory_remove_request)), "read failure");
  }
  // An input that cannot be read at all.
  const int closed = open("/dev/null", O_WRONLY);
  EXPECT_EQ(outcome(velloran_agent::dto::read_delete_request(closed)), "read failure");
  close(closed);
}

}  // namespace
}  // namespace velloran_test

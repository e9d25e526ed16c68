// The agent binary: dispatch, the unknown-command error and its exit status.
#include <gtest/gtest.h>

#include "support/agent_harness.hpp"

namespace velloran_test {
namespace {

// Follows the quoted command in every unknown-command message and lists the commands the agent
// accepts.
const std::string kExpected =
    "; expected status | trash | scan | delete | apps | uninstall-plan | browse | inventory | space-map | "
    "remove-inventory | diagnostics";

TEST(AgentBinary, NoArgumentIsTheEmptyUnknownCommand) {
  FakeSystem sys;
  const RunResult r = sys.run({});
  EXPECT_EQ(r.exit_status, 2);
  // With no word at all, the command is the empty string, shown as \"\", and the line ends with a
  // newline.
  EXPECT_EQ(r.out, "{\"type\":\"error\",\"message\":\"unknown command \\\"\\\"" + kExpected + "\"}\n");
}

TEST(AgentBinary, UnknownWordsWriteExactlyOneError) {
  FakeSystem sys;
  // The field shown is the JSON-escaped, quoted form of args[0]. The cases show that matching is
  // case-sensitive, a trailing space is kept, extra words are ignored, and quote, backslash and
  // tab are escaped.
  struct Case {
    std::vector<std::string> args;
    std::string shown;
  } cases[] = {
      {{"Status"}, "\\\"Status\\\""},
      {{"frob", "a", "b"}, "\\\"frob\\\""},
      {{"status "}, "\\\"status \\\""},
      {{"a\"b\\c\td"}, "\\\"a\\\\\\\"b\\\\\\\\c\\\\td\\\""},
  };
  for (const auto& c : cases) {
    const RunResult r = sys.run(c.args);
    EXPECT_EQ(r.exit_status, 2) << c.args[0];
    ASSERT_EQ(r.raw_lines.size(), 1u) << c.args[0];
    EXPECT_EQ(r.raw_lines[0], "{\"type\":\"error\",\"message\":\"unknown command " + c.shown + kExpected + "\"}");
  }
}

TEST(AgentBinary, InvalidUtf8WordStillGetsItsError) {
  FakeSystem sys;
  const RunResult r = sys.run({std::string("x\xff")});
  EXPECT_EQ(r.exit_status, 2);
  ASSERT_EQ(r.lines.size(), 1u);
  // The 0xFF byte appears as U+FFFD (bytes EF BF BD) in the message.
  EXPECT_TRUE(r.lines[0]["message"].get<std::string>().starts_with("unknown command \"x\xEF\xBF\xBD\";"));
}

TEST(AgentBinary, ClosedStandardOutputDoesNotStopTheAgent) {
  FakeSystem sys;
  RunOptions o;
  o.args = {"nonsense"};
  o.env = sys.env;
  o.stdout_closed = true;
  const RunResult r = run_program(o);
  // Signal 0 means no signal ended the process, and it still exits with status 2.
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_status, 2);
}

}  // namespace
}  // namespace velloran_test

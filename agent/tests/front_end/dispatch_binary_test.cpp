// The agent binary: dispatch, the unknown-command error and its exit status, and the commands
// that cannot work without a home folder.
#include <gtest/gtest.h>
#include <pwd.h>

#include "support/agent_harness.hpp"

namespace velloran_test {
namespace {

const std::string kExpected =
    "; expected status | trash | scan | delete | apps | uninstall-plan | browse | inventory | space-map | "
    "remove-inventory | diagnostics";

TEST(AgentBinary, NoArgumentIsTheEmptyUnknownCommand) {
  FakeSystem sys;
  const RunResult r = sys.run({});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.out, "{\"type\":\"error\",\"message\":\"unknown command \\\"\\\"" + kExpected + "\"}\n");
}

TEST(AgentBinary, UnknownWordsWriteExactlyOneError) {
  FakeSystem sys;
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
  EXPECT_TRUE(r.lines[0]["message"].get<std::string>().starts_with("unknown command \"x\xEF\xBF\xBD\";"));
}

TEST(AgentBinary, ClosedStandardOutputDoesNotStopTheAgent) {
  FakeSystem sys;
  RunOptions o;
  o.args = {"nonsense"};
  o.env = sys.env;
  o.stdout_closed = true;
  const RunResult r = run_program(o);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_status, 2);
}

// The commands that work in the home folder stop at once without one, each with the one error
// and the exit status the application knows it by: the inventory in its own words.
TEST(AgentBinary, CommandsThatNeedAHomeFolderStopWithoutOne) {
  if (!can_run_unprivileged()) GTEST_SKIP() << "needs root and a build tree the unprivileged user can run";
  constexpr uid_t kNoEntry = 54321;  // no password-database entry, so no home folder
  ASSERT_EQ(::getpwuid(kNoEntry), nullptr) << "the test's user id has a password entry on this machine";
  const struct {
    const char* command;
    const char* message;
    int status;
  } cases[] = {
      {"scan", "cannot determine home directory", 1},        {"space-map", "cannot determine home directory", 1},
      {"diagnostics", "cannot determine home directory", 1}, {"remove-inventory", "cannot determine home directory", 1},
      {"inventory", "could not resolve home directory", 2},
  };
  for (const auto& c : cases) {
    FakeSystem sys;
    sys.env.erase("HOME");
    const RunResult r = sys.run_as(kNoEntry, {c.command});
    EXPECT_EQ(r.exit_status, c.status) << c.command;
    EXPECT_EQ(r.out, std::string("{\"type\":\"error\",\"message\":\"") + c.message + "\"}\n") << c.command;
  }
}

}  // namespace
}  // namespace velloran_test

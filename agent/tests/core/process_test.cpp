// The process runner: argument vectors without a shell, PATH lookup, environment overlay, empty
// standard input, both outputs drained together, and "could not start" apart from exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>

#include "process.hpp"
#include "support/agent_harness.hpp"
#include "support/scoped_env.hpp"

namespace velloran_core::process {
namespace {

using velloran_test::ScopedEnv;
using velloran_test::TempDir;
using velloran_test::write_file;
namespace fs = std::filesystem;

class ProcessRunner : public ::testing::Test {
 protected:
  void SetUp() override {
    tools_ = dir_ / "tools";
    fs::create_directories(tools_);
    env_.set("PATH", tools_.string() + ":/usr/bin:/bin");
  }
  fs::path script(const std::string& name, const std::string& body) {
    const fs::path p = tools_ / name;
    write_file(p, "#!/bin/sh\n" + body + "\n");
    ::chmod(p.c_str(), 0755);
    return p;
  }
  TempDir dir_;
  fs::path tools_;
  ScopedEnv env_;
};

TEST_F(ProcessRunner, PassesArgumentsVerbatimWithoutAShell) {
  script("show", R"(for a in "$@"; do printf '[%s]' "$a"; done)");
  const Outcome r = run("show", {"$(echo hi)", "a b", "; rm -rf x", "", "*"});
  ASSERT_TRUE(r.started) << r.start_error;
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "[$(echo hi)][a b][; rm -rf x][][*]");
  EXPECT_TRUE(r.succeeded());
}

TEST_F(ProcessRunner, ReportsExitStatusSignalAndBothOutputs) {
  script("fails", "echo out; echo err >&2; exit 3");
  const Outcome failed = run("fails", {});
  EXPECT_TRUE(failed.started);
  EXPECT_EQ(failed.exit_code, 3);
  EXPECT_FALSE(failed.signal);
  EXPECT_EQ(failed.out, "out\n");
  EXPECT_EQ(failed.err, "err\n");
  EXPECT_FALSE(failed.succeeded());

  script("killed", "kill -TERM $$");
  const Outcome killed = run("killed", {});
  EXPECT_TRUE(killed.started);
  EXPECT_FALSE(killed.exit_code);
  EXPECT_EQ(killed.signal, SIGTERM);
}

TEST_F(ProcessRunner, CouldNotStartCarriesTheSystemText) {
  const Outcome missing = run("no-such-tool-here", {});
  EXPECT_FALSE(missing.started);
  EXPECT_EQ(missing.start_error, "No such file or directory");
  EXPECT_FALSE(missing.exit_code);

  EXPECT_EQ(run((dir_ / "absent/tool").string(), {}).start_error, "No such file or directory");

  write_file(tools_ / "not-executable", "#!/bin/sh\n");
  const Outcome denied = run("not-executable", {});
  EXPECT_FALSE(denied.started);
  EXPECT_EQ(denied.start_error, "Permission denied");

  // A script without "#!" is not handed to a shell.
  const fs::path bare = tools_ / "bare";
  write_file(bare, "echo ran\n");
  ::chmod(bare.c_str(), 0755);
  const Outcome no_shell = run(bare.string(), {});
  EXPECT_FALSE(no_shell.started);
  EXPECT_EQ(no_shell.start_error, "Exec format error");
}

TEST_F(ProcessRunner, EnvironmentIsOursWithTheOverlayOnTop) {
  env_.set("VELLORAN_TEST_KEEP", "kept").set("VELLORAN_TEST_REPLACE", "old");
  script("envshow", R"(printf '%s|%s|%s' "$VELLORAN_TEST_KEEP" "$VELLORAN_TEST_REPLACE" "$VELLORAN_TEST_NEW")");
  Command c;
  c.program = "envshow";
  c.env = {{"VELLORAN_TEST_REPLACE", "first"}, {"VELLORAN_TEST_NEW", "new"}, {"VELLORAN_TEST_REPLACE", "new"}};
  EXPECT_EQ(run(c).out, "kept|new|new");
}

TEST_F(ProcessRunner, AnOverlaidPathIsWhereBareNamesAreFound) {
  const fs::path other = dir_ / "other";
  fs::create_directories(other);
  write_file(other / "only-here", "#!/bin/sh\necho found\n");
  ::chmod((other / "only-here").c_str(), 0755);
  EXPECT_FALSE(run("only-here", {}).started);
  Command c;
  c.program = "only-here";
  c.env = {{"PATH", other.string() + ":/usr/bin:/bin"}};
  const Outcome r = run(c);
  ASSERT_TRUE(r.started) << r.start_error;
  EXPECT_EQ(r.out, "found\n");
  EXPECT_EQ(find_program("only-here", other.string()), other / "only-here");
  EXPECT_FALSE(find_program("a/b", other.string()));
}

TEST_F(ProcessRunner, StandardInputIsEmpty) {
  script("reader", "wc -c | tr -d ' '");
  const Outcome r = run("reader", {});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "0\n");
}

TEST_F(ProcessRunner, AChattyChildOnBothStreamsDoesNotHang) {
  // Far beyond a pipe's buffer on each stream, standard error first, so a runner that read
  // standard output to its end before looking at standard error would hang here.
  script("chatty", "head -c 1638400 /dev/zero | tr '\\0' e >&2; head -c 1638400 /dev/zero | tr '\\0' o");
  const Outcome r = run("chatty", {});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.size(), 400u * 4096);
  EXPECT_EQ(r.err.size(), 400u * 4096);
  EXPECT_EQ(r.out.find_first_not_of('o'), std::string::npos);
  EXPECT_EQ(r.err.find_first_not_of('e'), std::string::npos);
}

TEST_F(ProcessRunner, ChildGetsTheDefaultPipeSignalBack) {
  // The agent ignores SIGPIPE for itself; with that inherited, "yes" would complain of a
  // broken pipe instead of ending quietly by the signal.
  std::signal(SIGPIPE, SIG_IGN);
  script("piped", "yes | head -n 1");
  const Outcome r = run("piped", {});
  std::signal(SIGPIPE, SIG_DFL);
  EXPECT_EQ(r.out, "y\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(ProcessRunner, ATextHoldingANulByteIsNeverHandedToATool) {
  script("logs", "echo ran >> \"$0.log\"");
  const std::string nul("a\0b", 3);
  struct Case {
    const char* what;
    Command command;
  } cases[] = {
      {"argument", {"logs", {"ok", nul}, {}}},
      {"first argument", {"logs", {nul}, {}}},
      {"variable value", {"logs", {}, {{"VELLORAN_TEST_VALUE", nul}}}},
      {"variable name", {"logs", {}, {{nul, "x"}}}},
      {"program", {"logs" + nul, {}, {}}},
  };
  for (const auto& c : cases) {
    const Outcome r = run(c.command);
    EXPECT_FALSE(r.started) << c.what;
    EXPECT_FALSE(r.exit_code) << c.what;
  }
  EXPECT_EQ(run(cases[0].command).start_error, "Invalid argument");
  EXPECT_FALSE(fs::exists(tools_ / "logs.log"));
  // The same texts without the NUL byte run.
  EXPECT_TRUE(run("logs", {"a", "b"}).succeeded());
  EXPECT_TRUE(fs::exists(tools_ / "logs.log"));
}

TEST_F(ProcessRunner, AToolThatPrintsWithoutEndIsStoppedAndCountsAsFailed) {
  script("talks-forever", "exec yes");
  script("complains-forever", "exec yes complaint >&2");
  // The shell waits for a pipeline it started: the tool's own children keep the pipe open.
  script("pipeline-forever", "yes | cat; exit 0");
  script("says-a-lot-then-succeeds", "head -c 80000000 /dev/zero; exit 0");
  for (const char* tool : {"talks-forever", "complains-forever", "pipeline-forever", "says-a-lot-then-succeeds"}) {
    const Outcome r = run(tool, {});
    EXPECT_TRUE(r.started) << tool;
    EXPECT_TRUE(r.output_overflow) << tool;
    EXPECT_FALSE(r.exit_code) << tool;
    EXPECT_EQ(r.signal, SIGKILL) << tool;
    EXPECT_FALSE(r.succeeded()) << tool;
    // No part of an answer reaches a caller.
    EXPECT_TRUE(r.out.empty()) << tool;
    EXPECT_TRUE(r.err.empty()) << tool;
  }
  // Up to the limit, an answer is whole.
  script("says-just-enough", "head -c " + std::to_string(kMaxOutputBytes - 1) + " /dev/zero; echo");
  const Outcome whole = run("says-just-enough", {});
  EXPECT_TRUE(whole.succeeded());
  EXPECT_FALSE(whole.output_overflow);
  EXPECT_EQ(whole.out.size(), kMaxOutputBytes);
}

}  // namespace
}  // namespace velloran_core::process

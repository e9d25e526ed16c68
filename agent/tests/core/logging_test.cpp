// The log: rotation, the filter, the line format and the writer's life.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "logging.hpp"
#include "support/agent_harness.hpp"
#include "support/scoped_env.hpp"

namespace velloran_core::logging {
namespace {

using velloran_test::read_file;
using velloran_test::ScopedEnv;
using velloran_test::TempDir;
using velloran_test::write_file;
using velloran_test::write_sparse;
namespace fs = std::filesystem;

// The general log is rotated only when it is larger than 1048576 bytes, so 1048577 qualifies. The
// operations log uses 5242880 bytes. An existing velloran.log.old is replaced by the newly rotated
// file.
TEST(Rotation, SetUpRotatesBothFilesAtTheirLimits) {
  TempDir dir;
  write_sparse(dir / "velloran.log", 1048577);
  write_file(dir / "velloran.log.old", "old generation");
  write_sparse(dir / "operations.log", 6 * 1048576);
  {
    auto guards = init_with_dir(dir.path());
    ASSERT_TRUE(guards);
    // The result is empty on failure. Here it holds one element, and leaving the block releases
    // it, so the file sizes below are read after logging has stopped.
    EXPECT_EQ(guards->size(), 1u);
  }
  EXPECT_EQ(fs::file_size(dir / "velloran.log.old"), 1048577u);
  EXPECT_EQ(fs::file_size(dir / "velloran.log"), 0u);  // opened anew, nothing logged
  EXPECT_EQ(fs::file_size(dir / "operations.log.old"), 6u * 1048576);
  // The operations log is moved aside at set-up but not created again, because nothing was written
  // to it.
  EXPECT_FALSE(fs::exists(dir / "operations.log"));  // rotated, never written

  // Files exactly at their limits are not rotated: the limit is a strict "larger than".
  TempDir at_limit;
  write_sparse(at_limit / "velloran.log", 1048576);
  write_sparse(at_limit / "operations.log", 5242880);
  { auto guards = init_with_dir(at_limit.path()); }
  EXPECT_FALSE(fs::exists(at_limit / "velloran.log.old"));
  EXPECT_FALSE(fs::exists(at_limit / "operations.log.old"));
  EXPECT_EQ(fs::file_size(at_limit / "velloran.log"), 1048576u);

  // Nothing to move aside in a new folder: no old generation appears, and the operations log
  // waits for its first removal.
  TempDir fresh;
  { auto guards = init_with_dir(fresh / "Velloran"); }
  EXPECT_EQ(fs::file_size(fresh / "Velloran/velloran.log"), 0u);
  EXPECT_FALSE(fs::exists(fresh / "Velloran/velloran.log.old"));
  EXPECT_FALSE(fs::exists(fresh / "Velloran/operations.log"));
  EXPECT_FALSE(fs::exists(fresh / "Velloran/operations.log.old"));
}

// Set-up must fail, rather than log somewhere unexpected, in several cases. These are a file
// standing where the folder should be, a folder at the log's name and a FIFO at the log's name. A
// symbolic link at the log's name also fails, whether it points at a file or at nothing.
TEST(Setup, FolderThatCannotBeMadeMeansNoLog) {
  TempDir dir;
  write_file(dir / "Logs", "a file where a folder should be");
  EXPECT_FALSE(init_with_dir(dir / "Logs/Velloran"));
  fs::create_directories(dir / "ok/velloran.log");  // the log itself cannot be opened
  EXPECT_FALSE(init_with_dir(dir / "ok"));
  fs::create_directories(dir / "fifo");
  // Opening a FIFO for writing with no reader would normally block, so set-up has to refuse it
  // without waiting.
  ASSERT_EQ(::mkfifo((dir / "fifo/velloran.log").c_str(), 0600), 0);  // nobody reads it: must not hang
  EXPECT_FALSE(init_with_dir(dir / "fifo"));
  // A link at the log's name, to a file or to nowhere yet: the log is not opened through it.
  fs::create_directories(dir / "linked");
  write_file(dir / "elsewhere", "someone else's file\n");
  fs::create_symlink(dir / "elsewhere", dir / "linked/velloran.log");
  EXPECT_FALSE(init_with_dir(dir / "linked"));
  fs::create_directories(dir / "dangling");
  fs::create_symlink(dir / "made-through-link", dir / "dangling/velloran.log");
  EXPECT_FALSE(init_with_dir(dir / "dangling"));
  // A dangling link must not cause its target to be created. The linked file keeps its contents
  // and the link itself stays in place.
  EXPECT_FALSE(fs::exists(dir / "made-through-link"));
  EXPECT_EQ(read_file(dir / "elsewhere"), "someone else's file\n");
  EXPECT_TRUE(fs::is_symlink(dir / "linked/velloran.log"));

  ScopedEnv env;
  // With no folder given, init() places the log under $HOME/Library/Logs/Velloran.
  env.set("HOME", (dir / "home").string());
  {
    auto guards = init();
    ASSERT_TRUE(guards);
    EXPECT_TRUE(fs::exists(dir / "home/Library/Logs/Velloran/velloran.log"));
  }
}

TEST(Setup, ALinkedLogFolderMeansNoLogAndLeavesItsTargetAlone) {
  TempDir dir;
  // Someone else's folder, holding files under the log's names.
  const fs::path target = dir / "elsewhere";
  write_sparse(target / "velloran.log", 2 * 1048576);
  write_file(target / "velloran.log.old", "their old file\n");
  write_sparse(target / "operations.log", 6 * 1048576);
  write_file(target / "operations.log.old", "their other file\n");
  // This checks that neither rotation nor truncation touched the folder the link points to.
  const auto untouched = [&] {
    EXPECT_EQ(fs::file_size(target / "velloran.log"), 2u * 1048576);
    EXPECT_EQ(read_file(target / "velloran.log.old"), "their old file\n");
    EXPECT_EQ(fs::file_size(target / "operations.log"), 6u * 1048576);
    EXPECT_EQ(read_file(target / "operations.log.old"), "their other file\n");
  };

  fs::create_directory_symlink(target, dir / "Velloran");
  EXPECT_FALSE(init_with_dir(dir / "Velloran"));
  untouched();

  // The same through the home folder, the way the agent finds its log.
  ScopedEnv env;
  const fs::path home = dir / "home";
  fs::create_directories(home / "Library/Logs");
  fs::create_directory_symlink(target, home / "Library/Logs/Velloran");
  env.set("HOME", home.string());
  EXPECT_FALSE(init());
  fs::remove(home / "Library/Logs/Velloran");
  // A directory link to a path that does not exist yet must be refused without that path being
  // created.
  fs::create_directory_symlink(dir / "not-there-yet", home / "Library/Logs/Velloran");
  EXPECT_FALSE(init());
  EXPECT_FALSE(fs::exists(dir / "not-there-yet"));
  untouched();
}

// The lines of the log as written: every one a record of `message` with its number i=<n>.
std::vector<int> numbers_in(const fs::path& file) {
  std::vector<int> numbers;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find(" i=");
    if (at != std::string::npos) numbers.push_back(std::stoi(line.substr(at + 3)));
  }
  return numbers;
}

TEST(Rotation, TheLogIsMovedAsideWhenItPassesItsLimitDuringARun) {
  TempDir dir;
  constexpr uint64_t kLimit = 4096;
  // At roughly 80 bytes a line, 200 lines come to about 16000 bytes. That is several rotations at
  // a limit of 4096, so the earliest lines are gone and only the last two generations remain.
  constexpr int kLines = 200;  // about 80 bytes each: past the limit several times over
  {
    auto guards = init_with_dir(dir.path(), Limits{kLimit, 5242880});
    ASSERT_TRUE(guards);
    for (int i = 0; i < kLines; ++i) info("velloran_core::t", "a line of the log", {{"i", i}});
  }
  const uint64_t longest_line = 100;
  const uint64_t log = fs::file_size(dir / "velloran.log");
  const uint64_t old = fs::file_size(dir / "velloran.log.old");
  // A file is moved aside once it has passed the limit. It can therefore exceed the limit, but by
  // no more than one line, bounded here by 100 bytes.
  EXPECT_LE(log, kLimit + longest_line);
  EXPECT_GT(old, kLimit);
  EXPECT_LE(old, kLimit + longest_line);
  // The newest lines, in order and without a gap, across the two files.
  std::vector<int> numbers = numbers_in(dir / "velloran.log.old");
  const std::vector<int> newest = numbers_in(dir / "velloran.log");
  numbers.insert(numbers.end(), newest.begin(), newest.end());
  ASSERT_FALSE(numbers.empty());
  EXPECT_EQ(numbers.back(), kLines - 1);
  // Across .old then the current file, the numbers must be consecutive and end at 199. Rotation
  // must not lose or repeat a line.
  for (size_t k = 1; k < numbers.size(); ++k) EXPECT_EQ(numbers[k], numbers[k - 1] + 1);
}

TEST(Rotation, AnotherAgentsRotationIsFollowedNotRepeated) {
  TempDir dir;
  constexpr uint64_t kLimit = 4096;
  auto guards = init_with_dir(dir.path(), Limits{kLimit, 5242880});
  ASSERT_TRUE(guards);
  // Another agent moved the log aside and began a new one before we wrote anything.
  fs::rename(dir / "velloran.log", dir / "velloran.log.old");
  write_file(dir / "velloran.log", "the other agent's line\n");
  for (int i = 0; i < 60; ++i) info("velloran_core::t", "a line of the log", {{"i", i}});
  guards.reset();

  // Our lines went on into the file we had open until it passed the limit, then into the new
  // log; neither file was moved aside again.
  const std::vector<int> before = numbers_in(dir / "velloran.log.old");
  const std::vector<int> after = numbers_in(dir / "velloran.log");
  ASSERT_FALSE(before.empty());
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(before.front(), 0);
  EXPECT_EQ(after.front(), before.back() + 1);
  EXPECT_EQ(after.back(), 59);
  EXPECT_GT(fs::file_size(dir / "velloran.log.old"), kLimit);
  // rfind(…, 0) == 0 means the other agent's line is still at the start. The new log was appended
  // to, not truncated.
  EXPECT_EQ(read_file(dir / "velloran.log").rfind("the other agent's line\n", 0), 0u);
}

// The built-in filter passes targets under velloran_core and velloran_gui from info upward. It
// passes every other target, including velloran_agent, spdlog and the empty target, only at error.
TEST(Filter, BuiltInWritesOurTargetsFromInfoAndOthersFromError) {
  const Filter f = Filter::built_in();
  struct Case {
    const char* target;
    Level level;
    bool written;
  } cases[] = {
      {"velloran_core::safety::safe_delete", Level::info, true},
      {"velloran_core::scanner", Level::debug, false},
      {"velloran_core", Level::warn, true},
      {"velloran_gui::state", Level::info, true},
      {"velloran_agent", Level::warn, false},
      {"velloran_agent", Level::error, true},
      {"spdlog", Level::info, false},
      {"", Level::error, true},
  };
  for (const auto& c : cases) EXPECT_EQ(f.allows(c.target, c.level), c.written) << c.target;
}

// A bare level sets the default, and target=level applies to that target and its :: descendants.
// In these cases the more specific prefix wins. Unnamed targets still start from info. Spaces, a
// trailing comma and "warning" are accepted; upper case, empty text and malformed pairs are not.
TEST(Filter, DirectivesFromTheEnvironmentWhenValid) {
  struct Case {
    const char* text;
    bool valid;
    const char* target;
    Level level;
    bool written;
  } cases[] = {
      {"debug", true, "velloran_agent", Level::debug, true},
      {"debug", true, "velloran_core::x", Level::trace, false},
      {"warn,velloran_core::scanner=trace", true, "velloran_core::scanner::walk", Level::trace, true},
      {"warn,velloran_core::scanner=trace", true, "velloran_core::safety", Level::info, false},
      {"velloran_core=off,velloran_core::safety=info", true, "velloran_core::safety::x", Level::info, true},
      {"velloran_core=off,velloran_core::safety=info", true, "velloran_core::scanner", Level::error, false},
      {"velloran_core=debug", true, "other", Level::info, true},  // unnamed targets: from INFO
      {" error , velloran_core = warning ,", true, "velloran_core", Level::warn, true},
      {"off", true, "velloran_core", Level::error, false},
      {"verbose", false, "", Level::error, false},
      {"velloran_core=loud", false, "", Level::error, false},
      {"a=b=info", false, "", Level::error, false},
      {"=info", false, "", Level::error, false},
      {"", false, "", Level::error, false},
      {",", false, "", Level::error, false},
      {"INFO", false, "", Level::error, false},
  };
  for (const auto& c : cases) {
    const auto parsed = Filter::parse(c.text);
    EXPECT_EQ(parsed.has_value(), c.valid) << c.text;
    // Filter decisions are checked only for directives that parse.
    if (parsed && c.valid) {
      EXPECT_EQ(parsed->allows(c.target, c.level), c.written) << c.text << " / " << c.target;
    }
  }

  ScopedEnv env;
  // An invalid SPDLOG_LEVEL falls back to the built-in filter rather than disabling or opening all
  // logging.
  env.set("SPDLOG_LEVEL", "velloran_core=loud");  // invalid: the built-in filter
  EXPECT_FALSE(Filter::from_environment().allows("velloran_core::x", Level::debug));
  EXPECT_TRUE(Filter::from_environment().allows("velloran_core::x", Level::info));
  EXPECT_FALSE(Filter::from_environment().allows("velloran_agent", Level::warn));
  env.set("SPDLOG_LEVEL", "debug");
  EXPECT_TRUE(Filter::from_environment().allows("velloran_agent", Level::debug));
}

TEST(RecordText, FieldsAsNameValuePairsThatCannotBreakALine) {
  EXPECT_EQ(record_text("velloran_core::safety::safe_delete", "moving to Trash",
                        {{"path", fs::path("/Users/u/x")}, {"size", uint64_t{4096}}}),
            "velloran_core::safety::safe_delete: moving to Trash path=/Users/u/x size=4096");
  // A value is quoted when it contains a space or '=', or when it is empty or holds a quote. Inner
  // quotes are backslash-escaped. Booleans and numbers are written bare.
  EXPECT_EQ(record_text("t", "m",
                        {{"path", "/a b"}, {"e", ""}, {"q", "say \"hi\""}, {"eq", "a=b"}, {"ok", true}, {"neg", -3}}),
            "t: m path=\"/a b\" e=\"\" q=\"say \\\"hi\\\"\" eq=\"a=b\" ok=true neg=-3");
  // A value or message with a line feed stays on one line; bad bytes become U+FFFD.
  EXPECT_EQ(record_text("t", "two\nlines\x1b[31m", {{"path", "/x\nforged line"}, {"bad", "\xff"}}),
            "t: two\\nlines\\u{1b}[31m path=\"/x\\nforged line\" bad=\"\uFFFD\"");
}

// Splits on line feeds. A final line without a line feed is still returned, and no empty trailing
// entry is added.
std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(LogFile, LineFormatLevelsAndFilter) {
  TempDir dir;
  ScopedEnv env;
  // Both variables are unset, so the built-in filter applies. No colour codes may appear even
  // though NO_COLOR is absent.
  env.set("SPDLOG_LEVEL", std::nullopt).set("NO_COLOR", std::nullopt);
  // Records logged before set-up or after the result is released are dropped, not buffered.
  info("velloran_core::x", "before set-up goes nowhere");
  {
    auto guards = init_with_dir(dir.path());
    ASSERT_TRUE(guards);
    info("velloran_core::safety::safe_delete", "moving to Trash", {{"path", "/Users/u/a b"}, {"size", 12}});
    warn("velloran_core::safety::safe_delete", "Trash failed", {{"path", "/x"}, {"error", "Not a directory"}});
    debug("velloran_core::scanner", "not written at the built-in level");
    info("velloran_agent", "not written: the front-end logs only errors");
    error("velloran_agent", "written");
    trace("velloran_gui", "not written");
  }
  info("velloran_core::x", "after release goes nowhere");  // released: logging is off again

  const std::string content = read_file(dir / "velloran.log");
  EXPECT_EQ(content.find('\x1b'), std::string::npos);
  const auto lines = lines_of(content);
  ASSERT_EQ(lines.size(), 3u) << content;
  const std::regex stamp(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}Z (.*)$)");
  // The level is right-aligned to five characters, hence the leading space before INFO and WARN.
  const std::string rest[] = {
      " INFO velloran_core::safety::safe_delete: moving to Trash path=\"/Users/u/a b\" size=12",
      " WARN velloran_core::safety::safe_delete: Trash failed path=/x error=\"Not a directory\"",
      "ERROR velloran_agent: written",
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, stamp)) << lines[i];
    EXPECT_EQ(m[1].str(), rest[i]);
  }
}

TEST(LogFile, TimestampIsUtc) {
  TempDir dir;
  ScopedEnv env;
  // Nepal's offset of five hours and three quarters would move both the hour and the minutes.
  // tzset() makes the C library pick up the change.
  env.set("TZ", "Asia/Kathmandu");  // +05:45: a local time would show it
  ::tzset();
  {
    auto guards = init_with_dir(dir.path());
    ASSERT_TRUE(guards);
    error("velloran_core", "now");
  }
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char hour[3];
  std::strftime(hour, sizeof hour, "%H", &utc);
  const std::string line = read_file(dir / "velloran.log");
  ASSERT_GE(line.size(), 14u);
  // The hour can only differ when the clock passed an hour between the two readings.
  const std::string logged = line.substr(11, 2);
  // Adding 24 before taking the modulus keeps the difference non-negative when midnight falls
  // between the two readings. A difference of at most 1 allows for an hour changing in between.
  const int diff = (std::stoi(std::string(hour)) - std::stoi(logged) + 24) % 24;
  EXPECT_LE(diff, 1) << line;
  // Unsetting TZ and calling tzset() again keeps the zone from leaking into later tests.
  env.set("TZ", std::nullopt);
  ::tzset();
}

TEST(LogFile, AppendsAcrossRunsAndManyThreads) {
  TempDir dir;
  write_file(dir / "velloran.log", "earlier run\n");
  {
    auto guards = init_with_dir(dir.path());
    ASSERT_TRUE(guards);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([t] {
        for (int i = 0; i < 500; ++i) info("velloran_core::t", "line", {{"thread", t}, {"i", i}});
      });
    for (auto& th : threads) th.join();
  }
  const auto lines = lines_of(read_file(dir / "velloran.log"));
  // Four threads of 500 lines each, plus the earlier run's line, make 2001. Each line is checked
  // for an intact prefix, which catches records interleaved mid-line.
  ASSERT_EQ(lines.size(), 2001u);
  EXPECT_EQ(lines[0], "earlier run");
  for (size_t i = 1; i < lines.size(); ++i)
    EXPECT_NE(lines[i].find(" INFO velloran_core::t: line thread="), std::string::npos);
}

}  // namespace
}  // namespace velloran_core::logging

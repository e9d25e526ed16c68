// "status" and "trash" as the application sees them, and the log the agent sets up on start.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>

#include <set>

#include "support/agent_harness.hpp"

namespace velloran_test {
namespace {

// A user id with no password-database entry: a process running as it has no home folder
// when HOME is unset.
constexpr uid_t kNoEntry = 54321;

// Checks that the run succeeded and wrote exactly one line, of the given type, then returns that
// line. With no lines it returns a null value rather than reading past the end, so the
// expectations above report the failure.
nlohmann::json only_event(const RunResult& r, const std::string& type) {
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  EXPECT_EQ(r.lines.size(), 1u) << r.out;
  EXPECT_EQ(r.of_type(type).size(), 1u) << r.out;
  return r.lines.empty() ? nlohmann::json() : r.lines.front();
}

TEST(StatusCommand, VersionDiskAndTrimmedMacosVersion) {
  FakeSystem sys;
  sys.add_tool("sw_vers", " 14.5\n", 0);
  // The fake tool prints " 14.5\n" and the event must show "14.5", so white space around the
  // version is trimmed. The extra word after "status" must not change the outcome.
  const auto e = only_event(sys.run({"status", "ignored-argument"}), "status");
  EXPECT_EQ(e["version"], "0.6.4");
  EXPECT_EQ(e["macos"], "14.5");
  EXPECT_EQ(e["full_disk_access"], true);  // no protected folder exists in the fake home
  ASSERT_TRUE(e["disk"].is_object());
  const uint64_t total = e["disk"]["total_bytes"], free = e["disk"]["free_bytes"], used = e["disk"]["used_bytes"];
  EXPECT_GT(total, 0u);
  // Used space is derived rather than measured: with total 500 and free 120 it must read 380.
  EXPECT_EQ(used, total - free);
  // The tool must have been asked exactly once, with -productVersion, during the run above.
  EXPECT_EQ(sys.calls("sw_vers"), (std::vector<std::vector<std::string>>{{"sw_vers", "-productVersion"}}));
  // Keys in their fixed order.
  EXPECT_EQ(
      sys.run({"status"}).raw_lines.at(0).rfind("{\"type\":\"status\",\"version\":\"0.6.4\",\"full_disk_access\":", 0),
      0u);
}

TEST(StatusCommand, MacosIsNullWhenTheToolIsMissingOrFails) {
  FakeSystem sys;
  // Exit status 1 counts as failure even though the tool printed a valid version.
  sys.add_tool("sw_vers", "14.5\n", 1);
  EXPECT_TRUE(only_event(sys.run({"status"}), "status")["macos"].is_null());
  sys.remove_tool("sw_vers");
  // With the tool removed and the system path dropped it cannot be found at all. The key must
  // still be present, holding null.
  sys.drop_system_path();
  const auto e = only_event(sys.run({"status"}), "status");
  EXPECT_TRUE(e.contains("macos"));
  EXPECT_TRUE(e["macos"].is_null());
}

TEST(StatusCommand, FullDiskAccessFromTheProtectedFolders) {
  if (!can_run_unprivileged()) GTEST_SKIP() << "needs root and a build tree the unprivileged user can run";
  // The cases expect access when no protected folder exists, or when at least one that exists can
  // be listed. They expect no access when every existing one is refused.
  struct Case {
    const char* name;
    std::vector<std::string> refused;   // root-only folders the unprivileged user cannot list
    std::vector<std::string> listable;  // folders it can list
    bool expected;
  } cases[] = {
      {"nothing there", {}, {}, true},
      {"Safari missing, Mail refused", {"Library/Mail"}, {}, false},
      {"Mail refused, Messages listable", {"Library/Mail"}, {"Library/Messages"}, true},
      {"all four refused",
       {"Library/Safari", "Library/Mail", "Library/Messages", "Library/Containers/com.apple.Safari"},
       {},
       false},
      {"Safari container listable", {"Library/Safari"}, {"Library/Containers/com.apple.Safari"}, true},
  };
  for (const auto& c : cases) {
    FakeSystem sys;
    for (const auto& f : c.refused) {
      // The test runs as root, so these folders belong to root, and mode 0700 then shuts the
      // unprivileged user out of them.
      fs::create_directories(sys.home() / f);
      ::chmod((sys.home() / f).c_str(), 0700);  // root's, so refused to the other user
    }
    for (const auto& f : c.listable) fs::create_directories(sys.home() / f);
    // Each layout is judged twice: once as the unprivileged user, where the case decides the
    // answer, and once as root.
    EXPECT_EQ(only_event(sys.run_as(kNobody, {"status"}), "status")["full_disk_access"], c.expected) << c.name;
    // Root lists everything.
    EXPECT_EQ(only_event(sys.run({"status"}), "status")["full_disk_access"], true) << c.name;
  }
}

TEST(StatusCommand, WorksWithoutAHomeFolder) {
  if (!can_run_unprivileged()) GTEST_SKIP() << "needs root and a build tree the unprivileged user can run";
  // Without a password entry, and with HOME erased below, the process has no home folder to look
  // in.
  ASSERT_EQ(::getpwuid(kNoEntry), nullptr) << "the test's user id has a password entry on this machine";
  FakeSystem sys;
  sys.env.erase("HOME");
  const auto e = only_event(sys.run_as(kNoEntry, {"status"}), "status");
  // With no home folder, access is reported false, unlike the empty fake home of the first test,
  // which reads true.
  EXPECT_EQ(e["full_disk_access"], false);
  EXPECT_TRUE(e["macos"].is_null());
  EXPECT_TRUE(e["disk"].is_object());

  // The Trash without a home reads like a missing one: unreadable, no bytes, no paths.
  const auto t = only_event(sys.run_as(kNoEntry, {"trash"}), "trash_status");
  EXPECT_EQ(t, (nlohmann::json{
                   {"type", "trash_status"}, {"readable", false}, {"bytes", 0}, {"paths", nlohmann::json::array()}}));
}

TEST(TrashCommand, MissingAndEmptyTrash) {
  FakeSystem sys;
  const RunResult missing = sys.run({"trash"});
  EXPECT_EQ(only_event(missing, "trash_status"),
            nlohmann::json::parse(R"({"type":"trash_status","readable":false,"bytes":0,"paths":[]})"));
  // The raw line pins the key order and the compact formatting, which the parsed comparison above
  // ignores.
  EXPECT_EQ(missing.raw_lines.at(0), R"({"type":"trash_status","readable":false,"bytes":0,"paths":[]})");

  write_file(sys.home() / ".Trash/.DS_Store", "finder data");
  // A Trash holding only .DS_Store is readable yet reports neither bytes nor paths, so that file
  // is left out of both.
  EXPECT_EQ(sys.run({"trash"}).raw_lines.at(0), R"({"type":"trash_status","readable":true,"bytes":0,"paths":[]})");
}

TEST(TrashCommand, EntriesWithTheirSizes) {
  FakeSystem sys;
  const fs::path trash = sys.home() / ".Trash";
  write_blocks(trash / "Old Project/src/main.c", 20000);
  write_blocks(trash / "Old Project/README", 3000);
  write_blocks(trash / "photo.jpg", 8192);
  write_file(trash / ".DS_Store", "x");
  write_file(trash / std::string("bad\xff name"), "");
  const auto e = only_event(sys.run({"trash"}), "trash_status");
  EXPECT_EQ(e["readable"], true);

  // Measures allocated size rather than length: lstat does not follow links, and st_blocks counts
  // 512-byte units.
  const auto allocated = [](const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return static_cast<uint64_t>(st.st_blocks) * 512;
  };
  // The sum covers only the three written files, so .DS_Store must not add to the agent's figure.
  const uint64_t expected = allocated(trash / "Old Project/src/main.c") + allocated(trash / "Old Project/README") +
                            allocated(trash / "photo.jpg");
  EXPECT_EQ(e["bytes"].get<uint64_t>(), expected);
  // 20000 + 3000 + 8192 = 31192, the lengths written, which the allocated total is expected to
  // reach.
  EXPECT_GE(expected, 31192u);
  std::set<std::string> paths;
  // Paths are the Trash's top-level entries only ("Old Project", not its files), and the 0xFF byte
  // shows as U+FFFD.
  for (const auto& p : e["paths"]) paths.insert(p.get<std::string>());
  EXPECT_EQ(paths, (std::set<std::string>{(trash / "Old Project").string(), (trash / "photo.jpg").string(),
                                          (trash / "bad\uFFFD name").string()}));
}

TEST(TrashCommand, UnreadableTrash) {
  if (!can_run_unprivileged()) GTEST_SKIP() << "needs root and a build tree the unprivileged user can run";
  FakeSystem sys;
  write_file(sys.home() / ".Trash/secret", "x");
  ::chmod((sys.home() / ".Trash").c_str(), 0700);
  // The Trash was made root-only (0700), so the unprivileged user gets the same answer as for a
  // missing Trash.
  const RunResult r = sys.run_as(kNobody, {"trash"});
  EXPECT_EQ(only_event(r, "trash_status"),
            nlohmann::json::parse(R"({"type":"trash_status","readable":false,"bytes":0,"paths":[]})"));
}

TEST(AgentLog, SetUpBeforeTheCommandRunsAndRotated) {
  FakeSystem sys;
  const fs::path logs = sys.home() / "Library/Logs/Velloran";
  // One byte past 1048576, so the log already exceeds 1 MiB when the agent starts.
  write_sparse(logs / "velloran.log", 1048577);
  write_file(logs / "velloran.log.old", "older generation");
  only_event(sys.run({"status"}), "status");
  // The oversized log became the .old file, replacing the earlier one, and a fresh log below 1 MiB
  // was started.
  EXPECT_EQ(fs::file_size(logs / "velloran.log.old"), 1048577u);
  ASSERT_TRUE(fs::exists(logs / "velloran.log"));
  EXPECT_LT(fs::file_size(logs / "velloran.log"), 1048576u);

  // Even a start-up failure (an unknown command ends with _Exit) leaves the log set up.
  FakeSystem other;
  // Exit status 2 marks the unknown command, yet the log must still exist afterwards.
  EXPECT_EQ(other.run({"nonsense"}).exit_status, 2);
  EXPECT_TRUE(fs::exists(other.home() / "Library/Logs/Velloran/velloran.log"));
}

TEST(AgentLog, UnwritableLogsFolderLeavesTheAgentWorking) {
  FakeSystem sys;
  // A regular file stands where the Logs folder belongs, so no log folder can be made there.
  write_file(sys.home() / "Library/Logs", "a file where the Logs folder should be");
  // Even at trace level the run must write only its one status line.
  only_event(sys.run({"status"}, "", {{"SPDLOG_LEVEL", "trace"}}), "status");
  only_event(sys.run({"trash"}), "trash_status");
  EXPECT_TRUE(fs::is_regular_file(sys.home() / "Library/Logs"));
  // The blocking file must be left as it was, neither replaced nor written into.
  EXPECT_EQ(read_file(sys.home() / "Library/Logs"), "a file where the Logs folder should be");
}

}  // namespace
}  // namespace velloran_test

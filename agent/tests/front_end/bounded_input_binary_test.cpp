// Files and tool answers of any size, through the commands that read them: a terabyte-long
// (sparse) configuration, shell start-up, project or emulator file counts as unreadable, and a
// tool that prints without end as a failed run; every command ends as it would with those files
// unreadable and that tool failing, instead of running out of memory.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/agent_harness.hpp"

namespace velloran_test {
namespace {

using nlohmann::json;
// At 2^40 bytes, any attempt to read one of these files whole would exhaust memory.
constexpr uint64_t kTerabyte = uint64_t{1} << 40;

class HugeInputs : public ::testing::Test {
 protected:
  // Sparse files have the terabyte length without taking the disk space.
  void SetUp() override {
    const fs::path home = sys_.home();
    for (const char* file : {".zshrc", ".zprofile", ".zshenv", ".bash_profile", ".bashrc", ".profile"})
      write_sparse(home / file, kTerabyte);
    write_sparse(home / "Library/Application Support/Velloran/whitelist.conf", kTerabyte);
    write_sparse(home / "Library/Application Support/Velloran/roots.conf", kTerabyte);
    write_sparse(home / "Code/app/build.gradle", kTerabyte);
    write_sparse(home / "Code/app/gradle/wrapper/gradle-wrapper.properties", kTerabyte);
    write_sparse(home / ".android/avd/Pixel.ini", kTerabyte);
    write_sparse(home / ".android/avd/Pixel.avd/config.ini", kTerabyte);
    write_file(home / ".android/avd/Pixel.avd/snapshots/default/snapshot.pb", "snapshot");
    sys_.add_script("docker", "exec yes");
  }
  FakeSystem sys_;
};

// The inventory must still end with inventory_finished, which shows that no reader stalled on the
// huge files.
TEST_F(HugeInputs, InventoryCountsThemUnreadable) {
  const RunResult r = sys_.run({"inventory"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  ASSERT_FALSE(r.lines.empty());
  EXPECT_EQ(r.lines.back()["type"], "inventory_finished");
  const auto scope = r.of_type("inventory_scope");
  ASSERT_EQ(scope.size(), 1u);
  EXPECT_EQ(scope[0]["projects_scanned"], 0);  // neither Gradle file could be read
  // With roots.conf unusable, the only scanned root is the home's Code folder.
  EXPECT_EQ(scope[0]["scanned_roots"], json::array({(sys_.home() / "Code").string()}));
  const auto docker = r.of_type("inventory_docker");
  ASSERT_EQ(docker.size(), 1u);
  // The endless docker output counts as a failed run, so the daemon reads as stopped and no usage
  // is reported.
  EXPECT_EQ(docker[0]["daemon_running"], false);
  EXPECT_TRUE(docker[0]["usage"].is_null());
  // An unreadable registry file reads as empty: the emulator's folder is the default one.
  const auto emulators = r.of_type("inventory_emulators");
  ASSERT_EQ(emulators.size(), 1u);
  ASSERT_EQ(emulators[0]["emulators"].size(), 1u) << emulators[0].dump();
  EXPECT_EQ(emulators[0]["emulators"][0]["name"], "Pixel");
}

TEST_F(HugeInputs, DiagnosticsReportsThemAsMissing) {
  const RunResult r = sys_.run({"diagnostics"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  ASSERT_EQ(r.lines.size(), 1u) << r.out;
  // value() with an empty default leaves a missing report key to fail the line checks below
  // instead of throwing.
  const std::string report = r.lines[0].value("report", "");
  EXPECT_EQ(line_of(report, "project manifests read:"), "project manifests read: 0");
  EXPECT_EQ(line_of(report, "roots.conf:"), "roots.conf: present (0 usable path(s))");
  EXPECT_EQ(line_of(report, "SDK root:"), "SDK root: ~/Library/Android/sdk (default location) \u2014 missing");
  // The device is still counted from its folder although its ini files cannot be read.
  EXPECT_EQ(line_of(report, "AVD home:"), "AVD home: ~/.android/avd \u2014 1 registered device(s)");
  EXPECT_EQ(line_of(report, "JAVA_HOME"), "JAVA_HOME (shell config): not declared");
  EXPECT_EQ(line_of(report, "daemon:"), "daemon: did not answer (daemon not running?)");
  EXPECT_EQ(line_of(report, "whitelist.conf:"), "whitelist.conf: present");
}

TEST_F(HugeInputs, RemovalsGoOnWithoutThemAndAnEndlessToolFails) {
  // Removing the snapshots deletes the snapshot folder and needs none of the unreadable ini files.
  const RunResult snapshots = sys_.run({"remove-inventory"}, R"({"kind":"avd-snapshots","id":"Pixel"})");
  ASSERT_EQ(snapshots.exit_status, 0) << snapshots.err;
  EXPECT_EQ(
      snapshots.lines,
      (std::vector<json>{{{"type", "inventory_removed"}, {"kind", "avd-snapshots"}, {"id", "Pixel"}, {"ok", true}}}));
  EXPECT_FALSE(fs::exists(sys_.home() / ".android/avd/Pixel.avd/snapshots"));

  // Docker images are removed through the endless tool, so the removal fails with the generic
  // message. The command itself still exits 0.
  const RunResult images = sys_.run({"remove-inventory"}, R"({"kind":"docker-images","id":""})");
  ASSERT_EQ(images.exit_status, 0) << images.err;
  ASSERT_EQ(images.lines.size(), 1u) << images.out;
  EXPECT_EQ(images.lines[0]["ok"], false);
  EXPECT_EQ(images.lines[0]["error"], "the tool reported an error but said nothing more");
}

// whitelist.conf is unreadable, yet the JetBrains cache stays out of the results, so the built-in
// whitelist still applies.
TEST_F(HugeInputs, TheScanKeepsTheBuiltInWhitelist) {
  write_blocks(sys_.home() / "Library/Caches/JetBrains/IdeaIC/index", 2 * 1024 * 1024);
  write_blocks(sys_.home() / "Library/Caches/com.example.cache/data", 2 * 1024 * 1024);
  const RunResult r = sys_.run({"scan"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  ASSERT_FALSE(r.lines.empty());
  EXPECT_EQ(r.lines.back()["type"], "scan_finished");
  std::vector<std::string> user_caches;
  for (const auto& result : r.of_type("category_result"))
    if (result["category"] == "user_cache")
      for (const auto& item : result["items"]) user_caches.push_back(item["path"].get<std::string>());
  // The only user cache reported is the example cache folder.
  EXPECT_EQ(user_caches, std::vector<std::string>{(sys_.home() / "Library/Caches/com.example.cache").string()});
}

}  // namespace
}  // namespace velloran_test

// The whole agent on one realistic fake machine: every cleanup category's fixture, installed
// applications, a project tree, an Android SDK with an emulator, Xcode, Docker and Homebrew
// answering through fakes. Every command runs as the application runs it and answers in its
// wire format; measured folders are served from the shared size cache on a second run; a scan,
// a browse and a space map started at once leave a cache file that still reads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/agent_harness.hpp"
#include "support/fake_home.hpp"

namespace velloran_test {
namespace {

using nlohmann::json;

struct Machine {
  FakeSystem sys;
  std::vector<fake_home::Expected> expected;

  Machine() {
    fake_home::install_applications(sys);
    expected = fake_home::lay_all(sys);
    const fs::path& home = sys.home();
    // Android: an SDK with an NDK and a platform, a registered emulator, the SDK's tools.
    const fs::path sdk = home / "Library/Android/sdk";
    write_blocks(sdk / "ndk/26.1.10909125/source.properties", 4096);
    write_blocks(sdk / "platforms/android-34/android.jar", 8192);
    write_file(home / ".android/avd/Pixel_7.ini", "path=" + (home / ".android/avd/Pixel_7.avd").native() + "\n");
    write_file(home / ".android/avd/Pixel_7.avd/config.ini", "hw.device.name=pixel_7\n");
    write_blocks(home / ".android/avd/Pixel_7.avd/userdata-qemu.img", 65536);
    // A Gradle project declaring what it uses.
    write_file(home / "Code/app/gradle/wrapper/gradle-wrapper.properties",
               "distributionUrl=https\\://services.gradle.org/distributions/gradle-8.5-bin.zip\n");
    write_file(home / "Code/app/build.gradle", "android {\n  compileSdk 34\n  ndkVersion \"26.1.10909125\"\n}\n");
    write_file(home / ".zshrc", "export JAVA_HOME=$HOME/jdk\n");
    // Xcode and a simulator device folder.
    fs::create_directories(sys.system_root() / "Applications/Xcode.app");
    fs::create_directories(home / "Library/Developer/CoreSimulator/Devices/0A1B");
    // Docker's data folder, with the engine answering.
    write_blocks(home / "Library/Containers/com.docker.docker/Data/vms/0/data/Docker.raw", 65536);
    sys.add_tool("docker",
                 R"j({"Type":"Images","TotalCount":"3","Active":"1","Size":"1.2GB","Reclaimable":"800MB (66%)"})j"
                 "\n",
                 0);
    sys.add_tool("xcrun", "{\"devices\":{},\"runtimes\":[]}\n", 0);
    sys.add_tool("uname", "arm64\n");
    sys.add_tool("sw_vers", "14.5\n");
  }
};

TEST(EndToEnd, EveryCommandAnswersInItsWireFormat) {
  Machine m;
  FakeSystem& sys = m.sys;

  struct Case {
    std::vector<std::string> args;
    std::string stdin_data;
    int status;
    std::string first, last;
  };
  const std::string app = (sys.system_root() / "Applications").native();
  const std::string cache_dir = (sys.home() / "Library/Caches").native();
  const std::vector<Case> cases = {
      {{"status"}, "", 0, "status", "status"},
      {{"trash"}, "", 0, "trash_status", "trash_status"},
      {{"scan"}, "", 0, "scan_started", "scan_finished"},
      {{"apps"}, "", 0, "app_list", "app_list"},
      {{"uninstall-plan", "com.example.installed1"}, "", 0, "uninstall_plan", "uninstall_plan"},
      {{"uninstall-plan"}, "", 2, "error", "error"},
      {{"browse", cache_dir}, "", 0, "browse_started", "browse_finished"},
      {{"browse"}, "", 2, "error", "error"},
      {{"inventory"}, "", 0, "inventory_started", "inventory_finished"},
      {{"space-map"}, "", 0, "space_map_started", "space_map_finished"},
      {{"diagnostics"}, "", 0, "diagnostics", "diagnostics"},
      {{"delete"},
       R"({"paths":[")" + (sys.home() / "Downloads").native() + R"("],"dry_run":true})",
       0,
       "delete_result",
       "delete_finished"},
      {{"delete"}, "not json", 1, "error", "error"},
      {{"remove-inventory"}, R"({"kind":"docker-build-cache","id":""})", 0, "inventory_removed", "inventory_removed"},
      {{"remove-inventory"}, "[]", 2, "error", "error"},
      {{"Status"}, "", 2, "error", "error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "" : c.args[0] + " " + c.stdin_data);
    const RunResult r = sys.run(c.args, c.stdin_data);
    EXPECT_EQ(r.exit_status, c.status) << r.err;
    ASSERT_FALSE(r.lines.empty()) << r.out;
    EXPECT_EQ(r.lines.front().value("type", ""), c.first);
    EXPECT_EQ(r.lines.back().value("type", ""), c.last);
    if (c.status != 0) {
      EXPECT_EQ(r.lines.size(), 1u) << r.out;  // exactly one "error", nothing after it
    }
    for (const auto& raw : r.raw_lines) EXPECT_EQ(raw.find('\n'), std::string::npos);
  }
  // The dry run removed nothing.
  EXPECT_TRUE(fs::exists(sys.home() / "Downloads"));

  // The scan reports every category the fixtures lay, and the inventory finds the emulator,
  // the SDK's NDK and the Docker engine's answer.
  const RunResult scan = sys.run({"scan"});
  EXPECT_EQ(scan.of_type("category_result").size(), m.expected.size());
  const RunResult inventory = sys.run({"inventory"});
  EXPECT_NE(inventory.out.find("Pixel_7"), std::string::npos);
  EXPECT_NE(inventory.out.find("26.1.10909125"), std::string::npos);
  EXPECT_FALSE(inventory.of_type("inventory_docker").empty());
  const RunResult diagnostics = sys.run({"diagnostics"});
  ASSERT_EQ(diagnostics.lines.size(), 1u);
  const std::string report = diagnostics.lines[0]["report"];
  EXPECT_NE(report.find("AVD home: ~/.android/avd \xE2\x80\x94 1 registered device(s)"), std::string::npos);
  EXPECT_NE(report.find("JAVA_HOME (shell config): ~/jdk"), std::string::npos);
  EXPECT_NE(report.find("Xcode.app: present"), std::string::npos);
}

TEST(EndToEnd, SecondRunsAreServedFromTheSizeCache) {
  Machine m;
  FakeSystem& sys = m.sys;
  const fs::path cache_file = sys.home() / ".velloran/browse-cache.json";
  const std::string folder = (sys.home() / "Library/Caches").native();

  const RunResult first = sys.run({"browse", folder});
  ASSERT_EQ(first.exit_status, 0);
  EXPECT_EQ(first.of_type("browse_finished").at(0)["from_cache"], false);
  ASSERT_TRUE(fs::exists(cache_file));
  const RunResult second = sys.run({"browse", folder});
  EXPECT_EQ(second.of_type("browse_finished").at(0)["from_cache"], true);
  EXPECT_EQ(second.of_type("browse_finished").at(0)["total_bytes"],
            first.of_type("browse_finished").at(0)["total_bytes"]);

  // Scan and space map give the same figures a second time, with the cache file in place.
  for (const char* command : {"scan", "space-map"}) {
    SCOPED_TRACE(command);
    const bool map = std::string(command) == "space-map";
    // The map counts the cache file in ~/.velloran, as it counts every file of the home folder,
    // and the first run's save makes it larger (by more with longer paths): each run's figure
    // is taken without the file as that run found it. The run replaces it only after measuring.
    const auto own_file_left_out = [&](json& closing, uint64_t cache_file_bytes) {
      if (map) closing["accounted_bytes"] = closing["accounted_bytes"].get<uint64_t>() - cache_file_bytes;
    };
    const uint64_t before_a = allocated(cache_file);
    const RunResult a = sys.run({command});
    const uint64_t before_b = allocated(cache_file);
    const RunResult b = sys.run({command});
    ASSERT_EQ(a.exit_status, 0);
    const std::string closing = map ? "space_map_finished" : "scan_finished";
    json fa = a.of_type(closing).at(0), fb = b.of_type(closing).at(0);
    fa.erase("disk");
    fb.erase("disk");
    if (map) {  // the volume's free space moves with other writers
      fa.erase("unaccounted_bytes");
      fb.erase("unaccounted_bytes");
    }
    own_file_left_out(fa, before_a);
    own_file_left_out(fb, before_b);
    EXPECT_EQ(fa, fb);
    EXPECT_TRUE(json::accept(read_file(cache_file)));
  }
}

TEST(EndToEnd, ConcurrentScanBrowseAndSpaceMapLeaveAValidCache) {
  Machine m;
  FakeSystem& sys = m.sys;
  const std::string folder = sys.home().native();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    RunResult results[3];
    std::thread t0([&] { results[0] = sys.run({"scan"}); });
    std::thread t1([&] { results[1] = sys.run({"browse", folder}); });
    std::thread t2([&] { results[2] = sys.run({"space-map"}); });
    t0.join();
    t1.join();
    t2.join();
    for (const RunResult& r : results) EXPECT_EQ(r.exit_status, 0) << r.err;
    const std::string text = read_file(sys.home() / ".velloran/browse-cache.json");
    EXPECT_TRUE(json::accept(text)) << text.substr(0, 200);
  }
}

}  // namespace
}  // namespace velloran_test

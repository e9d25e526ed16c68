// "inventory" run as the application runs it over a fake home and system root with fake tools:
// the events in order with their exact keys, and the sections arriving as their workers finish.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "support/agent_harness.hpp"

namespace velloran_test {
namespace {

using nlohmann::json;

// Collects each line's "type" in the order the lines were emitted; a line without one gives an
// empty string instead of throwing, so a malformed event shows up as a mismatch in the comparison.
std::vector<std::string> types(const RunResult& r) {
  std::vector<std::string> out;
  for (const auto& l : r.lines) out.push_back(l.value("type", ""));
  return out;
}

// The keys of an object in the order they were written.
std::vector<std::string> keys(const nlohmann::ordered_json& object) {
  std::vector<std::string> out;
  for (const auto& [k, v] : object.items()) out.push_back(k);
  return out;
}

// The line of `type` as written, key order kept.
nlohmann::ordered_json written(const RunResult& r, const std::string& type) {
  // Parses the raw text again as ordered_json because nlohmann::json keeps object keys sorted,
  // which would hide the written key order that keys() checks.
  for (const auto& line : r.raw_lines) {
    auto j = nlohmann::ordered_json::parse(line);
    if (j.value("type", "") == type) return j;
  }
  // With no line of that type this returns null, which has no keys, so a key-order expectation on
  // it fails visibly instead of crashing.
  return {};
}

// Writes a shebang script and marks it 0755 so it can be executed directly at a path of the test's
// choosing; here that is brew's place under the fake system root rather than the tools folder that
// add_tool and add_script fill.
void install_script(const fs::path& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body + "\n");
  ::chmod(path.c_str(), 0755);
}

// With nothing installed there are six events: started and scope first, finished last, and the
// three sections in between in any order because separate workers send them, hence the set over
// t[2..5).
TEST(InventoryCommand, AnEmptyMachineSendsTheThreeAlwaysPresentSections) {
  FakeSystem sys;
  const RunResult r = sys.run({"inventory"});
  EXPECT_EQ(r.exit_status, 0);
  const auto t = types(r);
  ASSERT_EQ(t.size(), 6u) << r.out;
  EXPECT_EQ(t[0], "inventory_started");
  EXPECT_EQ(t[1], "inventory_scope");
  EXPECT_EQ(std::set<std::string>(t.begin() + 2, t.begin() + 5),
            (std::set<std::string>{"inventory_emulators", "inventory_simulators", "inventory_docker"}));
  EXPECT_EQ(t[5], "inventory_finished");

  EXPECT_EQ(r.lines[0], json({{"type", "inventory_started"}}));
  EXPECT_EQ(keys(written(r, "inventory_scope")),
            (std::vector<std::string>{"type", "scanned_roots", "projects_scanned"}));
  EXPECT_EQ(r.lines[1]["projects_scanned"], 0);
  EXPECT_EQ(r.of_type("inventory_emulators")[0],
            json({{"type", "inventory_emulators"}, {"emulators", json::array()}, {"total_bytes", 0}}));
  const json sims = r.of_type("inventory_simulators")[0];
  // No Xcode.app exists under the system root, so the simulators section carries this reason
  // instead of a device list.
  EXPECT_EQ(sims["unavailable_reason"], "Xcode isn't installed, so simulators can't be listed.");
  EXPECT_EQ(keys(written(r, "inventory_simulators")),
            (std::vector<std::string>{"type", "devices", "total_bytes", "unavailable_bytes", "unavailable_reason",
                                      "runtimes"}));
  const json docker = r.of_type("inventory_docker")[0];
  EXPECT_EQ(keys(written(r, "inventory_docker")),
            (std::vector<std::string>{"type", "on_disk_bytes", "daemon_running", "usage", "note", "stores"}));
  // No docker tool is installed, so the engine counts as not running and usage is null rather than
  // an object.
  EXPECT_EQ(docker["daemon_running"], false);
  EXPECT_TRUE(docker["usage"].is_null());
  // Compared as raw text, so the compact form with no spaces is checked as well as the content.
  EXPECT_EQ(r.raw_lines[5], R"({"type":"inventory_finished"})");
}

TEST(InventoryCommand, EverySectionOfAFullMachine) {
  FakeSystem sys;
  const fs::path home = sys.home();
  // A Gradle 8.5 cache plus a project whose wrapper names 8.5 is what makes that version "in_use"
  // further down.
  write_blocks(home / ".gradle/caches/8.5/a.bin", 64 * 1024);
  write_file(home / "Code/app/gradle/wrapper/gradle-wrapper.properties",
             "distributionUrl=https\\://services.gradle.org/distributions/gradle-8.5-bin.zip\n");
  const fs::path avd = home / ".android/avd/Pixel_7.avd";
  write_file(home / ".android/avd/Pixel_7.ini", "path=" + avd.native() + "\n");
  write_file(avd / "config.ini",
             "image.sysdir.1=system-images/android-34/google_apis/arm64-v8a/\nabi.type=arm64-v8a\n");
  // The fake ps lists an emulator process started with -avd Pixel_7, which is how that device
  // comes out with running set to true.
  sys.add_tool("ps", "/sdk/emulator/qemu-system-aarch64 -avd Pixel_7\n", 0);
  fs::create_directories(sys.system_root() / "Applications/Xcode.app");
  sys.add_tool("xcrun", R"({"devices":{}})", 0);
  sys.add_tool("docker",
               R"({"Type":"Images","TotalCount":"1","Active":"1","Size":"1GB","Reclaimable":"0B"})"
               "\n",
               0);
  const fs::path brew = sys.system_root() / "opt/homebrew/bin/brew";
  install_script(
      brew, "echo 'Would remove: /x (1KB)'\necho '==> This operation would free approximately 1KB of disk space.'");

  const RunResult r = sys.run({"inventory"});
  EXPECT_EQ(r.exit_status, 0);
  const auto t = types(r);
  // A multiset, because each section must arrive exactly once while the order of the middle ones
  // is not fixed.
  EXPECT_EQ(std::multiset<std::string>(t.begin(), t.end()),
            (std::multiset<std::string>{"inventory_started", "inventory_scope", "inventory_toolchain",
                                        "inventory_emulators", "inventory_simulators", "inventory_docker",
                                        "inventory_homebrew", "inventory_finished"}));
  EXPECT_EQ(r.lines[1]["projects_scanned"], 1);
  // The scanned root is the Code folder that holds the one project found, not the whole home
  // folder.
  EXPECT_EQ(r.lines[1]["scanned_roots"], json::array({(home / "Code").native()}));

  const json gradle = r.of_type("inventory_toolchain")[0];
  EXPECT_EQ(gradle["name"], "Gradle caches");
  EXPECT_EQ(gradle["versions"][0]["status"], "in_use");

  const json emulators = r.of_type("inventory_emulators")[0];
  ASSERT_EQ(emulators["emulators"].size(), 1u);
  const json d = emulators["emulators"][0];
  EXPECT_EQ(keys(written(r, "inventory_emulators")["emulators"][0]),
            (std::vector<std::string>{"name", "path", "size_bytes", "api_level", "abi", "modified_epoch",
                                      "snapshot_bytes", "data_bytes", "running"}));
  EXPECT_EQ(d["name"], "Pixel_7");
  EXPECT_EQ(d["api_level"], "android-34");
  EXPECT_EQ(d["running"], true);
  EXPECT_EQ(emulators["total_bytes"], d["size_bytes"]);

  EXPECT_TRUE(r.of_type("inventory_simulators")[0]["unavailable_reason"].is_null());
  // Docker's strings are turned into numbers: "1GB" becomes 1'000'000'000 (decimal) and "0B"
  // becomes 0, with the counts taken from "TotalCount" and "Active".
  EXPECT_EQ(r.of_type("inventory_docker")[0]["stores"], json::array({{{"kind", "images"},
                                                                      {"size_bytes", 1'000'000'000},
                                                                      {"reclaimable_bytes", 0},
                                                                      {"count", 1},
                                                                      {"active", 1}}}));
  // The single "Would remove" line gives one item, and "1KB" is read as 1024 bytes, binary here,
  // unlike Docker's decimal units.
  EXPECT_EQ(r.of_type("inventory_homebrew")[0],
            json({{"type", "inventory_homebrew"}, {"cleanup_bytes", 1024}, {"cleanup_items", 1}}));
  // The folder sizes measured are kept for the next run.
  EXPECT_TRUE(fs::exists(home / ".velloran/browse-cache.json"));
}

TEST(InventoryCommand, SectionsArriveAsTheirToolsFinish) {
  FakeSystem sys;
  fs::create_directories(sys.system_root() / "Applications/Xcode.app");
  // Each tool notes that it started, then waits until the other two have started too: tools
  // run one after the other never meet, and the one left waiting says so once its patience
  // (far beyond any machine's delay in starting the others) runs out. Then each takes its own
  // time, so the sections finish in a known order: the simulators (xcrun twice, 1 s), Docker
  // (3 s), Homebrew (5 s).
  const std::string dir = sys.tools().string();
  // Patience is 12000 rounds of 0.01 s, about two minutes; a tool that gives up appends its name
  // to the "alone" file and then goes on to its own work.
  const auto meet = [&dir](const std::string& self, const std::string& a, const std::string& b) {
    return "touch '" + dir + "/started." + self + "'\ni=0\nwhile [ ! -e '" + dir + "/started." + a + "' ] || [ ! -e '" +
           dir + "/started." + b + "' ]; do\n  i=$((i + 1))\n  if [ $i -gt 12000 ]; then echo " + self + " >> '" + dir +
           "/alone'; break; fi\n  /bin/sleep 0.01\ndone\n";
  };
  // Each xcrun call sleeps 0.5 s, and the simulators section makes two calls, which together give
  // the 1 s named above.
  sys.add_script("xcrun", meet("xcrun", "docker", "brew") + "/bin/sleep 0.5\necho '{\"devices\":{}}'");
  // Docker fails with status 1 after 3 s, yet its section is still expected in its place.
  sys.add_script("docker", meet("docker", "xcrun", "brew") + "/bin/sleep 3\nexit 1");
  install_script(sys.system_root() / "opt/homebrew/bin/brew",
                 meet("brew", "xcrun", "docker") + "/bin/sleep 5\necho 'Would remove: /x'");

  const RunResult r = sys.run({"inventory"});
  // The emulators section needs no tool, so it comes first; the other three follow in the order
  // their tools finish.
  EXPECT_EQ(types(r), (std::vector<std::string>{"inventory_started", "inventory_scope", "inventory_emulators",
                                                "inventory_simulators", "inventory_docker", "inventory_homebrew",
                                                "inventory_finished"}));
  // Side by side: every tool met the other two.
  EXPECT_FALSE(fs::exists(sys.tools() / "alone")) << read_file(sys.tools() / "alone");
}

}  // namespace
}  // namespace velloran_test

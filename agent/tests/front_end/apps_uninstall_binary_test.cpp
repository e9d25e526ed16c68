// "apps" and "uninstall-plan" as the application sees them, on a fake system root and home.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/agent_harness.hpp"
#include "uninstall/bundles.hpp"

namespace velloran_test {
namespace {

using bundles::make_app;

// /Applications with Tool (com.example.tool, some data in the home Library), Safari and an
// application of its own name; mdls answers for the first bundle only.
struct Installed {
  FakeSystem sys;
  fs::path apps = sys.system_root() / "Applications";
  fs::path tool = make_app(apps, "Tool.app", "com.example.tool", "Tool");
  fs::path editor = make_app(apps, "Editor.app", "com.example.editor", "Editor");
  fs::path cache = sys.home() / "Library/Caches/com.example.tool";

  Installed() {
    make_app(apps, "Safari.app", "com.apple.Safari", "Safari");
    write_blocks(cache / "data", 8192);
    write_blocks(sys.home() / "Library/Preferences/com.example.tool.plist", 100);
    sys.add_tool("mdls", "kMDItemLastUsedDate = 2024-05-01 10:20:30 +0000\nkMDItemPhysicalSize = 4096\n", 0);
  }
};

TEST(AppsCommand, ListsRemovableApplicationsWithKnownUsageOnly) {
  Installed m;
  const auto r = m.sys.run({"apps"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  ASSERT_EQ(r.lines.size(), 1u) << r.out;
  EXPECT_EQ(r.raw_lines[0],
            "{\"type\":\"app_list\",\"apps\":[{\"name\":\"Editor\",\"bundle_id\":\"com.example.editor\",\"path\":\"" +
                m.editor.string() +
                "\",\"last_used_epoch\":1714558830,\"size_bytes\":4096},"
                "{\"name\":\"Tool\",\"bundle_id\":\"com.example.tool\",\"path\":\"" +
                m.tool.string() + "\"}]}");
}

TEST(AppsCommand, NothingInstalledGivesAnEmptyList) {
  FakeSystem sys;
  const auto r = sys.run({"apps"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.raw_lines, std::vector<std::string>{"{\"type\":\"app_list\",\"apps\":[]}"});
}

TEST(UninstallPlanCommand, PlansEachArgumentThatNamesAListedApplication) {
  Installed m;
  const std::string tool = m.tool.string();
  const std::string prefs = (m.sys.home() / "Library/Preferences/com.example.tool.plist").string();
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> types;  // event types in order
    int status;
  } cases[] = {
      {"identifier", {"com.example.tool"}, {"uninstall_plan"}, 0},
      {"path", {tool}, {"uninstall_plan"}, 0},
      {"trailing slash", {tool + "/"}, {"uninstall_plan"}, 0},
      {"doubled slash", {m.apps.string() + "//Tool.app"}, {"uninstall_plan"}, 0},
      {"miss then hit", {"/nowhere/Tool.app", "com.example.tool"}, {"error", "uninstall_plan"}, 0},
      {"two misses", {"/nowhere/Tool.app", "COM.EXAMPLE.TOOL"}, {"error", "error"}, 1},
      {"a path never matches identifiers", {"/com.example.tool"}, {"error"}, 1},
      {"Apple's own application", {"com.apple.Safari", (m.apps / "Safari.app").string()}, {"error", "error"}, 1},
  };
  for (const auto& c : cases) {
    const auto r = m.sys.run([&] {
      std::vector<std::string> args{"uninstall-plan"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      return args;
    }());
    EXPECT_EQ(r.exit_status, c.status) << c.name << r.err;
    std::vector<std::string> types;
    for (const auto& line : r.lines) types.push_back(line["type"]);
    EXPECT_EQ(types, c.types) << c.name;
    for (size_t i = 0; i < r.lines.size() && i < c.args.size(); ++i) {
      if (r.lines[i]["type"] == "error") {
        EXPECT_EQ(r.lines[i]["message"], "no installed app at " + c.args[i]) << c.name;
      }
    }
    for (const auto& plan : r.of_type("uninstall_plan")) {
      EXPECT_EQ(plan["app"]["path"], tool) << c.name;  // the listed path, not the argument's spelling
      ASSERT_EQ(plan["entries"].size(), 3u) << c.name;
      EXPECT_EQ(plan["entries"][0]["path"], tool);
      EXPECT_EQ(plan["entries"][0]["kind"], "Application");
      EXPECT_EQ(plan["entries"][1]["path"], m.cache.string());
      EXPECT_EQ(plan["entries"][1]["kind"], "Caches");
      EXPECT_EQ(plan["entries"][2]["path"], prefs);
      EXPECT_EQ(plan["entries"][2]["kind"], "Preferences");
      uint64_t sum = 0;
      for (const auto& entry : plan["entries"]) sum += entry["size_bytes"].get<uint64_t>();
      EXPECT_EQ(plan["total_bytes"], sum);
      EXPECT_GE(sum, 8192u + 4096u + 100u);
    }
  }
}

TEST(UninstallPlanCommand, WithoutArgumentsIsAUsageError) {
  FakeSystem sys;
  const auto r = sys.run({"uninstall-plan"});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.raw_lines,
            std::vector<std::string>{"{\"type\":\"error\",\"message\":\"usage: uninstall-plan <app-path|bundle-id> […]\"}"});
}

// A bundle whose Info.plist names the app "../../Documents" with an identifier that climbs out
// of the Library plans only the bundle, never the user's documents.
TEST(UninstallPlanCommand, CraftedBundlePlansNothingOutsideItsOwnEntries) {
  FakeSystem sys;
  const fs::path apps = sys.system_root() / "Applications";
  const fs::path bundle = make_app(apps, "Crafted.app", "../../Documents/Work", "../../Documents");
  write_blocks(sys.home() / "Documents/Work/report", 4096);
  write_blocks(sys.home() / "Documents/Work.plist", 100);
  write_blocks(sys.home() / "Documents.plist", 100);
  const auto r = sys.run({"uninstall-plan", bundle.string()});
  ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
  const auto plans = r.of_type("uninstall_plan");
  ASSERT_EQ(plans.size(), 1u);
  ASSERT_EQ(plans[0]["entries"].size(), 1u) << plans[0].dump();
  EXPECT_EQ(plans[0]["entries"][0]["path"], bundle.string());
}

}  // namespace
}  // namespace velloran_test

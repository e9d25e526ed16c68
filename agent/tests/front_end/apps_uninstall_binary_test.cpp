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
  // The arguments are the folder, the bundle's folder name, its identifier and its display name,
  // and the call returns the bundle's path. The same order holds for every make_app call below.
  fs::path tool = make_app(apps, "Tool.app", "com.example.tool", "Tool");
  fs::path editor = make_app(apps, "Editor.app", "com.example.editor", "Editor");
  // Tool's cache folder is named after its identifier, and the plan later lists it as the "Caches"
  // entry.
  fs::path cache = sys.home() / "Library/Caches/com.example.tool";

  Installed() {
    // Safari is created only so the tests can show that an Apple bundle is left out of "apps" and
    // refused by "uninstall-plan".
    make_app(apps, "Safari.app", "com.apple.Safari", "Safari");
    // The 8192-byte cache file and the 100-byte preferences file give a lower bound for the plan's
    // total in the plan test.
    write_blocks(cache / "data", 8192);
    write_blocks(sys.home() / "Library/Preferences/com.example.tool.plist", 100);
    // The mdls answer carries a last-used time and a physical size, which show up as
    // last_used_epoch and size_bytes in the app list.
    sys.add_tool("mdls", "kMDItemLastUsedDate = 2024-05-01 10:20:30 +0000\nkMDItemPhysicalSize = 4096\n", 0);
  }
};

// The expected list has Editor before Tool although Tool was created first. Only Editor carries
// the usage fields, and Safari does not appear at all.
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

// A fake root with no Applications folder still succeeds and still prints one app_list event.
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
  // Each case gives the arguments after "uninstall-plan", the event types expected in order, and
  // the exit status. The status is 0 when at least one argument was planned and 1 when none was.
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
  // The cases all run against the same fake system, so every case must leave the installed bundles
  // untouched.
  for (const auto& c : cases) {
    // The lambda puts the command name in front of the case's arguments.
    const auto r = m.sys.run([&] {
      std::vector<std::string> args{"uninstall-plan"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      return args;
    }());
    EXPECT_EQ(r.exit_status, c.status) << c.name << r.err;
    std::vector<std::string> types;
    for (const auto& line : r.lines) types.push_back(line["type"]);
    EXPECT_EQ(types, c.types) << c.name;
    // Pairing line i with argument i only works because each argument yields exactly one event, in
    // argument order. The error text repeats the argument exactly as it was spelled.
    for (size_t i = 0; i < r.lines.size() && i < c.args.size(); ++i) {
      if (r.lines[i]["type"] == "error") {
        EXPECT_EQ(r.lines[i]["message"], "no installed app at " + c.args[i]) << c.name;
      }
    }
    // Each plan must equal Tool's plan, whichever spelling matched: the bundle, then its cache,
    // then its preferences.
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
      // The total must be exactly the sum of the entry sizes.
      for (const auto& entry : plan["entries"]) sum += entry["size_bytes"].get<uint64_t>();
      EXPECT_EQ(plan["total_bytes"], sum);
      // Only a lower bound is checked, since allocated sizes can be larger than the bytes written.
      // The sum adds 8192 for the cache, 100 for the preferences and 4096 for the bundle.
      EXPECT_GE(sum, 8192u + 4096u + 100u);
    }
  }
}

// A missing argument is the only case here that exits with 2, and its usage text still goes out as
// a JSON error event.
TEST(UninstallPlanCommand, WithoutArgumentsIsAUsageError) {
  FakeSystem sys;
  const auto r = sys.run({"uninstall-plan"});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.raw_lines, std::vector<std::string>{
                             "{\"type\":\"error\",\"message\":\"usage: uninstall-plan <app-path|bundle-id> […]\"}"});
}

// A bundle whose Info.plist names the app "../../Documents" with an identifier that climbs out
// of the Library plans only the bundle, never the user's documents.
TEST(UninstallPlanCommand, CraftedBundlePlansNothingOutsideItsOwnEntries) {
  FakeSystem sys;
  const fs::path apps = sys.system_root() / "Applications";
  const fs::path bundle = make_app(apps, "Crafted.app", "../../Documents/Work", "../../Documents");
  // These three files sit exactly where the crafted identifier and name would lead if they were
  // joined under Library folders. Each would be planned if those values were not rejected.
  write_blocks(sys.home() / "Documents/Work/report", 4096);
  write_blocks(sys.home() / "Documents/Work.plist", 100);
  write_blocks(sys.home() / "Documents.plist", 100);
  const auto r = sys.run({"uninstall-plan", bundle.string()});
  ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
  const auto plans = r.of_type("uninstall_plan");
  ASSERT_EQ(plans.size(), 1u);
  // The dump is printed on failure so that any extra entry shows which path leaked.
  ASSERT_EQ(plans[0]["entries"].size(), 1u) << plans[0].dump();
  EXPECT_EQ(plans[0]["entries"][0]["path"], bundle.string());
}

// The paths of a plan's entries, in order.
std::vector<std::string> entry_paths(const nlohmann::json& plan) {
  // The entries' paths are kept in plan order, so comparisons against expected lists are
  // order-sensitive.
  std::vector<std::string> out;
  for (const auto& entry : plan["entries"]) out.push_back(entry["path"]);
  return out;
}

// Every planned path of these plans removed the way the application removes them: one "delete"
// request in uninstall mode, to the Trash.
RunResult uninstall_everything(const FakeSystem& sys, const std::vector<nlohmann::json>& plans) {
  // All entries of all plans go into one request. Its "uninstall" flag marks the deletion as an
  // uninstall.
  nlohmann::json request = {{"paths", nlohmann::json::array()}, {"uninstall", true}};
  for (const auto& plan : plans)
    for (const auto& entry : plan["entries"]) request["paths"].push_back(entry["path"]);
  // The request JSON is passed as the run's standard input.
  return sys.run({"delete"}, request.dump());
}

// Crafted bundles with short, generic or Apple identifiers and with names that other owners'
// folders carry, beside the real-looking data of Chrome, Docker, Microsoft, Apple and two
// command-line programs: their plans, and the uninstall that follows, take only the bundles.
TEST(UninstallPlanCommand, CraftedApplicationsTakeNothingOfOtherOwners) {
  FakeSystem sys;
  const fs::path apps = sys.system_root() / "Applications";
  const fs::path home = sys.home();
  make_app(apps, "Google Chrome.app", "com.google.Chrome", "Google Chrome");
  make_app(apps, "Docker.app", "com.docker.docker", "Docker");
  make_app(apps, "Microsoft Word.app", "com.microsoft.Word", "Microsoft Word");
  // These bundles carry bare prefixes, a prefix of Chrome's identifier, or names that match other
  // owners' folders, such as Google and the fish and emacs programs.
  const std::vector<fs::path> crafted = {
      make_app(apps, "Comet.app", "com", "Comet"),
      make_app(apps, "Grouper.app", "group", "Grouper"),
      make_app(apps, "Goo.app", "com.google", "Goo"),
      make_app(apps, "Google.app", "com.example.search", "Google"),
      make_app(apps, "Fish.app", "com.example.fish", "Fish"),
      make_app(apps, "Emacs.app", "org.gnu.Emacs", "Emacs"),
  };
  const fs::path apple = make_app(apps, "Apple Helper.app", "COM.Apple.helper", "Apple Helper");
  // Installing the fish and emacs tools makes their dot-folders belong to real programs, which
  // must survive the removal of Fish.app and Emacs.app.
  sys.add_tool("fish");
  sys.add_tool("emacs");
  const std::vector<fs::path> others = {
      home / "Library/Application Support/Google/Chrome/Default/History",
      home / "Library/Caches/Google/Chrome/Default/Cache/data",
      home / "Library/Caches/com.google.Chrome/data",
      home / "Library/Preferences/com.google.Chrome.plist",
      home / "Library/Containers/com.docker.docker/Data/vms/disk",
      home / "Library/Group Containers/group.com.docker/settings.json",
      home / "Library/Group Containers/UBF8T346G9.com.microsoft.oneauth/data",
      home / "Library/Application Support/com.apple.TCC/TCC.db",
      home / "Library/Containers/com.apple.TextEdit/Data/x",
      home / "Library/Containers/com.apple.Preview/Data/x",
      home / "Library/Containers/com.apple.VoiceMemos/Data/x",
      home / "Library/Caches/com.apple.Safari/x",
      home / "Library/Caches/com.apple.nsurlsessiond/x",
      home / "Library/Group Containers/group.com.apple.notes/x",
      home / ".config/fish/config.fish",
      home / ".local/share/fish/fish_history",
      home / ".config/emacs/init.el",
  };
  for (const auto& file : others) write_blocks(file, 4096);

  // The Apple-like bundle must already be missing from the listing. The plan's refusal of it
  // follows from that.
  const auto listed = sys.run({"apps"});
  ASSERT_EQ(listed.exit_status, 0) << listed.err;
  for (const auto& app : listed.lines.at(0)["apps"]) EXPECT_NE(app["path"], apple.string());

  std::vector<std::string> args{"uninstall-plan"};
  for (const auto& bundle : crafted) args.push_back(bundle.string());
  args.push_back(apple.string());
  const auto r = sys.run(args);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const auto plans = r.of_type("uninstall_plan");
  // There is one plan per crafted bundle, in argument order, and each plan's only entry is the
  // bundle itself.
  ASSERT_EQ(plans.size(), crafted.size());
  for (size_t i = 0; i < plans.size(); ++i) {
    EXPECT_EQ(entry_paths(plans[i]), std::vector<std::string>{crafted[i].string()}) << plans[i].dump();
  }
  EXPECT_EQ(r.of_type("error").size(), 1u);  // Apple's is never listed, so never planned

  const auto removed = uninstall_everything(sys, plans);
  ASSERT_EQ(removed.exit_status, 0) << removed.err;
  // The deletion's success count equals the number of bundles, so no other owner's file was part
  // of the request.
  EXPECT_EQ(removed.of_type("delete_finished").at(0)["ok_count"], crafted.size());
  for (const auto& bundle : crafted) EXPECT_FALSE(fs::exists(bundle)) << bundle;
  for (const auto& file : others) EXPECT_TRUE(fs::exists(file)) << file;
}

// An application held in /Applications as a link: the plan names what the removal takes, and
// the removal takes exactly that.
TEST(UninstallPlanCommand, AnApplicationHeldAsALinkIsPlannedAsTheRemovalTakesIt) {
  FakeSystem sys;
  const fs::path apps = sys.system_root() / "Applications";
  const fs::path drive = sys.system_root() / "Volumes/External";
  const fs::path home = sys.home();
  fs::create_directories(apps);
  // A bundle of its own on another drive: it goes, with the link and its data.
  const fs::path tool = make_app(drive, "Tool.app", "com.example.tool", "Tool");
  write_blocks(tool / "Contents/Resources/big", 64 * 1024);
  fs::create_directory_symlink(tool, apps / "Tool.app");
  const fs::path tool_cache = home / "Library/Caches/com.example.tool";
  write_blocks(tool_cache / "data", 4096);
  // A bundle inside another application: only the link can go; the application and its data stay.
  const fs::path helper =
      make_app(drive / "Suite.app/Contents/Applications", "Helper.app", "com.example.helper", "Helper");
  fs::create_directory_symlink(helper, apps / "Helper.app");
  const fs::path helper_cache = home / "Library/Caches/com.example.helper";
  write_blocks(helper_cache / "data", 4096);

  const auto r = sys.run({"uninstall-plan", (apps / "Tool.app").string(), (apps / "Helper.app").string()});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const auto plans = r.of_type("uninstall_plan");
  ASSERT_EQ(plans.size(), 2u);
  // Tool's plan names the link first, then the bundle it points to, then the cache found under the
  // bundle's identifier.
  EXPECT_EQ(entry_paths(plans[0]),
            (std::vector<std::string>{(apps / "Tool.app").string(), tool.string(), tool_cache.string()}));
  EXPECT_EQ(plans[0]["entries"][0]["kind"], "Application");
  EXPECT_EQ(plans[0]["entries"][0]["size_bytes"], allocated(apps / "Tool.app"));  // the link's own blocks
  EXPECT_EQ(plans[0]["entries"][1]["kind"], "Application");
  EXPECT_GE(plans[0]["entries"][1]["size_bytes"].get<uint64_t>(), 64u * 1024);
  // Helper's plan has only the link. Its own cache, although present, is not offered.
  EXPECT_EQ(plans[1]["entries"], nlohmann::json::array({{{"path", (apps / "Helper.app").string()},
                                                         {"size_bytes", allocated(apps / "Helper.app")},
                                                         {"kind", "Link only (the app itself stays where it is)"}}}));
  EXPECT_EQ(plans[1]["total_bytes"], allocated(apps / "Helper.app"));

  const auto removed = uninstall_everything(sys, plans);
  ASSERT_EQ(removed.exit_status, 0) << removed.err;
  const auto finished = removed.of_type("delete_finished").at(0);
  // Four removals: Tool's link, bundle and cache, plus Helper's link.
  EXPECT_EQ(finished["ok_count"], 4);
  EXPECT_EQ(finished["fail_count"], 0);
  // The freed bytes must cover at least the 64 KiB resource file and the 4096-byte cache.
  EXPECT_GE(finished["freed_bytes"].get<uint64_t>(), 64u * 1024 + 4096);
  for (const fs::path& gone : {apps / "Tool.app", tool, tool_cache, apps / "Helper.app"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(gone))) << gone;
  // Helper's target and its cache stay, because only the link was planned.
  EXPECT_TRUE(fs::exists(helper / "Contents/Info.plist"));
  EXPECT_TRUE(fs::exists(helper_cache / "data"));
}

}  // namespace
}  // namespace velloran_test

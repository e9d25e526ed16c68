// The uninstall plan: which files and folders of the user's Library and home folder are
// offered as an application's own, in which order, with which sizes; and that no text from a
// bundle's property list can steer the plan to anything else.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "attribution.hpp"
#include "uninstall/bundles.hpp"
#include "uninstall/uninstall_plan.hpp"

namespace velloran_test {
namespace {

using velloran_core::attribution::InstalledApps;
using velloran_core::uninstall::AppListing;
using velloran_core::uninstall::FootprintEntry;
using velloran_core::uninstall::name_variants;
using velloran_core::uninstall::Plan;
using velloran_core::uninstall::split_camel;
using velloran_core::uninstall::uninstall_plan;

// A home folder with a Library, an application bundle in a fake /Applications, and the table
// of installed applications holding it (plus whatever a test adds).
struct Machine {
  TempDir dir;
  fs::path home = dir / "home";
  fs::path library = home / "Library";
  fs::path apps = dir / "Applications";
  InstalledApps installed;

  AppListing install(const std::string& name, const std::string& id) {
    const fs::path bundle = bundles::make_app(apps, name + ".app", id, name);
    add(id, name, bundle);
    return AppListing{name, id, bundle, std::nullopt, std::nullopt};
  }
  void add(const std::string& id, const std::string& name, const fs::path& location) {
    installed.installs.emplace_back(id, location);
    installed.names.insert_or_assign(id, name);
  }
  fs::path file(const std::string& relative, uint64_t bytes = 100) {
    write_blocks(home / relative, bytes);
    return home / relative;
  }
  fs::path folder(const std::string& relative) {
    write_blocks(home / relative / "data", 4096);
    return home / relative;
  }
  Plan plan(const AppListing& app) const { return uninstall_plan(app, installed, home); }
};

std::vector<fs::path> paths_of(const Plan& plan) {
  std::vector<fs::path> out;
  for (const auto& entry : plan) out.push_back(entry.path);
  return out;
}

std::vector<std::string> kinds_of(const Plan& plan) {
  std::vector<std::string> out;
  for (const auto& entry : plan) out.push_back(entry.kind);
  return out;
}

TEST(SplitCamel, SpacesAtTheHumps) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"ToolsPro", "Tools Pro"}, {"XMLParser", "XML Parser"}, {"Mac2Go", "Mac2 Go"},
               {"", ""},                  {"lower", "lower"},           {"ABC", "ABC"},
               {"ÄpfelPro", "Äpfel Pro"}, {"éA", "éA"}};
  for (const auto& c : cases) EXPECT_EQ(split_camel(c.in), c.out) << c.in;
}

TEST(NameVariants, SpacesAndLongerProductNames) {
  using V = std::vector<std::string>;
  const struct {
    const char* name;
    const char* id;
    V variants;
  } cases[] = {
      {"Visual Studio Code", "com.microsoft.VSCode",
       V{"Visual Studio Code", "VisualStudioCode", "Visual_Studio_Code", "Visual-Studio-Code"}},
      {"Foo", "com.acme.FooToolsPro", V{"Foo", "FooToolsPro", "Foo Tools Pro"}},
      {"Foo", "com.acme.footoolspro", V{"Foo"}},  // no hump
      {"Foo", "com.acme.FooTool", V{"Foo"}},      // tail shorter than 8
      {"Foo", "com.acme.Foodtools", V{"Foo"}},    // d after the name: not a word boundary
      {"A B", "com.example.ab", V{"A B"}},        // too short for space variants
      {"My App", "com.example.MyAppHelper", V{"My App", "MyApp", "My_App", "My-App", "MyAppHelper", "My App Helper"}},
  };
  for (const auto& c : cases) EXPECT_EQ(name_variants(c.name, c.id), c.variants) << c.name << " " << c.id;
}

TEST(UninstallPlan, IdentifierLookupsInStepOrder) {
  Machine m;
  const auto app = m.install("Tool", "com.example.tool");
  const fs::path prefs = m.file("Library/Preferences/com.example.tool.plist");
  const fs::path cache = m.folder("Library/Caches/com.example.tool");
  const fs::path cookies = m.file("Library/HTTPStorages/com.example.tool.binarycookies");
  m.file("Library/Preferences/com.example.tool.agent.plist");  // only the exact preferences file
  const fs::path by_host = m.file("Library/Preferences/ByHost/com.example.tool.0123.plist");
  m.folder("Library/Caches/com.example.toolkit");  // another identifier sharing the prefix
  const fs::path helper = m.file("Library/Application Support/com.example.tool.helper");
  m.file("Library/Application Support/com.example.tool.pro.plist");  // an installed application's
  m.add("com.example.tool.pro", "Tool Pro", m.apps / "Tool Pro.app");
  const fs::path state = m.folder("Library/Saved Application State/com.example.tool.savedState");
  const fs::path synced = m.file("Library/SyncedPreferences/com.example.tool.plist");
  const fs::path autosave = m.folder("Library/Autosave Information/com.example.tool");
  const fs::path downloads = m.folder("Library/Caches/com.apple.nsurlsessiond/Downloads/com.example.tool");
  const fs::path web = m.folder("Library/WebKit/com.apple.WebKit.WebContent/com.example.tool");
  const fs::path group1 = m.folder("Library/Group Containers/TEAMID.com.example.tool");
  const fs::path group2 = m.folder("Library/Group Containers/group.com.example.tool.shared");
  m.folder("Library/Group Containers/TEAMID.com.example.toolkit");

  const Plan plan = m.plan(app);
  auto found = paths_of(plan);
  std::sort(found.end() - 2, found.end());  // one listing: the platform's order
  EXPECT_EQ(found, (std::vector<fs::path>{app.path, helper, cache, cookies, prefs, state, by_host, synced,
                                                   autosave, downloads, web, group1, group2}));
  EXPECT_EQ(kinds_of(plan),
            (std::vector<std::string>{"Application", "Support files", "Caches", "Web data", "Preferences",
                                      "Saved state", "Preferences", "Preferences", "Support files", "Caches",
                                      "Web data", "Containers", "Containers"}));
  ASSERT_FALSE(plan.empty());
  EXPECT_GE(plan[0].size_bytes, 4096u);
  EXPECT_GE(plan[2].size_bytes, 4096u);  // a folder: everything below it
}

TEST(UninstallPlan, SecondCopyInstalledPlansOnlyTheBundle) {
  Machine m;
  const auto app = m.install("Tool", "com.example.tool");
  m.folder("Library/Caches/com.example.tool");
  m.add("com.example.tool", "Tool", m.home / "Applications" / "Tool.app");
  EXPECT_EQ(paths_of(m.plan(app)), std::vector<fs::path>{app.path});
}

TEST(UninstallPlan, LaunchAgentsByNameAndByProgram) {
  Machine m;
  const auto app = m.install("Tool", "com.example.tool");
  const fs::path agents = m.library / "LaunchAgents";
  const std::string exe = (app.path / "Contents/MacOS/Tool").string();
  write_file(agents / "com.example.tool.plist", "not a property list");  // listed whatever it holds
  write_file(agents / "org.example.updater.plist",
             bundles::xml_plist({{"Label", "u"}}, std::pair{std::string("ProgramArguments"),
                                                            std::vector<std::string>{exe, "--run"}}));
  write_file(agents / "org.example.direct.plist", bundles::xml_plist({{"Program", exe}}));
  write_file(agents / "org.example.climb.plist",
             bundles::xml_plist({{"Program", app.path.string() + "/../../usr/bin/x"}}));
  write_file(agents / "org.example.up.plist", bundles::xml_plist({{"Program", app.path.string() + "/.."}}));
  write_file(agents / "org.example.other.plist", bundles::xml_plist({{"Program", "/usr/bin/true"}}));
  write_file(agents / "org.example.empty.plist",
             bundles::xml_plist({}, std::pair{std::string("ProgramArguments"), std::vector<std::string>{}}));
  write_file(agents / "com.apple.something.plist", bundles::xml_plist({{"Program", exe}}));
  write_file(m.dir / "elsewhere.plist", bundles::xml_plist({{"Program", exe}}));
  fs::create_symlink(m.dir / "elsewhere.plist", agents / "org.example.link.plist");

  auto found = paths_of(m.plan(app));
  std::sort(found.begin() + 1, found.end());
  EXPECT_EQ(found, (std::vector<fs::path>{app.path, agents / "com.example.tool.plist",
                                          agents / "org.example.direct.plist", agents / "org.example.updater.plist"}));
}

TEST(UninstallPlan, NameLookupsOnlyForDistinctNames) {
  Machine m;
  // Name-based folders of every kind for three applications; only "Visual Studio Code" is
  // distinct and long enough to get them.
  const auto code = m.install("Visual Studio Code", "com.microsoft.VSCode");
  const auto go = m.install("Go", "org.golang.go");
  const auto notes = m.install("Notes", "com.example.notes");
  m.add("org.other.notes", "NOTES", m.home / "Applications/Other Notes.app");
  for (const char* name : {"Visual Studio Code", "Go", "Notes"}) {
    m.folder(std::string("Library/Application Support/") + name);
    m.file(std::string("Library/Services/") + name + ".workflow");
  }
  m.folder(".config/go");
  m.folder(".config/notes");
  const fs::path code_support = m.home / "Library/Application Support/Visual Studio Code";
  const fs::path code_logs = m.folder("Library/Logs/Visual-Studio-Code");
  const fs::path code_prefs = m.file("Library/Preferences/VisualStudioCode.plist");
  const fs::path code_data = m.folder("Library/Application Support/Code");
  const fs::path code_settings = m.folder(".vscode");
  const fs::path code_workflow = m.home / "Library/Services/Visual Studio Code.workflow";
  const fs::path code_tool = m.folder(".config/visualstudiocode");

  EXPECT_EQ(paths_of(m.plan(code)), (std::vector<fs::path>{code.path, code_data, code_settings, code_support,
                                                           code_prefs, code_logs, code_workflow, code_tool}));
  EXPECT_EQ(paths_of(m.plan(go)), std::vector<fs::path>{go.path});
  EXPECT_EQ(paths_of(m.plan(notes)), std::vector<fs::path>{notes.path});
}

TEST(UninstallPlan, CommandLineToolFoldersSkipTheToolsOwnNames) {
  Machine m;
  const auto claude = m.install("Claude", "com.anthropic.claudefordesktop");
  m.folder(".config/claude");
  const fs::path support = m.folder("Library/Application Support/Claude");
  EXPECT_EQ(paths_of(m.plan(claude)), (std::vector<fs::path>{claude.path, support}));

  const auto tool = m.install("Big Tool", "com.example.bigtool");
  const fs::path cache = m.folder(".cache/bigtool");
  const fs::path share = m.folder(".local/share/bigtool");
  m.file(".config/bigtool");  // a file, not a folder
  EXPECT_EQ(paths_of(m.plan(tool)), (std::vector<fs::path>{tool.path, cache, share}));
}

TEST(UninstallPlan, LinksAreSizedThemselvesAndMissingBundleCountsZero) {
  Machine m;
  const auto app = m.install("Tool", "com.example.tool");
  write_blocks(m.dir / "big" / "blob", 1 << 20);
  fs::create_directories(m.library / "Caches");
  const std::string target = (m.dir / "big").string();
  fs::create_symlink(target, m.library / "Caches" / "com.example.tool");
  fs::remove_all(app.path);

  const Plan plan = m.plan(app);
  ASSERT_EQ(plan.size(), 2u);
  EXPECT_EQ(plan[0], (FootprintEntry{app.path, "Application", 0}));
  EXPECT_EQ(plan[1], (FootprintEntry{m.library / "Caches/com.example.tool", "Caches", target.size()}));
}

TEST(UninstallPlan, VendorManagedOrHomelessPlansNothing) {
  Machine m;
  const auto falcon = m.install("Falcon", "com.example.falcon");
  EXPECT_TRUE(m.plan(falcon).empty());
  const auto tool = m.install("Tool", "com.example.tool");
  EXPECT_TRUE(uninstall_plan(tool, m.installed, std::nullopt).empty());
}

// A bundle's name and identifier are outside input: a crafted Info.plist must not be able to
// put the user's own folders into the plan.
TEST(UninstallPlan, CraftedNamesAndIdentifiersReachNothingOutside) {
  Machine m;
  const fs::path work = m.folder("Documents/Work");
  m.file("Documents/Work.plist");
  m.file("Documents.plist");
  m.folder(".hidden");
  m.folder("Library/Application Support/.hidden");
  m.folder("Library/Group Containers/.hidden.");
  m.folder(".config/work");
  const struct {
    std::string name;
    std::string id;
  } crafted[] = {
      {"../../Documents/Work", "com.example.crafted"},  // name climbs out of Application Support
      {"Crafted", work.string()},                       // absolute identifier
      {"Crafted", "../../Documents/Work"},              // identifier climbs out of Autosave Information
      {"../../Documents", ""},                          // empty identifier
      {"Workshop", "com.example.Work/../../../Documents/Work"},
  };
  for (const auto& c : crafted) {
    const AppListing app{c.name, c.id, m.apps / "Crafted.app", std::nullopt, std::nullopt};
    m.installed = InstalledApps{};
    m.add(c.id, c.name, app.path);
    const Plan plan = m.plan(app);
    ASSERT_FALSE(plan.empty()) << c.name << " " << c.id;
    for (size_t i = 1; i < plan.size(); ++i) {
      ADD_FAILURE() << c.name << " / " << c.id << " planned " << plan[i].path;
    }
  }
}

}  // namespace
}  // namespace velloran_test

// The uninstall plan: which files and folders of the user's Library and home folder are
// offered as an application's own, in which order, with which sizes; and that no text from a
// bundle's property list can steer the plan to anything else.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "attribution.hpp"
#include "scanner/scanner.hpp"
#include "support/disk_usage.hpp"
#include "support/scoped_env.hpp"
#include "uninstall/bundles.hpp"
#include "uninstall/uninstall_plan.hpp"

namespace velloran_core::uninstall {
// Google Test finds PrintTo through argument-dependent lookup, so it has to sit in
// FootprintEntry's own namespace. A failed comparison of entries or plans then prints each entry
// as path, kind and size instead of raw bytes.
inline void PrintTo(const FootprintEntry& e, std::ostream* os) {
  *os << "(" << e.path << ", " << e.kind << ", " << e.size_bytes << ")";
}
}  // namespace velloran_core::uninstall

namespace velloran_test {
namespace {

using velloran_core::attribution::InstalledApps;
using velloran_core::uninstall::AppListing;
using velloran_core::uninstall::FootprintEntry;
using velloran_core::uninstall::is_apple_identifier;
using velloran_core::uninstall::name_variants;
using velloran_core::uninstall::Plan;
using velloran_core::uninstall::split_camel;
using velloran_core::uninstall::uninstall_plan;

// A home folder with a Library, an application bundle in a fake /Applications, and the table
// of installed applications holding it (plus whatever a test adds).
struct Machine {
  TempDir dir;
  // Members are initialised in declaration order, and each path here is built from the one above
  // it, so moving home above dir or library above home would read a member that is not yet built.
  fs::path home = dir / "home";
  fs::path library = home / "Library";
  fs::path apps = dir / "Applications";
  fs::path programs = dir / "bin";  // the only folder of command-line programs
  // The table of installed applications handed to every plan. Tests add rival owners to it through
  // add() before calling plan().
  InstalledApps installed;
  ScopedEnv env;  // no real tool is reachable from the checks the plan makes

  // Only the program folder is created up front. HOME points at the fake home, and PATH at nothing
  // but the program folder, so a program lookup finds only what program() writes there.
  Machine() {
    fs::create_directories(programs);
    env.set("HOME", home.string()).set("PATH", programs.string());
  }

  // Writes Name.app under the fake Applications folder with both identifier and display name, then
  // records it as installed. The returned listing leaves its last two fields empty.
  AppListing install(const std::string& name, const std::string& id) {
    const fs::path bundle = bundles::make_app(apps, name + ".app", id, name);
    add(id, name, bundle);
    return AppListing{name, id, bundle, std::nullopt, std::nullopt};
  }
  // installs may hold several locations for one identifier, which is how a second copy is
  // modelled. names keeps one name per identifier, and a later call replaces it. No bundle is
  // written, so a rival added this way exists only in the table.
  void add(const std::string& id, const std::string& name, const fs::path& location) {
    installed.installs.emplace_back(id, location);
    installed.names.insert_or_assign(id, name);
  }
  // Returns the absolute path so the result can go straight into an expected plan. The default of
  // 100 bytes still takes at least one block on disk.
  fs::path file(const std::string& relative, uint64_t bytes = 100) {
    write_blocks(home / relative, bytes);
    return home / relative;
  }
  // A folder is made real by a 4096-byte file named data inside it, so it is never empty and has a
  // size. The hard-link test counts that data file by name.
  fs::path folder(const std::string& relative) {
    write_blocks(home / relative / "data", 4096);
    return home / relative;
  }
  // A command-line program of this name in the program folder.
  void program(const std::string& name) { write_file(programs / name, "#!/bin/sh\n"); }
  // Hands the program folder as the only place to look for command-line programs, matching PATH,
  // together with the fake home.
  Plan plan(const AppListing& app) const {
    const std::vector<fs::path> folders{programs};
    return uninstall_plan(app, installed, home, folders);
  }
};

// Reduces a plan to its paths so an order mismatch shows as a readable diff.
std::vector<fs::path> paths_of(const Plan& plan) {
  std::vector<fs::path> out;
  for (const auto& entry : plan) out.push_back(entry.path);
  return out;
}

// Reduces a plan to its kind labels, in plan order.
std::vector<std::string> kinds_of(const Plan& plan) {
  std::vector<std::string> out;
  for (const auto& entry : plan) out.push_back(entry.kind);
  return out;
}

// A space goes before a capital that follows a lowercase letter or digit ("Mac2Go" to "Mac2 Go"),
// and before the last capital of a run that is followed by lowercase ("XMLParser" to "XML
// Parser"). Text with no hump ("lower", "ABC", the empty string) stays as it is. The two non-ASCII
// cases expect no space between "é" and "A".
TEST(SplitCamel, SpacesAtTheHumps) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"ToolsPro", "Tools Pro"}, {"XMLParser", "XML Parser"},
               {"Mac2Go", "Mac2 Go"},     {"", ""},
               {"lower", "lower"},        {"ABC", "ABC"},
               {"ÄpfelPro", "Äpfel Pro"}, {"éA", "éA"}};
  // Streaming the input labels which case failed, since the table shares one assertion.
  for (const auto& c : cases) EXPECT_EQ(split_camel(c.in), c.out) << c.in;
}

// Expected order: the name, then for names with spaces the joined, underscore and hyphen forms,
// then a longer product name taken from the identifier's last part with its split_camel form. The
// longer name is expected only when that part starts with the joined name at a capital hump and is
// at least eight characters long ("FooTool" has seven).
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
  // Each case prints name and identifier on failure.
  for (const auto& c : cases) EXPECT_EQ(name_variants(c.name, c.id), c.variants) << c.name << " " << c.id;
}

// Lookups by identifier take the exact name or the identifier followed by a dot. So
// "com.example.toolkit" stays, while "com.example.tool.helper" is taken because no installed
// application owns that identifier. The expected list fixes the order of the Library steps:
// Application Support, Caches, HTTPStorages, Preferences, saved state, ByHost, SyncedPreferences,
// Autosave, session downloads, WebKit content, group containers.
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
  // Registering the owner after its file is written is enough, because the plan reads the table
  // only when it is made.
  m.add("com.example.tool.pro", "Tool Pro", m.apps / "Tool Pro.app");
  const fs::path state = m.folder("Library/Saved Application State/com.example.tool.savedState");
  const fs::path synced = m.file("Library/SyncedPreferences/com.example.tool.plist");
  const fs::path autosave = m.folder("Library/Autosave Information/com.example.tool");
  // Folders kept under Apple's own service identifiers are still searched for entries named by the
  // application's identifier. The Apple-named parent itself is not planned.
  const fs::path downloads = m.folder("Library/Caches/com.apple.nsurlsessiond/Downloads/com.example.tool");
  const fs::path web = m.folder("Library/WebKit/com.apple.WebKit.WebContent/com.example.tool");
  // Both the team-prefixed and the "group." forms match, and the toolkit container on the next
  // lines does not.
  const fs::path group1 = m.folder("Library/Group Containers/TEAMID.com.example.tool");
  const fs::path group2 = m.folder("Library/Group Containers/group.com.example.tool.shared");
  m.folder("Library/Group Containers/TEAMID.com.example.toolkit");

  const Plan plan = m.plan(app);
  auto found = paths_of(plan);
  // Directory listing order is not fixed, so only the two group containers, which come from one
  // listing, are sorted. "TEAMID..." sorts before "group..." because 'T' comes before 'g' in byte
  // order.
  std::sort(found.end() - 2, found.end());  // one listing: the platform's order
  EXPECT_EQ(found, (std::vector<fs::path>{app.path, helper, cache, cookies, prefs, state, by_host, synced, autosave,
                                          downloads, web, group1, group2}));
  // The labels show how steps map to kinds. HTTPStorages and WebKit content are both "Web data".
  // ByHost and SyncedPreferences count as "Preferences", autosaves as "Support files", and session
  // downloads as "Caches".
  EXPECT_EQ(kinds_of(plan),
            (std::vector<std::string>{"Application", "Support files", "Caches", "Web data", "Preferences",
                                      "Saved state", "Preferences", "Preferences", "Support files", "Caches",
                                      "Web data", "Containers", "Containers"}));
  // ASSERT stops the test before plan[0] would index an empty plan.
  ASSERT_FALSE(plan.empty());
  // The bundle holds a 4096-byte executable plus its Info.plist, so its size is at least 4096.
  EXPECT_GE(plan[0].size_bytes, 4096u);
  // plan[2] is the cache folder, whose 4096-byte data file must be counted.
  EXPECT_GE(plan[2].size_bytes, 4096u);  // a folder: everything below it
}

// Every entry's size is the space its removal gives back, as du counts it: a small file its
// blocks, a sparse file only its written blocks, a folder of many small files and a sparse one
// the blocks below it, a link its own blocks.
TEST(UninstallPlan, EntrySizesAreTheSpaceTheirRemovalGivesBack) {
  // Sizes are compared with du, not with file lengths. Forty ten-byte files take at least one
  // block each, far more than 400 bytes, and a sparse file of 200 << 20 = 209715200 bytes takes
  // only its written blocks.
  Machine m;
  const auto app = m.install("Tool", "com.example.tool");
  const fs::path cache = m.home / "Library/Caches/com.example.tool";
  for (int i = 0; i < 40; ++i) write_file(cache / ("entry" + std::to_string(i)), "ten bytes!");
  write_sparse(cache / "index.db", uint64_t{200} << 20);
  const fs::path prefs = m.file("Library/Preferences/com.example.tool.plist", 100);
  const fs::path by_host = m.home / "Library/Preferences/ByHost/com.example.tool.0123.plist";
  write_sparse(by_host, uint64_t{200} << 20);
  write_blocks(m.dir / "elsewhere" / "a-rather-long-folder-name-for-the-link-target" / "blob", 1 << 20);
  const fs::path logs = m.library / "Logs/com.example.tool";
  fs::create_directories(logs.parent_path());
  // Logs holds a link to an outside folder with a 1 MiB blob. The entry must count the link alone.
  fs::create_symlink(m.dir / "elsewhere" / "a-rather-long-folder-name-for-the-link-target", logs);

  const Plan plan = m.plan(app);
  // Logs falls between Caches and Preferences in step order.
  EXPECT_EQ(paths_of(plan), (std::vector<fs::path>{app.path, cache, logs, prefs, by_host}));
  uint64_t total = 0;
  for (const auto& entry : plan) {
    // Each entry is compared on its own, so a size that lands on the wrong entry fails even when
    // the total matches.
    EXPECT_EQ(entry.size_bytes, velloran_test::du_bytes({entry.path})) << entry.path;
    total += entry.size_bytes;
  }
  // 1 << 20 is 1048576. Counting either sparse file's length, or the link's target, would alone
  // pass that bound.
  EXPECT_LT(total, uint64_t{1} << 20);  // not the files' lengths, nor what the link leads to
}

// The plan goes as one removal: a file with several hard links counts once, with the entry that
// holds the last of them (inside one folder, or shared by two entries, or by the bundle and its
// data), and not at all while a link of it stays outside the plan.
TEST(UninstallPlan, AHardLinkedFileCountsOnceAndOnlyWhenAllItsLinksGo) {
  // Links per file: model.bin (256 KiB) has three more, in support and one in the cache.
  // weights.bin (512 KiB) is in the bundle with one link in support. kept.bin (128 KiB) is in the
  // cache with one link in Documents, outside any entry. Blocks are credited to the entry that
  // removes a file's last planned link.
  Machine m;
  const auto app = m.install("Tool", "com.example.tool");
  const fs::path support = m.folder("Library/Application Support/com.example.tool");
  write_blocks(support / "model.bin", 256 * 1024);
  fs::create_hard_link(support / "model.bin", support / "model-copy.bin");
  fs::create_directories(support / "versions/1");
  fs::create_hard_link(support / "model.bin", support / "versions/1/model.bin");
  write_blocks(app.path / "Contents/Resources/weights.bin", 512 * 1024);
  fs::create_hard_link(app.path / "Contents/Resources/weights.bin", support / "weights.bin");
  const fs::path cache = m.folder("Library/Caches/com.example.tool");
  fs::create_hard_link(support / "model.bin", cache / "model.bin");
  write_blocks(cache / "kept.bin", 128 * 1024);
  fs::create_directories(m.home / "Documents");
  fs::create_hard_link(cache / "kept.bin", m.home / "Documents/kept.bin");

  const Plan plan = m.plan(app);
  // The agents, preferences and name lookups find nothing here, so exactly three entries come back
  // in this order.
  ASSERT_EQ(paths_of(plan), (std::vector<fs::path>{app.path, support, cache}));
  // The bundle's weights go with the support folder's link, the model with the cache's.
  EXPECT_EQ(plan[0].size_bytes, velloran_test::freed_bytes({app.path}));
  // support frees its data file plus the weights, whose other link went with the bundle. Its model
  // links do not free the model, since the cache still holds one.
  EXPECT_EQ(plan[1].size_bytes,
            velloran_test::freed_bytes({app.path, support}) - velloran_test::freed_bytes({app.path}));
  // Differences of freed_bytes over growing sets give each entry's share in plan order.
  EXPECT_EQ(plan[2].size_bytes,
            velloran_test::freed_bytes({app.path, support, cache}) - velloran_test::freed_bytes({app.path, support}));
  // The model is missing from support's share because its last planned link is in the cache.
  EXPECT_EQ(plan[1].size_bytes, allocated(support / "data") + allocated(support / "weights.bin"));
  // kept.bin is not counted, because its link in Documents stays.
  EXPECT_EQ(plan[2].size_bytes, allocated(cache / "data") + allocated(cache / "model.bin"));
  // The shares add up to exactly what removing all three frees, so nothing is counted twice.
  EXPECT_EQ(plan[0].size_bytes + plan[1].size_bytes + plan[2].size_bytes,
            velloran_test::freed_bytes({app.path, support, cache}));
}

// An identifier of two parts is too short for lookups by prefix, but the folders of exactly its
// name are its own, in every Library folder that keeps folders by identifier.
TEST(UninstallPlan, TwoPartIdentifiersFindTheFoldersOfExactlyTheirName) {
  // For each case a fresh Machine is built, so no case sees another's files or installs.
  const struct {
    const char* id;
    std::optional<std::string> product;  // another installed application's identifier
    bool group_planned;
  } cases[] = {
      {"acme.tool", std::nullopt, true},
      {"com.acme", std::nullopt, true},
      // A vendor's group container is shared with the vendor's other products.
      {"com.acme", "com.acme.suite", false},
  };
  for (const auto& c : cases) {
    Machine m;
    const std::string id = c.id;
    const auto app = m.install("Widget", id);
    // The suite's identifier starts with "com.acme.", so the vendor's team container stays.
    if (c.product) m.add(*c.product, "Acme Suite", m.apps / "Acme Suite.app");
    std::vector<fs::path> expected{app.path};
    // The seven folders named exactly by the identifier, in the order the plan is expected to list
    // them. The Preferences file, saved state, WebKit content and group container follow.
    for (const char* folder :
         {"Application Support", "Caches", "HTTPStorages", "WebKit", "Logs", "Application Scripts", "Containers"}) {
      expected.push_back(m.folder(std::string("Library/") + folder + "/" + id));
    }
    expected.push_back(m.file("Library/Preferences/" + id + ".plist"));
    expected.push_back(m.folder("Library/Saved Application State/" + id + ".savedState"));
    expected.push_back(m.folder("Library/WebKit/com.apple.WebKit.WebContent/" + id));
    const fs::path group = m.folder("Library/Group Containers/TEAMID." + id);
    if (c.group_planned) expected.push_back(group);
    // Names that merely start or end with the identifier: lookups by prefix.
    m.folder("Library/Caches/" + id + ".helper");
    m.folder("Library/Application Support/" + id + ".data");
    m.file("Library/Preferences/ByHost/" + id + ".0123.plist");
    m.folder("Library/Group Containers/group." + id + ".shared");
    // The identifier at the end of a longer name is not a match either.
    m.folder("Library/Group Containers/org.other." + id);

    EXPECT_EQ(paths_of(m.plan(app)), expected) << id;
  }
}

// The same identifier installed a second time, in the home's Applications, still owns the cache,
// so only the chosen bundle is planned.
TEST(UninstallPlan, SecondCopyInstalledPlansOnlyTheBundle) {
  Machine m;
  const auto app = m.install("Tool", "com.example.tool");
  m.folder("Library/Caches/com.example.tool");
  m.add("com.example.tool", "Tool", m.home / "Applications" / "Tool.app");
  EXPECT_EQ(paths_of(m.plan(app)), std::vector<fs::path>{app.path});
}

// Agents are taken by file name equal to the identifier, or by a Program or first ProgramArguments
// path inside the bundle. The executable path is never created, so the match is on path text. A
// path that climbs out with "..", a path to the bundle's parent, an empty argument array, an
// Apple-named agent, and a link to a file outside are all left.
TEST(UninstallPlan, LaunchAgentsByNameAndByProgram) {
  Machine m;
  const auto app = m.install("Tool", "com.example.tool");
  const fs::path agents = m.library / "LaunchAgents";
  const std::string exe = (app.path / "Contents/MacOS/Tool").string();
  // The file name alone qualifies it, so its unparseable contents do not matter.
  write_file(agents / "com.example.tool.plist", "not a property list");  // listed whatever it holds
  write_file(agents / "org.example.updater.plist",
             bundles::xml_plist({{"Label", "u"}},
                                std::pair{std::string("ProgramArguments"), std::vector<std::string>{exe, "--run"}}));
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
  // Agents come from one listing, so everything after the bundle is sorted. "com..." sorts before
  // "org...", and "direct" before "updater".
  std::sort(found.begin() + 1, found.end());
  EXPECT_EQ(found, (std::vector<fs::path>{app.path, agents / "com.example.tool.plist",
                                          agents / "org.example.direct.plist", agents / "org.example.updater.plist"}));
}

// Only a distinct, long enough name gets name lookups. "Go" is too short, and "Notes" clashes with
// another installed name.
TEST(UninstallPlan, NameLookupsOnlyForDistinctNames) {
  Machine m;
  // Name-based folders of every kind for three applications; only "Visual Studio Code" is
  // distinct and long enough to get them.
  const auto code = m.install("Visual Studio Code", "com.microsoft.VSCode");
  const auto go = m.install("Go", "org.golang.go");
  const auto notes = m.install("Notes", "com.example.notes");
  // The other application's name differs from "Notes" only by letter case.
  m.add("org.other.notes", "NOTES", m.home / "Applications/Other Notes.app");
  for (const char* name : {"Visual Studio Code", "Go", "Notes"}) {
    m.folder(std::string("Library/Application Support/") + name);
    m.file(std::string("Library/Services/") + name + ".workflow");
  }
  // Folders under .config named by the lowercased names, which the plan must leave for the short
  // and the clashing application.
  m.folder(".config/go");
  m.folder(".config/notes");
  const fs::path code_support = m.home / "Library/Application Support/Visual Studio Code";
  const fs::path code_logs = m.folder("Library/Logs/Visual-Studio-Code");
  const fs::path code_prefs = m.file("Library/Preferences/VisualStudioCode.plist");
  const fs::path code_data = m.folder("Library/Application Support/Code");
  const fs::path code_settings = m.folder(".vscode");
  const fs::path code_workflow = m.home / "Library/Services/Visual Studio Code.workflow";
  const fs::path code_tool = m.folder(".config/visualstudiocode");

  // For the three-word name the expected plan lists the folders "Code" and ".vscode" first, then
  // Application Support by the spaced name, Preferences by the joined form, Logs by the hyphen
  // form, the Services workflow, and finally .config by the lowercased joined form.
  EXPECT_EQ(paths_of(m.plan(code)), (std::vector<fs::path>{code.path, code_data, code_settings, code_support,
                                                           code_prefs, code_logs, code_workflow, code_tool}));
  EXPECT_EQ(paths_of(m.plan(go)), std::vector<fs::path>{go.path});
  EXPECT_EQ(paths_of(m.plan(notes)), std::vector<fs::path>{notes.path});
}

// A product of the application's own identifier (Hidden, com.example.tool.pro, of Tool,
// com.example.tool) leaves Tool its name lookups, and neither takes the other's folders.
TEST(UninstallPlan, AnApplicationAndItsSubProductKeepTheirOwnFolders) {
  // Hidden's identifier extends Tool's by ".pro". Tool keeps its name lookups and exact cache, but
  // not the .pro cache or container. Hidden gets those plus Application Support by its own name.
  Machine m;
  const auto tool = m.install("Tool", "com.example.tool");
  const auto hidden = m.install("Hidden", "com.example.tool.pro");
  // Tool's name lookups span Application Support, Preferences, Services, .config and .local/share.
  // The last two use the lowercased name.
  const std::vector<fs::path> tools{
      m.folder("Library/Caches/com.example.tool"),
      m.folder("Library/Application Support/Tool"),
      m.file("Library/Preferences/Tool.plist"),
      m.file("Library/Services/Tool.workflow"),
      m.folder(".config/tool"),
      m.folder(".local/share/tool"),
  };
  const std::vector<fs::path> hiddens{
      m.folder("Library/Caches/com.example.tool.pro"),
      m.folder("Library/Group Containers/TEAMID.com.example.tool.pro"),
      m.folder("Library/Application Support/Hidden"),
  };

  // Each plan is the bundle first, then the listed folders in the order given.
  std::vector<fs::path> expected{tool.path};
  expected.insert(expected.end(), tools.begin(), tools.end());
  EXPECT_EQ(paths_of(m.plan(tool)), expected);
  expected = {hidden.path};
  expected.insert(expected.end(), hiddens.begin(), hiddens.end());
  EXPECT_EQ(paths_of(m.plan(hidden)), expected);
}

// For the first application the expected plan takes Application Support by its name but leaves
// .config by its lowercased name.
TEST(UninstallPlan, CommandLineToolFoldersSkipTheToolsOwnNames) {
  Machine m;
  const auto claude = m.install("Claude", "com.anthropic.claudefordesktop");
  m.folder(".config/claude");
  const fs::path support = m.folder("Library/Application Support/Claude");
  EXPECT_EQ(paths_of(m.plan(claude)), (std::vector<fs::path>{claude.path, support}));

  // "Big Tool" lowercased and joined gives "bigtool". Its .cache and .local/share folders are
  // expected, in that order.
  const auto tool = m.install("Big Tool", "com.example.bigtool");
  const fs::path cache = m.folder(".cache/bigtool");
  const fs::path share = m.folder(".local/share/bigtool");
  m.file(".config/bigtool");  // a file, not a folder
  EXPECT_EQ(paths_of(m.plan(tool)), (std::vector<fs::path>{tool.path, cache, share}));
}

// A cache entry that is a link to a 1 MiB folder is sized as the link. A bundle deleted from disk
// is still listed, with size 0.
TEST(UninstallPlan, LinksAreSizedThemselvesAndMissingBundleCountsZero) {
  Machine m;
  const auto app = m.install("Tool", "com.example.tool");
  write_blocks(m.dir / "big" / "blob", 1 << 20);
  fs::create_directories(m.library / "Caches");
  const std::string target = (m.dir / "big").string();
  fs::create_symlink(target, m.library / "Caches" / "com.example.tool");
  // The bundle is removed after install, so the table still lists it as installed.
  fs::remove_all(app.path);

  const Plan plan = m.plan(app);
  ASSERT_EQ(plan.size(), 2u);
  // Plans compare by path, kind and size, and a missing bundle gives size 0.
  EXPECT_EQ(plan[0], (FootprintEntry{app.path, "Application", 0}));
  EXPECT_EQ(plan[1], (FootprintEntry{m.library / "Caches/com.example.tool", "Caches",
                                     allocated(m.library / "Caches/com.example.tool")}));
  EXPECT_LT(plan[1].size_bytes, uint64_t{1} << 20);
}

// The first application's plan is expected to be empty. With no home folder, an ordinary
// application gets an empty plan too.
TEST(UninstallPlan, VendorManagedOrHomelessPlansNothing) {
  Machine m;
  const auto falcon = m.install("Falcon", "com.example.falcon");
  EXPECT_TRUE(m.plan(falcon).empty());
  const auto tool = m.install("Tool", "com.example.tool");
  EXPECT_TRUE(uninstall_plan(tool, m.installed, std::nullopt).empty());
}

// Other vendors' and Apple's data as a real home holds it, beside which crafted applications
// are planned.
struct OthersData {
  // Paths of other owners' data that must still exist after every plan is made.
  std::vector<fs::path> folders;
  explicit OthersData(Machine& m) {
    for (const char* relative : {
             "Library/Containers/com.docker.docker",
             "Library/Group Containers/group.com.docker",
             "Library/Group Containers/UBF8T346G9.com.microsoft.oneauth",
             "Library/Group Containers/group.com.apple.notes",
             "Library/Caches/com.apple.nsurlsessiond",
             "Library/Caches/com.apple.Safari",
             "Library/Caches/com.google.Chrome",
             "Library/Caches/Google",
             "Library/Application Support/com.apple.TCC",
             "Library/Application Support/Google/Chrome/Default",
             "Library/Containers/com.apple.TextEdit",
             "Library/Containers/com.apple.Preview",
             "Library/Containers/com.apple.VoiceMemos",
             "Library/Application Scripts/com.apple.mail",
             "Library/HTTPStorages/com.apple.Safari",
         }) {
      // Each folder gets a data file, so existence is checked on a folder with content.
      folders.push_back(m.folder(relative));
    }
    folders.push_back(m.file("Library/Preferences/com.google.Chrome.plist"));
    folders.push_back(m.file("Library/Preferences/com.apple.dock.plist"));
    // These owners are registered as installed. Their bundle paths are only recorded, never
    // written.
    m.add("com.google.Chrome", "Google Chrome", m.apps / "Google Chrome.app");
    m.add("com.docker.docker", "Docker", m.apps / "Docker.app");
    m.add("com.microsoft.Word", "Microsoft Word", m.apps / "Microsoft Word.app");
  }
};

// Each case gets a fresh machine with the same foreign data. "planned" means the plan holds the
// crafted bundle alone; otherwise the plan is empty.
TEST(UninstallPlan, ShortAndGenericIdentifiersTakeNothingOfOtherVendors) {
  const struct {
    const char* id;
    bool planned;  // Apple's identifiers are not planned at all
  } cases[] = {
      {"com", true},
      {"COM", true},
      {"group", true},
      {"com.google", true},
      {"com.docker", true},
      {"UBF8T346G9", true},
      {"com.", true},
      {"com..docker", true},
      {"Google", true},  // one word: no identifier of a vendor's, only a name
      {"com.apple", false},
      {"COM.Apple", false},
      {"com.apple.tool", false},
      {"Com.Apple.Safari", false},
  };
  for (const auto& c : cases) {
    Machine m;
    const OthersData others(m);
    const auto app = m.install("Crafted", c.id);
    const Plan plan = m.plan(app);
    if (c.planned) {
      EXPECT_EQ(paths_of(plan), std::vector<fs::path>{app.path}) << c.id;
    } else {
      EXPECT_TRUE(plan.empty()) << c.id;
    }
    // Making a plan must not change the disk, so every foreign path is checked after each case.
    for (const auto& folder : others.folders) EXPECT_TRUE(fs::exists(folder)) << folder;
  }
}

// A match is "com.apple", in any case, exactly or followed by a dot. "com.applex" fails because
// the next character is not a dot, and "xcom.apple" fails because the text must begin with it.
TEST(UninstallPlan, AppleIdentifiersInAnyLetterCase) {
  for (const char* id : {"com.apple", "COM.APPLE", "com.apple.Safari", "com.Apple.", "cOm.aPpLe.x.y"})
    EXPECT_TRUE(is_apple_identifier(id)) << id;
  for (const char* id : {"com.applex", "com.apples.tool", "com", "org.apple", "com.appl", "", "xcom.apple"})
    EXPECT_FALSE(is_apple_identifier(id)) << id;
}

// Every Library folder the plan looks in keeps what the safety layer keeps: Apple's files,
// system-critical and data-protected applications' files (unless the application being removed
// is such an application itself), and protected user data.
TEST(UninstallPlan, KeptIdentifiersAndProtectedDataStayInEveryFolder) {
  // Two parts of checks share one machine, so later installs see earlier ones.
  Machine m;
  // An identifier one part short of a data-protected application's.
  const auto wez = m.install("Wez Helper", "com.github.wez");
  const fs::path own_cache = m.folder("Library/Caches/com.github.wez");
  m.folder("Library/Application Support/com.github.wez.wezterm");
  m.folder("Library/Group Containers/group.com.github.wez.wezterm");
  // Only the exact cache is expected. The longer names belong to the protected identifier.
  EXPECT_EQ(paths_of(m.plan(wez)), (std::vector<fs::path>{wez.path, own_cache}));

  // Names from an Info.plist that are Apple's identifiers or protected data.
  const auto safari = m.install("com.apple.Safari", "com.example.crafty");
  m.file("Library/Preferences/com.apple.Safari.plist");
  m.folder("Library/Application Support/com.apple.Safari");
  m.folder("Library/Caches/com.apple.Safari");
  EXPECT_EQ(paths_of(m.plan(safari)), std::vector<fs::path>{safari.path});
  // This display name is treated as protected data, so its Caches folder is not planned.
  const auto logger = m.install("CCTClearcutLogger", "com.example.logger");
  m.folder("Library/Caches/CCTClearcutLogger");
  EXPECT_EQ(paths_of(m.plan(logger)), std::vector<fs::path>{logger.path});

  // A data-protected application takes its own data with it.
  Machine d;
  const auto docker = d.install("Docker", "com.docker.docker");
  const fs::path container = d.folder("Library/Containers/com.docker.docker");
  const fs::path group = d.folder("Library/Group Containers/group.com.docker.docker");
  // When it is the application being removed, its own container and group container are planned.
  EXPECT_EQ(paths_of(d.plan(docker)), (std::vector<fs::path>{docker.path, container, group}));
}

// Group containers and support data of other installed identifiers stay. This covers a helper of
// ours, another vendor's container ending with our identifier, and a parent identifier's team
// container.
TEST(UninstallPlan, GroupContainersAndHelpersOfOtherInstalledApplicationsStay) {
  Machine m;
  const auto app = m.install("Tool", "com.example.tool");
  m.add("com.example.tool.helper", "Tool Helper", m.apps / "Tool Helper.app");
  m.add("com.other.app", "Other", m.apps / "Other.app");
  // Installing the parent identifier must not pull its container in, nor block ours.
  m.add("com.example", "Example", m.apps / "Example.app");  // a parent identifier inside ours
  const fs::path team = m.folder("Library/Group Containers/TEAMID.com.example.tool");
  const fs::path shared = m.folder("Library/Group Containers/group.com.example.tool.shared");
  m.folder("Library/Group Containers/group.com.example.tool.helper");
  m.folder("Library/Group Containers/group.com.other.app.com.example.tool");
  m.folder("Library/Group Containers/TEAMID.com.example");
  m.folder("Library/Application Support/com.example.tool.helper.data");
  const fs::path own = m.folder("Library/Application Support/com.example.tool.data");

  // After the bundle, results are sorted. "Application Support" comes before "Group Containers",
  // and "TEAMID" before "group." because 'T' sorts before 'g'.
  auto found = paths_of(m.plan(app));
  std::sort(found.begin() + 1, found.end());
  EXPECT_EQ(found, (std::vector<fs::path>{app.path, own, team, shared}));
}

// A name-based folder is left when another installed application's name or identifier could lead
// to it, or when a command-line program of that name exists. Otherwise it is planned.
TEST(UninstallPlan, NameLookupsLeaveFoldersOtherOwnersLeadTo) {
  const struct {
    const char* label;
    std::string name, id;
    std::optional<std::pair<std::string, std::string>> other;  // another installed (id, name)
    std::optional<std::string> program;                        // a command-line program present
    std::vector<std::string> folders;                          // created below the home folder
    std::vector<std::string> planned;                          // of those, the ones planned
  } cases[] = {
      {"Chrome keeps its profiles under Google",
       "Google",
       "com.example.search",
       std::pair{"com.google.Chrome", "Google Chrome"},
       std::nullopt,
       {"Library/Application Support/Google", "Library/Caches/Google", ".config/google"},
       {}},
      {"nothing else leads there",
       "Google",
       "com.example.search",
       std::nullopt,
       std::nullopt,
       {"Library/Application Support/Google", "Library/Caches/Google", ".config/google"},
       {"Library/Application Support/Google", "Library/Caches/Google", ".config/google"}},
      {"the last word of another name",
       "Chrome",
       "com.example.browser",
       std::pair{"com.google.Chrome", "Google Chrome"},
       std::nullopt,
       {"Library/Application Support/Chrome"},
       {}},
      {"a part of another identifier",
       "Tinyspeck",
       "com.example.chat",
       std::pair{"com.tinyspeck.slackmacgap", "Slack"},
       std::nullopt,
       {"Library/Caches/Tinyspeck"},
       {}},
      {"a variant of another name",
       "GoogleChrome",
       "com.example.gc",
       std::pair{"com.google.Chrome", "Google Chrome"},
       std::nullopt,
       {"Library/Application Support/GoogleChrome"},
       {}},
      {"a longer name of its own",
       "Google Chrome Helper",
       "com.example.gch",
       std::pair{"com.google.Chrome", "Google Chrome"},
       std::nullopt,
       {"Library/Application Support/Google Chrome Helper"},
       {"Library/Application Support/Google Chrome Helper"}},
      {"fish the shell",
       "Fish",
       "com.example.fish",
       std::nullopt,
       "fish",
       {"Library/Application Support/Fish", ".config/fish", ".cache/fish", ".local/share/fish"},
       {"Library/Application Support/Fish"}},
      {"no such program",
       "Fish",
       "com.example.fish",
       std::nullopt,
       std::nullopt,
       {".config/fish", ".cache/fish"},
       {".config/fish", ".cache/fish"}},
      {"a vendor part both identifiers hold",
       "Acme",
       "com.acme.suite",
       std::pair{"com.acme.editor", "Editor"},
       std::nullopt,
       {"Library/Application Support/Acme", ".config/acme"},
       {}},
      {"emacs the editor",
       "Emacs",
       "org.gnu.Emacs",
       std::nullopt,
       "emacs",
       {".config/emacs", ".local/share/emacs"},
       {}},
  };
  // Every case starts from a fresh Machine, so rivals and programs do not leak between cases.
  for (const auto& c : cases) {
    Machine m;
    const auto app = m.install(c.name, c.id);
    // The rival is only recorded in the table. Its bundle path is built from its name but never
    // written.
    if (c.other) m.add(c.other->first, c.other->second, m.apps / (c.other->second + ".app"));
    // A program in the PATH folder makes .config, .cache and .local/share of that lowercased name
    // count as the program's own.
    if (c.program) m.program(*c.program);
    for (const auto& folder : c.folders) m.folder(folder);
    std::vector<fs::path> expected{app.path};
    // The expected order follows each case's planned list after the bundle.
    for (const auto& folder : c.planned) expected.push_back(m.home / folder);
    EXPECT_EQ(paths_of(m.plan(app)), expected) << c.label;
  }
}

// The listing's path is a link in Applications to a bundle elsewhere. Only a bundle of its own,
// with the same identifier and in an allowed place, is planned beside the link.
TEST(UninstallPlan, AnApplicationHeldAsALinkPlansWhatTheRemovalTakes) {
  const struct {
    const char* label;
    std::string target;  // below the machine's folder
    std::string target_id;
    bool bundle_planned;
  } cases[] = {
      {"a bundle of its own elsewhere", "Volumes/Ext/Tool.app", "com.example.tool", true},
      {"a bundle inside another application", "Volumes/Ext/Suite.app/Contents/Applications/Tool.app",
       "com.example.tool", false},
      {"a bundle of another identifier", "Volumes/Ext/Tool.app", "com.example.other", false},
      {"a bundle the removal refuses", "Users/me/Library/Keychains/Tool.app", "com.example.tool", false},
      {"not an application bundle", "Volumes/Ext/Tool", "com.example.tool", false},
  };
  for (const auto& c : cases) {
    Machine m;
    // The target is built under the machine folder at the case's relative path. The last case's
    // target lacks the .app suffix.
    const fs::path target = bundles::make_app(m.dir.path(), c.target, c.target_id, "Tool");
    fs::create_directories(m.apps);
    const fs::path link = m.apps / "Tool.app";
    fs::create_symlink(target, link);
    // The table records the target, not the link, as the installed location.
    m.add(c.target_id, "Tool", target);
    const fs::path cache = m.folder("Library/Caches/com.example.tool");
    const AppListing app{"Tool", "com.example.tool", link, std::nullopt, std::nullopt};

    const Plan plan = m.plan(app);
    // Taken once, before the comparisons, so each branch compares against the link's own blocks.
    const uint64_t link_size = allocated(link);  // the link's own blocks
    if (c.bundle_planned) {
      ASSERT_EQ(plan.size(), 3u) << c.label;
      EXPECT_EQ(plan[0], (FootprintEntry{link, "Application", link_size})) << c.label;
      // canonical resolves every link in the path, including any in the temporary folder, so this
      // compares against the resolved form.
      EXPECT_EQ(plan[1].path, fs::canonical(target)) << c.label;
      EXPECT_EQ(plan[1].kind, "Application") << c.label;
      EXPECT_GE(plan[1].size_bytes, 4096u) << c.label;
      EXPECT_EQ(plan[2].path, cache) << c.label;
    } else {
      // Only the link goes: the application stays installed where it is, and so does its data.
      EXPECT_EQ(plan, (Plan{FootprintEntry{link, "Link only (the app itself stays where it is)", link_size}}))
          << c.label;
    }
  }
}

// Of three folders sharing the identifier's prefix, the first and third are expected and the
// second is not. The existing note marks the third as valid text.
TEST(UninstallPlan, PathsThatAreNotUtf8AreNeverOffered) {
  Machine m;
  const auto app = m.install("Tool", "com.example.tool");
  const fs::path good = m.folder("Library/Caches/com.example.tool.good");
  m.folder("Library/Caches/com.example.tool.r\xff");
  m.folder("Library/Caches/com.example.tool.r\xef\xbf\xbd");  // U+FFFD itself is valid text
  auto found = paths_of(m.plan(app));
  std::sort(found.begin() + 1, found.end());
  EXPECT_EQ(found, (std::vector<fs::path>{app.path, good, m.home / "Library/Caches/com.example.tool.r\xef\xbf\xbd"}));
}

// A bundle's name and identifier are outside input: a crafted Info.plist must not be able to
// put the user's own folders into the plan.
TEST(UninstallPlan, CraftedNamesAndIdentifiersReachNothingOutside) {
  // The crafted names and identifiers aim at these home folders.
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
    // The table is reset for each crafted pair, so earlier pairs do not act as other owners.
    m.installed = InstalledApps{};
    // The crafted bundle is only recorded, never written, so it plans with nothing on disk.
    m.add(c.id, c.name, app.path);
    const Plan plan = m.plan(app);
    // The plan is not empty; plan[0] is the crafted listing's own path. Every entry after it is a
    // failure.
    ASSERT_FALSE(plan.empty()) << c.name << " " << c.id;
    for (size_t i = 1; i < plan.size(); ++i) {
      ADD_FAILURE() << c.name << " / " << c.id << " planned " << plan[i].path;
    }
  }
}

}  // namespace
}  // namespace velloran_test

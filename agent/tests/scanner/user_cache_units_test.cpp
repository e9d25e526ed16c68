// The user-cache units after the root loop: Homebrew downloads, updater downloads, application
// cache folders, sandboxed container caches, Edge payloads and JianyingPro caches.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scanner/user_cache_units.hpp"
#include "support/scanner_home.hpp"
#include "support/scoped_env.hpp"

namespace velloran_core::scanner {
namespace {

using types::Owner;
using types::OwnerKind;
using types::Risk;
using velloran_test::FakeSystem;
using velloran_test::ScopedEnv;
using velloran_test::write_blocks;
using velloran_test::write_file;
namespace fs = std::filesystem;
using namespace velloran_test::scanner_home;

// Builds the smallest Info.plist the tests need: only CFBundleShortVersionString, set to the given
// text exactly as passed. This lets a case install a version that does not parse, such as "120
// beta".
std::string edge_plist(const std::string& version) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
         "<key>CFBundleShortVersionString</key><string>" +
         version + "</string></dict></plist>\n";
}

// Takes the vector by value and returns it sorted, so a test can compare the Edge payload names
// without depending on the order the scanner gives them.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

class UserCacheUnits : public ScannerHome {
 protected:
  // Runs only collect_user_cache_units with the fixture's dirs_, whitelist_ and attribution_, and
  // returns a fresh list on each call. A test can therefore change files, the whitelist, the
  // environment or the fake tools between calls and see the new result.
  Items units() {
    Items items;
    collect_user_cache_units(dirs_, whitelist_, attribution_, items, nullptr);
    return items;
  }
  fs::path support() const { return home() / "Library/Application Support"; }
  fs::path edge_payloads() const { return support() / "Microsoft/EdgeUpdater/apps/msedge-stable"; }
};

// Goes through the whole UserCache category, not just units(). Both folders hold 2 MiB, yet only
// downloads comes back as the single item, with the api folder left out.
TEST_F(UserCacheUnits, HomebrewOffersItsDownloadsInsteadOfTheWholeCache) {
  const fs::path homebrew = home() / "Library/Caches/Homebrew";
  write_blocks(homebrew / "downloads/abc--wget.bottle.tar.gz", 2 * kMiB);
  write_blocks(homebrew / "api/formula.jws.json", 2 * kMiB);
  const Items items = category(Category::UserCache);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].path, homebrew / "downloads");
  EXPECT_EQ(items[0].description, "downloads \u2014 Homebrew");
  EXPECT_EQ(items[0].owner, (Owner{"Homebrew", std::nullopt, OwnerKind::DeveloperTool}));
}

TEST_F(UserCacheUnits, UnfinishedUpdaterDownloadsNameTheirApplication) {
  const fs::path caches = support() / "Caches";
  // The text before "-updater" becomes the application name. The description here ends in
  // "com.example.app".
  write_blocks(caches / "com.example.app-updater/pending/update.zip", 3 * kMiB);
  // An empty prefix still counts as an updater folder. The test expects a description that ends
  // with the dash and a space and no name.
  write_blocks(caches / "-updater/pending/update.zip", 2 * kMiB);
  // A folder without the "-updater" suffix is not offered, although its pending download is the
  // same size.
  write_blocks(caches / "other-cache/pending/update.zip", 2 * kMiB);
  const Items items = units();
  ASSERT_EQ(items.size(), 2u) << testing::PrintToString(names_of(items));
  EXPECT_EQ(find(items, caches / "com.example.app-updater/pending")->description,
            "Unfinished update download \u2014 com.example.app");
  EXPECT_EQ(find(items, caches / "-updater/pending")->description, "Unfinished update download \u2014 ");
}

TEST_F(UserCacheUnits, ApplicationCacheFoldersInApplicationSupport) {
  write_blocks(support() / "Slack/Code Cache/js/index", 40 * kMiB);
  write_blocks(support() / "Slack/Crashpad/completed/dump", 2 * kMiB);
  // One block short of 1 MiB, which is under the size this unit requires.
  write_blocks(support() / "Slack/GPUCache/data", kMiB - kBlock);  // too small
  write_blocks(support() / "Linked/real-cache/data", 2 * kMiB);
  // A symlink named Code Cache that points at a real 2 MiB folder. Only two items are expected, so
  // the link produces none.
  fs::create_directory_symlink(support() / "Linked/real-cache", support() / "Linked/Code Cache");
  // Large enough, yet it is not among the two expected items.
  write_blocks(support() / "1Password 7/Code Cache/data", 2 * kMiB);
  write_blocks(support() / "Kept/GPUCache/data", 2 * kMiB);
  // The pattern is written with ~ and expanded against home(), so the Kept folder and its 2 MiB
  // GPUCache are left out.
  whitelist_.add_pattern("~/Library/Application Support/Kept", home());

  const Items items = units();
  ASSERT_EQ(items.size(), 2u) << testing::PrintToString(names_of(items));
  const CleanableItem* code = find(items, support() / "Slack/Code Cache");
  ASSERT_TRUE(code);
  EXPECT_EQ(code->description, "Code Cache \u2014 Slack");
  EXPECT_EQ(code->owner, (Owner{"Slack", std::nullopt, OwnerKind::App}));
  EXPECT_EQ(code->evidence, types::SafetyEvidence::for_item(Category::UserCache, "Slack"));
  EXPECT_EQ(code->risk, Risk::Low);
  EXPECT_EQ(code->size_bytes, 40 * kMiB);
  EXPECT_TRUE(code->last_used);
  EXPECT_TRUE(code->preselected());
  // A cache nested two levels down is described by both folder names joined with a slash.
  EXPECT_EQ(find(items, support() / "Slack/Crashpad/completed")->description, "Crashpad/completed \u2014 Slack");
}

TEST_F(UserCacheUnits, SandboxedContainerCaches) {
  const fs::path containers = home() / "Library/Containers";
  write_blocks(containers / "com.example.notes/Data/Library/Caches/data", 3 * kMiB);
  // One block under 1 MiB, so this container's cache is not offered.
  write_blocks(containers / "com.example.small/Data/Library/Caches/data", kMiB - kBlock);
  // Data of a messaging application is protected whatever its size.
  write_blocks(containers / "com.tinyspeck.slackmacgap/Data/Library/Caches/data", 30 * kMiB);
  // Also 30 MiB and also missing from the single expected item.
  write_blocks(containers / "com.agilebits.1password7/Data/Library/Caches/data", 30 * kMiB);

  const Items items = units();
  ASSERT_EQ(names_of(items), std::vector<std::string>{"Caches"});
  const CleanableItem& i = items[0];
  EXPECT_EQ(i.path, containers / "com.example.notes/Data/Library/Caches");
  // The owner keeps the bundle id from the container folder name, and the description uses the
  // display name "Example Notes".
  EXPECT_EQ(i.description, "Sandboxed cache \u2014 Example Notes");
  EXPECT_EQ(i.owner, (Owner{"Example Notes", "com.example.notes", OwnerKind::App}));

  {
    // With VELLORAN_SKIP_PROTECTED set, the one remaining container cache also disappears.
    // ScopedEnv restores the environment when the block ends, so the whitelist check after it runs
    // without the variable.
    ScopedEnv env;
    env.set("VELLORAN_SKIP_PROTECTED", "");
    EXPECT_TRUE(units().empty());
  }
  whitelist_.add_pattern("~/Library/Containers/com.example.notes", home());
  EXPECT_TRUE(units().empty());
}

TEST(UserCacheContainers, NeedFullDiskAccessForTheUsersOwnHome) {
  if (!velloran_test::can_run_unprivileged()) GTEST_SKIP() << "needs root and a build tree the other user can run";
  // Each pass builds a new FakeSystem. The same scan then runs once with ~/Library/Mail open and
  // once with it at mode 0700.
  for (const bool access : {true, false}) {
    FakeSystem sys;
    const fs::path cache = sys.home() / "Library/Containers/com.example.notes/Data/Library/Caches";
    write_blocks(cache / "data", 3 * kMiB);
    fs::create_directories(sys.home() / "Library/Mail");
    // Root's and closed: the other user is refused, as macOS refuses an agent without access.
    if (!access) ::chmod((sys.home() / "Library/Mail").c_str(), 0700);
    // Runs the real scan command as kNobody and keeps the paths from category_result messages
    // whose category is user_cache.
    const auto r = sys.run_as(velloran_test::kNobody, {"scan"});
    std::vector<std::string> paths;
    for (const auto& result : r.of_type("category_result"))
      if (result["category"] == "user_cache")
        for (const auto& item : result["items"]) paths.push_back(item["path"]);
    EXPECT_EQ(paths, access ? std::vector<std::string>{cache.string()} : std::vector<std::string>{}) << r.out;
  }
}

TEST_F(UserCacheUnits, EdgePayloadsOlderThanTheInstalledVersion) {
  auto& sys = machine_.system();
  // The fake pgrep prints nothing and exits with 1, so Edge counts as not running.
  sys.add_tool("pgrep", "", 1);
  for (const char* v : {"119.0.1.2", "120.0.6099.71", "121.0.0.0"})
    write_blocks(edge_payloads() / v / "payload", 2 * kMiB);
  // A folder name that is not a version is never offered in any case below.
  write_blocks(edge_payloads() / "not-a-version/payload", 2 * kMiB);
  const fs::path bundle_plist = sys.system_root() / "Applications/Microsoft Edge.app/Contents/Info.plist";

  struct Case {
    const char* what;
    std::optional<std::string> installed;
    std::vector<std::string> offered;
  };
  const std::vector<Case> cases = {
      {"installed 120.0.6099.71", "120.0.6099.71", {"119.0.1.2"}},
      {"no bundle", std::nullopt, {"119.0.1.2", "120.0.6099.71"}},
      {"a version that does not read", "120 beta", {"119.0.1.2", "120.0.6099.71"}},
  };
  for (const auto& c : cases) {
    // Each case rewrites or removes the plist, so no case inherits the bundle from the one before
    // it.
    if (c.installed)
      write_file(bundle_plist, edge_plist(*c.installed));
    else
      fs::remove(bundle_plist);
    const Items items = units();
    EXPECT_EQ(sorted(names_of(items)), c.offered) << c.what;
    for (const auto& i : items) {
      EXPECT_EQ(i.description, "Stale update payload " + i.path.filename().string() + " \u2014 Microsoft Edge");
      EXPECT_EQ(i.owner, (Owner{"Microsoft Edge", "com.microsoft.edgemac", OwnerKind::App}));
    }
  }

  // The home Applications folder is asked after the system one.
  fs::remove(bundle_plist);
  write_file(home() / "Applications/Microsoft Edge.app/Contents/Info.plist", edge_plist("121.0.0.0"));
  EXPECT_EQ(sorted(names_of(units())), (std::vector<std::string>{"119.0.1.2", "120.0.6099.71"}));

  // While Edge runs nothing is offered.
  sys.add_tool("pgrep", "42\n", 0);
  EXPECT_TRUE(units().empty());
  // The process name is matched exactly with -x.
  EXPECT_EQ(sys.calls("pgrep").back(), (std::vector<std::string>{"pgrep", "-x", "Microsoft Edge"}));
}

TEST_F(UserCacheUnits, ASingleEdgePayloadWithoutABundleStays) {
  machine_.system().add_tool("pgrep", "", 1);
  // A single payload with no bundle to compare against is the newest one, so it is kept.
  write_blocks(edge_payloads() / "120.0.6099.71/payload", 2 * kMiB);
  EXPECT_TRUE(units().empty());
}

TEST_F(UserCacheUnits, JianyingProCachesUnlessItRuns) {
  auto& sys = machine_.system();
  const fs::path cache = home() / "Movies/JianyingPro/User Data/Cache";
  write_blocks(cache / "frameThumbnail/a", 2 * kMiB);
  write_blocks(cache / "ttsTemp/a", 2 * kMiB);
  // Only frameThumbnail and ttsTemp are expected, in that order.
  write_blocks(cache / "drafts/a", 2 * kMiB);  // not one of its generated caches
  sys.add_tool("pgrep", "", 1);
  const Items items = units();
  EXPECT_EQ(names_of(items), (std::vector<std::string>{"frameThumbnail", "ttsTemp"}));
  EXPECT_EQ(items.at(0).description, "JianyingPro generated cache \u2014 frameThumbnail");
  // With the fake pgrep reporting a process, nothing is offered, though the cache folders are
  // unchanged.
  sys.add_tool("pgrep", "7\n", 0);
  EXPECT_TRUE(units().empty());
}

}  // namespace
}  // namespace velloran_core::scanner

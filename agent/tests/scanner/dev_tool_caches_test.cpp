// Developer-tool data after the root loop: package caches, Xcode data, tool-run caches, old
// browser frameworks and tool installs, dropped editor extensions, and how the category
// streams all of it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "scanner/dev_tool_caches.hpp"
#include "scanner/superseded.hpp"
#include "support/scanner_home.hpp"
#include "support/scoped_env.hpp"

namespace velloran_core::scanner {
namespace {

using namespace std::chrono_literals;
using types::Owner;
using types::OwnerKind;
using types::Risk;
using velloran_test::ScopedEnv;
using velloran_test::set_mtime;
using velloran_test::write_blocks;
using velloran_test::write_file;
namespace fs = std::filesystem;
using namespace velloran_test::scanner_home;

// Takes its argument by value and sorts that copy, so name lists can be compared without depending
// on the order the scan produced them in.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Gives the moment that lies d before now; the tests pass it to set_mtime to make folders look
// that old.
std::chrono::system_clock::time_point ago(std::chrono::system_clock::duration d) {
  return std::chrono::system_clock::now() - d;
}

class DevTools : public ScannerHome {
 protected:
  // Registers pgrep on the fixture machine before any test body runs, so no program counts as
  // running until running() replaces pgrep with a script.
  DevTools() { machine_.system().add_tool("pgrep", "", 1); }

  // The steps after the root loop, with the number of sends they made.
  Items units(int* sends = nullptr) {
    // Counts every call of the send callback, so a test can check how many sends a scan made as
    // well as what it found.
    Items items;
    int count = 0;
    collect_dev_tool_units(dirs_, whitelist_, attribution_, items, nullptr, [&] { ++count; });
    // The count is written back only when the caller passed a pointer; units() with no argument
    // just returns the items.
    if (sends) *sends = count;
    return items;
  }
  Items superseded() {
    Items items;
    // Old versions and held downloads come from collect_superseded, which runs apart from the unit
    // steps that units() drives.
    collect_superseded(dirs_, whitelist_, attribution_, items, nullptr);
    return items;
  }
  // Only the named programs run.
  void running(const std::vector<std::string>& programs) {
    // Builds a shell loop that exits 0 when pgrep's second argument equals one of the names and 1
    // otherwise; for example running({"Simulator"}) yields "for p in 'Simulator'; do ...".
    std::string script = "for p in";
    // Each name is wrapped in single quotes so a name with a space, such as "Google Chrome", stays
    // one loop word.
    for (const auto& p : programs) script += " '" + p + "'";
    script += "; do [ \"$2\" = \"$p\" ] && exit 0; done\nexit 1\n";
    machine_.system().add_script("pgrep", script);
  }
  fs::path xcode() const { return home() / "Library/Developer/Xcode"; }
};

TEST_F(DevTools, XcodeDataAndDeviceSupport) {
  write_blocks(home() / "Library/Developer/XCTestDevices/ABC/data", 2 * kMiB);
  const fs::path ios = xcode() / "iOS DeviceSupport";
  // Ages drop by ten days per version: 16.0 gets 30 days, 17.0 gets 20 and 17.2 gets 10, before
  // 17.2 is set back to one hour below.
  int days = 30;
  for (const char* v : {"16.0", "17.0", "17.2"}) {
    write_blocks(ios / v / "Symbols/dyld", 2 * kMiB);
    set_mtime(ios / v, ago(std::chrono::hours(24) * days));
    days -= 10;
  }
  // A symlink to the oldest version must not show up as an entry of its own; the expected list
  // holds only 16.0.
  fs::create_directory_symlink(ios / "16.0", ios / "15.0-link");
  set_mtime(ios / "17.2", ago(1h));
  const fs::path watch = xcode() / "watchOS DeviceSupport";
  // The watchOS folders keep fresh modification times, and neither is expected in the result.
  write_blocks(watch / "10.0/data", 2 * kMiB);
  write_blocks(watch / "10.1/data", 2 * kMiB);

  // Of the three iOS versions only the 30-day-old one is reported, next to the test devices
  // folder.
  EXPECT_EQ(sorted(names_of(units())), (std::vector<std::string>{"16.0", "XCTestDevices"}));
  const Items items = units();
  const CleanableItem* devices = find(items, home() / "Library/Developer/XCTestDevices");
  ASSERT_TRUE(devices);
  EXPECT_EQ(devices->owner, (Owner{"Xcode", std::nullopt, OwnerKind::DeveloperTool}));
  EXPECT_EQ(devices->risk, Risk::Medium);

  // While any of the eight programs runs, the test devices stay; old device support goes anyway.
  running({"Simulator"});
  EXPECT_EQ(names_of(units()), std::vector<std::string>{"16.0"});
}

TEST_F(DevTools, ToolRunCachesAndClangForTheUsersOwnHome) {
  write_blocks(home() / ".codex/.tmp/session", 5 * kMiB);
  // The half-MiB log is not among the three expected items, so only the tmp folder of this tool is
  // listed.
  write_blocks(home() / ".codex/log/codex.log", 512 * 1024);
  write_blocks(home() / "Library/Application Support/pyinstaller/bincache/x", 2 * kMiB);
  const fs::path user_cache = machine_.system().root() / "user-cache";
  write_blocks(user_cache / "clang/ModuleCache/a.pcm", 2 * kMiB);
  ScopedEnv env;
  // Points the per-user cache folder at a folder inside the test root, which is where the Clang
  // module cache was written.
  env.set("VELLORAN_USER_CACHE_DIR", user_cache.string());

  const Items items = units();
  ASSERT_EQ(items.size(), 3u) << testing::PrintToString(names_of(items));
  EXPECT_EQ(find(items, home() / ".codex/.tmp")->description, "Codex CLI tmp \u2014 recreated as it runs");
  EXPECT_EQ(find(items, home() / "Library/Application Support/pyinstaller")->description,
            "PyInstaller cache \u2014 rebuilt by the next build");
  // The clang item is looked up under the canonical form of the cache folder, so the expected path
  // has any symlinks in the test root resolved.
  EXPECT_EQ(find(items, fs::canonical(user_cache) / "clang")->description,
            "Clang module cache \u2014 rebuilt by the next compile");

  // Another home than the user's own: the per-user cache folder is not that home's.
  env.set("HOME", (machine_.system().root() / "someone-else").string());
  // With HOME changed, the clang cache is dropped while the two home items are still found.
  EXPECT_EQ(sorted(names_of(units())), (std::vector<std::string>{".tmp", "pyinstaller"}));
}

TEST_F(DevTools, OldBrowserFrameworkVersions) {
  const fs::path versions =
      machine_.system().system_root() /
      "Applications/Google Chrome.app/Contents/Frameworks/Google Chrome Framework.framework/Versions";
  write_blocks(versions / "120.0.6099.71/framework", 2 * kMiB);
  write_blocks(versions / "119.0.6045.199/framework", 2 * kMiB);
  write_blocks(versions / "121.0.0.0/framework", 2 * kMiB);
  // Current is a relative link to 120.0.6099.71, which marks that version as the one in use.
  fs::create_directory_symlink("120.0.6099.71", versions / "Current");
  set_mtime(versions / "120.0.6099.71", ago(24h));
  set_mtime(versions / "119.0.6045.199", ago(48h));
  // Version 121 is newer by modification time than the one Current names, and it is not expected
  // in the result.
  set_mtime(versions / "121.0.0.0", ago(1h));  // modified after the current one

  const Items items = superseded();
  // Only the version older than Current is listed.
  ASSERT_EQ(names_of(items), std::vector<std::string>{"119.0.6045.199"});
  EXPECT_EQ(items[0].description, "Old version 119.0.6045.199 \u2014 Google Chrome");
  EXPECT_EQ(items[0].owner, (Owner{"Google Chrome", std::nullopt, OwnerKind::App}));
  EXPECT_EQ(items[0].evidence, types::SafetyEvidence::for_item(Category::DevTools, "Google Chrome"));
  // No owner holds the old framework, unlike the editor items further down.
  EXPECT_FALSE(items[0].held_by);

  running({"Google Chrome"});
  // While the browser runs, none of its old versions are offered.
  EXPECT_TRUE(superseded().empty());
}

TEST_F(DevTools, OldInstallsOfSelfUpdatingTools) {
  const fs::path claude = home() / ".local/share/claude/versions";
  const fs::path copilot = home() / ".copilot/pkg/universal";
  // Hours drop by ten per version, so 1.0.1 is the oldest at 30 hours and 1.0.3 the newest at 10.
  int hours = 30;
  for (const char* v : {"1.0.1", "1.0.2", "1.0.3"}) {
    write_blocks(claude / v / "claude", 2 * kMiB);
    write_blocks(copilot / v / "copilot", 2 * kMiB);
    set_mtime(claude / v, ago(std::chrono::hours(hours)));
    set_mtime(copilot / v, ago(std::chrono::hours(hours)));
    hours -= 10;
  }
  // Though older than every version folder, latest must never be listed.
  write_blocks(claude / "latest/claude", 2 * kMiB);  // not a version
  set_mtime(claude / "latest", ago(100h));

  // No launcher: the install in use is unknown, so nothing of Claude Code; Copilot's launcher
  // is optional, so everything but its newest install.
  EXPECT_EQ(sorted(names_of(superseded())), (std::vector<std::string>{"1.0.1", "1.0.2"}));
  // Every item in this round lies under the Copilot folder.
  for (const auto& i : superseded()) EXPECT_TRUE(i.path.string().find(".copilot") != std::string::npos) << i.path;

  fs::create_directories(home() / ".local/bin");
  // The launcher now points at the 1.0.2 binary, so that install counts as in use.
  fs::create_symlink(claude / "1.0.2/claude", home() / ".local/bin/claude");
  const Items items = superseded();
  const CleanableItem* old = find(items, claude / "1.0.1");
  ASSERT_TRUE(old);
  // Neither the install the launcher points at nor the non-version folder is offered, while the
  // older 1.0.1 is.
  EXPECT_FALSE(find(items, claude / "1.0.2"));
  EXPECT_FALSE(find(items, claude / "latest"));
  EXPECT_EQ(old->description, "Old version 1.0.1 \u2014 Claude Code");
  EXPECT_EQ(old->owner, (Owner{"Claude Code", std::nullopt, OwnerKind::DeveloperTool}));
}

TEST_F(DevTools, DroppedEditorExtensions) {
  const fs::path dir = home() / ".vscode/extensions";
  // Writes one extension folder with a package.json carrying the given version, 2 MiB of content
  // and the given age.
  const auto extension = [&](const std::string& folder, const std::string& version, std::chrono::hours age) {
    write_file(dir / folder / "package.json",
               R"({"publisher":"Publisher","name":"tool","version":")" + version + R"("})");
    write_blocks(dir / folder / "out/main.js", 2 * kMiB);
    set_mtime(dir / folder, ago(age));
  };
  extension("publisher.tool-1.2.3", "1.2.3", 48h);
  // The platform suffix on the folder name still matches the 1.2.4 in package.json, so this folder
  // is treated like 1.2.3.
  extension("publisher.tool-1.2.4-darwin-arm64", "1.2.4", 48h);
  extension("publisher.tool-1.2.5", "1.2.5", 12h);  // too recent
  extension("publisher.tool-1.2.6", "1.2.6", 48h);  // still installed
  extension("publisher.tool-9.9.9", "1.0.0", 48h);  // package.json names another version
  extension("publisher.tool-2.0.0", "2.0.0", 1h);   // obsolete: age does not matter
  extension("publisher.tool-2.0.1", "2.0.1", 48h);  // obsolete false, but still listed
  // The .obsolete file maps folder names to flags; only the true entry marks a folder for removal.
  write_file(dir / ".obsolete", R"({"publisher.tool-2.0.0": true, "publisher.tool-2.0.1": false})");
  write_file(dir / "extensions.json",
             R"([{"relativeLocation":"Publisher.Tool-1.2.6"},{"relativeLocation":"publisher.tool-2.0.1"},{"x":1}])");

  const Items items = superseded();
  // The result is the two old folders missing from extensions.json plus the one marked obsolete.
  EXPECT_EQ(
      sorted(names_of(items)),
      (std::vector<std::string>{"publisher.tool-1.2.3", "publisher.tool-1.2.4-darwin-arm64", "publisher.tool-2.0.0"}));
  const CleanableItem* dropped = find(items, dir / "publisher.tool-1.2.3");
  ASSERT_TRUE(dropped);
  EXPECT_EQ(dropped->description, "Old extension publisher.tool-1.2.3 \u2014 no longer installed in the editor");
  EXPECT_EQ(dropped->owner, (Owner{"VS Code", "com.microsoft.VSCode", OwnerKind::DeveloperTool}));
  // The editor is both the owner, as a developer tool, and the holder, as an app.
  EXPECT_EQ(dropped->held_by, (Owner{"VS Code", "com.microsoft.VSCode", OwnerKind::App}));
  EXPECT_EQ(find(items, dir / "publisher.tool-2.0.0")->description,
            "Old extension publisher.tool-2.0.0 \u2014 marked obsolete by the editor");

  // Without extensions.json only what the editor marked obsolete goes.
  fs::remove(dir / "extensions.json");
  // Without the installed list, 1.2.3 and 1.2.4 can no longer be called dropped, so only the
  // obsolete folder remains.
  EXPECT_EQ(names_of(superseded()), std::vector<std::string>{"publisher.tool-2.0.0"});
}

TEST_F(DevTools, DownloadedExtensionPackagesAreHeldByTheEditor) {
  write_blocks(home() / "Library/Application Support/Code/CachedExtensionVSIXs/a.vsix", 30 * kMiB);
  const Items items = superseded();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].description, "Downloaded extension packages \u2014 VS Code");
  EXPECT_EQ(items[0].held_by, (Owner{"VS Code", "com.microsoft.VSCode", OwnerKind::App}));
  // The item's size is the full 30 MiB of the downloaded package.
  EXPECT_EQ(items[0].size_bytes, 30 * kMiB);
}

TEST_F(DevTools, StreamsOneBatchPerRootAndCacheAndTheFinalListIsTheirUnion) {
  write_blocks(home() / ".npm/_npx/abc/index.js", 2 * kMiB);
  write_blocks(home() / ".gradle/caches/modules-2/files", 3 * kMiB);
  write_blocks(home() / ".gradle/caches/8.5/x", 1 * kMiB);
  write_blocks(home() / ".m2/repository/org/x.jar", 4 * kMiB);
  write_blocks(home() / ".npm/_cacache/content/x", 5 * kMiB);
  write_blocks(home() / "Library/Developer/XCTestDevices/x", 6 * kMiB);
  write_blocks(home() / ".codex/cache/x", 2 * kMiB);
  write_blocks(home() / "Library/Application Support/Code/CachedExtensionVSIXs/a.vsix", 7 * kMiB);

  std::vector<Items> batches;
  // Each call of the callback hands over one batch, and the category scan also returns a final
  // list.
  const Items final_list = scan_category_streaming(Category::DevTools, dirs_, whitelist_, attribution_, nullptr,
                                                   [&](Items b) { batches.push_back(std::move(b)); });
  std::vector<std::vector<std::string>> batch_names;
  std::vector<std::string> streamed;
  for (const auto& b : batches) {
    batch_names.push_back(names_of(b));
    for (const auto& i : b) streamed.push_back(i.path.string());
  }
  // The first batch holds the two Gradle cache items together.
  EXPECT_EQ(batch_names[0].size(), 2u);  // the Gradle root first
  EXPECT_EQ(sorted(batch_names[0]), (std::vector<std::string>{"8.5", "modules-2"}));
  // Every later batch holds exactly one item, in the fixed order of the caches after the root
  // loop.
  EXPECT_EQ((std::vector<std::vector<std::string>>(batch_names.begin() + 1, batch_names.end())),
            (std::vector<std::vector<std::string>>{
                {"abc"}, {"repository"}, {"_cacache"}, {"XCTestDevices"}, {"cache"}, {"CachedExtensionVSIXs"}}));

  std::vector<std::string> returned;
  for (const auto& i : final_list) returned.push_back(i.path.string());
  // Paths are compared sorted because the final list is ordered by size, not in streaming order.
  EXPECT_EQ(sorted(returned), sorted(streamed));
  // The final list runs from the largest item to the smallest.
  EXPECT_TRUE(std::is_sorted(final_list.begin(), final_list.end(),
                             [](const auto& a, const auto& b) { return a.size_bytes > b.size_bytes; }));
  // Every item in the final list carries a last-used time.
  for (const auto& i : final_list) EXPECT_TRUE(i.last_used) << i.path;
}

}  // namespace
}  // namespace velloran_core::scanner

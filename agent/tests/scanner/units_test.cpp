// The scan roots, the whole-folder units, the top-level entries with their remnant rules and
// the browser units, on small fake homes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "attribution.hpp"
#include "machine.hpp"
#include "safety/whitelist.hpp"
#include "scanner/browser_cache_units.hpp"
#include "scanner/scanner.hpp"
#include "scanner/top_level.hpp"
#include "scanner/units.hpp"
#include "support/agent_harness.hpp"
#include "support/scanner_home.hpp"
#include "support/scoped_env.hpp"
#include "support/scoped_machine.hpp"

namespace velloran_core::scanner {
namespace {

using namespace std::chrono_literals;
using types::Category;
using types::CleanableItem;
using types::Owner;
using types::OwnerKind;
using types::Risk;
using velloran_test::ScopedEnv;
using velloran_test::ScopedMachine;
using velloran_test::set_mtime;
using velloran_test::write_blocks;
using velloran_test::write_file;
namespace fs = std::filesystem;
using namespace velloran_test::scanner_home;

// ---- roots ----

TEST_F(ScannerHome, ToolHomeTakesAnAbsoluteVariableThenTheShellFilesThenTheDefault) {
  // The path the shell-file line exports, distinct from the default so each case shows which
  // source won.
  const fs::path exported = home() / "rust/cargo";
  struct Case {
    const char* what;
    // nullopt leaves CARGO_HOME unset.
    std::optional<std::string> variable;
    bool export_line;
    fs::path expected;
  };
  // Precedence: an absolute variable wins outright; a relative one is ignored, so the export line
  // in .zshrc and then home/.cargo decide.
  const std::vector<Case> cases = {
      {"absolute variable", "/opt/cargo", true, "/opt/cargo"},
      {"relative variable, export line", "rel/cargo", true, exported},
      {"unset, export line", std::nullopt, true, exported},
      {"relative variable, no export line", "rel/cargo", false, home() / ".cargo"},
      {"unset, nothing", std::nullopt, false, home() / ".cargo"},
  };
  for (const auto& c : cases) {
    // A fresh ScopedEnv on each pass, so one case's variable cannot leak into the next.
    ScopedEnv env;
    env.set("CARGO_HOME", c.variable);
    // The shell file persists in the shared home, so each case writes or removes it.
    if (c.export_line)
      write_file(home() / ".zshrc", "export CARGO_HOME=" + exported.string() + "\n");
    else
      fs::remove(home() / ".zshrc");
    EXPECT_EQ(tool_home(home(), "CARGO_HOME", ".cargo"), c.expected) << c.what;
  }
}

TEST_F(ScannerHome, RootsOfEachCategoryInOrder) {
  ScopedEnv env;
  // An unset CARGO_HOME falls back to home/.cargo, while an absolute RUSTUP_HOME moves its
  // downloads root to /opt.
  env.set("CARGO_HOME", std::nullopt).set("RUSTUP_HOME", "/opt/rustup");
  const fs::path node = home() / "Library/Application Support/Zed/node";
  // Only children named with the node-v prefix add a runtime cache; notes.txt does not.
  fs::create_directories(node / "node-v18.0.0");
  fs::create_directories(node / "node-v20.1.0");
  write_file(node / "notes.txt", "x");

  std::vector<fs::path> expected;
  // Fixed roots are listed whether or not they exist in this home; only the runtime caches come
  // from a directory listing.
  for (const char* rel :
       {"Library/Developer/Xcode/DerivedData", "Library/Developer/CoreSimulator/Caches",
        "Library/Developer/Xcode/Products", "Library/Developer/Xcode/iOS Device Logs",
        "Library/Developer/Xcode/watchOS Device Logs", "Library/Developer/Xcode/DocumentationCache", ".gradle/caches",
        ".npm/_npx", ".npm/_logs", ".npm/_prebuilds", ".parcel-cache", ".turbo/cache", ".pyenv/cache", ".cache",
        ".docker/buildx/cache", ".cargo/registry/cache", ".cargo/registry/src", ".cargo/git"})
    expected.push_back(home() / rel);
  expected.push_back("/opt/rustup/downloads");
  expected.push_back(node / "cache");
  // The runtimes come in listing order.
  std::vector<fs::path> runtimes;
  // directory_iterator order is unspecified, so the expected runtimes are taken from a listing
  // rather than written in a fixed order.
  for (const auto& e : fs::directory_iterator(node))
    if (e.path().filename().string().starts_with("node-v")) runtimes.push_back(e.path() / "cache");
  ASSERT_EQ(runtimes.size(), 2u);
  expected.insert(expected.end(), runtimes.begin(), runtimes.end());
  EXPECT_EQ(base_paths_for(Category::DevTools, dirs_), expected);

  const fs::path sys = machine_.system().system_root();
  EXPECT_EQ(base_paths_for(Category::SystemCache, dirs_), std::vector<fs::path>{sys / "Library/Caches"});
  EXPECT_EQ(base_paths_for(Category::UserCache, dirs_), std::vector<fs::path>{home() / "Library/Caches"});
  EXPECT_EQ(base_paths_for(Category::Logs, dirs_),
            (std::vector<fs::path>{home() / "Library/Logs", sys / "Library/Logs", home() / "Library/DiagnosticReports",
                                   home() / "Library/Application Support/CrashReporter"}));
  EXPECT_EQ(base_paths_for(Category::AppRemnant, dirs_),
            (std::vector<fs::path>{home() / "Library/Caches", home() / "Library/Application Support",
                                   home() / "Library/HTTPStorages", home() / "Library/WebKit",
                                   home() / "Library/Saved Application State"}));
  // Categories found by other means have no fixed roots.
  for (const Category c :
       {Category::TempFiles, Category::BrowserData, Category::BuildArtifact, Category::Installer, Category::LargeFile})
    EXPECT_TRUE(base_paths_for(c, dirs_).empty()) << types::key(c);
}

TEST(DottedVersion, ReadsNumbersAndOrdersThem) {
  struct Case {
    std::string_view text;
    std::optional<Version> expected;
  };
  // A single leading "+" is allowed; each component must be decimal and fit uint64_t, so
  // 18446744073709551615 parses and one more overflows; empty components, letters, "-" and "++"
  // are rejected.
  const std::vector<Case> cases = {
      {"120.0.6099.71", Version{120, 0, 6099, 71}},
      {"+1.2", Version{1, 2}},
      {"7", Version{7}},
      {"18446744073709551615", Version{18446744073709551615ull}},
      {"18446744073709551616", std::nullopt},
      {"1..2", std::nullopt},
      {"1.2a", std::nullopt},
      {"", std::nullopt},
      {"1.", std::nullopt},
      {"++1", std::nullopt},
      {"-1", std::nullopt},
      {"1.+", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_dotted_version(c.text), c.expected) << c.text;

  // Dereferences without a check; used only on strings that parse.
  const auto v = [](std::string_view t) { return *parse_dotted_version(t); };
  // Components compare numerically (9 < 10), and a version orders before the same version with
  // more components, so 1.2 and 1.2.0 are not equal.
  EXPECT_TRUE(version_less(v("1.2"), v("1.2.0")));
  EXPECT_FALSE(version_less(v("1.2.0"), v("1.2")));
  EXPECT_TRUE(version_less(v("1.9"), v("1.10")));
  EXPECT_TRUE(version_less(v("119.0.1.2"), v("120.0.6099.71")));
  // A strict order: nothing is less than itself.
  EXPECT_FALSE(version_less(v("1.2"), v("1.2")));
}

TEST_F(ScannerHome, ProcessIsRunningAsksPgrepUnlessRunningAppsAreIgnored) {
  auto& sys = machine_.system();
  // pgrep runs with -x for an exact process-name match; exit 0 with a PID means running.
  sys.add_tool("pgrep", "123\n", 0);
  EXPECT_TRUE(process_is_running("Microsoft Edge"));
  EXPECT_EQ(sys.calls("pgrep").back(), (std::vector<std::string>{"pgrep", "-x", "Microsoft Edge"}));
  // Exit status 1 with no output means not running.
  sys.add_tool("pgrep", "", 1);
  EXPECT_FALSE(process_is_running("Microsoft Edge"));
  // A program that cannot be ruled out counts as running.
  sys.remove_tool("pgrep");
  EXPECT_TRUE(process_is_running("Microsoft Edge"));

  sys.add_tool("pgrep", "123\n", 0);
  const size_t calls = sys.calls("pgrep").size();
  ScopedEnv env;
  // Even an empty value counts as set: running apps are ignored and pgrep is not called.
  env.set("VELLORAN_IGNORE_RUNNING_APPS", "");
  EXPECT_FALSE(process_is_running("Microsoft Edge"));
  EXPECT_EQ(sys.calls("pgrep").size(), calls);
}

// ---- whole-folder units ----

TEST_F(ScannerHome, WholeUnitFromOneMebibyteOnAllocated) {
  const fs::path big = home() / "units/big";
  const fs::path small = home() / "units/small";
  // Exactly one mebibyte allocated is enough; kMiB - kBlock is one block short and is not offered.
  write_blocks(big / "data", kMiB);
  write_blocks(small / "data", kMiB - kBlock);
  // A plain file is never a whole unit, whatever its size.
  write_file(home() / "units/plain-file", std::string(2 * kMiB, 'x'));

  const Items offered = unit(big, Category::DevTools);
  ASSERT_EQ(offered.size(), 1u);
  const CleanableItem& i = offered[0];
  EXPECT_EQ(i.size_bytes, kMiB);
  EXPECT_EQ(i.category, Category::DevTools);
  EXPECT_EQ(i.risk, Risk::Medium);
  EXPECT_EQ(i.description, "big");  // no owner: the name alone
  EXPECT_FALSE(i.owner);
  // Without an owner the evidence is the category's generic one.
  EXPECT_EQ(i.evidence, types::SafetyEvidence::for_item(Category::DevTools, std::nullopt));
  EXPECT_TRUE(i.last_used);
  EXPECT_FALSE(i.held_by);
  EXPECT_FALSE(i.toolchain);

  EXPECT_TRUE(unit(small, Category::DevTools).empty());
  EXPECT_TRUE(unit(home() / "units/plain-file", Category::DevTools).empty());
  // A missing path yields no item.
  EXPECT_TRUE(unit(home() / "units/missing", Category::DevTools).empty());
}

TEST_F(ScannerHome, WholeUnitNamesItsOwnerAndLeavesOutALinkToAFolder) {
  const fs::path gradle = home() / ".gradle/wrapper/dists";
  // The owner comes from where the folder sits, and the description appends it after the folder's
  // name.
  write_blocks(gradle / "gradle-8.5-bin.zip", 2 * kMiB);
  const Items items = unit(gradle, Category::DevTools);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].description, "dists \u2014 Gradle");
  EXPECT_EQ(items[0].owner, (Owner{"Gradle", std::nullopt, OwnerKind::DeveloperTool}));
  EXPECT_EQ(items[0].evidence, types::SafetyEvidence::for_item(Category::DevTools, "Gradle"));

  // Removing a link removes the link alone and gives back none of its folder's space.
  fs::create_directory_symlink(gradle, home() / "dists-link");
  EXPECT_TRUE(unit(home() / "dists-link", Category::DevTools).empty());
}

// A whitelisted file anywhere inside keeps the whole folder out, both as a unit and when its
// parent's entries are listed.
TEST_F(ScannerHome, AWhitelistedPathInsideAUnitKeepsTheUnitOut) {
  const fs::path folder = home() / "Library/Caches/Tool";
  write_blocks(folder / "keep/this.bin", 2 * kMiB);
  whitelist_.add_pattern("~/Library/Caches/Tool/keep/this.bin", home());
  EXPECT_TRUE(unit(folder, Category::UserCache).empty());
  EXPECT_TRUE(top_level(home() / "Library/Caches", Category::UserCache).empty());

  Whitelist exact;
  exact.add_pattern("~/Library/Caches/Tool", home());
  Items items;
  // Called directly with a whitelist naming the folder itself, collect_whole_unit also leaves the
  // out-list empty.
  collect_whole_unit(folder, Category::UserCache, exact, attribution_, items, nullptr);
  EXPECT_TRUE(items.empty());
}

TEST_F(ScannerHome, ElevationFollowsTheOwnerOfTheFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a folder owned by another user";
  // Created while running as root, so this folder is root-owned.
  const fs::path root_owned = home() / "Library/Caches/RootOwned";
  const fs::path foreign = home() / "Library/Caches/SomeoneElse";
  write_blocks(root_owned / "data", 2 * kMiB);
  write_blocks(foreign / "data", 2 * kMiB);
  velloran_test::chown_tree(foreign, velloran_test::kNobody);

  EXPECT_TRUE(is_system_owned(root_owned));
  EXPECT_FALSE(is_system_owned(foreign));
  // A missing path is not system-owned.
  EXPECT_FALSE(is_system_owned(home() / "missing"));
  // needs_elevation is set only for the root-owned folder, both as a unit and in the listing
  // below.
  EXPECT_TRUE(unit(root_owned, Category::UserCache).at(0).needs_elevation);
  EXPECT_FALSE(unit(foreign, Category::UserCache).at(0).needs_elevation);

  const Items listed = top_level(home() / "Library/Caches", Category::UserCache);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_TRUE(find(listed, root_owned)->needs_elevation);
  EXPECT_FALSE(find(listed, foreign)->needs_elevation);
}

// ---- top-level entries ----

TEST_F(ScannerHome, TopLevelEntriesByKind) {
  const fs::path root = home() / "Library/Logs";
  // 64 KiB written in whole blocks, so the folder's allocated bytes come to exactly that figure;
  // plain.log's 1,000 bytes still occupy whole blocks.
  write_blocks(root / "Folder/run.log", 64 * 1024);
  write_file(root / "plain.log", std::string(1000, 'x'));
  write_file(root / ".hidden.log", "x");
  // Both links, to a file and to a folder, are left out, leaving three items.
  fs::create_symlink(root / "plain.log", root / "link.log");
  fs::create_directory_symlink(root / "Folder", root / "folder-link");

  const Items items = top_level(root, Category::Logs);
  ASSERT_EQ(items.size(), 3u) << testing::PrintToString(names_of(items));
  const CleanableItem* file = find(items, root / "plain.log");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->size_bytes, velloran_test::allocated(root / "plain.log"));  // a file its blocks, not its length
  EXPECT_EQ(file->description, "Log: plain.log");
  EXPECT_EQ(file->risk, Risk::Medium);
  const CleanableItem* folder = find(items, root / "Folder");
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->size_bytes, 64u * 1024);  // a folder its allocated bytes
  // Hidden entries are kept under the log roots.
  EXPECT_TRUE(find(items, root / ".hidden.log"));

  // Developer tools never offer their own hidden entries.
  const fs::path npx = home() / ".npm/_npx";
  write_blocks(npx / "abc/index.js", 8192);
  write_blocks(npx / ".lock/x", 8192);
  // Only the visible abc is listed; .lock is hidden.
  EXPECT_EQ(names_of(top_level(npx, Category::DevTools)), std::vector<std::string>{"abc"});

  // A missing root lists nothing.
  EXPECT_TRUE(top_level(home() / "no-such-root", Category::Logs).empty());
}

TEST_F(ScannerHome, WhitelistedDescendantKeepsOnlyItsOwnFolderOut) {
  const fs::path caches = home() / "Library/Caches";
  write_blocks(caches / "Foo/bar", 8192);
  write_blocks(caches / "Foobar/data", 8192);
  // The whitelist match follows path components: Foo holds the pattern and is left out, while
  // Foobar, which only shares its text as a prefix, is listed.
  whitelist_.add_pattern((caches / "Foo/bar").string(), home());
  EXPECT_EQ(names_of(top_level(caches, Category::UserCache)), std::vector<std::string>{"Foobar"});
}

TEST_F(ScannerHome, ProtectedDataIsNeverListed) {
  const fs::path caches = home() / "Library/Caches";
  write_blocks(caches / "com.apple.Notes/data", 8192);  // system notes: protected
  write_blocks(caches / "Plain/data", 8192);
  EXPECT_EQ(names_of(top_level(caches, Category::UserCache)), std::vector<std::string>{"Plain"});
}

TEST_F(ScannerHome, RemnantsOfRemovedApplications) {
  const fs::path support = home() / "Library/Application Support";
  struct Case {
    const char* name;
    uint64_t bytes;
    double age_days;
    bool offered;
  };
  // The rules: an identifier needs two dots, a .savedState suffix is dropped before judging, age
  // must pass 30 days, at least 5 MiB must be allocated, and protected names, installed apps and
  // system identifiers never qualify.
  const std::vector<Case> cases = {
      {"com.gone.tool", 6 * kMiB, 40, true},
      {"com.gone.saved.savedState", 6 * kMiB, 40, true},  // judged as com.gone.saved
      {"gone.tool", 6 * kMiB, 40, false},                 // one dot: not an identifier
      {"com.gone.young", 6 * kMiB, 29, false},
      {"com.gone.month", 6 * kMiB, 30.01, true},
      {"com.gone.smaller", 5 * kMiB - kBlock, 40, false},
      {"com.gone.exact", 5 * kMiB, 40, true},
      {"com.gone.Keychain-sync", 6 * kMiB, 40, false},
      {"org.gpgtools.gone", 6 * kMiB, 40, false},
      {"com.example.installed3", 6 * kMiB, 40, false},  // still installed
      {"com.apple.gone", 6 * kMiB, 40, false},          // never a remnant
  };
  for (const auto& c : cases) {
    write_blocks(support / c.name / "data", c.bytes);
    // The folder is backdated after its file is written, since the write updated its time.
    set_mtime(support / c.name, days_ago(c.age_days));
  }
  write_file(support / "com.gone.file", std::string(6 * kMiB, 'x'));  // files are never remnants

  const Items items = top_level(support, Category::AppRemnant);
  for (const auto& c : cases) EXPECT_EQ(find(items, support / c.name) != nullptr, c.offered) << c.name;
  EXPECT_FALSE(find(items, support / "com.gone.file"));

  const CleanableItem* saved = find(items, support / "com.gone.saved.savedState");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->description, "Left behind by an uninstalled app: com.gone.saved.savedState");
  EXPECT_EQ(saved->risk, Risk::High);
  // The display name is built from the identifier: com.gone.saved becomes "Gone Saved", as
  // com.gone.recent becomes "Gone Recent" below.
  EXPECT_EQ(saved->owner, (Owner{"Gone Saved", "com.gone.saved", OwnerKind::App}));
  EXPECT_EQ(saved->evidence, types::SafetyEvidence::for_item(Category::AppRemnant, "Gone Saved"));
  EXPECT_EQ(saved->size_bytes, 6 * kMiB);

  // With fewer than ten known applications nothing is judged a remnant.
  attribution_ = Attribution();
  EXPECT_TRUE(top_level(support, Category::AppRemnant).empty());
}

TEST_F(ScannerHome, OldRemnantsInsideTheCachesBelongToAppRemnant) {
  const fs::path caches = home() / "Library/Caches";
  struct Case {
    const char* name;
    uint64_t bytes;
    double age_days;
    bool cache;
  };
  // Under the caches, only an old, large entry of a removed app moves to AppRemnant and is absent
  // here; recent, smaller or installed ones stay ordinary caches.
  const std::vector<Case> cases = {
      {"com.gone.old", 6 * kMiB, 40, false},
      {"com.gone.recent", 6 * kMiB, 1, true},
      {"com.gone.small", 4 * kMiB, 40, true},
      {"com.gone.gnupg-cache", 6 * kMiB, 1, false},  // protected names are never offered as big folders
      {"com.example.installed1", 6 * kMiB, 40, true},
  };
  for (const auto& c : cases) {
    write_blocks(caches / c.name / "data", c.bytes);
    set_mtime(caches / c.name, days_ago(c.age_days));
  }
  const Items items = top_level(caches, Category::UserCache);
  for (const auto& c : cases) EXPECT_EQ(find(items, caches / c.name) != nullptr, c.cache) << c.name;
  const CleanableItem* recent = find(items, caches / "com.gone.recent");
  ASSERT_TRUE(recent);
  EXPECT_EQ(recent->description, "Cache: com.gone.recent");
  // Kept as a cache it has Low risk, while an entry judged a remnant has High.
  EXPECT_EQ(recent->risk, Risk::Low);
  EXPECT_EQ(recent->evidence, types::SafetyEvidence::for_item(Category::UserCache, "Gone Recent"));
}

TEST(RemnantRules, ProtectedNamesAndAge) {
  // Matching ignores case and looks inside the name ("com.KEYCHAIN.tool"); the last case uses the
  // Kelvin sign, whose Unicode case folding is a plain k.
  for (const char* name : {"com.1password.x", "com.KEYCHAIN.tool", "bitwarden", "com.LastPass.x", "org.keepassxc.x",
                           "com.dashlane.x", "in.sinew.enpass", "openssh", "org.gpgtools", "gnupg", "com.yubico.x",
                           "com.authy.x", "com.example.\u212Aeychain"})
    EXPECT_TRUE(remnant_name_is_protected(name)) << name;
  // A short fragment such as "sh" in com.sh.tool does not count, and an empty name is not
  // protected.
  for (const char* name : {"com.example.tool", "", "com.sh.tool"})
    EXPECT_FALSE(remnant_name_is_protected(name)) << name;

  const auto now = std::chrono::system_clock::now();
  // Builds a stat with only st_mtim set, to a fixed now minus before_now split into whole seconds
  // and nanoseconds, and judges it against that same now.
  const auto at = [&](std::chrono::system_clock::duration before_now) {
    struct stat st {};
    const auto t = std::chrono::duration_cast<std::chrono::nanoseconds>((now - before_now).time_since_epoch());
    st.st_mtim.tv_sec = static_cast<time_t>(t.count() / 1'000'000'000);
    st.st_mtim.tv_nsec = static_cast<long>(t.count() % 1'000'000'000);
    return old_enough_to_be_remnant(st, now);
  };
  // 2,592,000 s is exactly 30 × 86,400, thirty days, and already counts; one millisecond less does
  // not.
  EXPECT_TRUE(at(2'592'000s));
  EXPECT_TRUE(at(2'592'000s + 500ms));
  EXPECT_FALSE(at(2'592'000s - 1ms));
  EXPECT_FALSE(at(-1h));  // in the future
}

TEST_F(ScannerHome, GradleCachesAreTheSharedStoreOrOneVersion) {
  const fs::path caches = home() / ".gradle/caches";
  write_blocks(caches / "modules-2/files", 8192);
  write_blocks(caches / "8.5/data", 8192);
  // A lock file named for a version counts with that version; journal.lock is no version name.
  write_file(caches / "8.5.lock", "x");
  write_file(caches / "journal.lock", "x");
  const Items items = top_level(caches, Category::DevTools);
  ASSERT_EQ(items.size(), 4u);
  const Owner gradle{"Gradle", std::nullopt, OwnerKind::DeveloperTool};

  // The shared store is offered at High risk, unlike the version folders at Medium.
  const CleanableItem* store = find(items, caches / "modules-2");
  ASSERT_TRUE(store);
  EXPECT_EQ(store->description, "Gradle shared dependency store: modules-2");
  EXPECT_EQ(store->risk, Risk::High);
  EXPECT_EQ(store->owner, gradle);
  EXPECT_EQ(store->evidence.safe_because, "Shared by every Gradle version \u2014 not a superseded one");
  EXPECT_EQ(store->evidence.after_effect, "Your next Gradle build re-downloads every dependency, for every project");
  EXPECT_TRUE(store->evidence.regenerates);

  for (const char* name : {"8.5", "8.5.lock"}) {
    const CleanableItem* version = find(items, caches / name);
    ASSERT_TRUE(version) << name;
    EXPECT_EQ(version->description, std::string("Gradle ") + name + " version cache \u2014 the next build on Gradle " +
                                        name + " recreates it");
    EXPECT_EQ(version->risk, Risk::Medium);
    EXPECT_EQ(version->evidence, types::SafetyEvidence::for_item(Category::DevTools, "Gradle"));
  }
  // Any other entry gets the plain category description.
  EXPECT_EQ(find(items, caches / "journal.lock")->description, "Dev tools: journal.lock");
}

// ---- browser units ----

TEST_F(ScannerHome, BrowserUnitsAreHeldByTheirBrowser) {
  auto& sys = machine_.system();
  // pgrep exits 1, so every browser counts as stopped.
  sys.add_tool("pgrep", "", 1);  // no browser runs: they are named all the same
  const fs::path support = home() / "Library/Application Support";
  const fs::path caches = home() / "Library/Caches";
  write_blocks(support / "Google/Chrome/Default/Cache/data", 2 * kMiB);
  write_blocks(support / "Google/Chrome/OptGuideOnDeviceModel/model", 2 * kMiB);
  write_blocks(support / "Microsoft Edge/Default/GPUCache/data", kMiB - kBlock);  // too small
  write_blocks(caches / "com.apple.Safari/data", 3 * kMiB);
  write_blocks(caches / "Dia/User Data/Default/Cache/data", 2 * kMiB);
  write_blocks(support / "Dia/User Data/Default/GPUCache/data", 2 * kMiB);
  write_blocks(caches / "Firefox/Profiles/abc.default/cache2/x", 2 * kMiB);
  write_blocks(support / "Firefox/Profiles/one.default/cache2/x", 2 * kMiB);
  write_blocks(support / "Firefox/Profiles/two.default/cache2/x", 2 * kMiB);
  write_blocks(support / "Firefox/Profiles/three.default/storage/x", 2 * kMiB);  // no cache2

  const Items items = category(Category::BrowserData);
  struct Expect {
    fs::path path;
    Owner browser;
    std::string description;
  };
  const Owner chrome{"Google Chrome", "com.google.Chrome", OwnerKind::App};
  const Owner firefox{"Firefox", "org.mozilla.firefox", OwnerKind::App};
  const Owner dia{"Dia", "company.thebrowser.dia", OwnerKind::App};
  // On the Caches side one browser's whole Profiles folder is the unit, while on the Application
  // Support side each profile's cache2 is; a description gains the owner suffix only when the item
  // has an owner.
  const std::vector<Expect> expected = {
      {support / "Google/Chrome/Default/Cache", chrome, "Cache \u2014 Google Chrome"},
      {support / "Google/Chrome/OptGuideOnDeviceModel", chrome, "OptGuideOnDeviceModel \u2014 Google Chrome"},
      {caches / "com.apple.Safari", {"Safari", "com.apple.Safari", OwnerKind::App}, "com.apple.Safari \u2014 Safari"},
      {caches / "Dia/User Data/Default/Cache", dia, "Cache"},
      {support / "Dia/User Data/Default/GPUCache", dia, "GPUCache"},
      {caches / "Firefox/Profiles", firefox, "Profiles \u2014 Firefox"},
      {support / "Firefox/Profiles/one.default/cache2", firefox, "cache2 \u2014 Firefox"},
      {support / "Firefox/Profiles/two.default/cache2", firefox, "cache2 \u2014 Firefox"},
  };
  // Eight items: the undersized cache and the profile without cache2 are absent.
  EXPECT_EQ(items.size(), expected.size()) << testing::PrintToString(names_of(items));
  for (const auto& e : expected) {
    const CleanableItem* i = find(items, e.path);
    ASSERT_TRUE(i) << e.path;
    EXPECT_EQ(i->held_by, e.browser) << e.path;
    EXPECT_EQ(i->description, e.description) << e.path;
    // Every browser unit is High risk and never preselected.
    EXPECT_EQ(i->risk, Risk::High);
    EXPECT_EQ(i->category, Category::BrowserData);
    EXPECT_FALSE(i->preselected());
  }
  // held_by names the app, while owner can differ in kind, as here, or be absent, as for the item
  // below.
  EXPECT_EQ(find(items, caches / "com.apple.Safari")->owner, (Owner{"Safari", "com.apple.Safari", OwnerKind::System}));
  EXPECT_FALSE(find(items, caches / "Dia/User Data/Default/Cache")->owner);
}

TEST_F(ScannerHome, BrowserCachesInTheUserCachesAreOfferedOnlyAsBrowserData) {
  const fs::path caches = home() / "Library/Caches";
  write_blocks(caches / "com.apple.Safari/data", 3 * kMiB);
  write_blocks(caches / "Firefox/Profiles/abc.default/cache2/x", 2 * kMiB);
  write_blocks(caches / "Dia/User Data/Default/Code Cache/js", 2 * kMiB);
  write_blocks(caches / "Dia-helper/data", 8192);  // merely a similar name
  write_blocks(caches / "com.example.tool/data", 8192);
  // Beside the browser units, in the browsers' own folders: ordinary caches, each offered.
  write_blocks(caches / "Firefox/other/data", 3 * kMiB);
  write_blocks(caches / "Firefox/startupCache.bin", 8192);
  write_blocks(caches / "Dia/Crashpad/report", 8192);
  write_blocks(caches / "Dia/User Data/Default/Shader/data", 8192);
  // A link where a browser keeps its folder is never followed.
  fs::create_directories(home() / "elsewhere/Profiles");
  write_blocks(home() / "elsewhere/Profiles/x", 2 * kMiB);

  const Items user_items = category(Category::UserCache);
  auto user = names_of(user_items);
  std::sort(user.begin(), user.end());
  // The three browser units are missing from UserCache, yet their siblings inside the browser
  // folders are listed.
  EXPECT_EQ(user, (std::vector<std::string>{"Crashpad", "Dia-helper", "Shader", "com.example.tool", "other",
                                            "startupCache.bin"}));
  const CleanableItem* other = find(user_items, caches / "Firefox/other");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->description, "Cache: other");
  EXPECT_EQ(other->size_bytes, 3 * kMiB);
  EXPECT_EQ(other->category, Category::UserCache);
  ASSERT_TRUE(find(user_items, caches / "Dia/User Data/Default/Shader"));
  const Items browser = category(Category::BrowserData);
  // Three units: one whole folder under the caches, the Profiles folder and the Code Cache folder.
  EXPECT_EQ(browser.size(), 3u);
  for (const auto& i : browser) EXPECT_TRUE(i.held_by) << i.path;

  // The browser folder as a link: judged like any link (left out), not looked into.
  fs::remove_all(caches / "Firefox");
  fs::create_symlink(home() / "elsewhere", caches / "Firefox");
  auto linked = names_of(category(Category::UserCache));
  std::sort(linked.begin(), linked.end());
  // The link and everything once under it drop out, and elsewhere/Profiles is not reached through
  // it.
  EXPECT_EQ(linked, (std::vector<std::string>{"Crashpad", "Dia-helper", "Shader", "com.example.tool"}));
}

TEST(BrowserUnits, PlaceAmongTheUnitsByComponents) {
  const fs::path caches = "/Users/a/Library/Caches";
  // unit is a unit path itself, a trailing slash aside; holds_unit is an ancestor of one; apart is
  // anything else, including a sibling inside a browser folder and names that merely begin with a
  // unit's text.
  const std::pair<const char*, UnitPlace> cases[] = {
      {"com.apple.Safari", UnitPlace::unit},
      {"com.apple.Safari/", UnitPlace::unit},
      {"Firefox", UnitPlace::holds_unit},
      {"Firefox/Profiles", UnitPlace::unit},
      {"Firefox/other", UnitPlace::apart},
      {"Dia", UnitPlace::holds_unit},
      {"Dia/User Data/Default", UnitPlace::holds_unit},
      {"Dia/User Data/Default/Code Cache", UnitPlace::unit},
      {"Dia/User Data/Default/GPUCache", UnitPlace::apart},
      {"com.apple.Safari.SafeBrowsing", UnitPlace::apart},
      {"Fire", UnitPlace::apart},
  };
  // The places depend on the root: GPUCache, a unit under Application Support, is apart under the
  // caches.
  for (const auto& [rel, place] : cases) EXPECT_EQ(place_among_units(caches, caches / rel), place) << rel;
}

TEST_F(ScannerHome, AnEmptyHomeGivesEmptyCategories) {
  // An empty home yields no items in any category that scans it.
  for (const Category c : {Category::SystemCache, Category::UserCache, Category::Logs, Category::BrowserData,
                           Category::DevTools, Category::AppRemnant})
    EXPECT_TRUE(category(c).empty()) << types::key(c);
}

}  // namespace
}  // namespace velloran_core::scanner

// Process holds: which holder a path belongs to, how a holder is asked about (and when it is
// not), and that a batch asks each holder once.
#include "safety/process_holds.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "safety/validated_path.hpp"
#include "support/scoped_machine.hpp"

namespace velloran_test {
namespace {

namespace safety = velloran_core::safety;
using velloran_core::types::CleanableItem;
using velloran_core::types::Owner;
using velloran_core::types::OwnerKind;

std::string holder_of(std::string_view path) {
  const safety::HoldRule* rule = safety::hold_for(path);
  return rule == nullptr ? std::string("-") : std::string(rule->name);
}

TEST(ProcessHolds, FindsTheHolderOfAPath) {
  const struct {
    const char* path;
    const char* holder;
  } cases[] = {
      {"/Users/x/.gradle", "Gradle daemon"},
      {"/Users/x/.gradle/caches/8.5", "Gradle daemon"},
      {"/Users/x/.gradle-old/caches", "-"},
      {"/Users/x/old.gradle/caches", "-"},
      {"/Users/x/.Gradle/caches", "-"},  // case matters
      {"/Users/x/Library/Caches/com.autodesk.fusion360", "Autodesk"},
      {"/Users/x/Library/Caches/com.autodesk", "-"},
      {"/Users/x/.cargo/registry", "Cargo"},
      {"/Users/x/.cargo/registry/cache/index.crates.io", "Cargo"},
      {"/Users/x/.cargo/git/db", "Cargo"},
      {"/Users/x/.cargo/registryx", "-"},
      {"/Users/x/.cargo/bin", "-"},
      {"/Users/x/my.cargo/registry", "-"},
      {".cargo/registry", "-"},  // no "/" before it
      {".cargo/registry/cache", "-"},
      {"x/.cargo/registry", "Cargo"},
      {"/Users/x/Library/Caches/Homebrew/downloads", "Homebrew"},
      {"/Users/x/Library/Caches/Homebrew/downloads/abc--wget.bottle.tar.gz", "Homebrew"},
      {"/Users/x/Library/Caches/Homebrew", "-"},
      {"/private/var/folders/zz/abc123/C/clang/ModuleCache", "clang"},
      {"/private/var/folders/C/clang", "clang"},
      {"/tmp/folders/zz/abc123/C/clang/ModuleCache", "-"},
      {"/private/var/folders/zz/abc123/C/clangd", "-"},
      {"/Users/x/.codex/cache", "Codex"},
      {"/Users/x/.codex/.tmp/a", "Codex"},
      {"/Users/x/.codex/log", "Codex"},
      {"/Users/x/.codex/sessions", "-"},
      {"/Users/x/.gradle/.cargo/registry", "Gradle daemon"},  // the first rule in table order wins
      {"/Users/x/Library/Caches/com.apple.Safari", "-"},
      {"", "-"},
  };
  for (const auto& c : cases) EXPECT_EQ(holder_of(c.path), c.holder) << c.path;
}

// A walk down a tree asks the table about an entry only when its name may bring a holder: over
// many paths built from the pieces the rules look for, wherever the pre-check says no, the
// entry's holder is its folder's.
TEST(ProcessHolds, AnEntryIsHeldAsItsFolderUnlessItsNameMayBringAHolder) {
  const std::vector<std::string> pieces = {
      ".gradle",
      ".gradle-old",
      "x.gradle",
      "com.autodesk.fusion",
      "com.autodesk",
      ".cargo",
      "registry",
      "git",
      "Library",
      "Caches",
      "Homebrew",
      "downloads",
      "C",
      "clang",
      "clangd",
      ".codex",
      "cache",
      ".tmp",
      "log",
      "private",
      "var",
      "folders",
      "zz",
      "a",
  };
  uint64_t state = 0x2545f4914f6cdd1dull;
  const auto next = [&state](size_t n) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<size_t>(state % n);
  };
  size_t skipped = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string path = next(3) == 0 ? "/private/var/folders" : "/u";
    const size_t count = 1 + next(6);
    for (size_t k = 0; k < count; ++k) {
      const size_t folder = path.size();
      const safety::HoldRule* folder_rule = safety::hold_for(path);
      path.append("/").append(pieces[next(pieces.size())]);
      if (safety::may_hold_below(path, folder)) continue;
      ++skipped;
      EXPECT_EQ(safety::hold_for(path), folder_rule) << path << " below its first " << folder << " bytes";
    }
  }
  EXPECT_GT(skipped, 10000u);
  // Each rule's own places are never skipped.
  for (const char* path : {"/u/.gradle", "/u/com.autodesk.x", "/u/.cargo/registry", "/u/.cargo/git",
                           "/u/Library/Caches/Homebrew/downloads", "/private/var/folders/zz/C/clang", "/u/.codex/cache",
                           "/u/.codex/.tmp", "/u/.codex/log"}) {
    const std::string_view text = path;
    EXPECT_TRUE(safety::may_hold_below(text, text.rfind('/'))) << path;
  }
}

TEST(ProcessHolds, AsksPgrepForEachNameThenEachPatternUntilOneRuns) {
  ScopedMachine machine;
  FakeSystem& sys = machine.system();
  const safety::HoldRule& cargo = *safety::hold_for("/u/.cargo/registry");
  const safety::HoldRule& autodesk = *safety::hold_for("/u/com.autodesk.x");

  sys.add_tool("pgrep", "", 1);
  EXPECT_FALSE(safety::running(cargo));
  EXPECT_FALSE(safety::running(autodesk));
  const std::vector<std::vector<std::string>> expected_calls = {
      {"pgrep", "-x", "cargo"},           {"pgrep", "-x", "rustc"},
      {"pgrep", "-x", "rustdoc"},         {"pgrep", "-x", "clippy-driver"},
      {"pgrep", "-x", "cargo-nextest"},   {"pgrep", "-f", "com.autodesk."},
      {"pgrep", "-f", "AcCoreConsole"},   {"pgrep", "-f", "ADPClientService"},
      {"pgrep", "-f", "Autodesk Fusion"}, {"pgrep", "-f", "Fusion 360"},
      {"pgrep", "-f", "Fusion360"},
  };
  EXPECT_EQ(sys.calls("pgrep"), expected_calls);

  // The first match ends the questions.
  std::filesystem::remove(sys.tools() / "calls.log");
  sys.add_tool("pgrep", "123\n", 0);
  EXPECT_TRUE(safety::running(cargo));
  EXPECT_EQ(sys.calls("pgrep"), (std::vector<std::vector<std::string>>{{"pgrep", "-x", "cargo"}}));
  EXPECT_EQ(safety::live_holder("/Users/x/.cargo/registry/cache"), "Cargo");
  EXPECT_EQ(safety::live_holder("/Users/x/.cargo/bin"), std::nullopt);
}

TEST(ProcessHolds, IgnoringRunningAppsStartsNothing) {
  ScopedMachine machine;
  FakeSystem& sys = machine.system();
  sys.add_tool("pgrep", "123\n", 0);
  ScopedEnv ignore;
  ignore.set("VELLORAN_IGNORE_RUNNING_APPS", "");  // present, even empty
  EXPECT_FALSE(safety::running(*safety::hold_for("/u/.gradle")));
  EXPECT_EQ(safety::live_holder("/u/.gradle/caches"), std::nullopt);
  std::vector<CleanableItem> items(1);
  items[0].path = "/u/.gradle/caches";
  safety::tag_held(items);
  EXPECT_EQ(items[0].held_by, std::nullopt);
  EXPECT_TRUE(sys.calls("pgrep").empty());
}

// Only "none" (exit status 1) rules a holder out: a "pgrep" that cannot start, fails with any
// other status (a bad pattern, an unreadable process table), dies from a signal or prints past
// the output cap leaves the holder running, and validation keeps its folder.
TEST(ProcessHolds, APgrepThatDoesNotSayNoneCountsAsRunning) {
  const struct {
    const char* name;
    const char* script;  // the fake pgrep's body; empty: no pgrep at all
    bool running;
  } cases[] = {
      {"none", "exit 1", false},         {"no pgrep", "", true},
      {"exit 2", "exit 2", true},        {"exit 3", "exit 3", true},
      {"killed", "kill -KILL $$", true}, {"endless output", "exec /usr/bin/yes", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedMachine machine;  // PATH holds only the fake tools
    if (std::string_view(c.script).empty()) {
      machine.system().remove_tool("pgrep");
    } else {
      machine.system().add_script("pgrep", c.script);
    }
    EXPECT_EQ(safety::running(*safety::hold_for("/u/.gradle")), c.running);
    EXPECT_EQ(safety::live_holder("/Users/x/.cargo/git/db"),
              c.running ? std::optional<std::string>("Cargo") : std::nullopt);
    EXPECT_EQ(safety::live_holder("/Users/x/Documents"), std::nullopt);
    const auto refused = safety::ValidatedPath::create("/Users/x/.cargo/git/db");
    EXPECT_EQ(!refused, c.running);
  }
}

TEST(ProcessHolds, TagsABatchAskingEachHolderOnce) {
  ScopedMachine machine;
  FakeSystem& sys = machine.system();
  // Only cargo runs: every other question is answered "no".
  sys.add_script("pgrep", "printf 'pgrep\\t%s\\t%s\\n' \"$1\" \"$2\" >>\"" + (sys.tools() / "calls.log").string() +
                              "\"\n"
                              "[ \"$2\" = cargo ] && exit 0\nexit 1");

  std::vector<CleanableItem> items;
  for (int i = 0; i < 500; ++i) {
    CleanableItem item;
    item.path = "/Users/x/.cargo/registry/cache/crate-" + std::to_string(i);
    items.push_back(item);
  }
  CleanableItem gradle;
  gradle.path = "/Users/x/.gradle/caches";
  const Owner app{"Android Studio", "com.google.android.studio", OwnerKind::App};
  gradle.held_by = app;  // kept: its holder does not run
  items.push_back(gradle);
  CleanableItem marked;
  marked.path = "/Users/x/.cargo/git/db";
  marked.held_by = app;  // replaced: its holder runs
  items.push_back(marked);
  CleanableItem plain;
  plain.path = "/Users/x/Library/Caches/com.example";
  items.push_back(plain);

  safety::tag_held(items);

  const Owner cargo{"Cargo", std::nullopt, OwnerKind::DeveloperTool};
  for (int i = 0; i < 500; ++i) ASSERT_EQ(items[i].held_by, cargo) << i;
  EXPECT_EQ(items[500].held_by, app);
  EXPECT_EQ(items[501].held_by, cargo);
  EXPECT_EQ(items[502].held_by, std::nullopt);
  // Cargo once (its first name runs), Gradle's two patterns once each.
  EXPECT_EQ(sys.calls("pgrep"), (std::vector<std::vector<std::string>>{{"pgrep", "-x", "cargo"},
                                                                       {"pgrep", "-f", "org.gradle.launcher.daemon"},
                                                                       {"pgrep", "-f", "GradleDaemon"}}));

  // A batch whose holder does not run asks every name of it once, whatever its size.
  std::filesystem::remove(sys.tools() / "calls.log");
  sys.add_tool("pgrep", "", 1);
  std::vector<CleanableItem> again(items.begin(), items.begin() + 500);
  for (auto& item : again) item.held_by.reset();
  safety::tag_held(again);
  EXPECT_EQ(sys.calls("pgrep").size(), 5u);
  EXPECT_EQ(again[0].held_by, std::nullopt);
}

}  // namespace
}  // namespace velloran_test

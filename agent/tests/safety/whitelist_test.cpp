// The whitelist: tilde expansion, the built-in list, the three ways a pattern covers a path,
// glob validity, and reading the user's file.
#include "safety/whitelist.hpp"

#include <gtest/gtest.h>
#include <locale.h>

#include <string>
#include <vector>

#include "support/agent_harness.hpp"
#include "support/scoped_home.hpp"

namespace velloran_test {
namespace {

using velloran_core::error::VelloranError;
using velloran_core::safety::expand_tilde;
using velloran_core::safety::Whitelist;

// A home given only as text and never created on disk. Every expectation below spells it out in
// full, so changing it means changing those expected strings too.
const fs::path kAlice = "/Users/alice";

// Only a lone "~" or a leading "~/" is replaced by the home. Another user's "~name", a doubled
// tilde, a tilde after the start, a relative pattern and the empty pattern all come back
// unchanged.
TEST(Whitelist, ExpandsOnlyALeadingTildeOfTheUser) {
  const struct {
    const char* pattern;
    const char* expected;
  } cases[] = {
      {"~", "/Users/alice"},
      {"~/", "/Users/alice/"},
      {"~/Projects/keep", "/Users/alice/Projects/keep"},
      {"~bob/x", "~bob/x"},
      {"~~", "~~"},
      {"/abs/~/x", "/abs/~/x"},
      {"rel/x", "rel/x"},
      {"", ""},
  };
  // Each pattern is streamed into the failure message so that a failing row names itself.
  for (const auto& c : cases) EXPECT_EQ(expand_tilde(c.pattern, kAlice), c.expected) << c.pattern;
  // The home is used as display text.
  EXPECT_EQ(expand_tilde("~/x", fs::path("/Users/b\xff")), "/Users/b\xEF\xBF\xBD/x");
}

// The built-ins come already expanded against the given home and in a fixed order of twenty-nine
// entries. Comparing the whole vector catches an entry that was added, dropped, reordered or
// respelled. Other tests rely on the count 29 to find where user patterns begin.
TEST(Whitelist, DefaultsAreTheBuiltInsInOrder) {
  const std::vector<std::string> expected = {
      "/Users/alice/Library/Caches/ms-playwright*",
      "/Users/alice/Library/Caches/huggingface*",
      "/Users/alice/.cache/huggingface*",
      "/Users/alice/.ollama/models/*",
      "/Users/alice/Library/Caches/com.nssurge.surge-mac/*",
      "/Users/alice/Library/Application Support/com.nssurge.surge-mac/*",
      "/Users/alice/Library/Caches/org.R-project.R/R/renv/*",
      "/Users/alice/Library/Caches/pypoetry/virtualenvs*",
      "/Users/alice/Library/Caches/JetBrains*",
      "/Users/alice/Library/Caches/com.jetbrains.toolbox*",
      "/Users/alice/Library/Caches/tealdeer/tldr-pages",
      "/Users/alice/Library/Application Support/JetBrains*",
      "/Users/alice/Library/Caches/com.apple.finder",
      "/Users/alice/Library/Mobile Documents*",
      "/Users/alice/Library/Caches/com.apple.FontRegistry*",
      "/Users/alice/Library/Caches/com.apple.spotlight*",
      "/Users/alice/Library/Caches/com.apple.Spotlight*",
      "/Users/alice/Library/Caches/CloudKit*",
      "/Users/alice/Library/Caches/com.apple.homed*",
      "/Users/alice/Library/Caches/com.apple.HomeKit*",
      "/Users/alice/Library/Caches/com.apple.containermanagerd*",
      "/Users/alice/Library/Caches/com.apple.ap.adprivacyd*",
      "/Users/alice/Library/Caches/FamilyCircle*",
      "/Users/alice/Library/Caches/com.apple.WorkflowKit.BackgroundShortcutRunner.ShortcutsSandboxCache*",
      "/Users/alice/Library/Caches/com.apple.siriactionsd.ShortcutsSandboxCache*",
      "/Users/alice/Library/Caches/com.displaylink.*",
      "/Users/alice/Library/Caches/com.lasersoft-imaging.*",
      "/Users/alice/Library/Caches/app.cotypist.Cotypist*",
      "/Users/alice/.gemini*",
  };
  // patterns() returns the stored texts after expansion, not the "~" forms.
  EXPECT_EQ(Whitelist::with_defaults(kAlice).patterns(), expected);
}

TEST(Whitelist, BuiltInsCoverTheirFolders) {
  const Whitelist list = Whitelist::with_defaults(kAlice);
  const struct {
    const char* path;
    bool expected;
  } cases[] = {
      {"/Users/alice/.gemini", true},
      {"/Users/alice/.gemini-cli", true},
      {"/Users/alice/.gemini/tmp/session/x.json", true},
      {"/Users/alice/.gem", false},
      {"/Users/bob/.gemini", false},
      {"/Users/alice/Library/Caches/JetBrains", true},
      {"/Users/alice/Library/Caches/JetBrains/IntelliJIdea2024.1/index", true},
      {"/Users/alice/Library/Caches/jetbrains", false},
      {"/Users/alice/Library/Caches/JETBRAINS/x", false},
      {"/Users/alice/.ollama/models/blobs", true},
      {"/Users/alice/.ollama/models", false},  // "/*" asks for something inside
      {"/Users/alice/Library/Caches/tealdeer/tldr-pages", true},
      {"/Users/alice/Library/Caches/tealdeer/tldr-pages/pages/x.md", true},
      {"/Users/alice/Library/Caches/tealdeer/tldr-pagesx", false},
      {"/Users/alice/Library/Caches/tealdeer", false},
      {"/Users/alice/Library/Caches/com.apple.finder", true},
      {"/Users/alice/Library/Caches/com.apple.finderx", false},
      {"/Users/alice/Library/Caches/com.displaylink.", true},
      {"/Users/alice/Library/Caches/com.displaylink", false},
      {"/Users/alice/Library/Caches/com.example", false},
  };
  for (const auto& c : cases) EXPECT_EQ(list.is_whitelisted(c.path), c.expected) << c.path;
  // A list with no patterns covers nothing, neither the root nor the empty path.
  EXPECT_FALSE(Whitelist().is_whitelisted("/"));
  EXPECT_FALSE(Whitelist().is_whitelisted(""));
}

// Each row builds its own one-pattern list. A plain pattern, tilde-expanded or not, covers its
// exact path and everything under it, but not a sibling that only shares a prefix ("keeper") and
// not its parent.
TEST(Whitelist, PatternsCoverExactPathsGlobsAndFolders) {
  const struct {
    const char* pattern;
    const char* path;
    bool expected;
  } cases[] = {
      {"~/Projects/keep", "/Users/alice/Projects/keep", true},
      {"~/Projects/keep", "/Users/alice/Projects/keep/src/main.c", true},
      {"~/Projects/keep", "/Users/alice/Projects/keeper", false},
      {"~/Projects/keep", "/Users/alice/Projects", false},
      {"~", "/Users/alice", true},
      {"~", "/Users/alice/Library/Caches/x", true},
      {"~", "/Users/alicex", false},
      // "*" runs across "/", a leading "." needs no literal match, case counts.
      {"/a/*.log", "/a/x/y/z.log", true},
      {"/a/*.log", "/a/.log", true},
      {"/a/*", "/a/.hidden", true},
      {"/a/*", "/a", false},
      {"/A/*", "/a/b", false},
      // "?" is one character, also outside ASCII.
      {"/a/?", "/a/b", true},
      {"/a/?", "/a/\xC3\xA9", true},
      {"/a/?", "/a/bc", false},
      {"/a/?", "/a/", false},
      // Classes and their complement.
      {"/a/[bc]d", "/a/cd", true},
      {"/a/[bc]d", "/a/ad", false},
      {"/a/[!b]d", "/a/cd", true},
      {"/a/[!b]d", "/a/bd", false},
      {"/a/[a-c]", "/a/b", true},
      {"/a/[]x]", "/a/]", true},
      {"/a/[[:digit:]]", "/a/7", true},
      // A backslash is an ordinary character.
      {"/a/b\\*", "/a/b\\c", true},
      {"/a/b\\*", "/a/b*", false},
      // An unclosed class is no glob: its exact text and what lies below it only.
      {"/a/[b*", "/a/[bx", false},
      {"/a/[b*", "/a/[b*", true},
      {"/a/[b*", "/a/[b*/c", true},
      {"/a/[", "/a/[", true},
      {"/a/[]", "/a/]", false},
      {"/a/[[:alpha:]", "/a/x", false},
      {"/a/[[:alpha:]", "/a/[[:alpha:]/x", true},
      // A folder pattern covers only what lies below a "/".
      {"/a/b/", "/a/b/", true},
      {"/a/b/", "/a/b/c", false},
  };
  // uselocale with a null locale only asks for the thread's current locale and changes nothing.
  // The value is saved so the check after the loop can show that matching hands the same locale
  // back.
  const locale_t before = uselocale(static_cast<locale_t>(nullptr));
  for (const auto& c : cases) {
    // A fresh list per row keeps one row's pattern from covering the next row's path.
    Whitelist list;
    list.add_pattern(c.pattern, kAlice);
    EXPECT_EQ(list.is_whitelisted(c.path), c.expected) << c.pattern << " ~ " << c.path;
  }
  // Matching borrows a character locale and gives the thread its own back.
  EXPECT_EQ(uselocale(static_cast<locale_t>(nullptr)), before);
}

// Duplicates are judged on the expanded text. "~/.gemini*" and its spelled-out form both equal a
// built-in, so neither is added. "~/keep" equals "/Users/alice/keep", so only the first of the two
// is kept. The trailing-slash form is a different text and is kept. That gives 29 built-ins plus
// 2, appended at indices 29 and 30.
TEST(Whitelist, IdenticalPatternsAreKeptOnce) {
  Whitelist list = Whitelist::with_defaults(kAlice);
  list.add_pattern("~/.gemini*", kAlice);             // a built-in
  list.add_pattern("/Users/alice/.gemini*", kAlice);  // the same text once expanded
  list.add_pattern("/Users/alice/keep", kAlice);
  list.add_pattern("~/keep", kAlice);
  list.add_pattern("/Users/alice/keep/", kAlice);  // a different text
  ASSERT_EQ(list.patterns().size(), 31u);
  EXPECT_EQ(list.patterns()[29], "/Users/alice/keep");
  EXPECT_EQ(list.patterns()[30], "/Users/alice/keep/");
}

// The file exercises every parsing rule. CRLF endings are read like LF. Blank lines and lines
// whose first non-space character is "#" are skipped. Surrounding tabs, spaces and Unicode spaces
// are trimmed. A "#" later in a line stays part of the pattern. A last line without a newline is
// still read. Entries that repeat an earlier line or a built-in are dropped.
TEST(Whitelist, ReadsTheUsersFile) {
  const ScopedHome home;
  const fs::path file = home.path() / "whitelist.conf";
  write_file(file,
             "# Velloran whitelist\r\n"
             "\r\n"
             "  # indented comment\n"
             "#\n"
             "\t~/Projects/keep  \r\n"
             "~/Projects/keep\n"
             "   \n"
             "/Volumes/Data/*.iso\n"
             "\xC2\xA0/nbsp/x\xE3\x80\x80\n"  // Unicode spaces around the entry
             "~/.gemini*\n"                   // already built in
             "/a # not a comment\n"
             "/last/line");
  Whitelist list = Whitelist::with_defaults(kAlice);
  EXPECT_TRUE(list.load_from_file(file, kAlice));
  // The user's entries follow the twenty-nine built-ins, in file order.
  const std::vector<std::string> added(list.patterns().begin() + 29, list.patterns().end());
  EXPECT_EQ(added, (std::vector<std::string>{"/Users/alice/Projects/keep", "/Volumes/Data/*.iso", "/nbsp/x",
                                             "/a # not a comment", "/last/line"}));
  // The loaded entries take effect at once: a folder pattern covers its contents, and "*" crosses
  // folders down to a nested ".iso".
  EXPECT_TRUE(list.is_whitelisted("/Users/alice/Projects/keep/a"));
  EXPECT_TRUE(list.is_whitelisted("/Volumes/Data/sub/os.iso"));
}

// Four ways the read fails: a byte that is not UTF-8 on the second line, a missing file, a folder,
// and a file too large to read. Each failure must be an Io error of the form "IO error: <path>:
// <reason>" and must leave the list exactly as it was.
TEST(Whitelist, UnreadableFileLeavesTheListAsItWas) {
  const ScopedHome home;
  const fs::path bad = home.path() / "latin1.conf";
  write_file(bad, "/ok/first\n/caf\xE9\n");
  fs::create_directories(home.path() / "folder.conf");
  // A terabyte (sparse) at the file's name is not read into memory.
  velloran_test::write_sparse(home.path() / "huge.conf", uint64_t{1} << 40);
  const struct {
    fs::path file;
    const char* reason;
  } cases[] = {
      {bad, "stream did not contain valid UTF-8"},
      {home.path() / "missing.conf", "No such file or directory"},
      {home.path() / "folder.conf", "Is a directory"},
      {home.path() / "huge.conf", "File too large"},
  };
  // A fresh default list per case, so any patterns left behind by one case cannot mask another.
  for (const auto& c : cases) {
    Whitelist list = Whitelist::with_defaults(kAlice);
    const std::vector<std::string> before = list.patterns();
    const auto loaded = list.load_from_file(c.file, kAlice);
    ASSERT_FALSE(loaded) << c.file;
    EXPECT_EQ(loaded.error().kind(), VelloranError::Kind::Io);
    EXPECT_EQ(loaded.error().message(), "IO error: " + c.file.string() + ": " + c.reason);
    EXPECT_EQ(list.patterns(), before) << c.file;
    // The valid first line of the Latin-1 file is not kept either, so the file is judged whole
    // before any pattern is added.
    EXPECT_FALSE(list.is_whitelisted("/ok/first"));
  }
}

}  // namespace
}  // namespace velloran_test

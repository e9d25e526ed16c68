// Safe deletion: measuring, dry runs, permanent removal that never follows a link, the move to
// the Trash, what happens when the path changes between validation and removal, and what a
// folder's contents decide for it. Every removal here acts inside the test's own temp folders;
// the walks through deep, racing and mounted trees are in safe_delete_walk_test.cpp.
#include "safety/safe_delete.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/disk_usage.hpp"
#include "support/locked_entries.hpp"
#include "support/safe_removal.hpp"
#include "support/scoped_machine.hpp"
#include "support/statx_refused.hpp"

namespace velloran_test {
namespace {

using velloran_core::error::VelloranError;
using velloran_core::safety::DeleteMethod;
using velloran_core::safety::DryRun;
using velloran_core::safety::ForUninstall;
using velloran_core::safety::SafeDelete;
using velloran_core::safety::ValidatedPath;
using Kind = VelloranError::Kind;
using velloran_test::freed_bytes;

// A folder with files of known lengths, a link to a large folder elsewhere, a link to a file,
// a link that leads nowhere, a fifo and a nested folder with its own link. `bytes` is the space
// its own entries take: the three files (4136 bytes of data, a block or more each) and the links
// themselves, never what they lead to (a link takes a block of its own where its target text is
// too long to lie in the entry itself, as a path below a long temp folder is).
struct LinkedTree {
  fs::path folder, elsewhere;
  uint64_t bytes = 0;
  explicit LinkedTree(const fs::path& home) {
    folder = home / "Caches/app";
    elsewhere = home / "Documents/Big";
    write_file(folder / "a", std::string(10, 'a'));  // 10 bytes in a 4096-byte block
    write_file(folder / "b", std::string(30, 'b'));
    write_file(folder / "nested/c", std::string(4096, 'c'));
    write_blocks(elsewhere / "large.bin", 1 << 20);
    write_file(elsewhere / "sub/keep.txt", "keep");
    fs::create_directory_symlink(elsewhere, folder / "to-big");
    fs::create_directory_symlink(elsewhere / "sub", folder / "nested/to-sub");
    fs::create_symlink(elsewhere / "large.bin", folder / "to-file");
    fs::create_symlink(home / "nowhere", folder / "dangling");
    mkfifo((folder / "pipe").c_str(), 0644);
    for (const char* entry : {"a", "b", "nested/c", "to-big", "nested/to-sub", "to-file", "dangling", "pipe"})
      bytes += allocated(folder / entry);
  }
  void expect_elsewhere_intact() const {
    EXPECT_EQ(fs::file_size(elsewhere / "large.bin"), 1u << 20);
    EXPECT_EQ(read_file(elsewhere / "sub/keep.txt"), "keep");
  }
};

// The space a removal gives back: allocated blocks, never lengths; a hard-linked file once; a
// link as itself, never what it leads to.
TEST(SafeDelete, ARemovalGivesBackOnlyItsOwnEntriesSpace) {
  ScopedMachine machine;
  const fs::path home = fs::canonical(machine.home());
  const LinkedTree tree(home);
  EXPECT_GE(tree.bytes, 3 * 4096u);
  const auto gives_back = [&](const fs::path& path) -> std::optional<uint64_t> {
    const auto r = remove(path, DeleteMethod::Permanent, DryRun::yes);
    if (!r) return std::nullopt;
    return r->bytes;
  };
  EXPECT_EQ(gives_back(tree.folder), tree.bytes);
  write_sparse(tree.folder / "sparse", 5000000);                            // its blocks, not its length
  fs::create_hard_link(tree.folder / "a", tree.folder / "nested/a-again");  // counted once
  EXPECT_EQ(gives_back(tree.folder), tree.bytes + allocated(tree.folder / "sparse"));
  EXPECT_EQ(gives_back(tree.folder), velloran_test::du_bytes({tree.folder}));
  EXPECT_EQ(gives_back(tree.folder / "to-big"), allocated(tree.folder / "to-big"));  // the link alone
}

TEST(SafeDelete, ADryRunMeasuresAndRemovesNothing) {
  ScopedMachine machine;
  const fs::path home = fs::canonical(machine.home());
  const LinkedTree tree(home);
  for (const DeleteMethod method : {DeleteMethod::Permanent, DeleteMethod::Trash}) {
    const auto r = remove(tree.folder, method, DryRun::yes);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->path, tree.folder);
    EXPECT_EQ(r->bytes, tree.bytes);
    EXPECT_EQ(r->permanent, method == DeleteMethod::Permanent);
  }
  const auto file = remove(tree.folder / "a", DeleteMethod::Permanent, DryRun::yes);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->bytes, allocated(tree.folder / "a"));  // 10 bytes in a block of its own
  EXPECT_EQ(velloran_test::du_bytes({tree.folder}), tree.bytes);
  EXPECT_FALSE(exists_here(home / ".Trash"));
}

TEST(SafeDelete, PermanentRemovalNeverFollowsALinkInsideTheTree) {
  ScopedMachine machine;
  const fs::path home = fs::canonical(machine.home());
  const LinkedTree tree(home);
  const auto r = remove(tree.folder, DeleteMethod::Permanent);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->bytes, tree.bytes);
  EXPECT_TRUE(r->permanent);
  EXPECT_FALSE(exists_here(tree.folder));
  EXPECT_TRUE(exists_here(home / "Caches"));
  tree.expect_elsewhere_intact();

  write_file(home / "single", "0123456789");
  const uint64_t single_bytes = allocated(home / "single");
  const auto single = remove(home / "single", DeleteMethod::Permanent);
  ASSERT_TRUE(single);
  EXPECT_EQ(single->bytes, single_bytes);
  EXPECT_FALSE(exists_here(home / "single"));
}

TEST(SafeDelete, ALinkThatIsAskedForGoesAsTheLinkAndItsTargetStays) {
  for (const DeleteMethod method : {DeleteMethod::Permanent, DeleteMethod::Trash}) {
    SCOPED_TRACE(method == DeleteMethod::Permanent ? "permanent" : "trash");
    ScopedMachine machine;
    const fs::path home = fs::canonical(machine.home());
    write_blocks(home / "Documents/Thesis/thesis.tex", 200000);
    fs::create_directory_symlink(home / "Documents/Thesis", home / "x");
    fs::create_symlink(home / "Documents/Thesis/thesis.tex", home / "y");

    for (const char* name : {"x", "y"}) {
      const fs::path link = home / name;
      const std::string link_text = fs::read_symlink(link).string();
      // "x/" names the link x as well.
      const bool slash = method == DeleteMethod::Permanent && std::string_view(name) == "x";
      const uint64_t link_bytes = allocated(link);
      const auto r = remove(slash ? fs::path(link.string() + "/") : link, method);
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(r->path, link);
      EXPECT_EQ(r->bytes, link_bytes);  // the link's own blocks (usually none)
      EXPECT_FALSE(exists_here(link));
      EXPECT_EQ(fs::file_size(home / "Documents/Thesis/thesis.tex"), 200000u);
      if (method == DeleteMethod::Trash) {
        EXPECT_TRUE(fs::is_symlink(home / ".Trash" / name));
        EXPECT_EQ(fs::read_symlink(home / ".Trash" / name), link_text);
      }
    }
  }
}

TEST(SafeDelete, MovesToTheTrashUnderAFreeName) {
  ScopedMachine machine;
  const fs::path home = fs::canonical(machine.home());
  const LinkedTree tree(home);
  const auto r = remove(tree.folder, DeleteMethod::Trash);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_FALSE(r->permanent);
  EXPECT_EQ(r->bytes, tree.bytes);
  EXPECT_FALSE(exists_here(tree.folder));
  EXPECT_EQ(velloran_test::du_bytes({home / ".Trash/app"}), tree.bytes);
  EXPECT_TRUE(fs::is_symlink(home / ".Trash/app/to-big"));
  tree.expect_elsewhere_intact();

  write_file(home / "Caches/app", "second");
  ASSERT_TRUE(remove(home / "Caches/app", DeleteMethod::Trash));
  EXPECT_EQ(read_file(home / ".Trash/app 2"), "second");
}

TEST(SafeDelete, ATrashThatRefusesGivesTrashFailed) {
  ScopedMachine machine;
  const fs::path home = fs::canonical(machine.home());
  write_file(home / "junk.log", "x");
  write_file(home / ".Trash", "not a folder");
  const auto r = remove(home / "junk.log", DeleteMethod::Trash);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), Kind::TrashFailed);
  EXPECT_EQ(r.error().message(), "Failed to move to Trash: " + (home / "junk.log").string() + " (Not a directory)");
  EXPECT_TRUE(exists_here(home / "junk.log"));

  // The method is the caller's: its own error text is reported as it is.
  const SafeDelete refusing{DryRun::no, [](int, const std::string&) {
                              return velloran_core::platform::TrashMove{std::nullopt, "volume has no Trash"};
                            }};
  const auto v = ValidatedPath::create(home / "junk.log");
  ASSERT_TRUE(v);
  const auto again = refusing.execute(*v, DeleteMethod::Trash);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(),
            "Failed to move to Trash: " + (home / "junk.log").string() + " (volume has no Trash)");
}

TEST(SafeDelete, APathThatChangedSinceValidationIsLeftAlone) {
  ScopedMachine machine;
  const fs::path home = fs::canonical(machine.home());
  const SafeDelete deleter;

  // Gone.
  write_file(home / "Caches/gone/f", "x");
  const auto gone = ValidatedPath::create(home / "Caches/gone");
  ASSERT_TRUE(gone);
  fs::remove_all(home / "Caches/gone");
  const auto r1 = deleter.execute(*gone, DeleteMethod::Permanent);
  ASSERT_FALSE(r1);
  EXPECT_EQ(r1.error().message(), "Path changed between scan and delete: " + (home / "Caches/gone").string());

  // Replaced by a link to something precious.
  write_file(home / "Documents/Work/precious.txt", "precious");
  write_file(home / "Caches/swapped/f", "x");
  const auto swapped = ValidatedPath::create(home / "Caches/swapped");
  ASSERT_TRUE(swapped);
  fs::remove_all(home / "Caches/swapped");
  fs::create_directory_symlink(home / "Documents/Work", home / "Caches/swapped");
  for (const DeleteMethod method : {DeleteMethod::Permanent, DeleteMethod::Trash}) {
    const auto r = deleter.execute(*swapped, method);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), Kind::PathChanged);
  }
  EXPECT_EQ(read_file(home / "Documents/Work/precious.txt"), "precious");
  EXPECT_TRUE(fs::is_symlink(home / "Caches/swapped"));

  // A folder on the way replaced by a link: the same text now leads elsewhere.
  write_file(home / "Library/Caches/tool/data", "cache");
  write_file(home / "Projects/Caches/tool/data", "work");
  const auto via = ValidatedPath::create(home / "Library/Caches/tool");
  ASSERT_TRUE(via);
  fs::rename(home / "Library/Caches", home / "Library/Caches-old");
  fs::create_directory_symlink(home / "Projects/Caches", home / "Library/Caches");
  const auto r3 = deleter.execute(*via, DeleteMethod::Permanent);
  ASSERT_FALSE(r3);
  EXPECT_EQ(r3.error().kind(), Kind::PathChanged);
  EXPECT_EQ(read_file(home / "Projects/Caches/tool/data"), "work");

  // A link that was asked for and has since become a folder.
  fs::create_directory_symlink(home / "Projects", home / "shortcut");
  const auto link = ValidatedPath::create(home / "shortcut");
  ASSERT_TRUE(link && link->link());
  fs::remove(home / "shortcut");
  write_file(home / "shortcut/new", "new");
  const auto r4 = deleter.execute(*link, DeleteMethod::Permanent);
  ASSERT_FALSE(r4);
  EXPECT_EQ(r4.error().kind(), Kind::PathChanged);
  EXPECT_EQ(read_file(home / "shortcut/new"), "new");
}

// "report.txt/" names nothing the system can reach ("Not a directory"): validation takes it
// for missing, and safe deletion then reports it changed, in a dry run too, instead of acting
// on report.txt. A folder with a trailing "/" or "/." is still the folder.
TEST(SafeDelete, ATrailingSlashOnSomethingThatIsNotAFolderRemovesNothing) {
  ScopedMachine machine;
  const fs::path home = fs::canonical(machine.home());
  write_file(home / "Caches/report.txt", "report");
  fs::create_symlink(home / "Caches/report.txt", home / "Caches/to-report");
  for (const char* tail : {"report.txt/", "report.txt/.", "report.txt//./", "to-report/", "to-report/."}) {
    const fs::path spelled = (home / "Caches").string() + "/" + tail;
    for (const DeleteMethod method : {DeleteMethod::Permanent, DeleteMethod::Trash}) {
      for (const DryRun dry : {DryRun::yes, DryRun::no}) {
        const auto r = remove(spelled, method, dry);
        ASSERT_FALSE(r) << tail;
        EXPECT_EQ(r.error().message(), "Path changed between scan and delete: " + spelled.string()) << tail;
      }
    }
  }
  EXPECT_EQ(read_file(home / "Caches/report.txt"), "report");
  EXPECT_TRUE(fs::is_symlink(home / "Caches/to-report"));
  EXPECT_FALSE(exists_here(home / ".Trash"));

  write_file(home / "Caches/app/f", "f");
  write_file(home / "Caches/other/f", "f");
  ASSERT_TRUE(remove(home / "Caches/app/", DeleteMethod::Permanent));
  ASSERT_TRUE(remove((home / "Caches/other").string() + "/.", DeleteMethod::Trash));
  EXPECT_FALSE(exists_here(home / "Caches/app"));
  EXPECT_EQ(read_file(home / ".Trash/other/f"), "f");
}

// Removing a folder permanently leaves in place what validation refuses when named: the
// protected entries and the folders that hold them; the rest goes, and the path is reported
// failed, naming what was kept.
TEST(SafeDelete, PermanentRemovalKeepsWhatWouldBeRefusedByName) {
  ScopedMachine machine;
  const fs::path home = fs::canonical(machine.home());
  const fs::path containers = home / "Library/Containers";
  write_file(containers / "com.1password.app/Data/vault", "vault");
  write_file(containers / "com.apple.notes/Data/notes", "notes");
  write_file(containers / "com.example.cache/Data/c", "c");
  write_file(containers / "com.example.cache/Data/Library/Keychains/k", "k");
  write_file(containers / "com.example.cache/Data/tmp/t", "t");
  write_file(containers / "plain.txt", "p");

  const auto r = remove(containers, DeleteMethod::Permanent);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), Kind::Protected);
  const std::string message = r.error().message();
  EXPECT_TRUE(
      message.starts_with("Path is protected (kept 3 protected entries inside, first " + containers.string() + "/"))
      << message;
  EXPECT_TRUE(message.ends_with("): " + containers.string())) << message;
  EXPECT_EQ(read_file(containers / "com.1password.app/Data/vault"), "vault");
  EXPECT_EQ(read_file(containers / "com.apple.notes/Data/notes"), "notes");
  EXPECT_EQ(read_file(containers / "com.example.cache/Data/Library/Keychains/k"), "k");
  EXPECT_FALSE(exists_here(containers / "com.example.cache/Data/c"));
  EXPECT_FALSE(exists_here(containers / "com.example.cache/Data/tmp"));
  EXPECT_FALSE(exists_here(containers / "plain.txt"));

  // In uninstall mode the data-protected application's container may go; the rest stays.
  const auto uninstall = ValidatedPath::new_for_uninstall(containers);
  ASSERT_TRUE(uninstall) << uninstall.error().message();
  const auto u = SafeDelete{}.execute(*uninstall, DeleteMethod::Permanent);
  ASSERT_FALSE(u);
  EXPECT_NE(u.error().message().find("kept 2 protected entries inside"), std::string::npos) << u.error().message();
  EXPECT_FALSE(exists_here(containers / "com.1password.app"));
  EXPECT_EQ(read_file(containers / "com.apple.notes/Data/notes"), "notes");

  // A folder with nothing protected inside goes whole, as before.
  write_file(home / "Caches/app/Library/Caches/x", "x");
  EXPECT_TRUE(remove(home / "Caches/app", DeleteMethod::Permanent));
  EXPECT_FALSE(exists_here(home / "Caches/app"));
}

// Before a folder goes to the Trash its whole tree is judged: anything inside that would be
// refused by name keeps the whole folder where it is. A permanent removal keeps those entries
// and reports what it freed beside them. An entry that a running program writes to keeps
// anything from happening. Each case is answered by a dry run first, which must say what the
// real run then does, and change nothing.
TEST(SafeDelete, WhatAFolderHoldsDecidesForItAndADryRunSaysTheSame) {
  const struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> files;  // relative path, content
    const char* target;
    DeleteMethod method;
    ForUninstall mode;
    bool tools_run;                 // pgrep says every holder runs
    const char* refusal;            // the reason in "Path is protected (...)", "<home>" replaced; empty: goes
    std::vector<const char*> stay;  // what is left afterwards (nothing else of `files` is)
  } cases[] = {
      {"preferences to the Trash",
       {{"Library/Preferences/com.apple.dock.plist", "dock"}, {"Library/Preferences/com.example.plist", "example"}},
       "Library/Preferences",
       DeleteMethod::Trash,
       ForUninstall::no,
       false,
       "holds 1 protected entry inside, first <home>/Library/Preferences/com.apple.dock.plist: protected user data: "
       "com.apple.dock.plist",
       {"Library/Preferences/com.apple.dock.plist", "Library/Preferences/com.example.plist"}},
      {"preferences permanently",
       {{"Library/Preferences/com.apple.dock.plist", "dock"}, {"Library/Preferences/com.example.plist", "example"}},
       "Library/Preferences",
       DeleteMethod::Permanent,
       ForUninstall::no,
       false,
       "kept 1 protected entry inside, first <home>/Library/Preferences/com.apple.dock.plist: protected user data: "
       "com.apple.dock.plist",
       {"Library/Preferences/com.apple.dock.plist"}},
      {"containers to the Trash",
       {{"Library/Containers/com.1password.7/Data/vault", "vault"},
        {"Library/Containers/com.tinyspeck.slackmacgap/Data/x", "x"},
        {"Library/Containers/com.example.app/Data/cache", "cache"}},
       "Library/Containers",
       DeleteMethod::Trash,
       ForUninstall::no,
       false,
       "holds 2 protected entries inside, first <home>/Library/Containers/com.",
       {"Library/Containers/com.1password.7/Data/vault", "Library/Containers/com.tinyspeck.slackmacgap/Data/x",
        "Library/Containers/com.example.app/Data/cache"}},
      {"containers to the Trash, uninstalling",
       {{"Library/Containers/com.1password.7/Data/vault", "vault"}, {"Library/Containers/com.example.app/c", "c"}},
       "Library/Containers",
       DeleteMethod::Trash,
       ForUninstall::yes,
       false,
       "",
       {}},
      {"a system-critical container to the Trash, uninstalling",
       {{"Library/Containers/com.apple.Safari/Data/x", "x"}, {"Library/Containers/com.example.app/c", "c"}},
       "Library/Containers",
       DeleteMethod::Trash,
       ForUninstall::yes,
       false,
       "holds 1 protected entry inside, first <home>/Library/Containers/com.apple.Safari: system-critical app: "
       "com.apple.Safari",
       {"Library/Containers/com.apple.Safari/Data/x", "Library/Containers/com.example.app/c"}},
      {"containers permanently",
       {{"Library/Containers/com.1password.7/Data/vault", "vault"},
        {"Library/Containers/com.example.app/c", "cc"},
        {"Library/Containers/com.example.app/Library/Mail/m", "m"}},
       "Library/Containers",
       DeleteMethod::Permanent,
       ForUninstall::no,
       false,
       "kept 2 protected entries inside, first <home>/Library/Containers/com.",
       {"Library/Containers/com.1password.7/Data/vault", "Library/Containers/com.example.app/Library/Mail/m"}},
      {"deep inside, to the Trash",
       {{"Caches/app/a/b/c/Library/Keychains/login.keychain-db", "keys"}, {"Caches/app/a/junk", "junk"}},
       "Caches/app",
       DeleteMethod::Trash,
       ForUninstall::no,
       false,
       "holds 1 protected entry inside, first <home>/Caches/app/a/b/c/Library/Keychains: protected user data: "
       "/Library/Keychains",
       {"Caches/app/a/b/c/Library/Keychains/login.keychain-db", "Caches/app/a/junk"}},
      {"a model store inside, to the Trash",
       {{"Caches/tool/.cache/huggingface/model.bin", "weights"}, {"Caches/tool/x", "x"}},
       "Caches/tool",
       DeleteMethod::Trash,
       ForUninstall::no,
       false,
       "holds 1 protected entry inside, first <home>/Caches/tool/.cache/huggingface: machine-learning model store, "
       "may hold unrecoverable local training: /.cache/huggingface",
       {"Caches/tool/.cache/huggingface/model.bin", "Caches/tool/x"}},
      // The store is met before its re-downloadable part: it stays whole.
      {"a model store holding its re-downloadable cache, permanently",
       {{"Caches/tool/.cache/huggingface/hub/blob", "blob"}, {"Caches/tool/x", "x"}},
       "Caches/tool",
       DeleteMethod::Permanent,
       ForUninstall::no,
       false,
       "kept 1 protected entry inside, first <home>/Caches/tool/.cache/huggingface: machine-learning model store, "
       "may hold unrecoverable local training: /.cache/huggingface",
       {"Caches/tool/.cache/huggingface/hub/blob"}},
      {"the re-downloadable cache itself",
       {{".cache/huggingface/hub/models--x/blob", "blob"}},
       ".cache/huggingface/hub",
       DeleteMethod::Trash,
       ForUninstall::no,
       false,
       "",
       {}},
      {"a running Cargo's registry inside, to the Trash",
       {{".cargo/registry/cache/x.crate", "crate"}, {".cargo/bin/cargo", "bin"}},
       ".cargo",
       DeleteMethod::Trash,
       ForUninstall::no,
       true,
       "Cargo is running and writes here; stop it, then clean",
       {".cargo/registry/cache/x.crate", ".cargo/bin/cargo"}},
      {"a running Cargo's registry inside, permanently",
       {{".cargo/registry/cache/x.crate", "crate"}, {".cargo/bin/cargo", "bin"}},
       ".cargo",
       DeleteMethod::Permanent,
       ForUninstall::yes,
       true,
       "Cargo is running and writes here; stop it, then clean",
       {".cargo/registry/cache/x.crate", ".cargo/bin/cargo"}},
      {"Cargo not running",
       {{".cargo/registry/cache/x.crate", "crate"}, {".cargo/bin/cargo", "bin"}},
       ".cargo",
       DeleteMethod::Permanent,
       ForUninstall::no,
       false,
       "",
       {}},
      {"a running Homebrew's downloads inside",
       {{"Library/Caches/Homebrew/downloads/abc--wget.tar.gz", "gz"}, {"Library/Caches/Homebrew/api/x.json", "{}"}},
       "Library/Caches/Homebrew",
       DeleteMethod::Permanent,
       ForUninstall::no,
       true,
       "Homebrew is running and writes here; stop it, then clean",
       {"Library/Caches/Homebrew/downloads/abc--wget.tar.gz", "Library/Caches/Homebrew/api/x.json"}},
      {"a running Gradle daemon's folder deep in a project",
       {{"Projects/app/android/.gradle/8.5/f", "f"}, {"Projects/app/src/main.kt", "main"}},
       "Projects",
       DeleteMethod::Trash,
       ForUninstall::no,
       true,
       "Gradle daemon is running and writes here; stop it, then clean",
       {"Projects/app/android/.gradle/8.5/f", "Projects/app/src/main.kt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedMachine machine;
    const fs::path home = fs::canonical(machine.home());
    machine.system().add_tool("pgrep", c.tools_run ? "4242\n" : "", c.tools_run ? 0 : 1);
    for (const auto& [rel, content] : c.files) write_file(home / rel, content);
    const fs::path target = home / c.target;
    // What goes frees its space, measured (ok) or freed in part (failed): the files that do not stay.
    uint64_t bytes = 0;
    for (const auto& [rel, content] : c.files)
      if (std::find(c.stay.begin(), c.stay.end(), std::string_view(rel)) == c.stay.end())
        bytes += allocated(home / rel);

    const Answer dry = answer(target, c.method, c.mode, DryRun::yes);
    for (const auto& [rel, content] : c.files) EXPECT_EQ(read_file(home / rel), content) << "after the dry run";
    EXPECT_FALSE(exists_here(home / ".Trash"));
    const Answer real = answer(target, c.method, c.mode, DryRun::no);
    EXPECT_EQ(dry, real);

    EXPECT_EQ(real.ok, std::string_view(c.refusal).empty()) << real;
    EXPECT_EQ(real.bytes, bytes) << real;
    if (!real.ok) {
      std::string expected = c.refusal;
      for (size_t at; (at = expected.find("<home>")) != std::string::npos;) expected.replace(at, 6, home.string());
      EXPECT_TRUE(real.message.starts_with("Path is protected (" + expected)) << real.message;
      EXPECT_TRUE(real.message.ends_with("): " + target.string())) << real.message;
      EXPECT_TRUE(exists_here(target));
    } else {
      EXPECT_FALSE(exists_here(target));
    }
    for (const auto& [rel, content] : c.files) {
      const bool stays = std::find(c.stay.begin(), c.stay.end(), std::string_view(rel)) != c.stay.end();
      EXPECT_EQ(exists_here(home / rel), stays) << rel;
    }
    // Only what was moved whole is in the Trash.
    EXPECT_EQ(exists_here(home / ".Trash" / target.filename()), real.ok && c.method == DeleteMethod::Trash);
  }
}

// An entry marked immutable or append-only (the Finder's "Locked" on a Mac) cannot be removed or
// moved, and nothing can be taken out of a folder so marked: a permanent removal stops where it
// meets one, after freeing what went before it, and the move of such an item, or of an item out
// of such a folder, fails. A dry run says the same first; what goes frees its blocks.
TEST(SafeDelete, EntriesMarkedToStayStopTheRemovalAndADryRunSaysSo) {
  const struct Case {
    const char* name;
    std::vector<std::pair<const char*, Lock>> locks;  // relative paths
    const char* target;
    DeleteMethod method;
    const char* error;  // "<path>" for the target's; empty: goes
  } cases[] = {
      {"an immutable file inside, permanently",
       {{"Caches/app/sub/locked", Lock::immutable}},
       "Caches/app",
       DeleteMethod::Permanent,
       "IO error: Operation not permitted"},
      {"an append-only file inside, permanently",
       {{"Caches/app/a", Lock::append_only}},
       "Caches/app",
       DeleteMethod::Permanent,
       "IO error: Operation not permitted"},
      {"an append-only folder inside, permanently",
       {{"Caches/app/sub", Lock::append_only}},
       "Caches/app",
       DeleteMethod::Permanent,
       "IO error: Operation not permitted"},
      {"the item immutable, permanently",
       {{"Caches/app/a", Lock::immutable}},
       "Caches/app/a",
       DeleteMethod::Permanent,
       "IO error: Operation not permitted"},
      {"an immutable file inside, to the Trash",
       {{"Caches/app/sub/locked", Lock::immutable}},
       "Caches/app",
       DeleteMethod::Trash,
       ""},
      {"the item immutable, to the Trash",
       {{"Caches/app/a", Lock::immutable}},
       "Caches/app/a",
       DeleteMethod::Trash,
       "Failed to move to Trash: <path> (Operation not permitted)"},
      {"an immutable folder, to the Trash",
       {{"Caches/app", Lock::immutable}},
       "Caches/app",
       DeleteMethod::Trash,
       "Failed to move to Trash: <path> (Operation not permitted)"},
      {"out of an append-only folder, to the Trash",
       {{"Caches/app/sub", Lock::append_only}},
       "Caches/app/sub/b",
       DeleteMethod::Trash,
       "Failed to move to Trash: <path> (Operation not permitted)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedMachine machine;
    const fs::path home = fs::canonical(machine.home());
    write_blocks(home / "Caches/app/a", 100000);
    write_blocks(home / "Caches/app/sub/b", 50000);
    write_blocks(home / "Caches/app/sub/locked", 20000);
    write_file(home / "Caches/app/z", "z");
    const fs::path target = home / c.target;
    LockedEntries locks;  // cleared before the machine's folders go
    for (const auto& [rel, lock] : c.locks)
      if (const auto refused = locks.lock(home / rel, lock)) GTEST_SKIP() << *refused;
    const uint64_t before = freed_bytes({target});

    const Answer dry = answer(target, c.method, ForUninstall::no, DryRun::yes);
    EXPECT_EQ(freed_bytes({target}), before) << "after the dry run";
    const Answer real = answer(target, c.method, ForUninstall::no, DryRun::no);
    EXPECT_EQ(dry, real);
    std::string error = c.error;
    if (const size_t at = error.find("<path>"); at != std::string::npos) error.replace(at, 6, target.string());
    EXPECT_EQ(real.ok, error.empty()) << real;
    EXPECT_EQ(real.message, error);
    // What went is what it says it freed: everything, or what went before it stopped.
    EXPECT_EQ(real.bytes, real.ok ? before : before - freed_bytes({target})) << real;
    EXPECT_EQ(exists_here(target), !real.ok);
    if (!real.ok) {
      for (const auto& [rel, lock] : c.locks) EXPECT_TRUE(exists_here(home / rel)) << rel;
    }
  }
}

// However many entries of a tree a holder would hold, it is asked about once.
TEST(SafeDelete, AsksEachHolderOnceForAWholeTree) {
  ScopedMachine machine;
  FakeSystem& sys = machine.system();
  const fs::path home = fs::canonical(machine.home());
  for (int i = 0; i < 30; ++i) write_file(home / "Projects" / ("app" + std::to_string(i)) / ".gradle/caches/f", "f");
  write_file(home / "Projects/tools/.cargo/git/db/x", "x");
  sys.add_tool("pgrep", "", 1);
  const uint64_t bytes = velloran_test::du_bytes({home / "Projects"});
  const auto r = remove(home / "Projects", DeleteMethod::Permanent);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->bytes, bytes);
  EXPECT_FALSE(exists_here(home / "Projects"));
  const std::vector<std::vector<std::string>> expected = {
      {"pgrep", "-f", "org.gradle.launcher.daemon"},
      {"pgrep", "-f", "GradleDaemon"},
      {"pgrep", "-x", "cargo"},
      {"pgrep", "-x", "rustc"},
      {"pgrep", "-x", "rustdoc"},
      {"pgrep", "-x", "clippy-driver"},
      {"pgrep", "-x", "cargo-nextest"},
  };
  EXPECT_EQ(sys.calls("pgrep"), expected);
}

// A permanent removal that keeps protected entries removes the rest of the folder. A dry run of a
// request that then names what lay in it answers those paths as the real run does: changed, their
// space already counted with the folder. It remembers a sub-folder that would go as one entry, and
// files one by one only where their folder stays.
TEST(SafeDelete, ADryRunKnowsWhatAFolderThatGoesInPartTakesAway) {
  ScopedMachine machine;
  const fs::path home = fs::canonical(machine.home());
  const fs::path app = home / "Caches/app";
  write_file(app / "com.apple.dock.plist", "dock");
  write_blocks(app / "a", 40000);
  write_file(app / "z", "z");
  for (int i = 0; i < 200; ++i) write_file(app / "sub" / ("f" + std::to_string(i)), "f");
  write_file(app / "keep/com.apple.dock.plist", "dock");
  write_blocks(app / "keep/gone.bin", 10000);
  const std::vector<fs::path> paths = {
      app, app / "a", app / "sub", app / "sub/f7", app / "keep", app / "keep/gone.bin"};
  const uint64_t before = freed_bytes({app});

  const auto run = [&](DryRun dry_run) {
    velloran_core::safety::RequestTally tally;
    std::vector<Answer> answers;
    for (const fs::path& path : paths) {
      const auto validated = ValidatedPath::create(path);
      if (!validated) {
        answers.push_back(Answer{false, validated.error().message(), 0});
        continue;
      }
      const auto r = SafeDelete{dry_run}.execute(*validated, DeleteMethod::Permanent, &tally);
      answers.push_back(r ? Answer{true, "", r->bytes} : Answer{false, r.error().message(), r.error().partial.bytes});
      // What the folder would lose: a, z and sub (whole) from it, gone.bin from keep, which stays.
      if (dry_run == DryRun::yes && path == app) {
        EXPECT_EQ(tally.taken.size(), 4u);
      }
    }
    return answers;
  };
  const std::vector<Answer> said = run(DryRun::yes);
  EXPECT_EQ(freed_bytes({app}), before) << "after the dry run";
  const std::vector<Answer> done = run(DryRun::no);
  EXPECT_EQ(said, done);
  ASSERT_EQ(done.size(), paths.size());
  EXPECT_TRUE(done[0].message.starts_with("Path is protected (kept 2 protected entries inside, first ")) << done[0];
  EXPECT_EQ(done[0].bytes,
            before - allocated(app / "com.apple.dock.plist") - allocated(app / "keep/com.apple.dock.plist"));
  for (const size_t i : {1u, 2u, 3u, 5u})
    EXPECT_EQ(done[i], (Answer{false, "Path changed between scan and delete: " + paths[i].string(), 0}));
  EXPECT_TRUE(done[4].message.starts_with("Path is protected (kept 1 protected entry inside, first ")) << done[4];
  EXPECT_EQ(done[4].bytes, 0u);
  EXPECT_EQ(read_file(app / "keep/com.apple.dock.plist"), "dock");
  EXPECT_FALSE(exists_here(app / "sub"));
}

// The Trash folder itself can refuse the move: marked immutable, a file or a link where it should
// be, or missing in a home folder that will not let it be made. A dry run answers as the real move
// then does, for a file and a folder alike; an append-only Trash takes entries in. (Refusals for
// want of rights are the delete command's, as the unprivileged user.)
TEST(SafeDelete, WhatTheTrashFolderRefusesADryRunForesees) {
  enum class Trash { immutable, append_only, file, link, missing_in_immutable_home, missing };
  const struct Case {
    const char* name;
    Trash trash;
    const char* reason;  // in "Failed to move to Trash: {} ({})", "<trash>" for the Trash's path; empty: goes
  } cases[] = {
      {"an immutable Trash", Trash::immutable, "Operation not permitted"},
      {"an append-only Trash", Trash::append_only, ""},
      {"a file where the Trash should be", Trash::file, "Not a directory"},
      {"a link where the Trash should be", Trash::link, "the Trash <trash> is a symbolic link, not a folder"},
      {"no Trash, in an immutable home folder", Trash::missing_in_immutable_home, "Operation not permitted"},
      {"no Trash yet", Trash::missing, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedMachine machine;
    const fs::path home = fs::canonical(machine.home());
    const fs::path trash = home / ".Trash";
    write_blocks(home / "Caches/junk.log", 20000);
    write_blocks(home / "Caches/app/a", 30000);
    write_file(home / "Caches/app/sub/b", "b");
    LockedEntries locks;  // cleared before the machine's folders go
    std::optional<std::string> refused;
    switch (c.trash) {
      case Trash::immutable:
      case Trash::append_only:
        fs::create_directories(trash);
        refused = locks.lock(trash, c.trash == Trash::immutable ? Lock::immutable : Lock::append_only);
        break;
      case Trash::file:
        write_file(trash, "not a folder");
        break;
      case Trash::link:
        fs::create_directories(home / "Elsewhere");
        fs::create_directory_symlink(home / "Elsewhere", trash);
        break;
      case Trash::missing_in_immutable_home:
        refused = locks.lock(home, Lock::immutable);
        break;
      case Trash::missing:
        break;
    }
    if (refused) GTEST_SKIP() << *refused;
    std::string reason = c.reason;
    if (const size_t at = reason.find("<trash>"); at != std::string::npos) reason.replace(at, 7, trash.string());

    for (const char* item : {"Caches/junk.log", "Caches/app"}) {
      SCOPED_TRACE(item);
      const fs::path target = home / item;
      const uint64_t bytes = freed_bytes({target});
      const Answer dry = answer(target, DeleteMethod::Trash, ForUninstall::no, DryRun::yes);
      const Answer real = answer(target, DeleteMethod::Trash, ForUninstall::no, DryRun::no);
      EXPECT_EQ(dry, real);
      if (reason.empty()) {
        EXPECT_EQ(real, (Answer{true, "", bytes}));
      } else {
        EXPECT_EQ(real, (Answer{false, "Failed to move to Trash: " + target.string() + " (" + reason + ")", 0}));
      }
      EXPECT_EQ(exists_here(target), !real.ok);
    }
    if (c.trash == Trash::link) {
      EXPECT_TRUE(fs::is_empty(home / "Elsewhere"));
    }
  }
}

// The Trash folder cannot be moved into the Trash, nor can a folder that holds it: a folder cannot
// go inside itself; and what already lies in the Trash, at any depth, would only be renamed there.
// Every spelling of each is refused alike by a dry run and by the real run, with the same reason,
// before anything inside is looked at or measured, and nothing moves or is renamed. What lies in
// the Trash goes permanently, as emptying the Trash does. A link to the Trash or to an entry of it
// goes as the link, and the Trash folder itself may still be deleted permanently.
TEST(SafeDelete, TheTrashAFolderHoldingItAndWhatItHoldsStayOutOfTheTrash) {
  ScopedMachine machine;
  const fs::path home = fs::canonical(machine.home());
  const fs::path trash = home / ".Trash";
  const fs::path above = home.parent_path();  // the fake machine's folder, which holds the home
  fs::create_directory_symlink(home, above / "home-link");
  fs::create_directory_symlink(trash, above / "trash-link");
  const std::string itself = "the Trash cannot be moved into itself";
  const std::string holds = "it holds the Trash, which cannot be moved into itself";
  const std::string in_it = "it is already in the Trash";
  const struct Case {
    fs::path path;
    fs::path target;  // what the removal acts on
    std::string reason;
  } cases[] = {
      {trash, trash, itself},
      {home.string() + "//.Trash/", trash, itself},
      {home.string() + "/./.Trash", trash, itself},
      {above / "home-link/.Trash", trash, itself},
      {above, above, holds},
      {trash / "old", trash / "old", in_it},
      {trash / "old/f", trash / "old/f", in_it},
      {trash / "note.txt", trash / "note.txt", in_it},
      {home.string() + "//.Trash/./note.txt", trash / "note.txt", in_it},
      {above / "home-link/.Trash/old/", trash / "old", in_it},
      {above / "trash-link/note.txt", trash / "note.txt", in_it},
      {trash / "link", trash / "link", in_it},  // a link in the Trash, as the link
  };
  write_blocks(trash / "old/f", 20000);
  write_file(trash / "note.txt", "note");
  write_file(home / "Documents-old/kept.txt", "kept");
  fs::create_directory_symlink(home / "Documents-old", trash / "link");
  const auto trash_names = [&] {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(trash)) names.insert(e.path().filename());
    return names;
  };
  const std::set<std::string> held = trash_names();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Answer dry = answer(c.path, DeleteMethod::Trash, ForUninstall::no, DryRun::yes);
    const Answer real = answer(c.path, DeleteMethod::Trash, ForUninstall::no, DryRun::no);
    EXPECT_EQ(dry, real);
    EXPECT_EQ(real, (Answer{false, "Failed to move to Trash: " + c.target.string() + " (" + c.reason + ")", 0}));
    EXPECT_EQ(read_file(trash / "note.txt"), "note");
    EXPECT_TRUE(exists_here(trash / "old/f"));
    EXPECT_EQ(trash_names(), held) << "nothing renamed in the Trash";
  }

  // An entry of the Trash goes permanently.
  const uint64_t old_bytes = freed_bytes({trash / "old"});
  for (const DryRun dry_run : {DryRun::yes, DryRun::no}) {
    EXPECT_EQ(answer(trash / "old", DeleteMethod::Permanent, ForUninstall::no, dry_run), (Answer{true, "", old_bytes}));
  }
  EXPECT_FALSE(exists_here(trash / "old"));

  // A link to the Trash, and one to an entry of it, go as the links.
  fs::create_directory_symlink(trash, home / "Caches-link");
  fs::create_symlink(trash / "note.txt", home / "note-link");
  ASSERT_TRUE(remove(home / "Caches-link", DeleteMethod::Trash));
  ASSERT_TRUE(remove(home / "note-link", DeleteMethod::Trash));
  EXPECT_TRUE(fs::is_symlink(trash / "Caches-link"));
  EXPECT_TRUE(fs::is_symlink(trash / "note-link"));
  EXPECT_EQ(read_file(trash / "note.txt"), "note");

  // The Trash folder itself, permanently: it goes with all it holds, and a later move makes it
  // again.
  const uint64_t trash_bytes = freed_bytes({trash});
  for (const DryRun dry_run : {DryRun::yes, DryRun::no}) {
    EXPECT_EQ(answer(trash, DeleteMethod::Permanent, ForUninstall::no, dry_run), (Answer{true, "", trash_bytes}));
  }
  EXPECT_FALSE(exists_here(trash));
  EXPECT_EQ(read_file(home / "Documents-old/kept.txt"), "kept");
  write_file(home / "Caches/junk.log", "junk");
  ASSERT_TRUE(remove(home / "Caches/junk.log", DeleteMethod::Trash));
  EXPECT_EQ(read_file(trash / "junk.log"), "junk");
}

// Where the system refuses statx (old kernels, and containers whose filters answer ENOSYS or
// EPERM for it), entries are read with fstatat: a dry run, a move to the Trash and a permanent
// removal still measure and remove what they did, as before statx was used. Each refusal is made
// by a seccomp filter in a child of its own, which reports its answers as text.
TEST(SafeDelete, WhereStatxIsRefusedADeleteAndADryRunStillWork) {
  for (const int err : {ENOSYS, EPERM}) {
    SCOPED_TRACE(err == ENOSYS ? "ENOSYS" : "EPERM");
    ScopedMachine machine;
    const fs::path home = fs::canonical(machine.home());
    const LinkedTree tree(home);
    const auto answers = run_with_statx_refused(err, [&] {
      std::ostringstream out;
      for (const DeleteMethod method : {DeleteMethod::Permanent, DeleteMethod::Trash})
        out << answer(tree.folder, method, ForUninstall::no, DryRun::yes) << "\n";
      out << answer(tree.folder, DeleteMethod::Trash, ForUninstall::no, DryRun::no) << "\n";
      out << answer(home / ".Trash/app", DeleteMethod::Permanent, ForUninstall::no, DryRun::no) << "\n";
      return out.str();
    });
    ASSERT_TRUE(answers) << "the child under the statx filter did not report";
    std::ostringstream expected;
    for (int i = 0; i < 4; ++i) expected << Answer{true, "", tree.bytes} << "\n";
    EXPECT_EQ(*answers, expected.str());
    EXPECT_FALSE(exists_here(tree.folder));
    EXPECT_FALSE(exists_here(home / ".Trash/app"));
    tree.expect_elsewhere_intact();
  }
}

}  // namespace
}  // namespace velloran_test

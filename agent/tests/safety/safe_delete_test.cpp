// Safe deletion: measuring, dry runs, permanent removal that never follows a link, the move to
// the Trash, and what happens when the path changes between validation and removal. Every
// removal here acts inside the test's own temp folders.
#include "safety/safe_delete.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/deep_trees.hpp"
#include "support/scoped_machine.hpp"

namespace velloran_test {
namespace {

using velloran_core::error::VelloranError;
using velloran_core::safety::DeleteFailure;
using velloran_core::safety::DeleteMethod;
using velloran_core::safety::DeleteOutcome;
using velloran_core::safety::dir_size;
using velloran_core::safety::DryRun;
using velloran_core::safety::ForUninstall;
using velloran_core::safety::SafeDelete;
using velloran_core::safety::ValidatedPath;
using Kind = VelloranError::Kind;

bool exists_here(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// Validates and removes; the validation must pass.
velloran_core::Result<DeleteOutcome, DeleteFailure> remove(const fs::path& path, DeleteMethod method,
                                                          DryRun dry_run = DryRun::no) {
  const auto validated = ValidatedPath::create(path);
  if (!validated) {
    ADD_FAILURE() << "validation refused " << path << ": " << validated.error().message();
    return DeleteFailure(validated.error());
  }
  return SafeDelete{dry_run}.execute(*validated, method);
}

// A folder with files of known lengths, a link to a large folder elsewhere, a link to a file,
// a link that leads nowhere, a fifo and a nested folder with its own link. Its own bytes: 4136.
struct LinkedTree {
  fs::path folder, elsewhere;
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
  }
  void expect_elsewhere_intact() const {
    EXPECT_EQ(fs::file_size(elsewhere / "large.bin"), 1u << 20);
    EXPECT_EQ(read_file(elsewhere / "sub/keep.txt"), "keep");
  }
};

TEST(SafeDelete, DirSizeSumsOnlyItsOwnFileLengths) {
  ScopedMachine machine;
  const fs::path home = fs::canonical(machine.home());
  const LinkedTree tree(home);
  EXPECT_EQ(dir_size(tree.folder), 4136u);
  write_sparse(tree.folder / "sparse", 5000000);  // length, not allocated blocks
  fs::create_hard_link(tree.folder / "a", tree.folder / "nested/a-again");  // counted at each link
  EXPECT_EQ(dir_size(tree.folder), 4136u + 5000000u + 10u);
  EXPECT_EQ(dir_size(tree.folder / "a"), 0u);  // not a folder
  EXPECT_EQ(dir_size(home / "missing"), 0u);
  EXPECT_EQ(dir_size(tree.folder / "to-big"), (1u << 20) + 4u);  // the folder given is listed
}

TEST(SafeDelete, ADryRunMeasuresAndRemovesNothing) {
  ScopedMachine machine;
  const fs::path home = fs::canonical(machine.home());
  const LinkedTree tree(home);
  for (const DeleteMethod method : {DeleteMethod::Permanent, DeleteMethod::Trash}) {
    const auto r = remove(tree.folder, method, DryRun::yes);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->path, tree.folder);
    EXPECT_EQ(r->bytes, 4136u);
    EXPECT_EQ(r->permanent, method == DeleteMethod::Permanent);
  }
  const auto file = remove(tree.folder / "a", DeleteMethod::Permanent, DryRun::yes);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->bytes, 10u);
  EXPECT_EQ(dir_size(tree.folder), 4136u);
  EXPECT_FALSE(exists_here(home / ".Trash"));
}

TEST(SafeDelete, PermanentRemovalNeverFollowsALinkInsideTheTree) {
  ScopedMachine machine;
  const fs::path home = fs::canonical(machine.home());
  const LinkedTree tree(home);
  const auto r = remove(tree.folder, DeleteMethod::Permanent);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->bytes, 4136u);
  EXPECT_TRUE(r->permanent);
  EXPECT_FALSE(exists_here(tree.folder));
  EXPECT_TRUE(exists_here(home / "Caches"));
  tree.expect_elsewhere_intact();

  write_file(home / "single", "0123456789");
  const auto single = remove(home / "single", DeleteMethod::Permanent);
  ASSERT_TRUE(single);
  EXPECT_EQ(single->bytes, 10u);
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
      const auto r = remove(slash ? fs::path(link.string() + "/") : link, method);
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(r->path, link);
      EXPECT_EQ(r->bytes, link_text.size());  // the link's own size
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
  EXPECT_EQ(r->bytes, 4136u);
  EXPECT_FALSE(exists_here(tree.folder));
  EXPECT_EQ(dir_size(home / ".Trash/app"), 4136u);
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
  EXPECT_TRUE(message.starts_with("Path is protected (kept 3 protected entries inside, first " + containers.string() + "/"))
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

// One answer of safe deletion, for comparing a dry run with the real one.
struct Answer {
  bool ok = false;
  std::string message;  // the error's, or empty
  uint64_t bytes = 0;   // the outcome's, or what a failed permanent removal freed
  bool operator==(const Answer&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Answer& a) {
  return out << (a.ok ? "ok " : "failed ") << a.bytes << " " << a.message;
}

Answer answer(const fs::path& path, DeleteMethod method, ForUninstall mode, DryRun dry_run) {
  const auto validated = ValidatedPath::validate(path, mode);
  if (!validated) return Answer{false, validated.error().message(), 0};
  const auto r = SafeDelete{dry_run}.execute(*validated, method);
  if (!r) return Answer{false, r.error().message(), r.error().partial.bytes};
  return Answer{true, "", r->bytes};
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
    bool tools_run;              // pgrep says every holder runs
    const char* refusal;         // the reason in "Path is protected (...)", "<home>" replaced; empty: goes
    uint64_t bytes;              // measured (ok) or freed in part (failed)
    std::vector<const char*> stay;  // what is left afterwards (nothing else of `files` is)
  } cases[] = {
      {"preferences to the Trash",
       {{"Library/Preferences/com.apple.dock.plist", "dock"}, {"Library/Preferences/com.example.plist", "example"}},
       "Library/Preferences", DeleteMethod::Trash, ForUninstall::no, false,
       "holds 1 protected entry inside, first <home>/Library/Preferences/com.apple.dock.plist: protected user data: "
       "com.apple.dock.plist",
       0, {"Library/Preferences/com.apple.dock.plist", "Library/Preferences/com.example.plist"}},
      {"preferences permanently",
       {{"Library/Preferences/com.apple.dock.plist", "dock"}, {"Library/Preferences/com.example.plist", "example"}},
       "Library/Preferences", DeleteMethod::Permanent, ForUninstall::no, false,
       "kept 1 protected entry inside, first <home>/Library/Preferences/com.apple.dock.plist: protected user data: "
       "com.apple.dock.plist",
       7, {"Library/Preferences/com.apple.dock.plist"}},
      {"containers to the Trash",
       {{"Library/Containers/com.1password.7/Data/vault", "vault"},
        {"Library/Containers/com.tinyspeck.slackmacgap/Data/x", "x"},
        {"Library/Containers/com.example.app/Data/cache", "cache"}},
       "Library/Containers", DeleteMethod::Trash, ForUninstall::no, false,
       "holds 2 protected entries inside, first <home>/Library/Containers/com.", 0,
       {"Library/Containers/com.1password.7/Data/vault", "Library/Containers/com.tinyspeck.slackmacgap/Data/x",
        "Library/Containers/com.example.app/Data/cache"}},
      {"containers to the Trash, uninstalling",
       {{"Library/Containers/com.1password.7/Data/vault", "vault"}, {"Library/Containers/com.example.app/c", "c"}},
       "Library/Containers", DeleteMethod::Trash, ForUninstall::yes, false, "", 6, {}},
      {"a system-critical container to the Trash, uninstalling",
       {{"Library/Containers/com.apple.Safari/Data/x", "x"}, {"Library/Containers/com.example.app/c", "c"}},
       "Library/Containers", DeleteMethod::Trash, ForUninstall::yes, false,
       "holds 1 protected entry inside, first <home>/Library/Containers/com.apple.Safari: system-critical app: "
       "com.apple.Safari",
       0, {"Library/Containers/com.apple.Safari/Data/x", "Library/Containers/com.example.app/c"}},
      {"containers permanently",
       {{"Library/Containers/com.1password.7/Data/vault", "vault"}, {"Library/Containers/com.example.app/c", "cc"},
        {"Library/Containers/com.example.app/Library/Mail/m", "m"}},
       "Library/Containers", DeleteMethod::Permanent, ForUninstall::no, false,
       "kept 2 protected entries inside, first <home>/Library/Containers/com.", 2,
       {"Library/Containers/com.1password.7/Data/vault", "Library/Containers/com.example.app/Library/Mail/m"}},
      {"deep inside, to the Trash",
       {{"Caches/app/a/b/c/Library/Keychains/login.keychain-db", "keys"}, {"Caches/app/a/junk", "junk"}},
       "Caches/app", DeleteMethod::Trash, ForUninstall::no, false,
       "holds 1 protected entry inside, first <home>/Caches/app/a/b/c/Library/Keychains: protected user data: "
       "/Library/Keychains",
       0, {"Caches/app/a/b/c/Library/Keychains/login.keychain-db", "Caches/app/a/junk"}},
      {"a model store inside, to the Trash",
       {{"Caches/tool/.cache/huggingface/model.bin", "weights"}, {"Caches/tool/x", "x"}},
       "Caches/tool", DeleteMethod::Trash, ForUninstall::no, false,
       "holds 1 protected entry inside, first <home>/Caches/tool/.cache/huggingface: machine-learning model store, "
       "may hold unrecoverable local training: /.cache/huggingface",
       0, {"Caches/tool/.cache/huggingface/model.bin", "Caches/tool/x"}},
      // The store is met before its re-downloadable part: it stays whole.
      {"a model store holding its re-downloadable cache, permanently",
       {{"Caches/tool/.cache/huggingface/hub/blob", "blob"}, {"Caches/tool/x", "x"}},
       "Caches/tool", DeleteMethod::Permanent, ForUninstall::no, false,
       "kept 1 protected entry inside, first <home>/Caches/tool/.cache/huggingface: machine-learning model store, "
       "may hold unrecoverable local training: /.cache/huggingface",
       1, {"Caches/tool/.cache/huggingface/hub/blob"}},
      {"the re-downloadable cache itself", {{".cache/huggingface/hub/models--x/blob", "blob"}},
       ".cache/huggingface/hub", DeleteMethod::Trash, ForUninstall::no, false, "", 4, {}},
      {"a running Cargo's registry inside, to the Trash",
       {{".cargo/registry/cache/x.crate", "crate"}, {".cargo/bin/cargo", "bin"}},
       ".cargo", DeleteMethod::Trash, ForUninstall::no, true,
       "Cargo is running and writes here; stop it, then clean", 0,
       {".cargo/registry/cache/x.crate", ".cargo/bin/cargo"}},
      {"a running Cargo's registry inside, permanently",
       {{".cargo/registry/cache/x.crate", "crate"}, {".cargo/bin/cargo", "bin"}},
       ".cargo", DeleteMethod::Permanent, ForUninstall::yes, true,
       "Cargo is running and writes here; stop it, then clean", 0,
       {".cargo/registry/cache/x.crate", ".cargo/bin/cargo"}},
      {"Cargo not running", {{".cargo/registry/cache/x.crate", "crate"}, {".cargo/bin/cargo", "bin"}},
       ".cargo", DeleteMethod::Permanent, ForUninstall::no, false, "", 8, {}},
      {"a running Homebrew's downloads inside",
       {{"Library/Caches/Homebrew/downloads/abc--wget.tar.gz", "gz"}, {"Library/Caches/Homebrew/api/x.json", "{}"}},
       "Library/Caches/Homebrew", DeleteMethod::Permanent, ForUninstall::no, true,
       "Homebrew is running and writes here; stop it, then clean", 0,
       {"Library/Caches/Homebrew/downloads/abc--wget.tar.gz", "Library/Caches/Homebrew/api/x.json"}},
      {"a running Gradle daemon's folder deep in a project",
       {{"Projects/app/android/.gradle/8.5/f", "f"}, {"Projects/app/src/main.kt", "main"}},
       "Projects", DeleteMethod::Trash, ForUninstall::no, true,
       "Gradle daemon is running and writes here; stop it, then clean", 0,
       {"Projects/app/android/.gradle/8.5/f", "Projects/app/src/main.kt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedMachine machine;
    const fs::path home = fs::canonical(machine.home());
    machine.system().add_tool("pgrep", c.tools_run ? "4242\n" : "", c.tools_run ? 0 : 1);
    for (const auto& [rel, content] : c.files) write_file(home / rel, content);
    const fs::path target = home / c.target;

    const Answer dry = answer(target, c.method, c.mode, DryRun::yes);
    for (const auto& [rel, content] : c.files) EXPECT_EQ(read_file(home / rel), content) << "after the dry run";
    EXPECT_FALSE(exists_here(home / ".Trash"));
    const Answer real = answer(target, c.method, c.mode, DryRun::no);
    EXPECT_EQ(dry, real);

    EXPECT_EQ(real.ok, std::string_view(c.refusal).empty()) << real;
    EXPECT_EQ(real.bytes, c.bytes) << real;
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

// However many entries of a tree a holder would hold, it is asked about once.
TEST(SafeDelete, AsksEachHolderOnceForAWholeTree) {
  ScopedMachine machine;
  FakeSystem& sys = machine.system();
  const fs::path home = fs::canonical(machine.home());
  for (int i = 0; i < 30; ++i) write_file(home / "Projects" / ("app" + std::to_string(i)) / ".gradle/caches/f", "f");
  write_file(home / "Projects/tools/.cargo/git/db/x", "x");
  sys.add_tool("pgrep", "", 1);
  const auto r = remove(home / "Projects", DeleteMethod::Permanent);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->bytes, 31u);
  EXPECT_FALSE(exists_here(home / "Projects"));
  const std::vector<std::vector<std::string>> expected = {
      {"pgrep", "-f", "org.gradle.launcher.daemon"}, {"pgrep", "-f", "GradleDaemon"},
      {"pgrep", "-x", "cargo"},  {"pgrep", "-x", "rustc"}, {"pgrep", "-x", "rustdoc"},
      {"pgrep", "-x", "clippy-driver"}, {"pgrep", "-x", "cargo-nextest"},
  };
  EXPECT_EQ(sys.calls("pgrep"), expected);
}

// A chain of `levels` folders below `top`, each named by its number padded to `name_size`
// characters and holding one file of 10 bytes, with `bottom` (a relative path to a file) made
// in the last one. Made through folder handles, so it may reach far past the system's path
// length limit.
void make_chain(const fs::path& top, int levels, size_t name_size, const std::string& bottom = "") {
  fs::create_directories(top);
  int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < levels; ++i) {
    std::string name = std::to_string(i);
    name.resize(name_size, 'd');
    const int file = ::openat(fd, "ten.bytes", O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, "0123456789", 10), 10);
    ::close(file);
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
  }
  if (!bottom.empty()) {
    std::string rest = bottom;
    for (size_t slash; (slash = rest.find('/')) != std::string::npos; rest.erase(0, slash + 1)) {
      const std::string piece = rest.substr(0, slash);
      ASSERT_EQ(::mkdirat(fd, piece.c_str(), 0755), 0);
      const int next = ::openat(fd, piece.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(fd);
      fd = next;
    }
    const int file = ::openat(fd, rest.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    ::close(file);
  }
  ::close(fd);
}

// How many folders deep the chain below `top` goes, and how many files it holds; through
// handles, one level at a time.
std::pair<int, int> measure_chain(const fs::path& top) {
  int depth = 0, files = 0;
  int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  while (fd >= 0) {
    DIR* dir = ::fdopendir(fd);
    std::string folder;
    while (const dirent* e = ::readdir(dir)) {
      const std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      if (e->d_type == DT_DIR) {
        folder = name;
      } else {
        ++files;
      }
    }
    const int next = folder.empty() ? -1 : ::openat(::dirfd(dir), folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::closedir(dir);
    if (next >= 0) ++depth;
    fd = next;
  }
  return {depth, files};
}

// Paths far past the system's length limit: the walks keep one name per level, judge every
// entry on its whole text however long, and remove or keep it through handles.
TEST(SafeDelete, TreesPastThePathLengthLimitAreWalkedAndJudged) {
  ScopedMachine machine;
  const fs::path home = fs::canonical(machine.home());
  const fs::path plain = home / "Caches/plain", kept = home / "Caches/kept";
  make_chain(plain, 60, 200);  // about 12,000 characters deep
  make_chain(kept, 60, 200, "Library/Keychains/login.keychain-db");

  // Nothing protected: measured and removed whole.
  const Answer dry = answer(plain, DeleteMethod::Permanent, ForUninstall::no, DryRun::yes);
  EXPECT_EQ(dry, (Answer{true, "", 600}));
  EXPECT_EQ(measure_chain(plain), std::make_pair(60, 60));
  EXPECT_EQ(answer(plain, DeleteMethod::Permanent, ForUninstall::no, DryRun::no), dry);
  EXPECT_FALSE(exists_here(plain));

  // A keychain at the bottom: the Trash takes nothing; a permanent removal keeps it and every
  // folder above it, and removes the files beside them.
  const Answer trash = answer(kept, DeleteMethod::Trash, ForUninstall::no, DryRun::no);
  EXPECT_FALSE(trash.ok);
  EXPECT_NE(trash.message.find("holds 1 protected entry inside, first " + kept.string() + "/0dd"), std::string::npos);
  EXPECT_NE(trash.message.find("/Library/Keychains: protected user data: /Library/Keychains): "), std::string::npos);
  EXPECT_EQ(measure_chain(kept), std::make_pair(62, 61));
  const Answer removal = answer(kept, DeleteMethod::Permanent, ForUninstall::no, DryRun::no);
  EXPECT_FALSE(removal.ok);
  EXPECT_EQ(removal.bytes, 600u);
  EXPECT_NE(removal.message.find("kept 1 protected entry inside"), std::string::npos);
  EXPECT_EQ(measure_chain(kept), std::make_pair(62, 1));  // the folders down to the keychain, and it

  const int fd = ::open((home / "Caches").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  remove_at(fd, "kept");
  ::close(fd);
}

// A tree deeper than the folder handles the process may hold is left alone whole, and said
// so, in a dry run as in a real one; it never brings the agent down. Run in a child whose
// handle limit is lowered.
TEST(SafeDelete, ATreeDeeperThanTheHandlesIsLeftAloneWhole) {
  ScopedMachine machine;
  const fs::path home = fs::canonical(machine.home());
  const fs::path deep = home / "Caches/deep";
  make_chain(deep, 200, 20);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit low{64, 64};
    if (setrlimit(RLIMIT_NOFILE, &low) != 0) _exit(10);
    const std::string expected = "IO error: " + deep.string() +
                                 " holds folders nested deeper than can be held open at once (Too many open "
                                 "files); it was left alone";
    int failures = 0;
    for (const DeleteMethod method : {DeleteMethod::Permanent, DeleteMethod::Trash}) {
      for (const DryRun dry : {DryRun::yes, DryRun::no}) {
        const Answer a = answer(deep, method, ForUninstall::no, dry);
        if (a != Answer{false, expected, 0}) ++failures;
      }
    }
    _exit(failures);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 10) GTEST_SKIP() << "cannot lower the handle limit here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(measure_chain(deep), std::make_pair(200, 200));
  EXPECT_FALSE(exists_here(home / ".Trash"));

  // With the usual limit it goes.
  EXPECT_EQ(answer(deep, DeleteMethod::Permanent, ForUninstall::no, DryRun::no), (Answer{true, "", 2000}));
}

// The move to the Trash renames from the handle of the folder that holds the item: a folder on
// the way swapped for a link after the checks never sends the link's target to the Trash.
TEST(SafeDelete, ASwapOnTheWayNeverSendsTheLinksTargetToTheTrash) {
  ScopedMachine machine;
  static fs::path home;  // for the swapping Trash method, which cannot capture
  home = fs::canonical(machine.home());
  write_file(home / "Library/Caches/tool/data", "cache");
  write_file(home / "Projects/Caches/tool/data", "work");
  const auto swap = [] {
    fs::rename(home / "Library/Caches", home / "Library/Caches-old");
    fs::create_directory_symlink(home / "Projects/Caches", home / "Library/Caches");
  };
  const auto unswap = [] {
    fs::remove(home / "Library/Caches");
    fs::rename(home / "Library/Caches-old", home / "Library/Caches");
  };

  // Swapped right before the move itself.
  const SafeDelete swapping{DryRun::no, [](int parent, const std::string& name) {
                              fs::rename(home / "Library/Caches", home / "Library/Caches-old");
                              fs::create_directory_symlink(home / "Projects/Caches", home / "Library/Caches");
                              return velloran_core::platform::move_to_trash(parent, name);
                            }};
  const auto v = ValidatedPath::create(home / "Library/Caches/tool");
  ASSERT_TRUE(v);
  const auto r = swapping.execute(*v, DeleteMethod::Trash);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(read_file(home / ".Trash/tool/data"), "cache");
  EXPECT_EQ(read_file(home / "Projects/Caches/tool/data"), "work");
  unswap();

  // Swapped at some moment while a large tree is measured (timed tries).
  for (int i = 0; i < 2000; ++i) write_file(home / "Library/Caches/big" / std::to_string(i % 40) / std::to_string(i), "b");
  write_file(home / "Projects/Caches/big/data", "work");
  for (int attempt = 0; attempt < 12; ++attempt) {
    const auto big = ValidatedPath::create(home / "Library/Caches/big");
    ASSERT_TRUE(big) << big.error().message();
    std::thread swapper([&] {
      std::this_thread::sleep_for(std::chrono::microseconds(250 * attempt));
      swap();
    });
    const auto moved = SafeDelete{}.execute(*big, DeleteMethod::Trash);
    swapper.join();
    EXPECT_EQ(read_file(home / "Projects/Caches/big/data"), "work") << attempt;
    unswap();
    if (moved) {
      // What went is the tree that was checked; put it back for the next try.
      ASSERT_TRUE(exists_here(home / ".Trash/big/0/0")) << attempt;
      fs::rename(home / ".Trash/big", home / "Library/Caches/big");
    } else {
      EXPECT_EQ(moved.error().kind(), Kind::PathChanged) << moved.error().message();
    }
    ASSERT_TRUE(exists_here(home / "Library/Caches/big/0/0"));
  }
}

TEST(SafeDelete, ValidatesAgainRightBeforeRemoving) {
  ScopedMachine machine;
  FakeSystem& sys = machine.system();
  const fs::path home = fs::canonical(machine.home());
  write_file(home / ".gradle/caches/x.bin", "x");
  sys.add_tool("pgrep", "", 1);
  const auto v = ValidatedPath::create(home / ".gradle/caches");
  ASSERT_TRUE(v);
  sys.add_tool("pgrep", "99\n", 0);  // the daemon started meanwhile
  const auto r = SafeDelete{}.execute(*v, DeleteMethod::Permanent);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Path is protected (Gradle daemon is running and writes here; stop it, then clean): " +
                                     (home / ".gradle/caches").string());
  EXPECT_TRUE(exists_here(home / ".gradle/caches/x.bin"));
}

// A mount point inside a folder is never emptied, whatever its device: another volume, or a
// folder of the same volume bind-mounted there; the removal is refused with an error before
// anything of the folder goes. Runs in a child with a private mount namespace of its own, so the
// mounts are never seen outside.
TEST(SafeDelete, NeverEntersAMountPoint) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  ScopedMachine machine;
  const fs::path home = fs::canonical(machine.home());
  write_file(home / "Caches/app/own.txt", "own");
  fs::create_directories(home / "Caches/app/mnt");
  fs::create_directories(home / "Caches/disk");
  write_file(home / "Shared/precious.txt", "precious");
  write_file(home / "Caches/bound/own.txt", "own");
  fs::create_directories(home / "Caches/bound/mnt");
  fs::create_directories(home / "Caches/bound-at");

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exit codes: 10 no namespace (skip), 0 as expected, anything else a failure.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(10);
    for (const char* where : {"Caches/app/mnt", "Caches/disk"}) {
      if (mount("velloran-test", (home / where).c_str(), "tmpfs", 0, "size=1m") != 0) _exit(10);
      const int fd = ::open((home / where / "other.txt").c_str(), O_CREAT | O_WRONLY, 0644);
      if (fd < 0 || write(fd, "other", 5) != 5) _exit(11);
      close(fd);
    }
    // Found before anything goes, and said by a dry run as well.
    const auto inside_dry = remove(home / "Caches/app", DeleteMethod::Permanent, DryRun::yes);
    const auto inside = remove(home / "Caches/app", DeleteMethod::Permanent);
    if (inside || inside.error().kind() != Kind::Io ||
        inside.error().message().find("another volume") == std::string::npos)
      _exit(12);
    if (inside_dry || inside_dry.error() != inside.error()) _exit(19);
    if (!exists_here(home / "Caches/app/mnt/other.txt") || !exists_here(home / "Caches/app/own.txt")) _exit(13);
    const auto at_dry = remove(home / "Caches/disk", DeleteMethod::Permanent, DryRun::yes);
    const auto at = remove(home / "Caches/disk", DeleteMethod::Permanent);
    if (at || at.error().message().find("another volume") == std::string::npos) _exit(14);
    if (at_dry || at_dry.error() != at.error()) _exit(20);
    if (!exists_here(home / "Caches/disk/other.txt")) _exit(15);
    // A folder of the same volume mounted inside (same device number) and right at the path.
    if (mount((home / "Shared").c_str(), (home / "Caches/bound/mnt").c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount((home / "Shared").c_str(), (home / "Caches/bound-at").c_str(), nullptr, MS_BIND, nullptr) != 0)
      _exit(10);
    const auto bound = remove(home / "Caches/bound", DeleteMethod::Permanent);
    if (bound || bound.error().message() != "IO error: " + (home / "Caches/bound/mnt").string() +
                                                " is a mount point (another volume, or a folder mounted there); it was left alone")
      _exit(16);
    if (!exists_here(home / "Caches/bound/own.txt")) _exit(21);
    const auto bound_at = remove(home / "Caches/bound-at", DeleteMethod::Permanent);
    if (bound_at || bound_at.error().message().find("is a mount point") == std::string::npos) _exit(17);
    if (read_file(home / "Shared/precious.txt") != "precious") _exit(18);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 10) GTEST_SKIP() << "no private mount namespace available here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file(home / "Shared/precious.txt"), "precious");
}

}  // namespace
}  // namespace velloran_test

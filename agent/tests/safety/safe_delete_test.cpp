// Safe deletion: measuring, dry runs, permanent removal that never follows a link, the move to
// the Trash, and what happens when the path changes between validation and removal. Every
// removal here acts inside the test's own temp folders.
#include "safety/safe_delete.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "safety/scoped_machine.hpp"

namespace velloran_test {
namespace {

using velloran_core::error::VelloranError;
using velloran_core::safety::safe_delete::DeleteMethod;
using velloran_core::safety::safe_delete::DeleteOutcome;
using velloran_core::safety::safe_delete::dir_size;
using velloran_core::safety::safe_delete::DryRun;
using velloran_core::safety::safe_delete::SafeDelete;
using velloran_core::safety::validated_path::ValidatedPath;
using Kind = VelloranError::Kind;

bool exists_here(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// Validates and removes; the validation must pass.
velloran_core::safety::Result<DeleteOutcome> remove(const fs::path& path, DeleteMethod method,
                                                   DryRun dry_run = DryRun::no) {
  const auto validated = ValidatedPath::create(path);
  if (!validated) {
    ADD_FAILURE() << "validation refused " << path << ": " << validated.error().message();
    return validated.error();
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
// folder of the same volume bind-mounted there; the removal stops there with an error. Runs in
// a child with a private mount namespace of its own, so the mounts are never seen outside.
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
    const auto inside = remove(home / "Caches/app", DeleteMethod::Permanent);
    if (inside || inside.error().kind() != Kind::Io ||
        inside.error().message().find("another volume") == std::string::npos)
      _exit(12);
    if (!exists_here(home / "Caches/app/mnt/other.txt")) _exit(13);
    const auto at = remove(home / "Caches/disk", DeleteMethod::Permanent);
    if (at || at.error().message().find("another volume") == std::string::npos) _exit(14);
    if (!exists_here(home / "Caches/disk/other.txt")) _exit(15);
    // A folder of the same volume mounted inside (same device number) and right at the path.
    if (mount((home / "Shared").c_str(), (home / "Caches/bound/mnt").c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount((home / "Shared").c_str(), (home / "Caches/bound-at").c_str(), nullptr, MS_BIND, nullptr) != 0)
      _exit(10);
    const auto bound = remove(home / "Caches/bound", DeleteMethod::Permanent);
    if (bound || bound.error().message() != "IO error: " + (home / "Caches/bound/mnt").string() +
                                                " is a mount point (another volume, or a folder mounted there); it was left alone")
      _exit(16);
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

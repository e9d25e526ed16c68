// The Linux platform layer: fixed locations under a system root, tool names, mount points,
// volume figures and the move to the Trash.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <set>
#include <utility>

#include "mountinfo.hpp"
#include "platform/platform.hpp"
#include "support/agent_harness.hpp"
#include "support/locked_entries.hpp"
#include "support/scoped_env.hpp"
#include "support/statx_refused.hpp"
#include "support/unprivileged.hpp"

namespace velloran_core::platform {
namespace {

using velloran_test::ScopedEnv;
using velloran_test::TempDir;
using velloran_test::write_file;
namespace fs = std::filesystem;

TEST(SystemLayout, MapsFixedLocationsUnderTheRootOnly) {
  const SystemLayout real;
  const SystemLayout rooted(fs::path("/tmp/fake"));
  const SystemLayout slash_root(fs::path("/tmp/fake/"));
  struct Case {
    const char* fixed;
    const char* as_written;
    const char* under_root;
  } cases[] = {
      {"/Applications", "/Applications", "/tmp/fake/Applications"},
      {"/opt/homebrew/bin/brew", "/opt/homebrew/bin/brew", "/tmp/fake/opt/homebrew/bin/brew"},
      {"//Library//Caches", "//Library//Caches", "/tmp/fake/Library//Caches"},
      {"/", "/", "/tmp/fake"},
      {"relative/x", "relative/x", "relative/x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(real.path(c.fixed), fs::path(c.as_written)) << c.fixed;
    EXPECT_EQ(rooted.path(c.fixed), fs::path(c.under_root)) << c.fixed;
    EXPECT_EQ(slash_root.path(c.fixed), fs::path(c.under_root)) << c.fixed;
  }
  EXPECT_EQ(SystemLayout(fs::path()), real);  // an empty root is no root
}

TEST(SystemLayout, CurrentReadsTheSystemRootVariable) {
  ScopedEnv env;
  env.set("VELLORAN_SYSTEM_ROOT", "/tmp/sys");
  EXPECT_EQ(SystemLayout::current().path("/Volumes"), fs::path("/tmp/sys/Volumes"));
  env.set("VELLORAN_SYSTEM_ROOT", "");
  EXPECT_FALSE(SystemLayout::current().root());
  env.set("VELLORAN_SYSTEM_ROOT", std::nullopt);
  EXPECT_EQ(SystemLayout::current().path("/Volumes"), fs::path("/Volumes"));
}

TEST(SystemTool, FixedMacToolPathsBecomeNamesLookedUpOnPath) {
  EXPECT_EQ(system_tool("/usr/bin/mdls"), "mdls");
  EXPECT_EQ(system_tool("/usr/sbin/lsof"), "lsof");
  EXPECT_EQ(system_tool("pgrep"), "pgrep");
}

TEST(MountInfo, ReadsTheMountPointFieldWithEscapesUndone) {
  struct Case {
    const char* line;
    std::optional<std::string> mount;
  } cases[] = {
      {"22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw", "/"},
      {"40 22 0:35 / /media/My\\040Disk rw - vfat /dev/sdb1 rw", "/media/My Disk"},
      {"41 22 0:36 / /a\\011b\\012c\\134d rw - tmpfs tmpfs rw", "/a\tb\nc\\d"},
      {"42 22 0:37 / /short\\04 rw - tmpfs tmpfs rw", "/short\\04"},  // not a full escape: kept
      {"42 22 0:37 /", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(mount_point_of_line(c.line), c.mount) << c.line;
}

TEST(MountInfo, LongestMountPointBeginningThePathAndTheRootWhenNoneDoes) {
  const std::string machine =
      "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
      "30 22 0:5 / /proc rw - proc proc rw\n"
      "40 22 0:35 / /media/My\\040Disk rw - vfat /dev/sdb1 rw\n"
      "41 40 0:36 / /media/My\\040Disk/inner rw - tmpfs tmpfs rw\n"
      "42 22 0:37 / /srv rw - tmpfs tmpfs rw\n"
      "43 22 0:38 / /srv rw - tmpfs tmpfs rw\n";  // mounted over the one before
  // A build chroot: the table lists what is mounted inside it, never its root.
  const std::string chroot =
      "310 305 0:5 / /proc rw - proc proc rw\n"
      "311 305 0:6 / /dev/pts rw - devpts devpts rw\n";
  struct Case {
    const std::string& table;
    const char* path;
    std::optional<std::string> mount;
  } cases[] = {
      {machine, "/", "/"},
      {machine, "/home/u/file", "/"},
      {machine, "/proc/1/status", "/proc"},
      {machine, "/processes", "/"},  // begins like /proc, but not by components
      {machine, "/media/My Disk/a", "/media/My Disk"},
      {machine, "/media/My Disk/inner/b", "/media/My Disk/inner"},
      {machine, "/srv/x", "/srv"},
      {chroot, "/", "/"},
      {chroot, "/build/pkg/file", "/"},
      {chroot, "/proc/self", "/proc"},
      {chroot, "/dev/null", "/"},
      {"", "/usr/bin", "/"},
      {"garbage\n\n1 2\n", "/usr/bin", "/"},
      {machine, "relative/path", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(mount_point_in(c.table, c.path), c.mount) << c.path;
}

TEST(MountPoint, LongestMountedPrefixOfTheResolvedPath) {
  EXPECT_EQ(mount_point("/"), "/");  // listed or not, every path lies at least on the root
  if (fs::exists("/proc/self/status")) {
    EXPECT_EQ(mount_point("/proc/self/status"), "/proc");  // /proc/self is a link into /proc
    EXPECT_EQ(mount_point("/proc"), "/proc");
  }
  TempDir dir;
  const auto m = mount_point(dir.path());
  ASSERT_TRUE(m);
  EXPECT_TRUE(dir.path().native().starts_with(*m)) << *m;
  EXPECT_FALSE(mount_point(dir / "missing"));
  EXPECT_FALSE(mount_point(std::string("/tmp\0x", 6)));
}

TEST(VolumeFigures, TotalAndFreeOfAnExistingPathOnly) {
  TempDir dir;
  const auto v = volume_figures(dir.path());
  ASSERT_TRUE(v);
  EXPECT_GT(v->total_bytes, 0u);
  EXPECT_LE(v->free_bytes, v->total_bytes);
  EXPECT_FALSE(volume_figures(dir / "missing"));
  EXPECT_FALSE(volume_figures(std::string("/\0", 2)));
}

TEST(Platform, ProcessorsAndPerUserFolders) {
  ASSERT_TRUE(available_processors().has_value());
  EXPECT_GE(*available_processors(), 1u);
  EXPECT_EQ(processor_count(), *available_processors());
  ScopedEnv env;
  env.set("VELLORAN_USER_TEMP_DIR", std::nullopt).set("VELLORAN_USER_CACHE_DIR", "");
  EXPECT_FALSE(user_temp_dir());
  EXPECT_FALSE(user_cache_dir());
  env.set("VELLORAN_USER_TEMP_DIR", "/tmp/t").set("VELLORAN_USER_CACHE_DIR", "/tmp/c");
  EXPECT_EQ(user_temp_dir(), fs::path("/tmp/t"));
  EXPECT_EQ(user_cache_dir(), fs::path("/tmp/c"));
}

TEST(Platform, RaisesTheSoftOpenFileLimitTowardsTheHardOne) {
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max <= 256) GTEST_SKIP() << "the hard limit leaves no room";
  const rlim_t target = saved.rlim_max == RLIM_INFINITY ? 10240 : std::min<rlim_t>(saved.rlim_max, 10240);
  struct rlimit limit = saved;
  const auto soft_after = [&](rlim_t soft) {
    limit.rlim_cur = soft;
    EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    raise_open_file_limit();
    struct rlimit now {};
    ::getrlimit(RLIMIT_NOFILE, &now);
    EXPECT_EQ(now.rlim_max, saved.rlim_max);  // the hard limit is never touched
    return now.rlim_cur;
  };
  EXPECT_EQ(soft_after(256), target);  // macOS's default soft limit
  if (saved.rlim_max == RLIM_INFINITY || saved.rlim_max > target) {
    const rlim_t higher = saved.rlim_max == RLIM_INFINITY ? target + 1 : saved.rlim_max;
    EXPECT_EQ(soft_after(higher), higher);  // already above: left as it is
  }
  ::setrlimit(RLIMIT_NOFILE, &saved);
}

class MoveToTrash : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = dir_ / "home";
    fs::create_directories(home_);
    env_.set("HOME", home_.string());
  }
  // The move of the entry a path names, from a handle on the folder that holds it.
  static TrashMove move(const fs::path& path) {
    const int parent = open_for_search(AT_FDCWD, path.parent_path().c_str());
    if (parent < 0) return {std::nullopt, "test: cannot open " + path.parent_path().string()};
    const TrashMove m = move_to_trash(parent, path.filename().string());
    ::close(parent);
    return m;
  }
  TempDir dir_;
  fs::path home_;
  ScopedEnv env_;
};

TEST_F(MoveToTrash, RenamesIntoTheTrashMadeWhenMissing) {
  write_file(dir_ / "work/report.txt", "data");
  const TrashMove m = move(dir_ / "work/report.txt");
  ASSERT_TRUE(m.ok()) << m.error;
  EXPECT_EQ(*m.moved_to, home_ / ".Trash/report.txt");
  EXPECT_EQ(velloran_test::read_file(home_ / ".Trash/report.txt"), "data");
  EXPECT_FALSE(fs::exists(dir_ / "work/report.txt"));
  struct stat st {};
  ASSERT_EQ(::stat((home_ / ".Trash").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(MoveToTrash, NeverReplacesWhatTheTrashHolds) {
  write_file(home_ / ".Trash/report.txt", "old");
  write_file(home_ / ".Trash/report 2.txt", "older");
  write_file(dir_ / "a/report.txt", "new");
  fs::create_directories(home_ / ".Trash/Build");
  write_file(dir_ / "b/Build/x", "x");
  write_file(dir_ / "c/Build/", "");  // a folder with a trailing slash in its path

  const TrashMove file = move(dir_ / "a/report.txt");
  ASSERT_TRUE(file.ok()) << file.error;
  EXPECT_EQ(*file.moved_to, home_ / ".Trash/report 3.txt");
  EXPECT_EQ(velloran_test::read_file(home_ / ".Trash/report.txt"), "old");

  const TrashMove folder = move(dir_ / "b/Build");
  ASSERT_TRUE(folder.ok()) << folder.error;
  EXPECT_EQ(*folder.moved_to, home_ / ".Trash/Build 2");
  EXPECT_TRUE(fs::exists(home_ / ".Trash/Build 2/x"));
}

TEST_F(MoveToTrash, MovesALinkItselfNotItsTarget) {
  write_file(dir_ / "target/keep", "k");
  fs::create_directory_symlink(dir_ / "target", dir_ / "link");
  const TrashMove m = move(dir_ / "link");
  ASSERT_TRUE(m.ok()) << m.error;
  EXPECT_TRUE(fs::is_symlink(home_ / ".Trash/link"));
  EXPECT_TRUE(fs::exists(dir_ / "target/keep"));
}

TEST_F(MoveToTrash, FailuresCarryTheSystemText) {
  // A regular file where the Trash folder should be.
  write_file(home_ / ".Trash", "");
  write_file(dir_ / "f", "x");
  const TrashMove m = move(dir_ / "f");
  EXPECT_FALSE(m.ok());
  EXPECT_EQ(m.error, "Not a directory");
  EXPECT_TRUE(fs::exists(dir_ / "f"));
  fs::remove(home_ / ".Trash");
  EXPECT_EQ(move(dir_ / "missing").error, "No such file or directory");
  for (const char* name : {"", ".", "..", "a/b"}) EXPECT_EQ(move_to_trash(AT_FDCWD, name).error, "Invalid argument");
}

// A linked Trash is no Trash: nothing moves into the link's target.
TEST_F(MoveToTrash, RefusesATrashThatIsALink) {
  fs::create_directories(dir_ / "elsewhere");
  write_file(dir_ / "f", "x");
  for (const fs::path& target : {dir_ / "elsewhere", dir_ / "nowhere"}) {
    fs::remove(home_ / ".Trash");
    fs::create_directory_symlink(target, home_ / ".Trash");
    const TrashMove m = move(dir_ / "f");
    EXPECT_FALSE(m.ok());
    EXPECT_EQ(m.error, "the Trash " + (home_ / ".Trash").string() + " is a symbolic link, not a folder");
    EXPECT_EQ(velloran_test::read_file(dir_ / "f"), "x");
    EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
    EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
  }
}

// The move works from the handle of the folder that holds the entry: once that folder is
// open, swapping it for a link moves the entry that was there, never the link's target.
TEST_F(MoveToTrash, MovesFromTheHandleNotThroughTheText) {
  write_file(dir_ / "work/cache/data", "cache");
  write_file(dir_ / "precious/cache/data", "precious");
  const int parent = open_for_search(AT_FDCWD, (dir_ / "work").c_str());
  ASSERT_GE(parent, 0);
  fs::rename(dir_ / "work", dir_ / "work-old");
  fs::create_directory_symlink(dir_ / "precious", dir_ / "work");
  const TrashMove m = move_to_trash(parent, "cache");
  ::close(parent);
  ASSERT_TRUE(m.ok()) << m.error;
  EXPECT_EQ(velloran_test::read_file(home_ / ".Trash/cache/data"), "cache");
  EXPECT_EQ(velloran_test::read_file(dir_ / "precious/cache/data"), "precious");
}

// A dry run's answer to whether the move may go at all: it never crosses from one volume (mount)
// to another, whether the Trash is there yet or is made in the home folder; a mount point itself
// cannot be moved. The rest of what the move asks (rights, flags) is safe deletion's to judge.
TEST_F(MoveToTrash, ADryRunKnowsWhatOnlyTheSystemRefuses) {
  write_file(dir_ / "work/file", "x");
  fs::create_directories(dir_ / "work/folder");
  const int work = open_for_search(AT_FDCWD, (dir_ / "work").c_str());
  ASSERT_GE(work, 0);
  for (const bool trash_made : {false, true}) {
    if (trash_made) fs::create_directories(home_ / ".Trash");
    EXPECT_EQ(trash_volume_refusal(work), 0);
  }
  EXPECT_EQ(trash_move_refusal(work, "file", false), 0);
  EXPECT_EQ(trash_move_refusal(work, "folder", true), 0);
  ::close(work);
  struct stat proc {};
  if (::stat("/proc/self", &proc) == 0) {  // /proc is mounted: another volume, and a mount point
    const int p = open_for_search(AT_FDCWD, "/proc");
    EXPECT_EQ(trash_volume_refusal(p), EXDEV);
    ::close(p);
    const int root = open_for_search(AT_FDCWD, "/");
    const int writable = ::faccessat(root, "proc", W_OK, AT_EACCESS) == 0 ? 0 : errno;
    EXPECT_EQ(trash_move_refusal(root, "proc", true), writable != 0 ? writable : EBUSY);
    ::close(root);
  }
}

// A folder cannot be moved into itself: the Trash folder, and every folder that holds it (the
// home folder, where a missing Trash would be made, and those above), are refused in the move's
// own words before anything moves, and a dry run hears the same answer. What already lies in the
// Trash, at any depth and a link there as the link, is refused too: the move would only rename
// it. The entry is the one the handle and name reach, whatever the home folder's spelling; a link
// to the Trash or to an entry of it goes as the link, and an entry beside the Trash goes as any
// entry does.
TEST_F(MoveToTrash, NeverTheTrashNorAFolderThatHoldsItNorWhatItHolds) {
  const std::string itself = "the Trash cannot be moved into itself";
  const std::string holds = "it holds the Trash, which cannot be moved into itself";
  const std::string in_it = "it is already in the Trash";
  const fs::path trash = home_ / ".Trash";
  fs::create_directory_symlink(home_, dir_ / "home-link");
  const struct Case {
    const char* name;
    fs::path home;  // HOME as set
    bool trash_made;
    fs::path entry;
    std::string refusal;  // empty: it goes
  } cases[] = {
      {"the Trash", home_, true, trash, itself},
      {"the Trash, the home folder named through a link", dir_ / "home-link", true, trash, itself},
      {"the Trash, the home folder named with padding", home_.string() + "//./", true, trash, itself},
      {"the home folder", home_, true, home_, holds},
      {"the home folder, the Trash still to be made", home_, false, home_, holds},
      {"the folder above the home folder", dir_ / "home-link", false, dir_.path(), holds},
      {"a folder in the Trash", home_, true, trash / "old", in_it},
      {"a file in the Trash", home_, true, trash / "notes.txt", in_it},
      {"a file in a folder in the Trash", home_, true, trash / "old/f", in_it},
      {"a link in the Trash", home_, true, trash / "link", in_it},
      {"a file in the Trash, the home folder named through a link", dir_ / "home-link", true, trash / "notes.txt",
       in_it},
      {"a file in the Trash, the home folder named with padding", home_.string() + "/./", true, trash / "notes.txt",
       in_it},
      {"a link to the Trash", home_, true, dir_ / "trash-link", ""},
      {"a link to an entry of the Trash", home_, true, dir_ / "notes-link", ""},
      {"a file beside the Trash, the Trash still to be made", home_, false, home_ / "Caches/f", ""},
      {"a folder beside the Trash", home_, true, home_ / "Caches", ""},
  };
  const std::set<std::string> held = {"link", "notes.txt", "old"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(trash);
    for (const char* link : {"trash-link", "notes-link"}) fs::remove(dir_ / link);
    if (c.trash_made) {
      write_file(trash / "old/f", "old");
      write_file(trash / "notes.txt", "notes");
      fs::create_symlink(dir_ / "elsewhere", trash / "link");
    }
    fs::create_directory_symlink(trash, dir_ / "trash-link");
    fs::create_symlink(trash / "notes.txt", dir_ / "notes-link");
    write_file(home_ / "Caches/f", "cache");
    env_.set("HOME", c.home.string());

    const int parent = open_for_search(AT_FDCWD, c.entry.parent_path().c_str());
    ASSERT_GE(parent, 0);
    EXPECT_EQ(trash_place_refusal(parent, c.entry.filename().c_str()), c.refusal);
    ::close(parent);
    const TrashMove m = move(c.entry);
    if (!c.refusal.empty()) {
      EXPECT_FALSE(m.ok());
      EXPECT_EQ(m.error, c.refusal);
      EXPECT_TRUE(fs::exists(fs::symlink_status(c.entry)));
      EXPECT_EQ(fs::exists(trash), c.trash_made);
      if (c.trash_made) {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(trash)) names.insert(e.path().filename());
        EXPECT_EQ(names, held) << "nothing renamed in the Trash";
        EXPECT_EQ(velloran_test::read_file(trash / "old/f"), "old");
      }
      continue;
    }
    ASSERT_TRUE(m.ok()) << m.error;
    EXPECT_EQ(m.moved_to->parent_path(), trash);
    EXPECT_TRUE(fs::exists(fs::symlink_status(*m.moved_to)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(c.entry)));
    if (c.trash_made) {
      EXPECT_EQ(velloran_test::read_file(trash / "notes.txt"), "notes");
    }
  }
}

// What read_entry gave is what lstat gives of the same entry.
void expect_same_metadata(const struct stat& read, const struct stat& expected) {
  EXPECT_EQ(read.st_dev, expected.st_dev);
  EXPECT_EQ(read.st_ino, expected.st_ino);
  EXPECT_EQ(read.st_mode, expected.st_mode);
  EXPECT_EQ(read.st_nlink, expected.st_nlink);
  EXPECT_EQ(read.st_uid, expected.st_uid);
  EXPECT_EQ(read.st_size, expected.st_size);
  EXPECT_EQ(read.st_blocks, expected.st_blocks);
  EXPECT_EQ(read.st_mtim.tv_sec, expected.st_mtim.tv_sec);
  EXPECT_EQ(read.st_mtim.tv_nsec, expected.st_mtim.tv_nsec);
}

// An entry's metadata as fstatat gives it, read without opening it, with the marks that keep it
// in place whatever the permissions: immutable, or append-only (on a folder: nothing may be taken
// out of it).
TEST(ReadEntry, TheEntrysOwnMetadataAndTheMarksThatKeepItInPlace) {
  TempDir dir;
  write_file(dir / "folder/file", "data");
  fs::create_hard_link(dir / "folder/file", dir / "folder/again");
  fs::create_symlink(std::string(100, 'x'), dir / "folder/link");
  const int parent = open_for_search(AT_FDCWD, dir.path().c_str());
  const int folder = open_for_search(parent, "folder");
  ASSERT_GE(folder, 0);
  for (const char* name : {"file", "link", ""}) {
    SCOPED_TRACE(name);
    struct stat read {
    }, expected{};
    bool locked = true;
    ASSERT_EQ(read_entry(folder, name, read, locked), 0);
    ASSERT_EQ(::lstat((dir / "folder" / name).c_str(), &expected), 0);
    expect_same_metadata(read, expected);
    EXPECT_FALSE(locked);
  }
  struct stat st {};
  bool locked = false;
  EXPECT_EQ(read_entry(folder, "missing", st, locked), ENOENT);

  velloran_test::LockedEntries locks;
  for (const auto& [path, lock] : {std::pair{dir / "folder/file", velloran_test::Lock::immutable},
                                   std::pair{dir / "folder", velloran_test::Lock::append_only}}) {
    if (const auto refused = locks.lock(path, lock)) {
      ::close(folder);
      ::close(parent);
      GTEST_SKIP() << *refused;
    }
  }
  // The file by either of its links, the folder from its own handle and from its parent.
  for (const auto& [at, name] :
       {std::pair{folder, "file"}, std::pair{folder, "again"}, std::pair{folder, ""}, std::pair{parent, "folder"}}) {
    ASSERT_EQ(read_entry(at, name, st, locked), 0) << name;
    EXPECT_TRUE(locked) << name;
  }
  locks.unlock_all();
  ASSERT_EQ(read_entry(folder, "file", st, locked), 0);
  EXPECT_FALSE(locked);
  ::close(folder);
  ::close(parent);
}

// Where the system refuses statx (old kernels, and the filters of older container runtimes, which
// answer ENOSYS or EPERM), entries are read as before statx was used: the same metadata with
// fstatat, no mark known (an immutable file reads as unmarked, and as marked where statx is
// let through), mount points and the Trash's volume told by mount ids. Each refusal is made by
// a seccomp filter in a child of its own; the first read there is the one that meets it.
TEST(ReadEntry, WhereStatxIsRefusedEntriesAreReadAsBefore) {
  TempDir dir;
  ScopedEnv env;
  env.set("HOME", (dir / "home").string());
  fs::create_directories(dir / "home");
  write_file(dir / "folder/file", "data");
  fs::create_symlink("file", dir / "folder/link");
  fs::create_directories(dir / "folder/inner");
  const int parent = open_for_search(AT_FDCWD, dir.path().c_str());
  const int folder = open_for_search(parent, "folder");
  ASSERT_GE(folder, 0);
  velloran_test::LockedEntries locks;
  const bool marked = !locks.lock(dir / "folder/file", velloran_test::Lock::immutable).has_value();
  struct stat proc {};
  const bool proc_mounted = ::stat("/proc/self", &proc) == 0;  // /proc: another volume, and a mount point
  const char* const names[] = {"file", "link", ""};
  // What the child reads, copied back as it is.
  struct Seen {
    int error[3];
    struct stat st[3];
    bool locked[3];
    int missing;
    bool inner_mount_point;
    int trash_here;
    bool proc_mount_point;
    int trash_on_proc;
  };
  for (const int err : {ENOSYS, EPERM}) {
    SCOPED_TRACE(err == ENOSYS ? "ENOSYS" : "EPERM");
    const auto seen = velloran_test::run_with_statx_refused(err, [&] {
      Seen s{};
      for (size_t i = 0; i < std::size(names); ++i) s.error[i] = read_entry(folder, names[i], s.st[i], s.locked[i]);
      struct stat st {};
      bool locked = false;
      s.missing = read_entry(folder, "missing", st, locked);
      const int inner = open_for_search(folder, "inner");
      s.inner_mount_point = is_mount_point(folder, inner);
      ::close(inner);
      s.trash_here = trash_volume_refusal(folder);
      if (proc_mounted) {
        const int root = open_for_search(AT_FDCWD, "/");
        const int p = open_for_search(root, "proc");
        s.proc_mount_point = is_mount_point(root, p);
        s.trash_on_proc = trash_volume_refusal(p);
        ::close(p);
        ::close(root);
      }
      return s;
    });
    ASSERT_TRUE(seen) << "the child under the statx filter did not report";
    for (size_t i = 0; i < std::size(names); ++i) {
      SCOPED_TRACE(names[i]);
      ASSERT_EQ(seen->error[i], 0);
      struct stat expected {};
      ASSERT_EQ(::lstat((dir / "folder" / names[i]).c_str(), &expected), 0);
      expect_same_metadata(seen->st[i], expected);
      EXPECT_FALSE(seen->locked[i]);
    }
    EXPECT_EQ(seen->missing, ENOENT);
    EXPECT_FALSE(seen->inner_mount_point);
    EXPECT_EQ(seen->trash_here, 0);
    if (proc_mounted) {
      EXPECT_TRUE(seen->proc_mount_point);
      EXPECT_EQ(seen->trash_on_proc, EXDEV);
    }
  }
  if (marked) {
    struct stat st {};
    bool locked = false;
    ASSERT_EQ(read_entry(folder, "file", st, locked), 0);
    EXPECT_TRUE(locked);  // with statx the mark shows
  }
  locks.unlock_all();
  ::close(folder);
  ::close(parent);
}

// Folders on the way are opened for search only (the unprivileged case, a folder that may be
// passed through but not listed, is in the delete command's tests); a link or a file is not
// opened at all.
TEST(OpenForSearch, ReachesWhatIsInsideAndNeverFollowsALink) {
  TempDir dir;
  write_file(dir / "folder/file", "x");
  fs::create_directory_symlink(dir / "folder", dir / "link");
  const int folder = open_for_search(AT_FDCWD, (dir / "folder").c_str());
  ASSERT_GE(folder, 0);
  struct stat st {};
  EXPECT_EQ(::fstatat(folder, "file", &st, AT_SYMLINK_NOFOLLOW), 0);
  EXPECT_LT(open_for_search(folder, "file"), 0);
  EXPECT_EQ(errno, ENOTDIR);
  ::close(folder);
  const int root = open_for_search(AT_FDCWD, "/");
  ASSERT_GE(root, 0);
  EXPECT_LT(open_for_search(AT_FDCWD, (dir / "link").c_str()), 0);
  ::close(root);
}

// What the agent reads or lists through this handle keeps its access time, so that the time of
// last use a scan shows stays the user's. Another user's entry, for which the system refuses to
// keep it, is opened all the same.
TEST(OpenKeepingAccessTime, ReadingAndListingLeaveTheAccessTimeAsItWas) {
  TempDir dir;
  fs::permissions(dir.path(), fs::perms(0755));
  const fs::path folder = dir / "folder", file = dir / "folder/file", own = dir / "own", probe = dir / "probe";
  for (const fs::path& f : {file, own, probe}) write_file(f, "content");
  ASSERT_EQ(::chown(own.c_str(), velloran_test::kNobody, velloran_test::kNobody), 0);
  const auto long_ago = std::chrono::system_clock::now() - std::chrono::hours(24 * 200);
  const auto accessed = [](const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_atim.tv_sec;
  };
  for (const fs::path& p : {folder, file, own, probe}) velloran_test::set_atime(p, long_ago);
  const auto before = accessed(probe);
  {
    std::ifstream in(probe);
    std::string word;
    in >> word;
  }
  if (accessed(probe) == before)
    GTEST_SKIP() << "this file system does not mark a file as read, so there is nothing to keep";

  const auto read_all = [](int fd) {
    char buffer[64];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
    ::close(fd);
  };
  const auto list_all = [](int fd) {
    DIR* listing = ::fdopendir(fd);
    if (listing == nullptr) return false;
    while (::readdir(listing) != nullptr) {
    }
    ::closedir(listing);
    return true;
  };
  const int read = open_keeping_access_time(AT_FDCWD, file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(read, 0);
  read_all(read);
  EXPECT_EQ(accessed(file), before);
  const int parent = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int listed = open_keeping_access_time(parent, "folder", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ::close(parent);
  ASSERT_GE(listed, 0);
  EXPECT_TRUE(list_all(listed));
  EXPECT_EQ(accessed(folder), before);
  EXPECT_LT(open_keeping_access_time(AT_FDCWD, (dir / "missing").c_str(), O_RDONLY | O_CLOEXEC), 0);
  EXPECT_EQ(errno, ENOENT);

  // As another user: that user's own file keeps its time, root's file is read all the same.
  const auto as_nobody = velloran_test::run_as_nobody([&] {
    const int mine = open_keeping_access_time(AT_FDCWD, own.c_str(), O_RDONLY | O_CLOEXEC);
    const int theirs = open_keeping_access_time(AT_FDCWD, file.c_str(), O_RDONLY | O_CLOEXEC);
    if (mine >= 0) read_all(mine);
    if (theirs >= 0) read_all(theirs);
    return std::pair<bool, bool>(mine >= 0, theirs >= 0);
  });
  if (!as_nobody) GTEST_SKIP() << "cannot run a step as the unprivileged user here";
  EXPECT_TRUE(as_nobody->first);
  EXPECT_TRUE(as_nobody->second);
  EXPECT_EQ(accessed(own), before);
}

// Bind mounts are covered by the safe-deletion tests, in a mount namespace of their own.
TEST(IsMountPoint, TellsAMountRootFromAPlainFolder) {
  TempDir dir;
  fs::create_directories(dir / "plain");
  const int outer = open_for_search(AT_FDCWD, dir.path().c_str());
  const int plain = open_for_search(outer, "plain");
  ASSERT_GE(plain, 0);
  EXPECT_FALSE(is_mount_point(outer, plain));
  ::close(plain);
  ::close(outer);
  struct stat proc {};
  if (::stat("/proc/self", &proc) == 0) {  // /proc is mounted: its folder is a mount point
    const int root = open_for_search(AT_FDCWD, "/");
    const int p = open_for_search(root, "proc");
    EXPECT_TRUE(is_mount_point(root, p));
    ::close(p);
    ::close(root);
  }
}

}  // namespace
}  // namespace velloran_core::platform

// Safe deletion's walks where the world does not hold still or runs deep: paths far past the
// length limit, trees deeper than the folder handles the process may hold, a folder on the way
// swapped for a link, a place that changes right before removal, and mount points inside a
// folder. Every removal here acts inside the test's own temp folders.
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
  const uint64_t per_level = allocated(plain / "ten.bytes");

  // Nothing protected: measured and removed whole.
  const Answer dry = answer(plain, DeleteMethod::Permanent, ForUninstall::no, DryRun::yes);
  EXPECT_EQ(dry, (Answer{true, "", 60 * per_level}));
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
  EXPECT_EQ(removal.bytes, 60 * per_level);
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
  EXPECT_EQ(answer(deep, DeleteMethod::Permanent, ForUninstall::no, DryRun::no),
            (Answer{true, "", 200 * allocated(deep / "ten.bytes")}));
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
  for (int i = 0; i < 2000; ++i)
    write_file(home / "Library/Caches/big" / std::to_string(i % 40) / std::to_string(i), "b");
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

// The move to the Trash goes by the item's name. Whatever takes that name after the item was
// opened and looked through (here a protected cache folder, swapped in by the Trash method
// right before it moves, the last moment such a swap can come) is found in the Trash by its
// device and inode, put back under the name and the path reported changed; the item itself
// stays where it was moved aside. When the name is taken again at once, the entry cannot be put
// back: it stays in the Trash, nothing is lost, and the failure says where it lies.
TEST(SafeDelete, WhatTookTheItemsNameIsPutBackFromTheTrash) {
  ScopedMachine machine;
  // For the swapping Trash method, which cannot capture.
  static fs::path item, aside, intruder;
  static bool retaken = false;
  const fs::path home = fs::canonical(machine.home());
  const SafeDelete swapping{DryRun::no, [](int parent, const std::string& name) {
                              fs::rename(item, aside);
                              fs::rename(intruder, item);
                              auto moved = velloran_core::platform::move_to_trash(parent, name);
                              if (retaken) write_file(item, "new");
                              return moved;
                            }};
  for (const bool folder : {true, false}) {
    for (const bool again : {false, true}) {
      SCOPED_TRACE(std::string(folder ? "folder" : "file") + (again ? ", name taken again" : ""));
      item = home / (folder ? "Library/Caches/app" : "Library/Caches/app.log");
      aside = home / "Library/Caches/aside";
      intruder = home / "Library/Caches/com.apple.e5rt.e5bundlecache";
      retaken = again;
      write_file(folder ? item / "cache" : item, "judged");
      write_file(intruder / "model", "protected");
      const auto v = ValidatedPath::create(item);
      ASSERT_TRUE(v) << v.error().message();

      const auto r = swapping.execute(*v, DeleteMethod::Trash);
      ASSERT_FALSE(r);
      EXPECT_EQ(read_file(folder ? aside / "cache" : aside), "judged");
      if (!again) {
        EXPECT_EQ(r.error().message(), "Path changed between scan and delete: " + item.string());
        EXPECT_EQ(read_file(item / "model"), "protected");
        EXPECT_TRUE(fs::is_empty(home / ".Trash"));
      } else {
        const fs::path landed = home / ".Trash" / item.filename();
        EXPECT_EQ(r.error().message(), "Failed to move to Trash: " + item.string() +
                                           " (another entry had taken its place and went to the Trash instead, as " +
                                           landed.string() + "; it could not be put back: File exists)");
        EXPECT_EQ(read_file(landed / "model"), "protected");
        EXPECT_EQ(read_file(item), "new");
      }
      for (const fs::path& p : {item, aside, intruder, home / ".Trash"}) fs::remove_all(p);
    }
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
    // Exit codes: 10 no namespace (skip), 0 as expected, anything else a failure: the failed
    // check's code (22: the child under the statx filter did not report), plus 30 where statx
    // was refused with ENOSYS and 60 with EPERM.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(10);
    for (const char* where : {"Caches/app/mnt", "Caches/disk"}) {
      if (mount("velloran-test", (home / where).c_str(), "tmpfs", 0, "size=1m") != 0) _exit(10);
      const int fd = ::open((home / where / "other.txt").c_str(), O_CREAT | O_WRONLY, 0644);
      if (fd < 0 || write(fd, "other", 5) != 5) _exit(11);
      close(fd);
    }
    // A folder of the same volume mounted inside (same device number) and right at the path.
    if (mount((home / "Shared").c_str(), (home / "Caches/bound/mnt").c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount((home / "Shared").c_str(), (home / "Caches/bound-at").c_str(), nullptr, MS_BIND, nullptr) != 0)
      _exit(10);
    // Every check, 0 when all hold.
    const auto checks = [&]() -> int {
      // Found before anything goes, and said by a dry run as well.
      const auto inside_dry = remove(home / "Caches/app", DeleteMethod::Permanent, DryRun::yes);
      const auto inside = remove(home / "Caches/app", DeleteMethod::Permanent);
      if (inside || inside.error().kind() != Kind::Io ||
          inside.error().message().find("another volume") == std::string::npos)
        return 12;
      if (inside_dry || inside_dry.error() != inside.error()) return 19;
      if (!exists_here(home / "Caches/app/mnt/other.txt") || !exists_here(home / "Caches/app/own.txt")) return 13;
      const auto at_dry = remove(home / "Caches/disk", DeleteMethod::Permanent, DryRun::yes);
      const auto at = remove(home / "Caches/disk", DeleteMethod::Permanent);
      if (at || at.error().message().find("another volume") == std::string::npos) return 14;
      if (at_dry || at_dry.error() != at.error()) return 20;
      if (!exists_here(home / "Caches/disk/other.txt")) return 15;
      const auto bound = remove(home / "Caches/bound", DeleteMethod::Permanent);
      if (bound || bound.error().message() !=
                       "IO error: " + (home / "Caches/bound/mnt").string() +
                           " is a mount point (another volume, or a folder mounted there); it was left alone")
        return 16;
      if (!exists_here(home / "Caches/bound/own.txt")) return 21;
      const auto bound_at = remove(home / "Caches/bound-at", DeleteMethod::Permanent);
      if (bound_at || bound_at.error().message().find("is a mount point") == std::string::npos) return 17;
      if (read_file(home / "Shared/precious.txt") != "precious") return 18;
      return 0;
    };
    if (const int failed = checks()) _exit(failed);
    // The same where the system refuses statx, which tells mount roots: the mounts are told apart
    // by their ids then. Each refusal in a child of its own, which has the same mounts.
    if (const int failed = run_with_statx_refused(ENOSYS, checks).value_or(22)) _exit(30 + failed);
    if (const int failed = run_with_statx_refused(EPERM, checks).value_or(22)) _exit(60 + failed);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 10) GTEST_SKIP() << "no private mount namespace available here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file(home / "Shared/precious.txt"), "precious");
}

// A move to the Trash never crosses from one volume to another (another file system, or a folder
// of the same one mounted elsewhere), and never moves a mount point: a dry run says so as the
// real move does, and nothing moves. The Trash, or the home folder that holds it, mounted a second
// time elsewhere is still the Trash, or a folder that holds it, and what lies in it there is
// already in the Trash. In a child with a private mount namespace, as above.
TEST(SafeDelete, ADryRunForeseesTheTrashOnAnotherVolumeAndAMountPoint) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  ScopedMachine machine;
  const fs::path home = fs::canonical(machine.home());
  for (const char* folder : {"Volumes/disk", "Caches/mnt", "Elsewhere", "TrashView", "Caches/HomeView", "OldView"})
    fs::create_directories(home / folder);
  write_file(home / "Shared/item/f", "shared");
  write_file(home / ".Trash/old/f", "old");

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exit codes: 10 no namespace (skip), 0 as expected, 11 + the case's index a failure (29: the
    // child under the statx filter did not report), plus 30 where statx was refused with ENOSYS
    // and 60 with EPERM.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(10);
    for (const char* where : {"Volumes/disk", "Caches/mnt"}) {
      if (mount("velloran-test", (home / where).c_str(), "tmpfs", 0, "size=1m") != 0) _exit(10);
    }
    if (mount((home / "Shared").c_str(), (home / "Elsewhere").c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount((home / ".Trash").c_str(), (home / "TrashView").c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount(home.c_str(), (home / "Caches/HomeView").c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount((home / ".Trash/old").c_str(), (home / "OldView").c_str(), nullptr, MS_BIND, nullptr) != 0)
      _exit(10);
    write_file(home / "Volumes/disk/item/f", "on another volume");
    write_file(home / "Volumes/disk/file", "on another volume");
    write_file(home / "Caches/mnt/f", "mounted");
    const struct {
      const char* item;
      const char* reason;
    } cases[] = {
        {"Volumes/disk/item", "Invalid cross-device link"},
        {"Volumes/disk/file", "Invalid cross-device link"},
        {"Elsewhere/item", "Invalid cross-device link"},
        {"Caches/mnt", "Device or resource busy"},
        {"TrashView", "the Trash cannot be moved into itself"},
        {"Caches/HomeView", "it holds the Trash, which cannot be moved into itself"},
        {"TrashView/old", "it is already in the Trash"},
        {"TrashView/old/f", "it is already in the Trash"},
        {"Caches/HomeView/.Trash/old", "it is already in the Trash"},
        // A folder of the Trash mounted elsewhere is another mount: its way up leaves the Trash.
        {"OldView/f", "Invalid cross-device link"},
    };
    const auto checks = [&]() -> int {
      int index = 0;
      for (const auto& c : cases) {
        const fs::path item = home / c.item;
        const Answer dry = answer(item, DeleteMethod::Trash, ForUninstall::no, DryRun::yes);
        const Answer real = answer(item, DeleteMethod::Trash, ForUninstall::no, DryRun::no);
        const std::string expected = "Failed to move to Trash: " + item.string() + " (" + c.reason + ")";
        if (!(dry == real) || real.ok || real.message != expected || !exists_here(item)) return 11 + index;
        ++index;
      }
      if (!exists_here(home / ".Trash/old/f")) return 11 + index;
      return 0;
    };
    if (const int failed = checks()) _exit(failed);
    // Also where the system refuses statx: the volumes are told by their mount ids then. Each
    // refusal in a child of its own, which has the same mounts.
    if (const int failed = run_with_statx_refused(ENOSYS, checks).value_or(29)) _exit(30 + failed);
    if (const int failed = run_with_statx_refused(EPERM, checks).value_or(29)) _exit(60 + failed);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 10) GTEST_SKIP() << "no private mount namespace or tmpfs available here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file(home / "Shared/item/f"), "shared");
}

}  // namespace
}  // namespace velloran_test

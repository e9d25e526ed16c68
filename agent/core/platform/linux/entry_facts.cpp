#include "entry_facts.hpp"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <string>

#include "posix/fd.hpp"

namespace velloran_core::platform {
namespace {

// Set once statx is found refused; the process reads with fstatat from then on.
std::atomic<bool> g_refused{false};

// Whether the failure `err` of a statx call means the system refuses statx itself. ENOSYS always
// does. EPERM is also what a file system or a security module may answer for one entry, so the
// root folder is asked too: a refusal there as well is the filter's.
bool refuses_statx(int err) {
  if (err == ENOSYS) return true;
  if (err != EPERM) return false;
  struct statx probe {};
  if (::statx(AT_FDCWD, "/", 0, STATX_TYPE, &probe) == 0) return false;
  return errno == ENOSYS || errno == EPERM;
}

// The mount id of the open `fd`, as the process's descriptor table gives it ("mnt_id:").
std::optional<uint64_t> mount_id_of(int fd) {
  std::ifstream in("/proc/self/fdinfo/" + std::to_string(fd));
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("mnt_id:")) continue;
    const size_t digits = line.find_first_not_of(" \t", 7);
    if (digits == std::string::npos) return std::nullopt;
    uint64_t id = 0;
    if (std::from_chars(line.data() + digits, line.data() + line.size(), id).ec != std::errc()) return std::nullopt;
    return id;
  }
  return std::nullopt;
}

// The mount id of the entry `name` of `dirfd` (the folder itself for an empty name), through a
// handle that only locates it.
std::optional<uint64_t> mount_id_of(int dirfd, const char* name, int flags) {
  if (*name == '\0') return dirfd == AT_FDCWD ? std::nullopt : mount_id_of(dirfd);
  const int nofollow = (flags & AT_SYMLINK_NOFOLLOW) != 0 ? O_NOFOLLOW : 0;
  const posix::Fd located(::openat(dirfd, name, O_PATH | O_CLOEXEC | nofollow));
  if (!located.valid()) return std::nullopt;
  return mount_id_of(located.get());
}

void fill(const struct statx& x, EntryFacts& out) {
  struct stat& st = out.st;
  st = {};
  st.st_dev = makedev(x.stx_dev_major, x.stx_dev_minor);
  st.st_ino = x.stx_ino;
  st.st_mode = x.stx_mode;
  st.st_nlink = x.stx_nlink;
  st.st_uid = x.stx_uid;
  st.st_gid = x.stx_gid;
  st.st_rdev = makedev(x.stx_rdev_major, x.stx_rdev_minor);
  st.st_size = static_cast<off_t>(x.stx_size);
  st.st_blksize = static_cast<blksize_t>(x.stx_blksize);
  st.st_blocks = static_cast<blkcnt_t>(x.stx_blocks);
  st.st_atim = timespec{x.stx_atime.tv_sec, x.stx_atime.tv_nsec};
  st.st_mtim = timespec{x.stx_mtime.tv_sec, x.stx_mtime.tv_nsec};
  st.st_ctim = timespec{x.stx_ctime.tv_sec, x.stx_ctime.tv_nsec};
  // Read from the inode with the rest, whatever the entry is: nothing is opened for them.
  out.locked = (x.stx_attributes & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)) != 0;
  if ((x.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0)
    out.mount_root = (x.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  if ((x.stx_mask & STATX_MNT_ID) != 0) out.mount_id = x.stx_mnt_id;
}

}  // namespace

int read_facts(int dirfd, const char* name, int flags, MountId mount, EntryFacts& out) {
  out = EntryFacts{};
  bool read = false;
  if (!g_refused.load(std::memory_order_relaxed)) {
    struct statx x {};
    const unsigned mask = STATX_BASIC_STATS | (mount == MountId::yes ? STATX_MNT_ID : 0u);
    if (::statx(dirfd, name, flags, mask, &x) == 0) {
      fill(x, out);
      read = true;
    } else {
      const int err = errno;
      if (!refuses_statx(err)) return err;
      g_refused.store(true, std::memory_order_relaxed);
    }
  }
  if (!read && ::fstatat(dirfd, name, &out.st, flags) != 0) return errno;
  // Older kernels, and a system without statx, tell the mount through the descriptor table.
  if (mount == MountId::yes && !out.mount_id) out.mount_id = mount_id_of(dirfd, name, flags);
  return 0;
}

}  // namespace velloran_core::platform

// Linux forms of the folder handles that removals work through (folders on the way opened for
// search only, and the test for a mount point whatever its device), of the metadata removals
// judge an entry by (with the flags that keep it in place), and of the handles that reading and
// listing work through, which leave access times alone.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.hpp"

namespace velloran_core::platform {

int open_for_search(int parent, const char* name) {
  return ::openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int open_keeping_access_time(int parent, const char* name, int flags) {
  const int fd = ::openat(parent, name, flags | O_NOATIME);
  // Refused for another user's entry: read it as anyone would.
  if (fd >= 0 || errno != EPERM) return fd;
  return ::openat(parent, name, flags);
}

int read_entry(int parent, const char* name, struct stat& st, bool& locked) {
  struct statx x {};
  const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (*name == '\0' ? AT_EMPTY_PATH : 0);
  if (::statx(parent, name, flags, STATX_BASIC_STATS, &x) != 0) return errno;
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
  locked = (x.stx_attributes & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)) != 0;
  return 0;
}

bool is_mount_point(int parent, int folder) {
  struct statx inner {};
  if (::statx(folder, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_MNT_ID, &inner) != 0)
    return true;
  // The kernel marks the root of every mount, bind mounts included.
  if ((inner.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0)
    return (inner.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  struct statx outer {};
  if (::statx(parent, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_MNT_ID, &outer) != 0)
    return true;
  if ((inner.stx_mask & STATX_MNT_ID) != 0 && (outer.stx_mask & STATX_MNT_ID) != 0)
    return inner.stx_mnt_id != outer.stx_mnt_id;
  // Older kernels: only another device shows.
  return inner.stx_dev_major != outer.stx_dev_major || inner.stx_dev_minor != outer.stx_dev_minor;
}

}  // namespace velloran_core::platform

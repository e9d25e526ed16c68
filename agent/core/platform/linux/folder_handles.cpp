// Linux forms of the folder handles that removals work through (folders on the way opened for
// search only, and the test for a mount point whatever its device) and of the handles that
// reading and listing work through, which leave access times alone.

#include <fcntl.h>
#include <sys/stat.h>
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

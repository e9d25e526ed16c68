// Linux forms of the folder handles that removals work through (folders on the way opened for
// search only, and the test for a mount point whatever its device), of the metadata removals
// judge an entry by (with the flags that keep it in place), and of the handles that reading and
// listing work through, which leave access times alone.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "entry_facts.hpp"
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
  EntryFacts facts;
  const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (*name == '\0' ? AT_EMPTY_PATH : 0);
  if (const int err = read_facts(parent, name, flags, MountId::no, facts)) return err;
  st = facts.st;
  locked = facts.locked;
  return 0;
}

bool is_mount_point(int parent, int folder) {
  constexpr int kItself = AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW;
  EntryFacts inner;
  if (read_facts(folder, "", kItself, MountId::yes, inner) != 0) return true;
  // The kernel marks the root of every mount, bind mounts included.
  if (inner.mount_root) return *inner.mount_root;
  EntryFacts outer;
  if (read_facts(parent, "", kItself, MountId::yes, outer) != 0) return true;
  if (inner.mount_id && outer.mount_id) return *inner.mount_id != *outer.mount_id;
  // Without the mount ids only another device shows.
  return inner.st.st_dev != outer.st.st_dev;
}

}  // namespace velloran_core::platform

#pragma once
// An entry's metadata as the Linux platform layer reads it: with statx where the system answers
// it, which also tells the marks that keep an entry in place (immutable, append-only), whether a
// folder is the root of a mount, and the mount it lies on; with fstatat where the system refuses
// statx (kernels before 4.11 answer ENOSYS, and the filters of older container runtimes answer
// ENOSYS or EPERM for a call they do not know). Without statx the marks are not known, as before
// statx was used, and the mount comes from the process's file-descriptor table, which names the
// same mount ids as /proc/self/mountinfo. That statx is refused is found out once and remembered
// for the rest of the process. (Where the kernel answers ENOSYS, the C library's statx may read
// with fstatat itself: no marks and no mount id either, which read_facts takes the same way.)

#include <sys/stat.h>

#include <cstdint>
#include <optional>

namespace velloran_core::platform {

struct EntryFacts {
  struct stat st {};
  bool locked = false;               // marked immutable or append-only; never known without statx
  std::optional<bool> mount_root;    // the root of a mount; known only from statx (Linux 5.8 and later)
  std::optional<uint64_t> mount_id;  // the mount it lies on, when asked for and the system tells
};

enum class MountId : bool { no, yes };

// The metadata of `name` in the open folder `dirfd` (AT_FDCWD: `name` is a path), read with the
// AT_* `flags` that statx and fstatat share (AT_SYMLINK_NOFOLLOW, AT_EMPTY_PATH for the open
// folder itself, AT_NO_AUTOMOUNT); with the mount it lies on when asked for. 0, or the error
// number.
int read_facts(int dirfd, const char* name, int flags, MountId mount, EntryFacts& out);

}  // namespace velloran_core::platform

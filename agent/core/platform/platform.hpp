#pragma once
// The agent's only door to what differs between macOS and Linux. Everything else in the agent
// is portable and asks here for volume figures, mount points, fixed macOS locations, tool
// names, the per-user temp/cache folders and the move to the Trash. On Linux (where the agent
// is built and tested) each answer stands in for the macOS one; see linux/platform.cpp.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velloran_core::platform {

// Where the agent looks for the fixed macOS locations it reads ("/Applications",
// "/Library/Caches", "/opt/homebrew/bin/brew", "/Volumes", ...). Without a root every location
// is used as written. With a root (Linux only, from VELLORAN_SYSTEM_ROOT, or a test's own)
// every location is taken under that folder, so a fake machine can be laid out in a temp
// folder. Only where the agent looks changes: safety checks judge real path texts as they
// stand, and whatever the agent reports is the path it actually used (the re-rooted one).
class SystemLayout {
 public:
  // Fixed locations as written.
  SystemLayout() = default;
  // Fixed locations under `root`; an empty root means none.
  explicit SystemLayout(std::optional<std::filesystem::path> root);

  // The layout of this process: on Linux VELLORAN_SYSTEM_ROOT when it is set and not empty;
  // on macOS always the real locations.
  static SystemLayout current();

  // The path the agent uses for a fixed macOS location given as absolute text
  // ("/Applications" -> "<root>/Applications"). A relative text is returned unchanged.
  std::filesystem::path path(std::string_view fixed) const;

  const std::optional<std::filesystem::path>& root() const { return root_; }
  bool operator==(const SystemLayout&) const = default;

 private:
  std::optional<std::filesystem::path> root_;
};

// The program to start for a tool that macOS keeps at a fixed place ("/usr/bin/mdls",
// "/usr/sbin/lsof", "/bin/ps"): that path on macOS, the base name ("mdls") on Linux, where the
// process runner then finds it on PATH. A bare name is returned unchanged.
std::string system_tool(std::string_view fixed_path);

// The figures of the volume holding a path: total and free bytes, free meaning what an
// unprivileged user may still use (the root reserve is not free). Absent when the system
// cannot tell (missing path, NUL byte in it, ...).
struct VolumeFigures {
  uint64_t total_bytes = 0;
  uint64_t free_bytes = 0;
  bool operator==(const VolumeFigures&) const = default;
};
std::optional<VolumeFigures> volume_figures(const std::filesystem::path& path);

// The folder on which the volume holding `path` is mounted, as the system's bytes (not yet
// display text). Absent when the path cannot be resolved or holds a NUL byte.
std::optional<std::string> mount_point(const std::filesystem::path& path);

// The number of processors this process may run on; absent when the system cannot tell.
std::optional<unsigned> available_processors();
// The same, at least 1.
inline unsigned processor_count() { return available_processors().value_or(1); }

// Raises the soft limit of open files towards the hard limit (at most to 10,240, the most
// macOS grants a process). A scan runs many folder walks at once, and macOS starts processes
// with a soft limit of only 256: a walk that runs out of handles would silently count 0.
// Called once at start-up; a refusal leaves the limit as it was.
void raise_open_file_limit();

// The per-user temporary and cache folders that macOS gives each user
// (_CS_DARWIN_USER_TEMP_DIR, _CS_DARWIN_USER_CACHE_DIR). Linux has none: absent unless
// VELLORAN_USER_TEMP_DIR / VELLORAN_USER_CACHE_DIR name them (for tests).
std::optional<std::filesystem::path> user_temp_dir();
std::optional<std::filesystem::path> user_cache_dir();

// What this system keeps beyond the macOS places that the protection rules name, in their
// terms: folders whose every entry is an account folder (besides "/Users"), single account
// folders, folders protected only as themselves, and system folders protected with everything
// below them, named in full or by the start of a top-level folder's name. macOS: only "/dev" as
// a system folder. Linux: "/home" holds the accounts and is itself protected, "/root" is an
// account folder; "/boot", "/run", "/var/lib", every top-level folder whose name starts with
// "lib", and the kernel's "/dev", "/proc" and "/sys" are system folders; "/mnt", "/media",
// "/snap", "/srv" and "/tmp" are protected as themselves, their contents may go.
struct GuardedPlaces {
  std::span<const std::string_view> account_parents;
  std::span<const std::string_view> account_folders;
  std::span<const std::string_view> critical_paths;
  std::span<const std::string_view> system_folders;
  std::span<const std::string_view> system_folder_stems;  // "lib": "/lib", "/lib64", "/libx32", ...
};
const GuardedPlaces& guarded_places();

// The outcome of moving one path to the user's Trash: where it went, or the system's text
// for why it could not.
struct TrashMove {
  std::optional<std::filesystem::path> moved_to;  // set on success
  std::string error;                              // the system's description on failure

  bool ok() const { return moved_to.has_value(); }
};

// Moves the entry `name` of the open folder `parent` itself (a symbolic link is moved as the
// link) to the current user's Trash: a rename from that folder's handle into the handle of
// "<home>/.Trash" (made when missing) under a name no entry there has yet, so nothing already
// in the Trash is replaced; the same folder is what the Trash listing reads. Working from
// handles, the move takes the very entry its caller checked, even when a folder on the way has
// since been swapped for a link. The Trash is used only when it is a real folder: a link there
// fails the move with a message naming the Trash. The Trash folder itself, a folder that holds it,
// and an entry already in it are refused first (trash_place_refusal).
TrashMove move_to_trash(int parent, const std::string& name);

// For a dry run, which must answer what the move to the Trash will do: why the move cannot put
// anything into the Trash folder at all, in the move's own words, asked before anything else
// (no home folder, a Trash that is a link or no folder, one the user may not reach, or a missing
// Trash that the home folder will not let be made: the home folder's write and search permission,
// its immutable mark and a read-only volume as the system answers them). Empty when the Trash is
// there to take entries, or will be made. What the Trash asks of each entry put into it is
// trash_move_refusal's.
std::string trash_folder_refusal();

// Why the entry `name` of the open folder `parent` may not go to the Trash for where it stands: it
// is the Trash folder itself, or a folder that holds it (the home folder, where a missing Trash is
// made, or one above), and a folder cannot be moved into itself; or it is already in the Trash (in
// the Trash folder, or in a folder inside it at any depth), where a move would only rename it. The
// move's own words, or empty when the entry may go, or when the Trash folder cannot be reached at
// all (trash_folder_refusal's to say). Judged on the entry itself as the move takes it (a link is
// not followed: it goes as the link), by device and inode against the Trash as the move reaches
// it: the Trash and each folder above it against the entry, the entry's folder and each folder
// above that against the Trash; so no spelling of a path, link on the way or second mount of the
// Trash or of a folder holding it hides either. move_to_trash asks it before anything else; safe
// deletion asks it first, in a dry run as in the real one.
std::string trash_place_refusal(int parent, const char* name);

// Whether the move to the Trash may take an entry of the open folder `parent` at all: a rename
// never crosses from one volume (mount) to another, so an entry whose folder lies elsewhere than
// the Trash (or than the home folder, where a missing Trash is made) meets EXDEV, before anything
// else is asked. 0 when it lies with the Trash, or when the system cannot tell. For a dry run.
int trash_volume_refusal(int parent);

// What the system asks, beyond write and search permission on the folder an entry leaves, that
// folder's sticky rule and the entry's and the folder's flags (read_entry), before moving the
// entry into the Trash: the error number the move would meet, 0 when it asks nothing more. In the
// system's order: write and search permission on the Trash folder (an immutable Trash refuses,
// an append-only one takes entries in), then (Linux) a folder that changes folders must be
// writable itself (its ".." entry changes), and a mount point cannot be moved (EBUSY). For a dry
// run, which must answer what the move will do, after trash_folder_refusal.
int trash_move_refusal(int parent, const char* name, bool folder);

// The entry `name` of the open folder `parent` as fstatat reads it (its own metadata, a link as
// itself), and whether the system keeps it in place whatever the permissions (`locked`): an
// entry marked immutable or append-only can be neither removed nor renamed, and no entry can be
// taken out of a folder so marked. An empty `name` reads the open folder `parent` itself (a
// handle opened for search only will do). 0, or the error number.
// Linux: statx, which reports the immutable and append-only attributes without opening the entry;
// where the system refuses statx (ENOSYS, or EPERM from an older container runtime's filter),
// fstatat, with no entry marked.
// macOS: fstatat (fstat for an empty name), and in st_flags UF_IMMUTABLE (the Finder's "Locked"),
// SF_IMMUTABLE, UF_APPEND or SF_APPEND.
int read_entry(int parent, const char* name, struct stat& st, bool& locked);

// Puts what the move to the Trash placed at `landed` back as the entry `name` of the open folder
// `parent` (where it came from), never replacing anything that stands there now. Empty on
// success, else the system's description of why it stayed in the Trash.
std::string put_back_from_trash(const std::filesystem::path& landed, int parent, const std::string& name);

// Opens the folder `name` inside the open folder `parent` (AT_FDCWD with "/" for the root)
// without following a link there, for search only: the handle serves to reach what lies inside
// (opening, reading metadata, removing and renaming entries) but cannot list the folder, so a
// folder the user may pass through without listing it (mode 0711) can be on the way.
// Linux: O_PATH; macOS: O_SEARCH. -1 with errno set on failure (ELOOP or ENOTDIR for a link,
// ENOTDIR for anything that is not a folder).
int open_for_search(int parent, const char* name);

// Opens `name` inside the open folder `parent` (AT_FDCWD: `name` is a path) with `flags`, for
// reading or listing, without updating its access time where the system allows: the time of
// last use that a scan shows is the user's, and the agent's own reading must leave it as it
// was. Linux asks with O_NOATIME, which the system grants for the caller's own files (and to a
// caller that may act as any owner) and refuses with EPERM otherwise: the entry is then opened
// as usual. -1 with errno set on failure, as openat.
int open_keeping_access_time(int parent, const char* name, int flags);

// Whether the open folder `folder`, inside the open folder `parent`, is a mount point: the
// root of another volume or of a folder mounted there from elsewhere (a bind mount, which has
// the same device number as its surroundings), whatever its device. True when the system
// cannot tell, so that a removal leaves it alone.
// Linux: the mount-root attribute of statx, else the mount ids (from statx, or the descriptor
// table where statx is refused), else the device number.
bool is_mount_point(int parent, int folder);

}  // namespace velloran_core::platform

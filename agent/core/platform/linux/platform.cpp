// Linux stand-ins for the macOS answers of the platform layer. The agent is built and tested on
// Linux; these keep every caller's behaviour the same as on a Mac while reading a fake machine.

#include "platform/platform.hpp"

#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "entry_facts.hpp"
#include "home.hpp"
#include "mountinfo.hpp"
#include "paths.hpp"
#include "posix/fd.hpp"
#include "posix/io.hpp"

namespace velloran_core::platform {
namespace {

bool holds_nul(const std::filesystem::path& path) { return path.native().find('\0') != std::string::npos; }

std::optional<std::filesystem::path> env_folder(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::filesystem::path(value);
}

// The name the entry gets in the Trash: its own, then "name 2", "name 3", ... before the extension.
std::string trash_name(const std::string& name, unsigned attempt) {
  if (attempt == 1) return name;
  const std::filesystem::path p(name);
  return p.stem().native() + " " + std::to_string(attempt) + p.extension().native();
}

// Renames without replacing an entry that stands at the new name: 0, or the system's error
// (EEXIST when the name is taken).
int rename_keeping(int from_dir, const char* from, int to_dir, const char* to) {
  if (::renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0) return 0;
  const int err = errno;
  if (err != EINVAL && err != ENOSYS) return err;
  // File systems without the no-replace flag: check first, then rename.
  struct stat st {};
  if (::fstatat(to_dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return ::renameat(from_dir, from, to_dir, to) == 0 ? 0 : errno;
}

// The Trash folder as the move to the Trash reaches it: "<home>/.Trash", never through a link (a
// move would land in the link's target, and emptying the Trash would then remove that folder's
// contents), made when missing if asked to. Its handle, or the move's text for why there is
// none. Not made, a missing Trash has no handle and no refusal when the home folder would let it
// be made.
struct TrashFolder {
  posix::Fd fd;
  std::filesystem::path path;
  std::string refusal;
};

enum class MakeTrash : bool { no, yes };

TrashFolder reach_trash(MakeTrash make) {
  TrashFolder out;
  const auto home = home::home_folder();
  if (!home) {
    out.refusal = "no home folder to hold the Trash";
    return out;
  }
  out.path = *home / ".Trash";
  if (holds_nul(out.path)) {
    out.refusal = posix::error_text(EINVAL);
    return out;
  }
  const char* trash = out.path.c_str();
  constexpr int kTrashFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  out.fd.reset(::open(trash, kTrashFlags));
  if (!out.fd.valid() && errno == ENOENT) {
    if (make == MakeTrash::no) {
      // mkdir asks write and search permission on the home folder, as the system answers it
      // (an immutable home folder, a read-only volume, a missing one).
      if (::faccessat(AT_FDCWD, home->c_str(), W_OK | X_OK, AT_EACCESS) != 0) out.refusal = posix::error_text(errno);
      return out;
    }
    if (::mkdir(trash, 0700) != 0 && errno != EEXIST) {
      out.refusal = posix::error_text(errno);
      return out;
    }
    out.fd.reset(::open(trash, kTrashFlags));
  }
  if (!out.fd.valid()) {
    const int err = errno;
    struct stat st {};
    if (::lstat(trash, &st) == 0 && S_ISLNK(st.st_mode))
      out.refusal = "the Trash " + out.path.string() + " is a symbolic link, not a folder";
    else
      out.refusal = posix::error_text(err);
  }
  return out;
}

}  // namespace

SystemLayout SystemLayout::current() { return SystemLayout(env_folder("VELLORAN_SYSTEM_ROOT")); }

std::string system_tool(std::string_view fixed_path) {
  const size_t slash = fixed_path.rfind('/');
  return std::string(slash == std::string_view::npos ? fixed_path : fixed_path.substr(slash + 1));
}

std::optional<VolumeFigures> volume_figures(const std::filesystem::path& path) {
  if (holds_nul(path)) return std::nullopt;
  struct statvfs s {};
  if (::statvfs(path.c_str(), &s) != 0) return std::nullopt;
  const uint64_t block = s.f_frsize != 0 ? s.f_frsize : s.f_bsize;
  return VolumeFigures{block * static_cast<uint64_t>(s.f_blocks), block * static_cast<uint64_t>(s.f_bavail)};
}

std::optional<std::string> mount_point(const std::filesystem::path& path) {
  if (holds_nul(path)) return std::nullopt;
  // Like statfs on macOS, the answer is for the file system holding what the path resolves to.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  const std::string real(resolved);
  std::free(resolved);

  // Without a readable table the answer is still the root's file system.
  std::ifstream in("/proc/self/mountinfo");
  std::ostringstream table;
  if (in) table << in.rdbuf();
  return mount_point_in(table.str(), real);
}

std::optional<unsigned> available_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  if (n > 0) return static_cast<unsigned>(n);
  return std::nullopt;
}

void raise_open_file_limit() {
  // The same ceiling as on a Mac, so that both behave alike; Linux would allow far more.
  constexpr rlim_t kWanted = 10240;
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  const rlim_t target = limit.rlim_max == RLIM_INFINITY ? kWanted : std::min(limit.rlim_max, kWanted);
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= target) return;
  limit.rlim_cur = target;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

std::optional<std::filesystem::path> user_temp_dir() { return env_folder("VELLORAN_USER_TEMP_DIR"); }

std::optional<std::filesystem::path> user_cache_dir() { return env_folder("VELLORAN_USER_CACHE_DIR"); }

TrashMove move_to_trash(int parent, const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos)
    return {std::nullopt, posix::error_text(EINVAL)};
  if (std::string refused = trash_place_refusal(parent, name.c_str()); !refused.empty())
    return {std::nullopt, std::move(refused)};

  TrashFolder into = reach_trash(MakeTrash::yes);
  if (!into.refusal.empty()) return {std::nullopt, std::move(into.refusal)};

  TrashMove result{std::nullopt, posix::error_text(EEXIST)};
  // A fixed upper bound keeps a Trash full of "name N" entries from looping for ever.
  for (unsigned attempt = 1; attempt <= 100000; ++attempt) {
    const std::string candidate = trash_name(name, attempt);
    // Never replace an entry already in the Trash: a plain rename would overwrite a file there.
    const int err = rename_keeping(parent, name.c_str(), into.fd.get(), candidate.c_str());
    if (err == 0) {
      result = {into.path / candidate, {}};
      break;
    }
    if (err == EEXIST) continue;
    result = {std::nullopt, posix::error_text(err)};
    break;
  }
  return result;
}

std::string trash_folder_refusal() { return reach_trash(MakeTrash::no).refusal; }

// Whether `from` is the folder with device and inode `target`, or one that holds it: the folders
// from `from` up through "..", each compared by device and inode. 0 when it is `from` itself, 1 when
// one above it, -1 when none is (or the way up cannot be read). No home folder lies this deep: the
// bound only keeps a file system whose ".." loops from holding the move up for ever.
int levels_up_to(posix::Fd from, const struct stat& target) {
  posix::Fd current = std::move(from);
  for (int level = 0; level < PATH_MAX && current.valid(); ++level) {
    struct stat here {};
    if (::fstat(current.get(), &here) != 0) return -1;
    if (here.st_dev == target.st_dev && here.st_ino == target.st_ino) return level == 0 ? 0 : 1;
    posix::Fd above(::openat(current.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat up {};
    if (!above.valid() || ::fstat(above.get(), &up) != 0) return -1;
    if (up.st_dev == here.st_dev && up.st_ino == here.st_ino) return -1;  // the root
    current = std::move(above);
  }
  return -1;
}

// The Trash as the move reaches it, else the home folder it would be made in, and each folder above
// against the entry; then the entry's own folder and each folder above it against the Trash.
std::string trash_place_refusal(int parent, const char* name) {
  struct stat entry {};
  if (::fstatat(parent, name, &entry, AT_SYMLINK_NOFOLLOW) != 0) return {};
  TrashFolder trash = reach_trash(MakeTrash::no);
  if (!trash.refusal.empty()) return {};
  if (!trash.fd.valid()) {
    // Not made yet: nothing is in it, and only the home folder and those above can hold it.
    if (!S_ISDIR(entry.st_mode)) return {};
    posix::Fd home(::open(trash.path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return levels_up_to(std::move(home), entry) >= 0 ? "it holds the Trash, which cannot be moved into itself"
                                                     : std::string();
  }
  struct stat trash_folder {};
  if (::fstat(trash.fd.get(), &trash_folder) != 0) return {};
  if (S_ISDIR(entry.st_mode)) {
    switch (levels_up_to(std::move(trash.fd), entry)) {
      case 0:
        return "the Trash cannot be moved into itself";
      case 1:
        return "it holds the Trash, which cannot be moved into itself";
      default:
        break;
    }
  }
  posix::Fd folder(::openat(parent, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (levels_up_to(std::move(folder), trash_folder) >= 0) return "it is already in the Trash";
  return {};
}

int trash_volume_refusal(int parent) {
  // The Trash as the move reaches it, or the home folder it is made in; a Trash the move cannot
  // reach at all is trash_folder_refusal's to say.
  const TrashFolder trash = reach_trash(MakeTrash::no);
  if (!trash.refusal.empty()) return 0;
  EntryFacts into;
  const int err = trash.fd.valid() ? read_facts(trash.fd.get(), "", AT_EMPTY_PATH, MountId::yes, into)
                                   : read_facts(AT_FDCWD, trash.path.parent_path().c_str(), 0, MountId::yes, into);
  if (err != 0) return 0;
  EntryFacts from;
  if (read_facts(parent, "", AT_EMPTY_PATH, MountId::yes, from) != 0) return 0;
  // The system refuses a rename between two mounts even of one file system (a folder bind-mounted
  // elsewhere); where the mounts cannot be told, only devices differ.
  if (into.mount_id && from.mount_id) return *into.mount_id == *from.mount_id ? 0 : EXDEV;
  return into.st.st_dev == from.st.st_dev ? 0 : EXDEV;
}

int trash_move_refusal(int parent, const char* name, bool folder) {
  // What the Trash asks of anything put into it: write and search permission on it for this
  // process, as the system answers it (an immutable Trash, a read-only volume and a privileged
  // user included). A Trash still to be made will be the user's own.
  const TrashFolder trash = reach_trash(MakeTrash::no);
  if (trash.fd.valid() && ::faccessat(trash.fd.get(), ".", W_OK | X_OK, AT_EACCESS) != 0) return errno;
  if (!folder) return 0;
  if (::faccessat(parent, name, W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) return errno;
  const posix::Fd opened(open_for_search(parent, name));
  if (!opened.valid()) return 0;  // the move itself will say
  return is_mount_point(parent, opened.get()) ? EBUSY : 0;
}

std::string put_back_from_trash(const std::filesystem::path& landed, int parent, const std::string& name) {
  if (holds_nul(landed) || name.find('\0') != std::string::npos) return posix::error_text(EINVAL);
  const int err = rename_keeping(AT_FDCWD, landed.c_str(), parent, name.c_str());
  return err == 0 ? std::string() : posix::error_text(err);
}

}  // namespace velloran_core::platform

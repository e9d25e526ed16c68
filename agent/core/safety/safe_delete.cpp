#include "safe_delete.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_set>
#include <variant>
#include <vector>

#include "logging.hpp"
#include "paths.hpp"
#include "safety/protected_categories.hpp"
#include "safety/protected_paths.hpp"
#include "text.hpp"

namespace velloran_core::safety::safe_delete {
namespace {

namespace fs = std::filesystem;
namespace log = velloran_core::logging;
using error::VelloranError;
using validated_path::ValidatedPath;
using protected_categories::ForUninstall;

constexpr std::string_view kTarget = "velloran_core::safety::safe_delete";

// Passes over a folder's contents before giving up on emptying it: entries that a program
// creates while we remove are picked up by the next pass, and some file systems skip entries
// when a folder changes while it is being listed.
constexpr int kEmptyingPasses = 4;

std::string system_text(int err) { return std::generic_category().message(err); }

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A folder inside `parent` opened without following a link: a link there, or anything that is
// not a folder, fails to open.
Fd open_subfolder(int parent, const char* name) { return Fd(::openat(parent, name, kFolderFlags)); }

// The names in an open folder, without "." and "..". Reads through a handle of its own, so
// the caller's handle keeps its position and stays open.
std::optional<std::vector<std::string>> list_names(int folder, int& err) {
  const int own = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (own < 0) {
    err = errno;
    return std::nullopt;
  }
  DIR* dir = ::fdopendir(own);  // takes the handle over
  if (dir == nullptr) {
    err = errno;
    ::close(own);
    return std::nullopt;
  }
  std::vector<std::string> names;
  err = 0;
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      err = errno;
      break;
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  ::closedir(dir);
  if (err != 0) return std::nullopt;
  return names;
}

// The summed file lengths below an open folder. One handle per level is kept open; the
// listing is read completely before going down, so deep trees need no more.
uint64_t sum_folder(int folder) {
  int err = 0;
  const auto names = list_names(folder, err);
  if (!names) return 0;
  uint64_t total = 0;
  std::vector<const std::string*> subfolders;
  for (const std::string& name : *names) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode)) {
      total += static_cast<uint64_t>(st.st_size);
    } else if (S_ISDIR(st.st_mode)) {
      subfolders.push_back(&name);
    }
  }
  for (const std::string* name : subfolders) {
    const Fd sub = open_subfolder(folder, name->c_str());
    if (sub.valid()) total += sum_folder(sub.get());
  }
  return total;
}

// Why a removal stopped: the system's error number, or a text of our own.
struct Stop {
  int err = 0;
  std::string text;
  std::string message() const { return text.empty() ? system_text(err) : text; }
};

Stop left_mount(const std::string& where) {
  return Stop{EXDEV, text::display_text(where) + " is a mount point (another volume, or a folder mounted there); it was left alone"};
}

// What a permanent removal keeps of a folder's contents: every entry that validation would
// refuse if it were named itself (the protected system paths and the protected application
// data, judged on the entry's text in the request's mode), with the folders that hold it.
// Removing `~/Library/Containers` must not take the containers that are refused one by one.
class Keeper {
 public:
  explicit Keeper(ForUninstall mode) : mode_(mode), homes_(protected_paths::current_homes()) {}

  // True when the entry at `path` stays; the first one kept is remembered for the message.
  bool keeps(const std::string& path) {
    const std::string display = text::display_text(path);
    std::optional<std::string> reason;
    if (const auto system = protected_paths::check_protected(display, homes_)) {
      reason = std::string(*system);
    } else {
      reason = protected_categories::check_protected_text(display, mode_);
    }
    if (!reason) return false;
    log::info(kTarget, "kept protected entry", {{"path", display}, {"reason", *reason}});
    if (kept_ == 0) first_ = display + ": " + *reason;
    ++kept_;
    return true;
  }

  uint64_t kept() const { return kept_; }

  // The reason of the refusal that reports what was kept.
  std::string reason() const {
    std::string out = "kept " + std::to_string(kept_) + (kept_ == 1 ? " protected entry" : " protected entries") +
                      " inside, first " + first_;
    return out;
  }

 private:
  ForUninstall mode_;
  std::vector<std::string> homes_;
  uint64_t kept_ = 0;
  std::string first_;
};

// Removes everything inside an open folder that the keeper does not keep, never following a
// link: links and other non-folders are unlinked where they are, sub-folders are entered
// through handles opened without following links. A mount point is never entered, whatever
// its device: a folder mounted there from the same volume has the same device number as its
// surroundings. `holds_kept` tells whether anything was kept inside (the folder then stays).
std::optional<Stop> empty_folder(int folder, const std::string& where, Keeper& keeper, bool& holds_kept) {
  std::unordered_set<std::string> kept_here;  // entries kept: themselves, or folders holding some
  for (int pass = 0; pass < kEmptyingPasses; ++pass) {
    int err = 0;
    const auto names = list_names(folder, err);
    if (!names) return Stop{err, {}};
    size_t remaining = 0;
    for (const std::string& name : *names) {
      if (kept_here.contains(name)) continue;
      ++remaining;
      std::string inner = where;
      if (inner.back() != '/') inner.push_back('/');
      inner += name;
      if (keeper.keeps(inner)) {
        kept_here.insert(name);
        continue;
      }
      struct stat st {};
      if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;
        return Stop{errno, {}};
      }
      if (!S_ISDIR(st.st_mode)) {
        if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT) return Stop{errno, {}};
        continue;
      }
      Fd sub = open_subfolder(folder, name.c_str());
      if (!sub.valid()) {
        if (errno == ENOENT) continue;
        return Stop{errno, {}};
      }
      if (platform::is_mount_point(folder, sub.get())) return left_mount(inner);
      bool inner_kept = false;
      if (auto stop = empty_folder(sub.get(), inner, keeper, inner_kept)) return stop;
      sub.reset();
      if (inner_kept) {
        kept_here.insert(name);
        continue;
      }
      if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return Stop{errno, {}};
    }
    if (remaining == 0) {
      holds_kept = !kept_here.empty();
      return std::nullopt;
    }
  }
  return Stop{ENOTEMPTY, {}};
}

// The folder that holds the item, reached from "/" one component at a time without following
// a link, and the item's name in it. A component that is now a link (or gone, or no longer a
// folder) means the place changed since it was checked. The folders on the way are opened for
// search only: passing through a folder needs no right to list it.
struct Place {
  Fd parent;
  std::string name;
};

std::variant<Place, int> open_place(const fs::path& target) {
  const auto pieces = paths::components(target.native());
  if (pieces.size() < 2 || pieces.front() != "/") return EINVAL;
  Fd current(platform::open_for_search(AT_FDCWD, "/"));
  if (!current.valid()) return errno;
  for (size_t i = 1; i + 1 < pieces.size(); ++i) {
    const std::string piece(pieces[i]);
    Fd next(platform::open_for_search(current.get(), piece.c_str()));
    if (!next.valid()) return errno;
    current = std::move(next);
  }
  return Place{std::move(current), std::string(pieces.back())};
}

bool means_changed(int err) { return err == ENOENT || err == ENOTDIR || err == ELOOP; }

std::string_view method_word(DeleteMethod method) {
  return method == DeleteMethod::Permanent ? "Permanent" : "Trash";
}

}  // namespace

uint64_t dir_size(const fs::path& folder) {
  if (folder.native().find('\0') != std::string::npos) return 0;
  const Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return 0;
  return sum_folder(fd.get());
}

Result<DeleteOutcome> SafeDelete::execute(const ValidatedPath& validated, DeleteMethod method) const {
  const fs::path& target = validated.removal_target();
  const bool is_link = validated.link().has_value();

  // 1. The world may have moved since the request was checked: check again, and refuse when
  // the path now leads somewhere else (a folder on the way became a link, a link appeared or
  // went).
  auto again = ValidatedPath::validate(target, validated.uninstall_mode());
  if (!again) return again.error();
  if (again->link().has_value() != is_link || !paths::same_path(again->removal_target(), target))
    return VelloranError::path_changed(target);

  // 2. Reach the item without following any link on the way.
  auto place = open_place(target);
  if (const int* err = std::get_if<int>(&place)) {
    if (means_changed(*err) || *err == EINVAL) return VelloranError::path_changed(target);
    return VelloranError::io(system_text(*err));
  }
  Place& at = std::get<Place>(place);
  struct stat st {};
  if (::fstatat(at.parent.get(), at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (means_changed(errno)) return VelloranError::path_changed(target);
    return VelloranError::io(system_text(errno));
  }
  // A link where a file or folder was checked, or the other way round, is not what was checked.
  if (S_ISLNK(st.st_mode) != is_link) return VelloranError::path_changed(target);
  // The path's own text must reach that very entry. Nothing is done where it cannot: a text
  // past the system's length limit (which the component walk above would still follow), or a
  // trailing "/" or "/." on something that is not a folder, which the system answers with
  // "Not a directory".
  struct stat by_text {};
  if (::lstat(target.c_str(), &by_text) != 0) {
    if (means_changed(errno)) return VelloranError::path_changed(target);
    return VelloranError::validation_failed("cannot resolve path " + text::display_text(target) + ": " +
                                            system_text(errno));
  }
  if (by_text.st_dev != st.st_dev || by_text.st_ino != st.st_ino) return VelloranError::path_changed(target);

  // 3. Measure what is about to go: a link counts as itself, a folder by its files' lengths.
  uint64_t bytes = 0;
  Fd folder;
  int folder_error = 0;
  if (S_ISDIR(st.st_mode)) {
    folder = open_subfolder(at.parent.get(), at.name.c_str());
    if (folder.valid()) {
      bytes = sum_folder(folder.get());
    } else {
      folder_error = errno;
    }
  } else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
    bytes = static_cast<uint64_t>(st.st_size);
  }

  // 4. A dry run stops here.
  if (dry_run == DryRun::yes) {
    log::info(kTarget, "DRY RUN: would delete", {{"path", target}, {"size", bytes}, {"method", method_word(method)}});
    return DeleteOutcome{target, bytes, method == DeleteMethod::Permanent};
  }

  // 5. Permanently, through the handles opened above.
  if (method == DeleteMethod::Permanent) {
    log::info(kTarget, "permanently deleting", {{"path", target}, {"size", bytes}});
    if (S_ISDIR(st.st_mode)) {
      if (!folder.valid()) {
        if (means_changed(folder_error)) return VelloranError::path_changed(target);
        return VelloranError::io(system_text(folder_error));
      }
      struct stat opened {};
      if (::fstat(folder.get(), &opened) != 0) return VelloranError::io(system_text(errno));
      if (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) return VelloranError::path_changed(target);
      // A mount point right at the path is not emptied either.
      if (platform::is_mount_point(at.parent.get(), folder.get())) return VelloranError::io(left_mount(target.native()).message());
      Keeper keeper(validated.uninstall_mode());
      bool holds_kept = false;
      if (auto stop = empty_folder(folder.get(), target.native(), keeper, holds_kept))
        return VelloranError::io(stop->message());
      folder.reset();
      if (holds_kept) return VelloranError::protected_path(target, keeper.reason());
      if (::unlinkat(at.parent.get(), at.name.c_str(), AT_REMOVEDIR) != 0) return VelloranError::io(system_text(errno));
    } else if (::unlinkat(at.parent.get(), at.name.c_str(), 0) != 0) {
      return VelloranError::io(system_text(errno));
    }
    log::info(kTarget, "permanently deleted", {{"path", target}});
    return DeleteOutcome{target, bytes, true};
  }

  // 6. To the Trash. The move acts on the item itself: a link goes to the Trash as the link.
  log::info(kTarget, "moving to Trash", {{"path", target}, {"size", bytes}});
  const platform::TrashMove moved = trash_method(at.parent.get(), at.name);
  if (!moved.ok()) {
    log::warn(kTarget, "Trash failed", {{"path", target}, {"error", moved.error}});
    return VelloranError::trash_failed(target, moved.error);
  }
  log::info(kTarget, "moved to Trash", {{"path", target}});
  return DeleteOutcome{target, bytes, false};
}

}  // namespace velloran_core::safety::safe_delete

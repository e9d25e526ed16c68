#include "safety/safe_delete.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include "folder_size/folder_size.hpp"
#include "logging.hpp"
#include "paths.hpp"
#include "posix/fd.hpp"
#include "posix/io.hpp"
#include "safety/process_holds.hpp"
#include "safety/protected_categories.hpp"
#include "safety/protected_paths.hpp"
#include "safety/tree_judge.hpp"
#include "text.hpp"
#include "tree_walk/folder_listing.hpp"

namespace velloran_core::safety {
namespace {

namespace fs = std::filesystem;
namespace log = velloran_core::logging;
using error::VelloranError;
using posix::error_text;
using posix::Fd;

// The log readers know safe deletion's records by this target.
constexpr std::string_view kTarget = "velloran_core::safety::safe_delete";

// Passes over a folder's contents before giving up on emptying it: entries that a program
// creates while we remove are picked up by the next pass, and some file systems skip entries
// when a folder changes while it is being listed.
constexpr int kEmptyingPasses = 4;

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A folder inside `parent` opened without following a link: a link there, or anything that is
// not a folder, fails to open.
Fd open_subfolder(int parent, const char* name) { return Fd(::openat(parent, name, kFolderFlags)); }

// The names in an open folder, without "." and "..". Reads through a handle of its own, so
// the caller's handle keeps its position and stays open.
std::optional<std::vector<std::string>> list_names(int folder, int& err) {
  Fd own(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!own.valid()) {
    err = errno;
    return std::nullopt;
  }
  tree_walk::FolderListing listing(std::move(own));
  if (!listing.is_open()) {
    err = listing.error();
    return std::nullopt;
  }
  std::vector<std::string> names;
  const char* name;
  tree_walk::ListingStep step;
  while ((step = listing.next(name)) == tree_walk::ListingStep::entry) names.emplace_back(name);
  err = listing.error();
  if (step == tree_walk::ListingStep::error) return std::nullopt;
  return names;
}

// Why a removal stopped: the system's error number, or a text of our own.
struct Stop {
  int err = 0;
  std::string text;
  std::string message() const { return text.empty() ? error_text(err) : text; }
};

Stop left_mount(const std::string& display) {
  return Stop{EXDEV, display + " is a mount point (another volume, or a folder mounted there); it was left alone"};
}

bool out_of_handles(int err) { return err == EMFILE || err == ENFILE; }

// What the system asks before an entry may be taken out of a folder (removed, or moved away):
// write and search permission on the folder for this process, as the system itself answers it
// (access lists, a read-only volume, an immutable folder and a privileged user included), that
// neither the folder nor the entry be marked immutable or append-only (platform::read_entry),
// and in a sticky folder that the entry or the folder be the user's own.
struct Rights {
  int err = 0;  // the error of the permission check, 0 when granted
  bool locked = false;
  bool sticky = false;
  uid_t owner = 0;
};

// The rights on the open folder `fd` whose metadata is `folder` (`locked` as read_entry says).
Rights rights_in(int fd, const struct stat& folder, bool locked) {
  Rights r;
  if (::faccessat(fd, ".", W_OK | X_OK, AT_EACCESS) != 0) r.err = errno;
  r.locked = locked;
  r.sticky = (folder.st_mode & S_ISVTX) != 0;
  r.owner = folder.st_uid;
  return r;
}

// The error that taking an entry owned by `entry_owner` (marked immutable or append-only:
// `entry_locked`) out of the folder meets; 0 when none. In the system's own order.
int refusal_in(const Rights& folder, uid_t entry_owner, bool entry_locked) {
  if (folder.err != 0) return folder.err;
  if (folder.locked || entry_locked) return EPERM;
  if (!folder.sticky) return 0;
  const uid_t me = ::geteuid();
  return me == 0 || me == folder.owner || me == entry_owner ? 0 : EPERM;
}

// A walk keeps one folder handle per level, so that no link met on the way can lead it
// elsewhere; a tree deeper than the handles this process may hold is left alone whole.
Stop too_deep(const std::string& display, int err) {
  return Stop{err, display + " holds folders nested deeper than can be held open at once (" + error_text(err) +
                       "); it was left alone"};
}

// "kept 3 protected entries inside, first <path>: <reason>" and the like.
std::string entries_reason(std::string_view verb, uint64_t count, const std::string& first) {
  return std::string(verb) + " " + std::to_string(count) + (count == 1 ? " protected entry" : " protected entries") +
         " inside, first " + first;
}

// One folder of a walk: its handle, where its texts end, and its sub-folders still to go into,
// by name. The top folder's handle belongs to the caller.
struct Level {
  Fd own;
  int fd = -1;
  TreeJudge::Mark mark;  // the texts of the folder that holds it
  std::vector<std::string> folders;
  size_t next = 0;
  // The look-through's, for a permanent removal: the rights on the folder, its owner and flags,
  // and whether it holds kept entries (then it stays, and its folder loses nothing by it).
  Rights rights;
  uid_t owner = 0;
  bool locked = false;
  bool holds_kept = false;
  // The look-through's, in a dry run after other paths of the request: the folder itself, to
  // tell the entries those paths would take away; and in a permanent dry run the names of its
  // entries that would go (files, and sub-folders that go whole).
  dev_t device = 0;
  ino_t inode = 0;
  std::vector<std::string> gone;
  // The removal's: the listing it is at, how many entries of the last listing were not kept
  // already, and the entries kept here (protected ones, and folders that hold some).
  int pass = 1;
  size_t remaining = 0;
  std::unordered_set<std::string> kept;
};

Level top_level(int fd) {
  Level level;
  level.fd = fd;
  return level;
}

Level inner_level(Fd handle, TreeJudge::Mark mark) {
  Level level;
  level.fd = handle.get();
  level.own = std::move(handle);
  level.mark = mark;
  return level;
}

// A file with several links that a look-through met: what the request's tally needs of it.
struct LinkedEntry {
  dev_t dev;
  ino_t ino;
  nlink_t links;
  blkcnt_t blocks;
};

// What a look through a folder's tree found, before anything is done to it. The entries that
// would go are those that are not folders, none below a kept entry, and for a permanent removal
// none from where it will stop on.
struct Survey {
  uint64_t bytes = 0;                    // the blocks of those with a single link
  std::vector<LinkedEntry> linked;       // those with several, in the order met (when asked for)
  uint64_t kept = 0;                     // entries that would be refused by name; their insides are not looked at
  std::string first_kept;                // the first of them and why
  std::optional<VelloranError> refusal;  // why nothing may be done to the folder at all
  // The first place where a permanent removal will stop, met in the order the removal meets
  // it: a folder that cannot be opened or listed, an entry that cannot be read, or an entry that
  // may not be taken out of its folder (see Rights). The system's error.
  std::optional<int> stop;
  // When asked for, and the folder would not go whole (it keeps protected entries, or the
  // removal stops): what of it would go all the same, each sub-folder that would go whole as
  // one entry, and files one by one only in the folders that stay.
  std::vector<PlacedEntry> gone;
};

// What the entries a look-through found going give back beside the request's other paths
// (`request`): a file with several links only when the last of them among the request's paths
// is met, and none while another stays. The request's tally learns of them only here, once it is
// known that they go; what is refused whole leaves it as it was.
uint64_t settle(const Survey& survey, folder_size::FreedSpace& request) {
  uint64_t bytes = survey.bytes;
  for (const LinkedEntry& e : survey.linked) {
    struct stat st {};
    st.st_dev = e.dev;
    st.st_ino = e.ino;
    st.st_nlink = e.links;
    st.st_blocks = e.blocks;
    bytes += request.add(st);
  }
  return bytes;
}

// Whether a look-through keeps the multiply-linked entries for the request's tally: a permanent
// removal counts what it frees as it goes, and needs no tally.
enum class Tally : bool { no, yes };

// Notes an entry that is not a folder among those that go.
void note_going(Survey& survey, const struct stat& st, Tally tally) {
  if (st.st_nlink < 2)
    survey.bytes += static_cast<uint64_t>(st.st_blocks) * 512;
  else if (tally == Tally::yes)
    survey.linked.push_back(LinkedEntry{st.st_dev, st.st_ino, st.st_nlink, st.st_blocks});
}

// For a permanent removal a mount point inside refuses the folder, and the first folder that
// cannot be opened or listed is where the removal will stop.
enum class Removal : bool { trash, permanent };

// Whether a permanent look-through notes what would go of a folder that would go only in part: a
// dry run's later paths must not meet it again.
enum class NoteGone : bool { no, yes };

// Looks through the tree below the open folder `top` (the item `target`, metadata `top_stat`,
// marked immutable or append-only: `top_locked`, in a folder with the rights `parent`): measures
// what would go, and judges every entry as if it were named. A running program's entry, a mount point (permanently) or
// a tree too deep for the handles refuses the whole folder at once. What cannot be opened or listed counts nothing.
// Folders are gone through depth first, each listed whole before any of its sub-folders, as the
// permanent removal does; for it, the look-through also finds where it will stop: where it
// cannot open, list or read, and where the user may not take an entry out of its folder (each
// folder's rights for its files, links and the like as it lists them, for a sub-folder once that
// is emptied, and the item's own folder for the item at the end).
Survey look_through(int top, const struct stat& top_stat, bool top_locked, const Rights& parent, const fs::path& target,
                    TreeJudge& judge, Removal removal, Tally tally, const std::set<PlacedEntry>* taken,
                    NoteGone note_gone) {
  const BackToTop back(judge);
  const bool permanent = removal == Removal::permanent;
  const bool noting = permanent && note_gone == NoteGone::yes;
  Survey out;
  // The entries of a folder that stays, which would go: one by one.
  const auto gone_from = [&](dev_t device, ino_t inode, std::vector<std::string>& names) {
    for (std::string& name : names) out.gone.push_back(PlacedEntry{device, inode, std::move(name)});
  };
  const auto stops = [&](int err) {
    if (permanent && !out.stop) out.stop = err;
  };
  const auto taking_out = [&](const Rights& folder, uid_t entry_owner, bool entry_locked) {
    if (!permanent || out.stop) return;
    if (const int err = refusal_in(folder, entry_owner, entry_locked)) stops(err);
  };
  // An entry that is not a folder goes, unless the removal stopped before it.
  const auto goes = [&](const struct stat& st) {
    if (!out.stop) note_going(out, st, tally);
  };
  const auto list = [&](Level& level) {
    int err = 0;
    const auto names = list_names(level.fd, err);
    if (!names) {
      if (out_of_handles(err)) out.refusal = VelloranError::io(too_deep(text::display_text(target), err).message());
      stops(err);
      return !out.refusal;
    }
    for (const std::string& name : *names) {
      // Gone with an earlier path of the request by the time the removal comes here.
      if (taken != nullptr && taken->contains(PlacedEntry{level.device, level.inode, name})) continue;
      if (auto refused = judge.refusal(name)) {
        if (refused->held) {
          out.refusal = VelloranError::protected_path(target, std::move(refused->reason));
          return false;
        }
        if (out.kept++ == 0) out.first_kept = judge.entry_text(name) + ": " + refused->reason;
        level.holds_kept = true;
        continue;
      }
      struct stat st {};
      bool locked = false;
      if (const int err = platform::read_entry(level.fd, name.c_str(), st, locked)) {
        if (err != ENOENT) stops(err);  // the removal cannot tell what it is
        continue;
      }
      if (S_ISDIR(st.st_mode)) {
        level.folders.push_back(name);
        continue;
      }
      taking_out(level.rights, st.st_uid, locked);
      if (noting && !out.stop) level.gone.push_back(name);
      goes(st);
    }
    return true;
  };

  if (auto refused = judge.top_refusal()) {
    out.refusal = VelloranError::protected_path(target, std::move(refused->reason));
    return out;
  }
  std::vector<Level> levels;
  levels.push_back(top_level(top));
  if (permanent) levels.back().rights = rights_in(top, top_stat, top_locked);
  levels.back().device = top_stat.st_dev;
  levels.back().inode = top_stat.st_ino;
  if (!list(levels.back())) return out;
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.folders.size()) {
      const bool holds_kept = level.holds_kept;
      const uid_t owner = level.owner;
      const bool locked = level.locked;
      const dev_t device = level.device;
      const ino_t inode = level.inode;
      std::vector<std::string> gone = std::move(level.gone);
      if (levels.size() > 1) judge.leave(level.mark);
      levels.pop_back();
      // The folder is empty now, unless it keeps protected entries: then so does its folder.
      if (levels.empty()) {
        if (!holds_kept) taking_out(parent, top_stat.st_uid, top_locked);
        // Gone whole, the item is noted by the caller.
        if (holds_kept || out.stop) gone_from(device, inode, gone);
      } else if (holds_kept) {
        levels.back().holds_kept = true;
        gone_from(device, inode, gone);
      } else {
        taking_out(levels.back().rights, owner, locked);
        // It goes whole unless the removal stopped on its way through it or at it.
        Level& holder = levels.back();
        if (out.stop)
          gone_from(device, inode, gone);
        else if (noting)
          holder.gone.push_back(holder.folders[holder.next - 1]);
      }
      continue;
    }
    const std::string& name = level.folders[level.next++];
    Fd sub = open_subfolder(level.fd, name.c_str());
    if (!sub.valid()) {
      const int err = errno;
      if (out_of_handles(err)) {
        out.refusal = VelloranError::io(too_deep(text::display_text(target), err).message());
        return out;
      }
      if (err != ENOENT) stops(err);  // may not be opened: counts nothing
      continue;
    }
    if (permanent && platform::is_mount_point(level.fd, sub.get())) {
      out.refusal = VelloranError::io(left_mount(judge.entry_text(name)).message());
      return out;
    }
    Rights rights;
    uid_t owner = 0;
    bool locked = false;
    struct stat own {};
    if (permanent) {
      if (const int err = platform::read_entry(sub.get(), "", own, locked)) {
        stops(err);
        continue;
      }
      rights = rights_in(sub.get(), own, locked);
      owner = own.st_uid;
    } else if (taken != nullptr && ::fstat(sub.get(), &own) != 0) {
      continue;  // counts nothing, as a folder that cannot be opened
    }
    const TreeJudge::Mark mark = judge.enter(name);
    levels.push_back(inner_level(std::move(sub), mark));
    levels.back().rights = rights;
    levels.back().owner = owner;
    levels.back().locked = locked;
    levels.back().device = own.st_dev;
    levels.back().inode = own.st_ino;
    if (!list(levels.back())) return out;
  }
  return out;
}

// What a permanent removal of a folder's contents did.
struct Emptied {
  // What the volume got back: the blocks of every entry but the folders whose last link went.
  uint64_t bytes = 0;
  bool removed_anything = false;
  uint64_t kept = 0;
  std::string first_kept;
};

// Removes everything below the open folder `top` that would not be refused by name, never
// following a link: links and other non-folders are unlinked where they are, sub-folders are
// entered through handles opened without following links and removed once empty. Every entry is
// judged again as it is met: the tree may have changed since it was looked through. A mount
// point is never entered, whatever its device: a folder mounted there from the same volume has
// the same device number as its surroundings. `top_holds_kept` tells whether anything was kept
// (the folder itself then stays).
std::optional<Stop> empty_tree(int top, TreeJudge& judge, Emptied& done, bool& top_holds_kept) {
  const BackToTop back(judge);
  // Lists a folder once more: removes its files and links, queues its sub-folders, keeps what is
  // refused by name. Entries that a program creates meanwhile are met by the next listing, and
  // some file systems skip entries when a folder changes while it is being listed.
  const auto clear = [&](Level& level) -> std::optional<Stop> {
    int err = 0;
    const auto names = list_names(level.fd, err);
    if (!names) return Stop{err, {}};
    level.remaining = 0;
    for (const std::string& name : *names) {
      if (level.kept.contains(name)) continue;
      ++level.remaining;
      if (const auto refused = judge.refusal(name)) {
        const std::string shown = judge.entry_text(name);
        log::info(kTarget, "kept protected entry", {{"path", shown}, {"reason", refused->reason}});
        if (done.kept++ == 0) done.first_kept = shown + ": " + refused->reason;
        level.kept.insert(name);
        continue;
      }
      struct stat st {};
      if (::fstatat(level.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;
        return Stop{errno, {}};
      }
      if (S_ISDIR(st.st_mode)) {
        level.folders.push_back(name);
        continue;
      }
      if (::unlinkat(level.fd, name.c_str(), 0) != 0) {
        if (errno == ENOENT) continue;
        return Stop{errno, {}};
      }
      done.removed_anything = true;
      // Its blocks come back only with its last link, wherever the others were.
      if (st.st_nlink <= 1) done.bytes += static_cast<uint64_t>(st.st_blocks) * 512;
    }
    return std::nullopt;
  };

  std::vector<Level> levels;
  levels.push_back(top_level(top));
  if (auto stop = clear(levels.back())) return stop;
  while (true) {
    Level& level = levels.back();
    if (level.next < level.folders.size()) {
      const std::string& name = level.folders[level.next++];
      Fd sub = open_subfolder(level.fd, name.c_str());
      if (!sub.valid()) {
        if (errno == ENOENT) continue;
        if (out_of_handles(errno)) return too_deep(judge.entry_text(name), errno);
        return Stop{errno, {}};
      }
      if (platform::is_mount_point(level.fd, sub.get())) return left_mount(judge.entry_text(name));
      const TreeJudge::Mark mark = judge.enter(name);
      levels.push_back(inner_level(std::move(sub), mark));
      if (auto stop = clear(levels.back())) return stop;
      continue;
    }
    // Every sub-folder gone into: when the last listing met anything but kept entries, list
    // again for what appeared meanwhile.
    if (level.remaining > 0) {
      if (level.pass == kEmptyingPasses) return Stop{ENOTEMPTY, {}};
      ++level.pass;
      level.folders.clear();
      level.next = 0;
      if (auto stop = clear(level)) return stop;
      continue;
    }
    const bool holds_kept = !level.kept.empty();
    if (levels.size() == 1) {
      top_holds_kept = holds_kept;
      return std::nullopt;
    }
    judge.leave(level.mark);
    levels.pop_back();
    Level& parent = levels.back();
    const std::string& name = parent.folders[parent.next - 1];
    if (holds_kept) {
      parent.kept.insert(name);
      continue;
    }
    if (::unlinkat(parent.fd, name.c_str(), AT_REMOVEDIR) != 0) {
      if (errno == ENOENT) continue;
      return Stop{errno, {}};
    }
    done.removed_anything = true;
  }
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

// Whether `path` reaches, on its way or at its end, an entry in `taken`: one that an earlier path
// of a dry-run request would have taken away, so that the real removal would no longer find it.
// Follows the path from "/" through folders opened for search, without following a link.
bool taken_on_the_way(const fs::path& path, const std::set<PlacedEntry>& taken) {
  const auto pieces = paths::components(path.native());
  if (pieces.size() < 2 || pieces.front() != "/") return false;
  Fd current(platform::open_for_search(AT_FDCWD, "/"));
  for (size_t i = 1; i < pieces.size() && current.valid(); ++i) {
    struct stat folder {};
    if (::fstat(current.get(), &folder) != 0) return false;
    const std::string piece(pieces[i]);
    if (taken.contains(PlacedEntry{folder.st_dev, folder.st_ino, piece})) return true;
    if (i + 1 < pieces.size()) current = Fd(platform::open_for_search(current.get(), piece.c_str()));
  }
  return false;
}

std::string_view method_word(DeleteMethod method) { return method == DeleteMethod::Permanent ? "Permanent" : "Trash"; }

// After a move to the Trash: absent when what lies at `landed` is the entry judged (its device
// and inode, `judged`). Otherwise another entry had taken the item's name and went in its place:
// it is put back under that name (never over something that stands there now) and the path is
// reported changed. When it cannot be put back it stays in the Trash, where nothing of it is
// lost, and the failure says where it lies. The item judged is not touched either way.
std::optional<VelloranError> not_the_entry_judged(const fs::path& landed, const struct stat& judged, const Place& at,
                                                  const fs::path& target) {
  struct stat now {};
  if (::lstat(landed.c_str(), &now) != 0) {
    const std::string why = "what went to the Trash as " + text::display_text(landed) +
                            " could not be checked to be the item (" + error_text(errno) + ")";
    log::error(kTarget, "moved to Trash unchecked", {{"path", target}, {"trash", landed}, {"error", why}});
    return VelloranError::trash_failed(target, why);
  }
  if (now.st_dev == judged.st_dev && now.st_ino == judged.st_ino) return std::nullopt;
  const std::string refused = platform::put_back_from_trash(landed, at.parent.get(), at.name);
  if (refused.empty()) {
    log::warn(kTarget, "put back from Trash: another entry had taken the item's name",
              {{"path", target}, {"trash", landed}});
    return VelloranError::path_changed(target);
  }
  const std::string why = "another entry had taken its place and went to the Trash instead, as " +
                          text::display_text(landed) + "; it could not be put back: " + refused;
  log::error(kTarget, "another entry went to the Trash and could not be put back",
             {{"path", target}, {"trash", landed}, {"error", refused}});
  return VelloranError::trash_failed(target, why);
}

}  // namespace

velloran_core::Result<DeleteOutcome, DeleteFailure> SafeDelete::execute(const ValidatedPath& validated,
                                                                        DeleteMethod method,
                                                                        RequestTally* request) const {
  PartialRemoval partial;
  RequestTally alone;
  auto outcome = remove(validated, method, request != nullptr ? *request : alone, partial);
  if (!outcome) return DeleteFailure(outcome.error(), partial);
  return std::move(*outcome);
}

Result<DeleteOutcome> SafeDelete::remove(const ValidatedPath& validated, DeleteMethod method, RequestTally& request,
                                         PartialRemoval& partial) const {
  partial = {};
  const fs::path& target = validated.removal_target();
  const bool is_link = validated.link().has_value();
  const bool permanent = method == DeleteMethod::Permanent;

  // 0. A dry run removes nothing, so what an earlier path of the request would have taken away
  // is still there: the real run would find the path gone, or the link it names leading nowhere
  // (it names nothing any more, which the removal answers as a changed path, under the path as
  // sent).
  const bool after_others = dry_run == DryRun::yes && !request.taken.empty();
  if (after_others &&
      (taken_on_the_way(validated.path(), request.taken) || taken_on_the_way(validated.canonical(), request.taken) ||
       taken_on_the_way(target, request.taken)))
    return VelloranError::path_changed(validated.path());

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
    return VelloranError::io(error_text(*err));
  }
  Place& at = std::get<Place>(place);
  struct stat st {};
  bool item_locked = false;
  if (const int err = platform::read_entry(at.parent.get(), at.name.c_str(), st, item_locked)) {
    if (means_changed(err)) return VelloranError::path_changed(target);
    return VelloranError::io(error_text(err));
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
                                            error_text(errno));
  }
  if (by_text.st_dev != st.st_dev || by_text.st_ino != st.st_ino) return VelloranError::path_changed(target);
  // The Trash folder, or a folder that holds it, cannot be moved into the Trash, and what is in it
  // already would only be renamed there: refused on the entry just reached, before its tree is
  // looked through or measured, in a dry run as in the real one.
  if (!permanent) {
    if (std::string refused = platform::trash_place_refusal(at.parent.get(), at.name.c_str()); !refused.empty()) {
      if (dry_run == DryRun::no) log::warn(kTarget, "Trash failed", {{"path", target}, {"error", refused}});
      return VelloranError::trash_failed(target, std::move(refused));
    }
  }

  // 3. Look through a folder's tree for what would be refused by name, for where a permanent
  // removal would stop, and for what would go. Everything here is what a dry run answers too.
  Rights parent_rights;
  struct stat parent_stat {};
  {
    bool parent_locked = false;
    if (const int err = platform::read_entry(at.parent.get(), "", parent_stat, parent_locked))
      return VelloranError::io(error_text(err));
    parent_rights = rights_in(at.parent.get(), parent_stat, parent_locked);
  }
  // What goes, for the figure a dry run and a move to the Trash give: the item itself when it is
  // no folder, else what the look-through found.
  Survey going;
  if (!S_ISDIR(st.st_mode)) note_going(going, st, Tally::yes);
  Fd folder;
  HolderAnswers holders;
  std::optional<TreeJudge> judge;
  if (S_ISDIR(st.st_mode)) {
    folder = open_subfolder(at.parent.get(), at.name.c_str());
    if (!folder.valid()) {
      // To the Trash a folder that may not be read goes whole, measured as 0; a permanent
      // removal cannot empty it.
      const int err = errno;
      if (means_changed(err)) return VelloranError::path_changed(target);
      if (permanent) return VelloranError::io(error_text(err));
    } else {
      struct stat opened {};
      if (::fstat(folder.get(), &opened) != 0) return VelloranError::io(error_text(errno));
      if (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) return VelloranError::path_changed(target);
      // A mount point right at the path is not emptied either.
      if (permanent && platform::is_mount_point(at.parent.get(), folder.get()))
        return VelloranError::io(left_mount(text::display_text(target)).message());
      judge.emplace(target, validated.uninstall_mode(), holders);
      // A permanent removal counts what it frees as it goes: only a figure given ahead needs
      // the entries with several links.
      const Tally tally = permanent && dry_run == DryRun::no ? Tally::no : Tally::yes;
      Survey survey =
          look_through(folder.get(), opened, item_locked, parent_rights, target, *judge,
                       permanent ? Removal::permanent : Removal::trash, tally, after_others ? &request.taken : nullptr,
                       dry_run == DryRun::yes ? NoteGone::yes : NoteGone::no);
      if (survey.refusal) return *survey.refusal;
      if (survey.kept > 0 && !permanent) {
        // The Trash would take them along: nothing is moved.
        log::info(kTarget, "not moving to Trash: protected entry inside",
                  {{"path", target}, {"entry", survey.first_kept}});
        return VelloranError::protected_path(target, entries_reason("holds", survey.kept, survey.first_kept));
      }
      // A dry run answers what the removal would do: stop where it cannot go on (whatever it
      // would have kept before), or keep the protected entries; with the bytes it would free. What
      // would go of the folder all the same, the request's later paths no longer meet.
      if (dry_run == DryRun::yes && (survey.stop || survey.kept > 0)) {
        partial.bytes = settle(survey, request.freed);
        for (PlacedEntry& entry : survey.gone) request.taken.insert(std::move(entry));
        if (survey.stop) return VelloranError::io(error_text(*survey.stop));
        return VelloranError::protected_path(target, entries_reason("kept", survey.kept, survey.first_kept));
      }
      going = std::move(survey);
    }
  } else if (dry_run == DryRun::yes && permanent) {
    if (const int err = refusal_in(parent_rights, st.st_uid, item_locked)) return VelloranError::io(error_text(err));
  }

  // 4. A dry run stops here, with the answer of the move to the Trash as far as the item, its own
  // folder and the volumes decide it.
  if (dry_run == DryRun::yes) {
    if (!permanent) {
      // The move first reaches the Trash folder (or makes it), then renames into it.
      if (std::string refused = platform::trash_folder_refusal(); !refused.empty())
        return VelloranError::trash_failed(target, std::move(refused));
      int err = platform::trash_volume_refusal(at.parent.get());
      if (err == 0) err = refusal_in(parent_rights, st.st_uid, item_locked);
      if (err == 0) err = platform::trash_move_refusal(at.parent.get(), at.name.c_str(), S_ISDIR(st.st_mode));
      if (err != 0) return VelloranError::trash_failed(target, error_text(err));
    }
    const uint64_t bytes = settle(going, request.freed);
    // Gone whole, for the request's later paths.
    request.taken.insert(PlacedEntry{parent_stat.st_dev, parent_stat.st_ino, at.name});
    log::info(kTarget, "DRY RUN: would delete", {{"path", target}, {"size", bytes}, {"method", method_word(method)}});
    return DeleteOutcome{target, bytes, permanent};
  }

  // 5. Permanently, through the handles opened above, counting what comes back as it goes.
  if (permanent) {
    log::info(kTarget, "permanently deleting", {{"path", target}});
    uint64_t bytes = 0;
    if (S_ISDIR(st.st_mode)) {
      Emptied done;
      bool holds_kept = false;
      const auto stop = empty_tree(folder.get(), *judge, done, holds_kept);
      partial = PartialRemoval{done.bytes, done.removed_anything};
      if (stop) return VelloranError::io(stop->message());
      folder.reset();
      if (holds_kept) return VelloranError::protected_path(target, entries_reason("kept", done.kept, done.first_kept));
      if (::unlinkat(at.parent.get(), at.name.c_str(), AT_REMOVEDIR) != 0) return VelloranError::io(error_text(errno));
      partial = {};
      bytes = done.bytes;
    } else {
      // Its blocks come back only when this was its last link.
      struct stat last {};
      const bool read = ::fstatat(at.parent.get(), at.name.c_str(), &last, AT_SYMLINK_NOFOLLOW) == 0;
      if (::unlinkat(at.parent.get(), at.name.c_str(), 0) != 0) return VelloranError::io(error_text(errno));
      if (read && last.st_nlink <= 1) bytes = static_cast<uint64_t>(last.st_blocks) * 512;
    }
    log::info(kTarget, "permanently deleted", {{"path", target}, {"size", bytes}});
    return DeleteOutcome{target, bytes, true};
  }

  // 6. To the Trash. The move acts on the item itself: a link goes to the Trash as the link.
  log::info(kTarget, "moving to Trash", {{"path", target}});
  const platform::TrashMove moved = trash_method(at.parent.get(), at.name);
  if (!moved.ok()) {
    log::warn(kTarget, "Trash failed", {{"path", target}, {"error", moved.error}});
    return VelloranError::trash_failed(target, moved.error);
  }
  // The move goes by the item's name: whatever was put under that name since the item was
  // opened and looked through went instead. What now lies in the Trash must be the very entry
  // judged; anything else goes back where it was taken from.
  if (auto wrong = not_the_entry_judged(*moved.moved_to, st, at, target)) return std::move(*wrong);
  // What emptying the Trash of it gives back, beside the request's other paths.
  const uint64_t bytes = settle(going, request.freed);
  log::info(kTarget, "moved to Trash", {{"path", target}, {"size", bytes}});
  return DeleteOutcome{target, bytes, false};
}

}  // namespace velloran_core::safety

#pragma once
// The one place where the agent removes a path itself: to the user's Trash, or permanently. It
// validates the path once more right before acting (time passes between the scan that offered
// an item and the request that removes it), measures what it is about to remove so the caller
// can report the bytes freed, and logs every step.
//
// Before a folder is moved or removed, its whole tree is looked through and every entry judged
// as if it were named itself. Anything that would be refused by name keeps the folder from
// going to the Trash whole (nothing is moved); a permanent removal leaves such entries in place
// with the folders that hold them and removes the rest. An entry that a running program writes
// to keeps anything from being done at all. The look-through also finds where a permanent
// removal would stop: a folder it cannot open or list, or an entry the user may not take out of
// its folder (write and search permission on the folder, its sticky rule, an entry or folder
// marked immutable or append-only). A dry run gives the answer the real run would, for the Trash
// as far as the Trash folder itself, the item, its own folder and the volumes (a move never
// crosses from one to another) decide it. The Trash folder itself, and a folder that holds it,
// never go to the Trash (a folder cannot be moved into itself), nor does what already lies in the
// Trash (the move would only rename it): both runs refuse them alike, before anything inside is
// looked at or measured. All of them may be deleted permanently, as emptying the Trash does.
//
// Every byte figure is the space the removal gives back to the volume: the allocated blocks of
// every entry but the folders (links and other kinds as their own), a file with several hard
// links only with the last of them. A permanent removal counts what it frees as it unlinks (a
// file with the path that took its last link); a dry run and a move to the Trash count ahead,
// over the whole request, what the look-through finds going: a file whose links all go with the
// request's paths once, with the path holding the last of them met, and one whose other link
// stays, nothing. So a dry run answers what the real run then frees.
//
// A permanent removal never follows a symbolic link: it reaches the item through folders opened
// one by one without following links, removes a folder's contents through open folder handles,
// and unlinks every link it meets as the link. A mount point is never entered. A move to the
// Trash renames the entry from the handle of the folder that holds it, by its name; what then
// lies in the Trash must be the very entry judged (its device and inode), and anything else that
// had taken its name meanwhile is put back and the path reported changed. The walks keep one
// handle and the names still to visit per level, never a level's whole path: a tree deeper than
// the handles the process may hold is left alone whole, with an error.

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <utility>

#include "error.hpp"
#include "folder_size/folder_size.hpp"
#include "platform/platform.hpp"
#include "safety/validated_path.hpp"

namespace velloran_core::safety {

enum class DryRun : bool { no = false, yes = true };

// The requested way of removal.
enum class DeleteMethod : uint8_t { Trash, Permanent };

// How an item goes to the Trash: the platform's move of an entry of an open folder (tests pass
// their own).
using TrashMethod = platform::TrashMove (*)(int parent, const std::string& name);

struct DeleteOutcome {
  std::filesystem::path path;  // what was removed: the canonical path, or the link itself
  // The space it gave back (permanently), would give back (a dry run), or gives back when the
  // Trash is emptied, beside the request's paths before it.
  uint64_t bytes = 0;
  bool permanent = false;  // deleted permanently rather than moved; in a dry run, as requested
};

// What a permanent removal that failed part of the way did all the same: the space of the files
// it removed before it stopped, or beside the protected entries it kept. In a dry run the bytes
// such a removal would free, with nothing removed. Zero for every other failure.
struct PartialRemoval {
  uint64_t bytes = 0;
  bool removed_anything = false;
};

// Why a removal failed, with what it removed all the same.
struct DeleteFailure : error::VelloranError {
  DeleteFailure(error::VelloranError error, PartialRemoval removed = {})
      : VelloranError(std::move(error)), partial(removed) {}
  PartialRemoval partial;
};

// An entry by where it stands: its folder's device and inode, and its name there.
struct PlacedEntry {
  dev_t device = 0;
  ino_t inode = 0;
  std::string name;
  auto operator<=>(const PlacedEntry&) const = default;
};

// What the paths of one request share, removed one after the other: the tally of what they give
// back together (a file linked from several of them counts once, with the path that holds its
// last link, and one linked from elsewhere not at all), and in a dry run, where nothing goes, the
// entries the earlier paths would have taken away, which the later ones then no longer meet.
struct RequestTally {
  folder_size::FreedSpace freed;
  // Dry run: each path that would go whole, and of a folder that a permanent removal would take
  // only in part, each sub-folder that would go whole and the files that would go from the
  // folders that stay.
  std::set<PlacedEntry> taken;
};

struct SafeDelete {
  DryRun dry_run = DryRun::no;
  TrashMethod trash_method = platform::move_to_trash;

  // Removes what `path` validated to. On failure nothing more than the error says has happened:
  // a re-validation failure, a refusal for what the folder holds (Protected), PathChanged, Io
  // (part of a folder may be gone), TrashFailed; the failure tells what a permanent removal
  // removed all the same. `request` is the tally of the whole request the path belongs to, one
  // for all its paths in order (a file linked from several of them counts once, and a dry run
  // answers a path that an earlier one would take away as the real run does: changed); absent,
  // the path is a request of its own.
  velloran_core::Result<DeleteOutcome, DeleteFailure> execute(const ValidatedPath& path, DeleteMethod method,
                                                              RequestTally* request = nullptr) const;

 private:
  Result<DeleteOutcome> remove(const ValidatedPath& path, DeleteMethod method, RequestTally& request,
                               PartialRemoval& partial) const;
};

}  // namespace velloran_core::safety

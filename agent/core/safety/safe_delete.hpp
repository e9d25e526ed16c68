#pragma once
// The one place where the agent removes a path itself: to the user's Trash, or permanently. It
// validates the path once more right before acting (time passes between the scan that offered
// an item and the request that removes it), measures what it is about to remove so the caller
// can report the bytes freed, and logs every step.
//
// A permanent removal never follows a symbolic link: it reaches the item through folders opened
// one by one without following links, removes a folder's contents through open folder handles,
// and unlinks every link it meets as the link. A mount point is never entered. A move to the
// Trash renames the entry from the handle of the folder that holds it.

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/platform.hpp"
#include "safety/result.hpp"
#include "safety/validated_path.hpp"

namespace velloran_core::safety::safe_delete {

enum class DryRun : bool { no = false, yes = true };

// The requested way of removal.
enum class DeleteMethod : uint8_t { Trash, Permanent };

// How an item goes to the Trash: the platform's move of an entry of an open folder (tests pass
// their own).
using TrashMethod = platform::TrashMove (*)(int parent, const std::string& name);

struct DeleteOutcome {
  std::filesystem::path path;  // what was removed: the canonical path, or the link itself
  uint64_t bytes = 0;          // measured just before removal (file lengths)
  bool permanent = false;      // deleted permanently rather than moved; in a dry run, as requested
};

struct SafeDelete {
  DryRun dry_run = DryRun::no;
  TrashMethod trash_method = platform::move_to_trash;

  // Removes what `path` validated to. On failure nothing more than the error says has happened:
  // a re-validation failure, PathChanged, Io (part of a folder may be gone), TrashFailed.
  Result<DeleteOutcome> execute(const validated_path::ValidatedPath& path, DeleteMethod method) const;
};

// The summed lengths of the regular files in and below `folder`. Links and other kinds add
// nothing and are never followed; what cannot be listed or read counts 0; a hard-linked file
// counts at every link.
uint64_t dir_size(const std::filesystem::path& folder);

}  // namespace velloran_core::safety::safe_delete

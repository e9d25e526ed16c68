#pragma once
// The one traversal under every folder-size figure: every regular file below a folder, found
// depth-first in listing order, each entry read relative to its open folder handle, with no
// link followed. What cannot be listed or read is left out silently.

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "tree_walk/folder_listing.hpp"

namespace velloran_core::tree_walk {

using FileCallback = void (*)(void* context, const struct stat& file);

// Which entries besides folders a walk reports: regular files only (what a folder's files take),
// or every entry that is not a folder (links, pipes and sockets too: what removing them frees).
enum class Entries : bool { regular_files, non_folders };

// What a walk reports as it goes, for measurements that need more than the files' metadata.
class Visitor {
 public:
  virtual ~Visitor() = default;
  // A regular file of the folder being listed, or with Entries::non_folders any entry that is not
  // a folder (`name` is valid during the call only).
  virtual void file(const char* name, const struct stat& metadata) = 0;
  // A subfolder of the folder being listed, before it is listed; false skips it.
  virtual bool enter(const char* name) = 0;
  // The subfolder entered last is done: after its last entry, or at once, with `listed` false,
  // when it cannot be listed.
  virtual void leave(bool listed) = 0;
};

// Walks `root` depth-first in listing order, reporting to `visitor` its regular files (with
// Entries::non_folders every entry that is not a folder), with the subfolders entered and left. False when
// `root` itself cannot be listed. `root` is followed when it is a link, unless `follow_root` is
// false.
bool walk(const std::filesystem::path& root, Visitor& visitor, bool follow_root = true,
          Entries entries = Entries::regular_files);

// What listing one folder reports.
class Lister {
 public:
  virtual ~Lister() = default;
  // A regular file, or with Entries::non_folders any entry that is not a folder.
  virtual void file(const char* name, const struct stat& metadata) = 0;
  virtual void folder(const char* name) = 0;  // a subfolder
};

// The bytes one listing reads at a time.
inline constexpr size_t kListingBuffer = kListingBytes;

// Lists `folder` alone, in listing order, into `lister` as `walk` would (its regular files, or
// with Entries::non_folders its links, sockets, pipes and devices too; subfolders are reported,
// not entered), reading through `buffer` of kListingBuffer bytes. False when `folder` cannot be listed. `folder` is
// followed when it is a link only with `follow`.
bool list(const std::string& folder, bool follow, Lister& lister, char* buffer,
          Entries entries = Entries::regular_files);

// Calls `on_entry(context, metadata)` for every entry under `root` that is not a folder: regular
// files, symbolic links (as themselves), pipes, sockets and devices, each with the metadata of the
// entry itself. Subfolders are entered without reading their own metadata when the listing
// already says they are folders. `root` itself is followed when it is a link.
void each_non_folder(const std::filesystem::path& root, FileCallback on_entry, void* context);

template <class OnEntry>
void each_non_folder(const std::filesystem::path& root, OnEntry&& on_entry) {
  using F = std::remove_reference_t<OnEntry>;
  each_non_folder(
      root, [](void* c, const struct stat& st) { (*static_cast<F*>(c))(st); },
      const_cast<void*>(static_cast<const void*>(&on_entry)));
}

// Calls `on_entry(context, metadata)` for every entry under `root` whatever its kind (folders,
// symbolic links and devices too; `root` itself not), each with its own metadata, links not
// followed. Folders are entered, nothing else is. Measurements that also need the times of
// folders and links use this; it reads the metadata of every entry once.
void each_entry(const std::filesystem::path& root, FileCallback on_entry, void* context);

template <class OnEntry>
void each_entry(const std::filesystem::path& root, OnEntry&& on_entry) {
  using F = std::remove_reference_t<OnEntry>;
  each_entry(
      root, [](void* c, const struct stat& st) { (*static_cast<F*>(c))(st); },
      const_cast<void*>(static_cast<const void*>(&on_entry)));
}

}  // namespace velloran_core::tree_walk

#pragma once
// The one traversal under every folder-size figure: every regular file below a folder, found
// depth-first in listing order, each entry read relative to its open folder handle, with no
// link followed. What cannot be listed or read is left out silently.

#include <sys/stat.h>

#include <filesystem>
#include <type_traits>
#include <utility>

namespace velloran_core::tree_walk {

using FileCallback = void (*)(void* context, const struct stat& file);

// Calls `on_file(context, metadata)` for every regular file under `root` (the metadata of the
// entry itself, links not followed). Subfolders are entered without reading their own metadata
// when the listing already says they are folders; symbolic links, sockets, pipes and devices
// are ignored. `root` itself is followed when it is a link.
void each_file(const std::filesystem::path& root, FileCallback on_file, void* context);

template <class OnFile>
void each_file(const std::filesystem::path& root, OnFile&& on_file) {
  using F = std::remove_reference_t<OnFile>;
  each_file(
      root, [](void* c, const struct stat& st) { (*static_cast<F*>(c))(st); },
      const_cast<void*>(static_cast<const void*>(&on_file)));
}

}  // namespace velloran_core::tree_walk

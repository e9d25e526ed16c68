#pragma once
// The cleanup scanner: its folder-size measurement and the driver that scans one cleanup
// category. The scan command calls `scan_category_streaming` once per category, each on its
// own worker thread; the driver routes the category to its scanner, post-processes what the
// streaming categories hand over while they work, marks items held by running developer tools
// and returns the category's items largest first.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "clock.hpp"
#include "types.hpp"

namespace velloran_core::machine {
struct MacOSDirs;
}
namespace velloran_core::safety {
class Whitelist;
}
namespace velloran_core::attribution {
class Attribution;
}
namespace velloran_core::folder_size {
struct SharedCache;
}

namespace velloran_core::scanner {

// The space removing `folder` gives back: the allocated blocks of every entry below it but the
// folders, a file with several hard links once and only when all its links lie inside. What
// cannot be read counts 0; never fails.
uint64_t dir_size(const std::filesystem::path& folder);

// The space removing one entry that is not a folder gives back, by its own metadata: its
// allocated blocks (a link's own), or none when it has another hard link, which keeps them.
uint64_t entry_size(const struct stat& entry);

using Items = std::vector<types::CleanableItem>;
using Whitelist = safety::Whitelist;
using Attribution = attribution::Attribution;
using SharedCache = folder_size::SharedCache;

// Takes ownership of one batch of newly found items. The build-artefact scan calls it from
// several threads at once, and dev_tools from the threads that post-process its batches (one
// batch at a time, in list order), so it must be safe for that.
using BatchCallback = std::function<void(Items)>;

// The scanners the driver routes the categories to, one entry for each piece of work the
// driver delegates. `standard()` holds the product's scanners; tests replace entries with
// fakes. A category whose scanner is not there yet finds nothing.
struct Routes {
  // The folders whose direct children a category offers, in order; missing folders included.
  std::function<std::vector<std::filesystem::path>(types::Category, const machine::MacOSDirs&)> base_paths;
  // Appends the accepted direct children of `root` to `items`.
  std::function<void(const std::filesystem::path& root, types::Category, const Whitelist&, const Attribution&,
                     Items& items, SharedCache* cache)>
      top_level_entries;
  // The steps after the root loop of user_cache, and the whole of browser_data; both append.
  std::function<void(const machine::MacOSDirs&, const Whitelist&, const Attribution&, Items& items, SharedCache* cache)>
      user_cache_units;
  std::function<void(const machine::MacOSDirs&, const Whitelist&, const Attribution&, Items& items, SharedCache* cache)>
      browser_units;
  // The dev_tools steps after the root loop. They append to `items` and call `send` where a
  // batch ends; `send` hands over what was appended since the previous send.
  std::function<void(const machine::MacOSDirs&, const Whitelist&, const Attribution&, Items& items, SharedCache* cache,
                     const std::function<void()>& send)>
      dev_tool_units;
  std::function<Items(const Whitelist&)> temp_files;
  std::function<std::vector<std::filesystem::path>(const std::filesystem::path& home)> project_roots;
  // Walks the project roots and hands every root's findings to `sink` (from several threads at
  // once); returns all of them.
  std::function<Items(const std::vector<std::filesystem::path>& roots, const std::filesystem::path& home,
                      const Whitelist&, const BatchCallback& sink)>
      build_artifacts;
  std::function<Items(const std::filesystem::path& home, const Whitelist&)> installers;
  std::function<Items(const std::filesystem::path& home, const Whitelist&)> large_files;

  static const Routes& standard();
};

// The complete list of one category's items, largest first. Only dev_tools and build_artifact
// hand batches to `on_batch` while they work (post-processed, and for dev_tools in list
// order); the returned list holds those items too. An item whose path is not valid UTF-8 is
// neither handed over nor returned. Never fails: what cannot be read is left out.
Items scan_category_streaming(types::Category category, const machine::MacOSDirs& dirs, const Whitelist& whitelist,
                              const Attribution& attribution, SharedCache* cache, const BatchCallback& on_batch);
Items scan_category_streaming(types::Category category, const machine::MacOSDirs& dirs, const Whitelist& whitelist,
                              const Attribution& attribution, SharedCache* cache, const BatchCallback& on_batch,
                              const Routes& routes);

// The folders a category's items lie in: every item the category offers is one of these
// folders or lies inside one. A scan asks it to know which categories may still offer a folder
// around an item that another category has found (a removed application's folder around its
// cache), before that item is reported as offered.
std::vector<std::filesystem::path> reach(types::Category category, const machine::MacOSDirs& dirs);

// The post-processing of a batch before it is sent: in dev_tools, each item's last use becomes
// the newest modification time of the item and everything in it down to three levels (at most
// 5,000 entries looked at per item); in every category, items held by a running developer
// tool are marked.
void finish_batch(types::Category category, std::span<types::CleanableItem> items);

// Sorts the items largest first (stable: equal sizes keep their discovery order) and logs
// "scan category finished" with the category, the milliseconds since `started` and the count.
Items finish_category(types::Category category, Items items, std::chrono::steady_clock::time_point started);

// The default one-line description of an item: the category's template around the path's last
// component ("unknown" when it has none).
std::string describe_item(const std::filesystem::path& path, types::Category category);

// Whether a file is an unfinished browser download: its extension is "part", "download" or
// "crdownload", in any case.
bool is_partial_download(const std::filesystem::path& path);

// The display label of a developer-tool item: the packages of an npx folder, the workspace of
// an Xcode derived-data folder, or the fixed labels of a few well-known caches. Absent for
// anything else and on every failure.
std::optional<std::string> dev_tool_label(const std::filesystem::path& path);

}  // namespace velloran_core::scanner

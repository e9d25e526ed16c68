#include "scanner/scanner.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "folder_size/folder_size.hpp"
#include "inventory/project_roots.hpp"
#include "logging.hpp"
#include "machine.hpp"
#include "platform/platform.hpp"
#include "safety/process_holds.hpp"
#include "scanner/browser_cache_units.hpp"
#include "scanner/dev_projects.hpp"
#include "scanner/dev_tool_caches.hpp"
#include "scanner/installers.hpp"
#include "scanner/largest_files.hpp"
#include "scanner/temp_files.hpp"
#include "scanner/top_level.hpp"
#include "scanner/units.hpp"
#include "scanner/user_cache_units.hpp"
#include "stat_times.hpp"
#include "text.hpp"
#include "tree_walk/folder_listing.hpp"
#include "tree_walk/tree_walk.hpp"

namespace velloran_core::scanner {
namespace {

namespace fs = std::filesystem;
using types::Category;
using types::CleanableItem;

constexpr std::string_view kTarget = "velloran_core::scanner";

bool later(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

clock::TimePoint time_point(const timespec& t) {
  using namespace std::chrono;
  return clock::TimePoint(duration_cast<clock::TimePoint::duration>(seconds(t.tv_sec) + nanoseconds(t.tv_nsec)));
}

// The last-use walk of developer-tool items. One listing buffer serves every item of a batch.
class NewestWalk {
 public:
  static constexpr size_t kListingBuffer = 32 * 1024;

  std::optional<clock::TimePoint> run(const fs::path& path, int max_depth, size_t budget) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    timespec newest = platform::modified_time(st);
    if (!S_ISDIR(st.st_mode)) return time_point(newest);

    if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kListingBuffer);
    size_t reads = 0;
    // Pop the folder pushed last; its children lie one level deeper.
    std::vector<std::pair<std::string, int>> stack;
    stack.emplace_back(path.native(), 0);
    while (!stack.empty()) {
      auto [folder, depth] = std::move(stack.back());
      stack.pop_back();
      tree_walk::FolderListing listing(posix::Fd(platform::open_keeping_access_time(
                                           AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)),
                                       buffer_.get());
      if (!listing.is_open()) continue;  // cannot be listed: passed over
      const char* name;
      unsigned char type;
      bool spent = false;
      while (listing.next(name, type) == tree_walk::ListingStep::entry) {
        if (reads == budget) {
          spent = true;
          break;
        }
        ++reads;
        struct stat child {};
        if (::fstatat(listing.fd(), name, &child, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (later(platform::modified_time(child), newest)) newest = platform::modified_time(child);
        if (S_ISDIR(child.st_mode) && depth + 1 < max_depth) {
          std::string below = folder;
          if (below.empty() || below.back() != '/') below.push_back('/');
          below.append(name);
          stack.emplace_back(std::move(below), depth + 1);
        }
      }
      if (spent) break;
    }
    return time_point(newest);
  }

 private:
  std::unique_ptr<char[]> buffer_;
};

// A path that is not valid UTF-8 reaches the application as display text, where two different
// names read the same ("report\xff.bin" and "report\xef\xbf\xbd.bin" both show as
// "report�.bin"): a removal asked for by that text could remove the other file. Such a
// path is never offered, in any category; everything else of the category stays.
void drop_unnamable(Items& items, size_t from = 0) {
  const auto unnamable = [](const CleanableItem& i) { return !text::is_valid_utf8(i.path.native()); };
  items.erase(std::remove_if(items.begin() + static_cast<std::ptrdiff_t>(from), items.end(), unnamable), items.end());
}

// The dev_tools batches, post-processed while the category goes on collecting. The last-use
// walk of a batch reads up to 5,000 entries per item, about as much as measuring the next root,
// and neither needs to wait for the other. Each batch is post-processed on a thread of its own
// and handed over in list order (a batch goes out only after the one before it); the
// post-processed items are put back into the category's list before it is returned.
class BatchPipeline {
 public:
  BatchPipeline(Category category, const BatchCallback& on_batch) : category_(category), on_batch_(on_batch) {}
  BatchPipeline(const BatchPipeline&) = delete;
  BatchPipeline& operator=(const BatchPipeline&) = delete;
  // Every batch still at work is waited for (the futures' own rule), whatever happened.
  ~BatchPipeline() = default;

  // Post-processes a copy of items[from, end) and hands it over after the batches before it.
  void post(const Items& items, size_t from) {
    auto batch = std::make_shared<Items>(items.begin() + static_cast<std::ptrdiff_t>(from), items.end());
    const std::shared_future<void> before = done_.empty() ? std::shared_future<void>() : done_.back();
    const auto work = [category = category_, &on_batch = on_batch_, batch, before] {
      finish_batch(category, *batch);
      if (before.valid()) before.wait();
      if (on_batch) on_batch(Items(*batch));
    };
    std::shared_future<void> done;
    try {
      done = std::async(std::launch::async, work).share();
    } catch (const std::system_error&) {
      // No thread to be had: the same work here, in the same order.
      work();
      std::promise<void> finished;
      finished.set_value();
      done = finished.get_future().share();
    }
    done_.push_back(std::move(done));
    batches_.push_back({from, std::move(batch)});
  }

  // Waits for every batch (a failure in one is raised here) and puts the post-processed items
  // back into `items`.
  void finish(Items& items) {
    for (const auto& done : done_) done.get();
    for (auto& [from, batch] : batches_)
      std::move(batch->begin(), batch->end(), items.begin() + static_cast<std::ptrdiff_t>(from));
  }

 private:
  Category category_;
  const BatchCallback& on_batch_;
  std::vector<std::shared_future<void>> done_;
  std::vector<std::pair<size_t, std::shared_ptr<Items>>> batches_;
};

// The root loop: every root of the category that can be read (following links) gets its
// direct children collected; `after_root` runs after each of them.
template <class AfterRoot>
void root_loop(Category category, const machine::MacOSDirs& dirs, const Whitelist& whitelist,
               const Attribution& attribution, SharedCache* cache, Items& items, const Routes& routes,
               AfterRoot&& after_root) {
  if (!routes.base_paths || !routes.top_level_entries) return;
  for (const fs::path& root : routes.base_paths(category, dirs)) {
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0) continue;
    routes.top_level_entries(root, category, whitelist, attribution, items, cache);
    after_root();
  }
}

}  // namespace

uint64_t dir_size(const fs::path& folder) { return folder_size::freed_size(folder); }

uint64_t entry_size(const struct stat& entry) { return folder_size::FreedSpace().add(entry); }

const Routes& Routes::standard() {
  static const Routes routes = [] {
    Routes r;
    r.base_paths = base_paths_for;
    r.top_level_entries = collect_top_level_entries;
    r.user_cache_units = collect_user_cache_units;
    r.browser_units = collect_browser_units;
    r.dev_tool_units = collect_dev_tool_units;
    r.temp_files = scan_temp_files;
    r.project_roots = [](const fs::path& home) { return inventory::discover_project_roots(home); };
    r.build_artifacts = [](const std::vector<fs::path>& roots, const fs::path& home, const Whitelist& whitelist,
                           const BatchCallback& sink) {
      return scan_build_artifacts_streaming(roots, home, whitelist, sink);
    };
    r.installers = scan_installers;
    r.large_files = scan_large_files;
    return r;
  }();
  return routes;
}

Items scan_category_streaming(Category category, const machine::MacOSDirs& dirs, const Whitelist& whitelist,
                              const Attribution& attribution, SharedCache* cache, const BatchCallback& on_batch) {
  return scan_category_streaming(category, dirs, whitelist, attribution, cache, on_batch, Routes::standard());
}

Items scan_category_streaming(Category category, const machine::MacOSDirs& dirs, const Whitelist& whitelist,
                              const Attribution& attribution, SharedCache* cache, const BatchCallback& on_batch,
                              const Routes& routes) {
  const auto started = std::chrono::steady_clock::now();
  Items items;
  const auto nothing_more = [] {};

  switch (category) {
    case Category::SystemCache:
    case Category::Logs:
    case Category::AppRemnant:
      root_loop(category, dirs, whitelist, attribution, cache, items, routes, nothing_more);
      break;
    case Category::UserCache:
      root_loop(category, dirs, whitelist, attribution, cache, items, routes, nothing_more);
      if (routes.user_cache_units) routes.user_cache_units(dirs, whitelist, attribution, items, cache);
      break;
    case Category::TempFiles:
      if (routes.temp_files) items = routes.temp_files(whitelist);
      break;
    case Category::BrowserData:
      if (routes.browser_units) routes.browser_units(dirs, whitelist, attribution, items, cache);
      break;
    case Category::DevTools: {
      // Items stay in the list; each send post-processes the ones appended since the previous
      // send and hands them over, so the application sees the large developer caches while the
      // slower steps still run.
      size_t sent = 0;
      BatchPipeline pipeline(category, on_batch);
      const std::function<void()> send = [&] {
        drop_unnamable(items, sent);
        if (sent >= items.size()) return;
        pipeline.post(items, sent);
        sent = items.size();
      };
      root_loop(category, dirs, whitelist, attribution, cache, items, routes, send);
      if (routes.dev_tool_units) routes.dev_tool_units(dirs, whitelist, attribution, items, cache, send);
      // Whatever the last steps appended after their own last send still goes out, post-processed.
      send();
      pipeline.finish(items);
      break;
    }
    case Category::BuildArtifact: {
      // Called from the scan's device workers at once: it touches only its own batch and the
      // callback, which is safe for concurrent calls.
      const BatchCallback sink = [&](Items batch) {
        drop_unnamable(batch);
        if (batch.empty()) return;
        finish_batch(Category::BuildArtifact, batch);
        if (on_batch) on_batch(std::move(batch));
      };
      const std::vector<fs::path> roots =
          routes.project_roots ? routes.project_roots(dirs.home) : std::vector<fs::path>{};
      if (routes.build_artifacts) items = routes.build_artifacts(roots, dirs.home, whitelist, sink);
      break;
    }
    case Category::Installer:
      if (routes.installers) items = routes.installers(dirs.home, whitelist);
      break;
    case Category::LargeFile:
      if (routes.large_files) items = routes.large_files(dirs.home, whitelist);
      break;
  }

  drop_unnamable(items);
  // dev_tools items were all marked by their send; the streamed build artefacts were copies,
  // so the returned list is marked here like every other category's.
  if (category != Category::DevTools) safety::tag_held(items);
  return finish_category(category, std::move(items), started);
}

std::vector<fs::path> reach(Category category, const machine::MacOSDirs& dirs) {
  std::vector<fs::path> out = base_paths_for(category, dirs);
  const auto add = [&](std::vector<fs::path> more) {
    out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  };
  switch (category) {
    case Category::UserCache:
      add(user_cache_unit_reach(dirs));
      break;
    case Category::TempFiles:
      if (auto temp = darwin_user_dir(kUserTempDir)) out.push_back(std::move(*temp));
      break;
    case Category::BrowserData:
      for (auto& unit : browser_cache_units(dirs)) out.push_back(std::move(unit.folder));
      break;
    case Category::DevTools:
      add(dev_tool_unit_reach(dirs));
      break;
    case Category::BuildArtifact:
      add(inventory::discover_project_roots(dirs.home));
      break;
    case Category::Installer:
      add(installer_roots(dirs.home));
      break;
    case Category::LargeFile:
      add(large_file_roots(dirs.home));
      break;
    case Category::SystemCache:
    case Category::Logs:
    case Category::AppRemnant:
      break;
  }
  return out;
}

void finish_batch(Category category, std::span<CleanableItem> items) {
  if (category == Category::DevTools) {
    NewestWalk walk;
    for (CleanableItem& item : items) {
      if (auto newest = walk.run(item.path, 3, 5000)) item.last_used = *newest;
    }
  }
  safety::tag_held(items);
}

Items finish_category(Category category, Items items, std::chrono::steady_clock::time_point started) {
  std::stable_sort(items.begin(), items.end(),
                   [](const CleanableItem& a, const CleanableItem& b) { return a.size_bytes > b.size_bytes; });
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  logging::info(kTarget, "scan category finished",
                {{"category", types::key(category)},
                 {"ms", static_cast<uint64_t>(ms.count())},
                 {"items", static_cast<uint64_t>(items.size())}});
  return items;
}

}  // namespace velloran_core::scanner

#include "scanner/dev_projects.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <exception>
#include <memory>
#include <span>
#include <system_error>
#include <thread>

#include "folder_size/folder_size.hpp"
#include "home.hpp"
#include "machine.hpp"
#include "paths.hpp"
#include "platform/platform.hpp"
#include "posix/fd.hpp"
#include "project_rules/cachedir_tag.hpp"
#include "safety/whitelist.hpp"
#include "stat_times.hpp"
#include "text.hpp"
#include "tree_walk/folder_listing.hpp"
#include "tree_walk/tree_walk.hpp"

namespace velloran_core::scanner {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;
using types::Category;
using types::CleanableItem;

constexpr int kMaxDepth = 4;
// Artefacts taking less space than this are not worth the user's attention.
constexpr uint64_t kMinimumBytes = 5ull * 1024 * 1024;
// Names shorter or longer than every name of the table cannot match; most folder names are
// rejected by length before any marker file is looked up.
constexpr size_t kShortestName = 3;
constexpr size_t kLongestName = 17;

constexpr std::array kPythonMarkers = {
    "requirements.txt"sv, "pyproject.toml"sv, "Pipfile"sv,   "Pipfile.lock"sv,    "poetry.lock"sv,
    "uv.lock"sv,          "setup.py"sv,       "setup.cfg"sv, "environment.yml"sv,
};

// The platform folders of a multi-platform project (Flutter, React Native, Swift): an artefact
// inside one belongs to the project around it.
constexpr std::array kPlatformFolders = {"ios"sv, "macos"sv, "android"sv, "web"sv, "linux"sv, "windows"sv};

constexpr ArtifactLabels kSelfDeclared{"Cache", "Self-declared cache (CACHEDIR.TAG)"};

// A root may be a link to the folder the user means (a second spelling of a project folder);
// below it, links are never reached because the walk enters only real folders.
constexpr int kOpenFolder = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
constexpr size_t kListingBuffer = 32 * 1024;

bool any_marker_in(const fs::path& folder, std::span<const std::string_view> names) {
  return std::any_of(names.begin(), names.end(), [&](std::string_view name) {
    struct stat st {};
    const fs::path marker = paths::join(folder, name);
    return ::stat(marker.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  });
}

// The extension of a name as its own bytes: what follows the last dot, unless that dot starts
// the name. Absent without one.
std::optional<std::string_view> extension_of(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// Calls `visit(name, type)` for every entry of the folder (not "." and ".."); `visit` returns
// false to stop. False when the folder cannot be read.
template <class Visit>
bool list_folder(const fs::path& folder, char* buffer, Visit&& visit) {
  tree_walk::FolderListing listing(posix::Fd(platform::open_keeping_access_time(AT_FDCWD, folder.c_str(), kOpenFolder)),
                                   buffer);
  if (!listing.is_open()) return false;
  const char* name;
  unsigned char type;
  while (listing.next(name, type) == tree_walk::ListingStep::entry) {
    if (!visit(std::string_view(name), type)) break;
  }
  return true;
}

// One listing buffer per thread serves the marker tests of the walk.
char* marker_buffer() {
  thread_local std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(kListingBuffer);
  return buffer.get();
}

// The artefact a folder named `name` inside `holder` is by the table, if any.
struct Match {
  std::optional<ArtifactLabels> labels;
};

Match match_table(std::string_view name, const fs::path& holder, const fs::path& candidate,
                  const std::function<bool()>& python_project) {
  Match m;
  if (name.size() < kShortestName || name.size() > kLongestName) return m;
  const auto row = [&](std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  const auto beside = [&](std::initializer_list<std::string_view> markers) { return any_marker_file(holder, markers); };
  const auto hit = [&](bool condition, std::string_view toolchain, std::string_view description) {
    if (condition) m.labels = ArtifactLabels{toolchain, description};
    return m;
  };

  if (row({"bin", "obj"}))
    return hit(holds_entry_with_extension(holder, {"csproj", "fsproj", "vbproj"}), ".NET", ".NET build output");
  if (row({"venv", ".venv"}))
    return hit(any_marker_file(candidate, {"pyvenv.cfg"}) && python_project(), "Python", "Python virtual environment");
  if (row({".nox"})) return hit(python_project(), "Python", "Nox session environments");
  if (row({".tox", ".mypy_cache", ".ruff_cache", ".pytest_cache"}))
    return hit(beside({"pyproject.toml", "setup.py", "setup.cfg"}), "Python", "Python tool cache");
  if (row({"__pycache__"})) return hit(contains_python_bytecode(candidate), "Python", "Python bytecode cache");
  if (row({"Pods"})) return hit(beside({"Podfile"}), "CocoaPods", "CocoaPods dependencies");
  if (row({"node_modules"})) return hit(beside({"package.json"}), "Node", "JavaScript dependencies");
  if (row({"dist"})) return hit(beside({"package.json"}), "Node", "Build output");
  if (row({".next"})) return hit(beside({"package.json"}), "Next.js", "Next.js build cache");
  if (row({".nuxt", ".output"})) return hit(beside({"package.json", "nuxt.config.ts"}), "Nuxt", "Nuxt build output");
  if (row({".expo"})) return hit(beside({"package.json", "app.json"}), "Expo", "Expo cache");
  if (row({".astro", ".turbo", ".angular", ".svelte-kit", ".parcel-cache", "coverage"}))
    return hit(beside({"package.json"}), "Web", "Web build cache");
  if (row({"target"})) {
    if (beside({"Cargo.toml"})) return hit(true, "Rust", "Rust build output");
    return hit(beside({"pom.xml"}), "Maven", "Maven build output");
  }
  if (row({"build"})) return hit(beside({"build.gradle", "build.gradle.kts"}), "Gradle", "Gradle build output");
  if (row({".gradle"}))
    return hit(beside({"build.gradle", "build.gradle.kts", "settings.gradle", "settings.gradle.kts"}), "Gradle",
               "Gradle project cache");
  if (row({".cxx"})) return hit(beside({"build.gradle", "build.gradle.kts"}), "Android", "Native build intermediates");
  if (row({".build"})) return hit(beside({"Package.swift"}), "Swift", "Swift package build output");
  if (row({"DerivedData"}))
    return hit(holds_entry_with_extension(holder, {"xcodeproj", "xcworkspace"}) || beside({"Package.swift"}), "Xcode",
               "Xcode build output");
  if (row({"vendor"})) return hit(beside({"composer.json"}), "PHP", "Composer dependencies");
  if (row({"deps", "_build"})) return hit(beside({"mix.exs"}), "Elixir", "Elixir build output");
  if (row({"zig-out", ".zig-cache"})) return hit(beside({"build.zig"}), "Zig", "Zig build output");
  if (row({"elm-stuff"})) return hit(beside({"elm.json"}), "Elm", "Elm build output");
  if (row({".dart_tool"})) return hit(beside({"pubspec.yaml"}), "Dart", "Dart/Flutter tool cache");
  if (row({".stack-work"})) return hit(beside({"stack.yaml"}), "Haskell", "Haskell build output");
  if (row({".terragrunt-cache"})) return hit(beside({"terragrunt.hcl"}), "Terragrunt", "Terragrunt cache");
  return m;
}

clock::TimePoint time_point(const timespec& t) {
  using namespace std::chrono;
  return clock::TimePoint(duration_cast<clock::TimePoint::duration>(seconds(t.tv_sec) + nanoseconds(t.tv_nsec)));
}

bool later(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// The sync service that keeps a folder on the user's other devices, if any.
std::optional<std::string> sync_service(const fs::path& folder, const fs::path& home) {
  const fs::path library = home / "Library";
  if (paths::starts_with(folder, library / "Mobile Documents")) return "iCloud Drive";
  const fs::path cloud_storage = library / "CloudStorage";
  if (paths::starts_with(folder, cloud_storage)) {
    const auto below = paths::components(folder.native());
    const size_t at = paths::components(cloud_storage.native()).size();
    if (below.size() > at) {
      // "GoogleDrive-someone@example.com", "Dropbox-Personal", "OneDrive-Personal", "Box".
      std::string provider = text::display_text(below[at].substr(0, below[at].find('-')));
      if (provider == "GoogleDrive") provider = "Google Drive";
      return provider;
    }
  }
  if (paths::starts_with(folder, home / "Dropbox")) return "Dropbox";
  const fs::path icloud = library / "Mobile Documents/com~apple~CloudDocs";
  for (const std::string_view synced : {"Desktop"sv, "Documents"sv}) {
    std::error_code ec;
    if (paths::starts_with(folder, home / synced) && fs::is_directory(icloud / synced, ec)) return "iCloud Drive";
  }
  return std::nullopt;
}

// The walk of one folder, with the listing buffers of its depths.
class Walker {
 public:
  Walker(const Whitelist& whitelist, OfferedFolders& offered, Items& items, const Machine& machine)
      : whitelist_(whitelist), offered_(offered), items_(items), machine_(machine) {}

  void walk(const fs::path& folder, int depth) {
    if (depth > kMaxDepth) return;
    // The folder's subfolders are collected first, so that only one listing is open per depth
    // and the marker tests below may list other folders.
    std::vector<std::string> folders;
    const bool listed = list_folder(folder, buffer(depth), [&](std::string_view name, unsigned char type) {
      // The listing's type saves a metadata read; only when it cannot tell is the entry read.
      if (type == DT_UNKNOWN) {
        struct stat st {};
        const fs::path entry = paths::join(folder, name);
        if (::lstat(entry.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return true;
      } else if (type != DT_DIR) {
        return true;  // files, and links to folders, which are never followed
      }
      folders.emplace_back(name);
      return true;
    });
    if (!listed) return;

    std::optional<bool> python_project;
    const std::function<bool()> python = [&] {
      if (!python_project) python_project = any_marker_in(folder, kPythonMarkers);
      return *python_project;
    };
    for (const std::string& name : folders) {
      const fs::path entry = paths::join(folder, name);
      if (whitelist_.is_whitelisted(text::display_text(entry))) continue;
      Match match = match_table(name, folder, entry, python);
      if (!match.labels && project_rules::has_cachedir_tag(entry)) match.labels = kSelfDeclared;
      if (match.labels) {
        if (offered_.first_time(entry)) found_.push_back(Found{entry, folder, depth, *match.labels});
        continue;  // an artefact is never entered
      }
      if (!name.starts_with('.')) walk(entry, depth + 1);
    }
  }

  // Measures the artefacts found so far and appends their items in the order they were found.
  // Measuring is nearly all of this scan's work (a project's dependency folders hold most of its
  // entries), so a few threads share it; each artefact is measured by one thread alone.
  void measure_found() {
    std::vector<Items> measured(found_.size());
    std::atomic<size_t> next{0};
    const auto measure = [&] {
      for (size_t k = next++; k < found_.size(); k = next++) {
        const Found& f = found_[k];
        push_artifact(f.artifact, f.holder, f.depth, f.labels, measured[k], machine_);
      }
    };
    const size_t helpers = std::min(found_.size(), measuring_threads()) - (found_.empty() ? 0 : 1);
    std::exception_ptr failure;
    {
      std::vector<std::jthread> threads;
      threads.reserve(helpers);
      std::mutex failure_lock;
      for (size_t t = 0; t < helpers; ++t) {
        threads.emplace_back([&] {
          try {
            measure();
          } catch (...) {
            std::lock_guard guard(failure_lock);
            if (!failure) failure = std::current_exception();
          }
        });
      }
      measure();
    }
    found_.clear();
    if (failure) std::rethrow_exception(failure);
    for (Items& batch : measured) {
      items_.insert(items_.end(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
    }
  }

 private:
  struct Found {
    fs::path artifact;
    fs::path holder;
    int depth;
    ArtifactLabels labels;
  };

  static size_t measuring_threads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp<size_t>(cores == 0 ? 2 : cores, 1, 8);
  }

  char* buffer(int depth) {
    auto& b = buffers_[static_cast<size_t>(depth)];
    if (!b) b = std::make_unique_for_overwrite<char[]>(kListingBuffer);
    return b.get();
  }

  const Whitelist& whitelist_;
  OfferedFolders& offered_;
  Items& items_;
  const Machine& machine_;
  std::array<std::unique_ptr<char[]>, kMaxDepth + 1> buffers_;
  std::vector<Found> found_;
};

struct DeviceGroup {
  uint64_t device = 0;
  std::vector<fs::path> roots;
};

std::vector<DeviceGroup> group_by_device(const std::vector<fs::path>& roots, const fs::path& home,
                                         const Machine& machine) {
  std::vector<DeviceGroup> groups;
  for (const fs::path& root : roots) {
    const uint64_t device = machine.device(root).value_or(0);
    auto it = std::find_if(groups.begin(), groups.end(), [&](const DeviceGroup& g) { return g.device == device; });
    if (it == groups.end()) it = groups.insert(groups.end(), DeviceGroup{device, {}});
    it->roots.push_back(root);
  }
  // The user's own projects first: on a shared disk they are what the user waits for.
  for (DeviceGroup& g : groups) {
    std::stable_partition(g.roots.begin(), g.roots.end(),
                          [&](const fs::path& root) { return paths::starts_with(root, home); });
  }
  return groups;
}

}  // namespace

const Machine& Machine::standard() {
  static const Machine machine{
      [](const fs::path& path) -> std::optional<uint64_t> {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return std::nullopt;
        return static_cast<uint64_t>(st.st_dev);
      },
      [](const fs::path& path) { return machine::off_boot_volume(path); },
  };
  return machine;
}

bool OfferedFolders::first_time(const fs::path& folder) {
  struct stat st {};
  const bool known = ::lstat(folder.c_str(), &st) == 0;
  std::lock_guard guard(lock_);
  if (known) return ids_.emplace(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)).second;
  return paths_.insert(folder.native()).second;
}

Items scan_build_artifacts_streaming(const std::vector<fs::path>& roots, const fs::path& home,
                                     const Whitelist& whitelist, const BatchCallback& on_batch,
                                     const Machine& machine) {
  const std::vector<DeviceGroup> groups = group_by_device(roots, home, machine);
  OfferedFolders offered;
  std::mutex lock;
  Items all;
  std::vector<std::exception_ptr> failures(groups.size());
  {
    // Roots on one device are walked one after another (two walks would only fight over the
    // same disk); different devices are walked at the same time.
    std::vector<std::jthread> workers;
    workers.reserve(groups.size());
    for (size_t g = 0; g < groups.size(); ++g) {
      workers.emplace_back([&, g] {
        try {
          for (const fs::path& root : groups[g].roots) {
            Items found;
            walk_projects(root, 0, whitelist, offered, found, machine);
            if (found.empty()) continue;
            if (on_batch) on_batch(found);
            std::lock_guard guard(lock);
            all.insert(all.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
          }
        } catch (...) {
          // Never let an exception end the process from a worker; the scan's own worker decides.
          failures[g] = std::current_exception();
        }
      });
    }
  }
  for (const auto& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  std::stable_sort(all.begin(), all.end(),
                   [](const CleanableItem& a, const CleanableItem& b) { return a.size_bytes > b.size_bytes; });
  return all;
}

void walk_projects(const fs::path& folder, int depth, const Whitelist& whitelist, OfferedFolders& offered, Items& items,
                   const Machine& machine) {
  Walker walker(whitelist, offered, items, machine);
  walker.walk(folder, depth);
  walker.measure_found();
}

void push_artifact(const fs::path& artifact, const fs::path& holder, int depth, ArtifactLabels labels, Items& items,
                   const Machine& machine) {
  // 1. Measure: the space removing it gives back (the allocated blocks of everything in it but
  // the folders, as every other figure of the scan: a folder of many small files frees far more
  // than their lengths; a file with several links once, and only when all of them lie inside, so
  // a node_modules of links into a package store frees only what is its own), and the newest
  // modification time of the folder and of every entry below it, no link followed.
  std::optional<timespec> newest;
  struct stat own {};
  if (::stat(artifact.c_str(), &own) == 0) newest = platform::modified_time(own);
  uint64_t size = 0;
  folder_size::FreedSpace freed;
  tree_walk::each_entry(artifact, [&](const struct stat& st) {
    const timespec& modified = platform::modified_time(st);
    if (!newest || later(modified, *newest)) newest = modified;
    if (!S_ISDIR(st.st_mode)) size += freed.add(st);
  });
  if (size < kMinimumBytes) return;

  // 3. The project: the holder, or the project around a platform folder (app/ios/Pods belongs
  // to app). A root is never climbed out of.
  fs::path project = holder;
  if (depth > 0) {
    const auto holder_name = paths::last_name(holder.native());
    if (holder_name && text::is_valid_utf8(*holder_name) &&
        std::find(kPlatformFolders.begin(), kPlatformFolders.end(), *holder_name) != kPlatformFolders.end()) {
      const fs::path parent = holder.parent_path();
      if (!parent.empty() && any_marker_file(parent, {"pubspec.yaml", "package.json", "Package.swift"}))
        project = parent;
    }
  }
  const auto project_last = paths::last_name(project.native());
  const std::string project_name = project_last ? text::display_text(*project_last) : "unknown project";

  CleanableItem item;
  item.path = artifact;
  item.category = Category::BuildArtifact;
  item.size_bytes = size;
  item.owner = types::Owner{project_name, std::nullopt, types::OwnerKind::Project};
  item.evidence = types::SafetyEvidence::for_item(Category::BuildArtifact, project_name);
  item.description = fmt::format("{} for {}", labels.description, project_name);
  item.risk = types::Risk::Low;

  if (const auto volume = machine.off_boot_volume(artifact)) {
    item.evidence.after_effect =
        fmt::format("Frees space on {}, not on this Mac's disk. {}", *volume, item.evidence.after_effect);
    item.description = fmt::format("{} \u2014 on {}", item.description, *volume);
    item.risk = types::Risk::Medium;
  }
  if (const auto home = home::home_folder()) {
    if (const auto service = sync_service(artifact, *home)) {
      item.evidence.after_effect =
          fmt::format("Synced by {}: deleting it here also deletes it on your other devices. {}", *service,
                      item.evidence.after_effect);
      item.description = fmt::format("{} \u2014 synced by {}", item.description, *service);
      item.risk = types::Risk::Medium;
    }
  }

  if (newest) item.last_used = time_point(*newest);
  item.needs_elevation = false;
  item.toolchain = labels.toolchain;
  items.push_back(std::move(item));
}

bool contains_python_bytecode(const fs::path& folder) { return holds_entry_with_extension(folder, {"pyc", "pyo"}); }

bool holds_entry_with_extension(const fs::path& folder, std::initializer_list<std::string_view> extensions) {
  bool found = false;
  list_folder(folder, marker_buffer(), [&](std::string_view name, unsigned char) {
    const auto ext = extension_of(name);
    if (!ext || !text::is_valid_utf8(*ext)) return true;
    found = std::find(extensions.begin(), extensions.end(), *ext) != extensions.end();
    return !found;
  });
  return found;
}

bool any_marker_file(const fs::path& folder, std::initializer_list<std::string_view> names) {
  return any_marker_in(folder, std::span<const std::string_view>(names.begin(), names.size()));
}

}  // namespace velloran_core::scanner

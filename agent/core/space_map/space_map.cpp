#include "space_map/space_map.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <system_error>
#include <utility>

#include "files.hpp"
#include "logging.hpp"
#include "paths.hpp"
#include "posix/fd.hpp"
#include "text.hpp"
#include "types.hpp"

namespace velloran_core::space_map {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

constexpr std::string_view kTarget = "velloran_core::space_map";

// ---- The buckets ---------------------------------------------------------------------------

enum Slot : size_t {
  kAppData,
  kToolCaches,
  kApplications,
  kProjects,
  kMedia,
  kDocuments,
  kDownloads,
  kHomeOther,
  kSharedLibrary,
  kOtherUsers,
};

struct BucketText {
  std::string_view key;
  std::string_view name;
  std::string_view detail;
};

constexpr BucketText kBuckets[kBucketCount] = {
    {"app_data"sv, "App data and caches"sv, "~/Library — what your apps store on your behalf"sv},
    {"tool_caches"sv, "Hidden tool folders"sv, "Dot-folders in your home: package managers, SDKs, emulators"sv},
    {"applications"sv, "Applications"sv, "Installed apps"sv},
    {"projects"sv, "Projects and code"sv, "Folders holding a project manifest"sv},
    {"media"sv, "Photos, music and video"sv, "~/Pictures, ~/Music, ~/Movies"sv},
    {"documents"sv, "Documents and Desktop"sv, "Your own files"sv},
    {"downloads"sv, "Downloads"sv, "~/Downloads"sv},
    {"home_other"sv, "Other home folders"sv, "Everything else directly in your home folder"sv},
    {"shared_library"sv, "System-wide app support"sv, "/Library — shared by every account on this Mac"sv},
    {"other_users"sv, "Other accounts"sv, "Home folders belonging to other users"sv},
};

// Where a folder directly in the home folder belongs, by its name alone; none for the folders
// that the other rules place.
std::optional<Slot> slot_of_named_folder(std::string_view name) {
  if (name == "Library") return kAppData;
  if (name == "Music" || name == "Movies" || name == "Pictures") return kMedia;
  if (name == "Desktop" || name == "Documents") return kDocuments;
  if (name == "Downloads") return kDownloads;
  if (name == "Applications") return kApplications;
  return std::nullopt;
}

// The device and inode of a folder, so that one folder reached under two names (a case variant
// on a case-insensitive disk, a firm link) is measured once.
std::optional<folder_size::InodeKey> identity(const fs::path& path, bool follow) {
  struct stat st {};
  const int rc = follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) return std::nullopt;
  return folder_size::InodeKey{st.st_dev, st.st_ino};
}

bool contains_identity(const std::vector<folder_size::InodeKey>& known,
                       const std::optional<folder_size::InodeKey>& key) {
  return key && std::find(known.begin(), known.end(), *key) != known.end();
}

bool is_project_root(const fs::path& path, const std::vector<fs::path>& roots) {
  return std::any_of(roots.begin(), roots.end(), [&](const fs::path& root) { return paths::same_path(path, root); });
}

// Threads for one folder measurement. A cold map waits on the disk far more than on the
// processors, and more reads in flight shorten that wait: twice the processors measured clearly
// faster than once from an empty page cache, and no slower from a warm one.
unsigned walk_threads() { return 2 * platform::processor_count(); }

bool can_list(const fs::path& folder) {
  return posix::Fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)).valid();
}

// The real path of the folder that measuring `root` walks; none when the root is a link or no
// folder, which adds no folder of its own.
std::optional<std::string> measured_folder(const fs::path& root) {
  struct stat st {};
  if (::lstat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  std::error_code ec;
  fs::path real = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  return std::move(real).native();
}

// The project roots outside the home folder that no other root measures already. A project
// folder inside another one, or inside the home folder, "/Applications", "/Library" or another
// account reached under another name, is counted with that folder, once; so is one listed
// before the folder that holds it. Compared by the folders the paths name, links resolved.
std::vector<fs::path> outermost_elsewhere(std::vector<fs::path> elsewhere, const fs::path& home,
                                          const std::vector<std::vector<fs::path>>& planned) {
  std::vector<std::string> covered;
  std::error_code ec;
  if (fs::path real_home = fs::canonical(home, ec); !ec) covered.push_back(std::move(real_home).native());
  for (const size_t slot : {kApplications, kSharedLibrary, kOtherUsers}) {
    for (const fs::path& root : planned[slot]) {
      if (auto real = measured_folder(root)) covered.push_back(std::move(*real));
    }
  }
  std::vector<std::optional<std::string>> real;
  real.reserve(elsewhere.size());
  for (const fs::path& root : elsewhere) real.push_back(measured_folder(root));

  const auto inside_another = [&](size_t i) {
    if (!real[i]) return false;
    for (const std::string& c : covered) {
      if (paths::starts_with(*real[i], c)) return true;
    }
    for (size_t j = 0; j < real.size(); ++j) {
      if (j != i && real[j] && paths::starts_with(*real[i], *real[j]) && !paths::same_path(*real[i], *real[j]))
        return true;
    }
    return false;
  };
  std::vector<fs::path> kept;
  for (size_t i = 0; i < elsewhere.size(); ++i) {
    if (!inside_another(i)) kept.push_back(std::move(elsewhere[i]));
  }
  return kept;
}

}  // namespace

// ---- The space map -------------------------------------------------------------------------

std::vector<BucketPlan> plan(const fs::path& home, const std::vector<fs::path>& project_roots,
                             const platform::SystemLayout& layout) {
  std::vector<std::vector<fs::path>> roots(kBucketCount);
  roots[kApplications].push_back(layout.path("/Applications"));

  // Every folder directly in the home folder, by identity, so that a project root outside it
  // that is one of them under another name is not counted twice.
  std::vector<folder_size::InodeKey> planned;
  if (const auto home_identity = identity(home, true)) planned.push_back(*home_identity);
  files::for_each_entry(home, [&](const fs::directory_entry& entry) {
    const fs::path& path = entry.path();
    const std::string name = text::display_text(path.filename());
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      roots[kHomeOther].push_back(path);
      return;
    }
    planned.push_back(folder_size::InodeKey{st.st_dev, st.st_ino});
    Slot slot = kHomeOther;
    if (const auto named = slot_of_named_folder(name)) {
      slot = *named;
    } else if (name.starts_with('.')) {
      slot = kToolCaches;
    } else if (is_project_root(path, project_roots)) {
      slot = kProjects;
    }
    roots[slot].push_back(path);
  });

  roots[kSharedLibrary].push_back(layout.path("/Library"));

  files::for_each_entry(layout.path("/Users"), [&](const fs::directory_entry& entry) {
    const fs::path& path = entry.path();
    const std::string name = text::display_text(path.filename());
    if (paths::same_path(path, home) || name == "Guest" || name.starts_with('.')) return;
    roots[kOtherUsers].push_back(path);
  });

  // Project folders elsewhere on the home folder's volume. Those inside the home folder are
  // counted already by the bucket of the home entry that holds them.
  std::vector<fs::path> elsewhere;
  for (const fs::path& root : project_roots) {
    if (paths::starts_with(root, home) || is_project_root(root, roots[kProjects]) || is_project_root(root, elsewhere))
      continue;
    if (!same_volume(root, home)) continue;
    const auto key = identity(root, false);
    if (contains_identity(planned, key)) continue;
    if (key) planned.push_back(*key);
    elsewhere.push_back(root);
  }
  for (fs::path& root : outermost_elsewhere(std::move(elsewhere), home, roots))
    roots[kProjects].push_back(std::move(root));

  std::vector<BucketPlan> plans;
  plans.reserve(kBucketCount);
  for (size_t i = 0; i < kBucketCount; ++i) {
    plans.push_back(
        BucketPlan{kBuckets[i].key, std::string(kBuckets[i].name), kBuckets[i].detail, std::move(roots[i])});
  }
  return plans;
}

std::vector<BucketPlan> plan(const fs::path& home, const std::vector<fs::path>& project_roots) {
  return plan(home, project_roots, platform::SystemLayout::current());
}

MeasuredBucket measure(const BucketPlan& plan, folder_size::SharedCache* cache) {
  // The home Library, /Library and /Applications are most of the map's reading: one measurement
  // of such a tree is spread over the processors.
  return measure(plan, [cache](const fs::path& folder) {
    return folder_size::cached_own_size(folder, cache, folder_size::kDefaultMaxAge, walk_threads());
  });
}

namespace {

// Adds a file with several links that the bucket counted in one root to those of its other roots:
// true when another root counted it already, so that the bucket holds it once.
bool counted_before(folder_size::LinkedFiles& in_bucket, const folder_size::InodeKey& key,
                    const folder_size::LinkedFile& file) {
  auto [it, first] = in_bucket.try_emplace(key, file);
  if (first) return false;
  it->second.met += file.met;
  return true;
}

}  // namespace

MeasuredBucket measure(const BucketPlan& plan, const FolderSize& size_of) {
  MeasuredBucket measured{Bucket{std::string(plan.key), plan.name, std::string(plan.detail), plan.roots, 0, {}}, {}};
  Bucket& bucket = measured.bucket;
  folder_size::LinkedFiles& linked = measured.linked_outside;
  for (const fs::path& root : plan.roots) {
    struct stat st {};
    if (::lstat(root.c_str(), &st) != 0) {
      bucket.unreadable.push_back(root);
    } else if (S_ISREG(st.st_mode)) {
      // A file directly in the home folder may be a link of one that a folder holds too.
      const uint64_t bytes = static_cast<uint64_t>(st.st_blocks) * 512;
      if (st.st_nlink < 2 || !counted_before(linked, folder_size::InodeKey{st.st_dev, st.st_ino},
                                             folder_size::LinkedFile{bytes, st.st_nlink, 1}))
        bucket.size_bytes = types::add_bytes(bucket.size_bytes, bytes);
    } else if (S_ISDIR(st.st_mode)) {
      if (!can_list(root)) {
        bucket.unreadable.push_back(root);
        continue;
      }
      // A root whose measurement fails is reported as not read, so that the bucket still
      // arrives with what the other roots hold and says it is at least that large.
      try {
        folder_size::OwnSize own = size_of(root);
        uint64_t bytes = own.sizes.allocated_bytes;
        for (const auto& [key, file] : own.linked_outside) {
          if (counted_before(linked, key, file)) bytes -= std::min(bytes, file.allocated_bytes);
        }
        bucket.size_bytes = types::add_bytes(bucket.size_bytes, bytes);
      } catch (const std::exception& e) {
        logging::error(kTarget, "a bucket root could not be measured",
                       {{"root", text::display_text(root)}, {"error", std::string_view(e.what())}});
        bucket.unreadable.push_back(root);
      } catch (...) {
        logging::error(kTarget, "a bucket root could not be measured", {{"root", text::display_text(root)}});
        bucket.unreadable.push_back(root);
      }
    }
    // Links, sockets and the like hold no space of their own worth naming.
  }
  // A file all of whose links lie in this bucket's roots is in no other bucket.
  std::erase_if(linked, [](const auto& entry) { return entry.second.met >= entry.second.links; });
  return measured;
}

CountedOnce::CountedOnce(size_t bucket_count) : waiting_(bucket_count), arrived_(bucket_count, false) {}

std::vector<Bucket> CountedOnce::arrive(size_t index, MeasuredBucket measured) {
  std::vector<Bucket> final;
  if (index >= arrived_.size() || arrived_[index]) return final;
  arrived_[index] = true;
  // None of its files is in another bucket: nothing of it can count elsewhere first.
  if (measured.linked_outside.empty()) {
    final.push_back(std::move(measured.bucket));
  } else {
    waiting_[index] = std::move(measured);
  }
  for (; arrived_before_ < arrived_.size() && arrived_[arrived_before_]; ++arrived_before_) {
    if (auto& next = waiting_[arrived_before_]) {
      settle(*next, final);
      next.reset();
    }
  }
  return final;
}

std::vector<Bucket> CountedOnce::rest() {
  std::vector<Bucket> final;
  for (auto& next : waiting_) {
    if (next) settle(*next, final);
    next.reset();
  }
  return final;
}

void CountedOnce::settle(MeasuredBucket& measured, std::vector<Bucket>& final) {
  // Every bucket before it has settled: a file one of them counted is theirs.
  Bucket& bucket = measured.bucket;
  for (const auto& [key, file] : measured.linked_outside) {
    if (!counted_.insert(key).second) bucket.size_bytes -= std::min(bucket.size_bytes, file.allocated_bytes);
  }
  final.push_back(std::move(bucket));
}

Bucket unmeasured(const BucketPlan& plan) {
  return Bucket{std::string(plan.key), plan.name, std::string(plan.detail), plan.roots, 0, plan.roots};
}

SpaceMap assemble(uint64_t total_bytes, uint64_t free_bytes, std::vector<Bucket> buckets) {
  SpaceMap map;
  std::stable_sort(buckets.begin(), buckets.end(),
                   [](const Bucket& a, const Bucket& b) { return a.size_bytes > b.size_bytes; });
  map.buckets = std::move(buckets);
  map.total_bytes = total_bytes;
  map.free_bytes = free_bytes;
  map.used_bytes = free_bytes > total_bytes ? 0 : total_bytes - free_bytes;
  for (const Bucket& b : map.buckets) map.accounted_bytes = types::add_bytes(map.accounted_bytes, b.size_bytes);
  map.unaccounted_bytes = map.accounted_bytes > map.used_bytes ? 0 : map.used_bytes - map.accounted_bytes;
  return map;
}

std::vector<fs::path> off_volume_roots(const fs::path& home, const std::vector<fs::path>& project_roots) {
  std::vector<fs::path> off;
  for (const fs::path& root : project_roots) {
    if (!paths::starts_with(root, home) && !same_volume(root, home)) off.push_back(root);
  }
  return off;
}

bool same_volume(const fs::path& a, const fs::path& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

}  // namespace velloran_core::space_map

#include "folder_size/browse_cache.hpp"
#include "files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>

#include "folder_size/large_files.hpp"
#include "home.hpp"
#include "json_record.hpp"
#include "platform/platform.hpp"
#include "posix/fd.hpp"
#include "posix/io.hpp"
#include "stat_times.hpp"
#include "text.hpp"

namespace velloran_core::folder_size {
namespace fs = std::filesystem;
namespace {

// The file as it is read: a record like every other, so a key given twice, a negative or
// fractional number or a wrong type makes the whole file unreadable.
struct FileImage {
  uint32_t version = 0;
  BrowseCache::Dirs dirs;
  BrowseCache::TopFileLists top_files;
  BrowseCache::Invalidations invalidated;
};

const json_record::Schema<FileImage>& file_schema() {
  using json_record::Record;
  static const json_record::Schema<TopFile> top_file =
      Record<TopFile>("TopFile").field("path", &TopFile::path).field("size_bytes", &TopFile::size_bytes);
  static const json_record::Schema<DirSize> dir_size =
      Record<DirSize>("DirSize")
          .field("size_bytes", &DirSize::size_bytes)
          .field("apparent_bytes", &DirSize::apparent_bytes)
          .field("computed_at", &DirSize::computed_at)
          .field("mtime_ns", &DirSize::mtime_ns)
          .optional("links_inside", &DirSize::links_inside)
          .optional("freed_bytes", &DirSize::freed_bytes)
          .optional("large_files", &DirSize::large_files, json_record::optional_of(json_record::list(top_file)))
          .optional("partial", &DirSize::partial)
          .optional("unlistable", &DirSize::unlistable);
  static const json_record::Schema<TopFiles> top_files =
      Record<TopFiles>("TopFiles")
          .field("computed_at", &TopFiles::computed_at)
          .field("files", &TopFiles::files, json_record::list(top_file));
  static const json_record::Schema<FileImage> file =
      Record<FileImage>("BrowseCache")
          .field("version", &FileImage::version)
          .field("dirs", &FileImage::dirs, json_record::map<BrowseCache::Dirs>(dir_size))
          .field("top_files", &FileImage::top_files, json_record::map<BrowseCache::TopFileLists>(top_files))
          .optional("invalidated", &FileImage::invalidated);
  return file;
}

// A path key exactly as the caller spells it, or none when it is not UTF-8 (such paths are
// never stored, looked up or invalidated).
std::optional<std::string> key_of(const fs::path& path) {
  const std::string& s = path.native();
  if (!text::is_valid_utf8(s)) return std::nullopt;
  return s;
}

size_t shared_length(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  return static_cast<size_t>(std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n), b.begin()).first -
                             a.begin());
}

// Calls `visit` with every entry of `m` whose key overlaps `p`, each once: equal to it, below it
// or above it, compared as text ("/a/bc" is not below "/a/b"; everything absolute is below "/"). The
// cost grows with the length of `p` and of the keys met, never with their product: a path of
// hundreds of thousands of components is forgotten as fast as it was read.
template <class Map, class Visit>
void for_each_overlapping(Map& m, std::string_view p, Visit&& visit) {
  const auto at_p = m.lower_bound(p);

  // p itself and the keys below it: those that begin with p followed by a slash, or below "/"
  // every absolute key. They follow p in the sorted order.
  auto it = at_p;
  if (p == "/") {
    for (; it != m.end() && it->first.starts_with('/'); ++it) visit(it);
  } else {
    if (it != m.end() && it->first == p) visit(it);
    const std::string below = std::string(p) + "/";
    for (it = m.lower_bound(below); it != m.end() && it->first.starts_with(below); ++it) visit(it);
  }

  // The keys above p are beginnings of p, so they sort before it, and every key between such
  // a beginning and p starts with it. Walking down from p's place, a key that is no beginning
  // of p therefore bounds those still to be found: they begin what it shares with p, and the
  // walk jumps there. Each key is looked at once.
  for (auto pos = at_p; pos != m.begin();) {
    const auto prev = std::prev(pos);
    const std::string_view k = prev->first;
    const size_t shared = shared_length(k, p);
    if (shared == k.size()) {
      // A beginning of p; it lies above p when it ends at one of p's slashes, or is the root.
      if (p[k.size()] == '/' || k == "/") visit(prev);
      pos = prev;
      continue;
    }
    const std::string_view bound = p.substr(0, shared);
    pos = m.lower_bound(bound);
    if (pos != m.end() && pos->first == bound) ++pos;
  }
}

template <class Map>
void erase_overlapping(Map& m, std::string_view p) {
  std::vector<typename Map::iterator> doomed;
  for_each_overlapping(m, p, [&](auto it) { doomed.push_back(it); });
  for (auto it : doomed) m.erase(it);
}

// True when an invalidation at or after `computed_at` overlaps `key`.
bool invalidated_since(BrowseCache::Invalidations& invalidated, std::string_view key, uint64_t computed_at) {
  bool hit = false;
  for_each_overlapping(invalidated, key, [&](auto it) { hit = hit || it->second >= computed_at; });
  return hit;
}

// Drops every entry for which `drop` (key, value) is true.
template <class Map, class Drop>
void erase_if_entry(Map& m, Drop&& drop) {
  for (auto it = m.begin(); it != m.end();) it = drop(it->first, it->second) ? m.erase(it) : std::next(it);
}

// The number of components of a path key ("/a//b/" has two).
size_t depth_of(std::string_view key) {
  size_t depth = 0;
  bool in_name = false;
  for (const char c : key) {
    if (c == '/') {
      in_name = false;
    } else if (!in_name) {
      in_name = true;
      ++depth;
    }
  }
  return depth;
}

// Keeps the `keep` newest entries when there are more than `limit`. Of entries measured at the
// same time the ones nearest the root stay: a browse records a folder's children together with
// their own subfolders, and the children are what its next browse asks for.
template <class Map>
void trim(Map& m, size_t limit, size_t keep) {
  if (m.size() <= limit) return;
  struct Candidate {
    uint64_t computed_at;
    size_t depth;
    typename Map::iterator it;
  };
  std::vector<Candidate> by_age;
  by_age.reserve(m.size());
  for (auto it = m.begin(); it != m.end(); ++it)
    by_age.push_back(Candidate{it->second.computed_at, depth_of(it->first), it});
  std::nth_element(by_age.begin(), by_age.begin() + static_cast<std::ptrdiff_t>(keep), by_age.end(),
                   [](const Candidate& a, const Candidate& b) {
                     if (a.computed_at != b.computed_at) return a.computed_at > b.computed_at;
                     if (a.depth != b.depth) return a.depth < b.depth;
                     return a.it->first < b.it->first;
                   });
  for (auto i = keep; i < by_age.size(); ++i) m.erase(by_age[i].it);
}

// A list of files as the file holds it.
nlohmann::ordered_json files_text(const std::vector<TopFile>& files) {
  using ordered_json = nlohmann::ordered_json;
  ordered_json list(ordered_json::value_t::array);
  for (const auto& f : files) {
    ordered_json file(ordered_json::value_t::object);
    auto& m = file.get_ref<ordered_json::object_t&>();
    m.emplace_back("path", f.path);
    m.emplace_back("size_bytes", f.size_bytes);
    list.push_back(std::move(file));
  }
  return list;
}

// The compact file text, keys in the file's order.
std::optional<std::string> to_text(const BrowseCache& cache) {
  using ordered_json = nlohmann::ordered_json;
  try {
    // Members of the three maps come from sorted maps, so they are unique and can be appended
    // without the ordered object's linear key search.
    ordered_json dirs(ordered_json::value_t::object);
    auto& dir_members = dirs.get_ref<ordered_json::object_t&>();
    dir_members.reserve(cache.dirs().size());
    for (const auto& [key, d] : cache.dirs()) {
      ordered_json v(ordered_json::value_t::object);
      auto& m = v.get_ref<ordered_json::object_t&>();
      m.emplace_back("size_bytes", d.size_bytes);
      m.emplace_back("apparent_bytes", d.apparent_bytes);
      m.emplace_back("computed_at", d.computed_at);
      m.emplace_back("mtime_ns", d.mtime_ns);
      if (d.links_inside) m.emplace_back("links_inside", true);
      if (d.freed_bytes) m.emplace_back("freed_bytes", *d.freed_bytes);
      if (d.large_files) m.emplace_back("large_files", files_text(*d.large_files));
      if (d.partial) {
        m.emplace_back("partial", true);
        m.emplace_back("unlistable", d.unlistable);
      }
      dir_members.emplace_back(key, std::move(v));
    }
    ordered_json lists(ordered_json::value_t::object);
    auto& list_members = lists.get_ref<ordered_json::object_t&>();
    for (const auto& [key, t] : cache.top_files()) {
      ordered_json v(ordered_json::value_t::object);
      auto& m = v.get_ref<ordered_json::object_t&>();
      m.emplace_back("computed_at", t.computed_at);
      m.emplace_back("files", files_text(t.files));
      list_members.emplace_back(key, std::move(v));
    }
    ordered_json invalidated(ordered_json::value_t::object);
    auto& inv_members = invalidated.get_ref<ordered_json::object_t&>();
    for (const auto& [key, t] : cache.invalidated()) inv_members.emplace_back(key, t);

    ordered_json root(ordered_json::value_t::object);
    auto& r = root.get_ref<ordered_json::object_t&>();
    r.emplace_back("version", cache.version());
    r.emplace_back("dirs", std::move(dirs));
    r.emplace_back("top_files", std::move(lists));
    r.emplace_back("invalidated", std::move(invalidated));
    return root.dump();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Replaces `file` with `data` through a temporary file of this process's own in the same folder,
// so that agents saving at the same moment never rename each other's half-written file into place.
void replace_file(const fs::path& file, std::string_view data) {
  static std::atomic<uint64_t> serial{0};
  const std::string stem = file.stem().native();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path tmp = file.parent_path() / (stem + "." + std::to_string(::getpid()) + "-" +
                                               std::to_string(serial.fetch_add(1)) + ".json.tmp");
    posix::Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd.valid()) {
      if (errno == EEXIST) continue;  // left behind by an earlier process with the same id
      return;
    }
    const bool written = posix::write_all(fd.get(), data);
    const bool closed = fd.close();
    if (!written || !closed || ::rename(tmp.c_str(), file.c_str()) != 0) ::unlink(tmp.c_str());
    return;
  }
}

// The process id in the name of a temporary file that `replace_file` made for `file`
// ("browse-cache.<pid>-<n>.json.tmp"), or absent for any other name.
std::optional<pid_t> temporary_file_owner(std::string_view name, const fs::path& file) {
  const std::string prefix = file.stem().native() + ".";
  constexpr std::string_view kSuffix = ".json.tmp";
  if (!name.starts_with(prefix) || !name.ends_with(kSuffix)) return std::nullopt;
  name = name.substr(prefix.size(), name.size() - prefix.size() - kSuffix.size());
  const size_t dash = name.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view pid = name.substr(0, dash), serial = name.substr(dash + 1);
  const auto digits = [](std::string_view d) {
    return !d.empty() && std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(pid) || !digits(serial) || pid.size() > 9) return std::nullopt;
  const long value = std::stol(std::string(pid));
  if (value <= 0) return std::nullopt;
  return static_cast<pid_t>(value);
}

// An agent ended between writing its temporary file and renaming it leaves that file behind for
// good. A save removes those of processes that no longer run; a file of a process that still
// runs may be a save under way and is left alone, and so is our own.
void remove_leftovers(const fs::path& file) {
  const pid_t self = ::getpid();
  files::for_each_entry(file.parent_path(), [&](const fs::directory_entry& entry) {
    const auto owner = temporary_file_owner(entry.path().filename().native(), file);
    if (!owner || *owner == self) return;
    if (::kill(*owner, 0) == 0 || errno != ESRCH) return;
    ::unlink(entry.path().c_str());
  });
}

// The metadata of `path` itself (links not followed); false when it cannot be read or the path
// holds a NUL.
bool own_metadata(const fs::path& path, struct stat& st) {
  // A NUL would end the path early, naming another entry.
  if (path.native().find('\0') != std::string::npos) return false;
  return ::lstat(path.c_str(), &st) == 0;
}

// Whether `list` can name the folders a partial figure's walk could not list: at least one, at
// most kMaxUnlistable, each a path below the figure's folder by plain names that are text (the
// file is anybody's to write, and each is opened at every lookup).
bool names_folders_below(const std::vector<std::string>& list) {
  if (list.empty() || list.size() > kMaxUnlistable) return false;
  return std::all_of(list.begin(), list.end(),
                     [](const std::string& path) { return text::is_valid_utf8(path) && plain_pieces(path); });
}

// Whether each folder of `list` (paths below `folder`) still exists and still cannot be listed by
// us: one attempt to open each. One that opens, is gone, or is no longer a folder ends it.
bool still_unlistable(const fs::path& folder, const std::vector<std::string>& list) {
  std::string path = folder.native();
  if (path.empty() || path.back() != '/') path.push_back('/');
  const size_t base = path.size();
  for (const std::string& below : list) {
    path.resize(base);
    path.append(below);
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      return false;
    }
    if (errno != EACCES && errno != EPERM) return false;
  }
  return true;
}

// The modification time in nanoseconds since 1970 of metadata already read; none before 1970.
std::optional<uint64_t> mtime_ns_of(const struct stat& st) {
  const timespec& t = platform::modified_time(st);
  if (t.tv_sec < 0 || t.tv_nsec < 0) return std::nullopt;
  const auto seconds = static_cast<uint64_t>(t.tv_sec);
  const auto nanos = static_cast<uint64_t>(t.tv_nsec);
  constexpr uint64_t kBillion = 1'000'000'000;
  if (seconds > (std::numeric_limits<uint64_t>::max() - nanos) / kBillion) return std::nullopt;
  return seconds * kBillion + nanos;
}

}  // namespace

void Unlistable::add(std::string path) {
  if (too_many_) return;
  if (paths_.size() == kMaxUnlistable) {
    too_many_ = true;
    paths_.clear();
    return;
  }
  paths_.push_back(std::move(path));
}

void Unlistable::merge(Unlistable&& inside) {
  if (inside.too_many_) {
    too_many_ = true;
    paths_.clear();
    return;
  }
  for (std::string& path : inside.paths_) add(std::move(path));
}

std::optional<std::vector<std::string>> Unlistable::below(std::string_view folder) const {
  if (too_many_) return std::nullopt;
  std::vector<std::string> list;
  list.reserve(paths_.size());
  for (const std::string& path : paths_) {
    if (!path.starts_with(folder)) return std::nullopt;
    std::string_view rest = std::string_view(path).substr(folder.size());
    if (!folder.ends_with('/') && !rest.starts_with('/')) return std::nullopt;
    while (rest.starts_with('/')) rest.remove_prefix(1);
    if (rest.empty()) return std::nullopt;
    list.emplace_back(rest);
  }
  return list;
}

BrowseCache::BrowseCache(clock::Clock clock) : clock_(std::move(clock)) {}

uint64_t BrowseCache::now() const {
  const long long s = clock::epoch_seconds(clock_.now());
  return s < 0 ? 0 : static_cast<uint64_t>(s);
}

uint64_t BrowseCache::age(uint64_t computed_at) const {
  const uint64_t n = now();
  return n > computed_at ? n - computed_at : 0;
}

BrowseCache BrowseCache::load(const fs::path& file, clock::Clock clock) {
  BrowseCache cache(std::move(clock));
  const auto content = files::read_regular_file(file, kMaxFileBytes);
  if (!content) return cache;
  auto image = json_record::read(*content, file_schema());
  if (!image || image->version != kVersion) return cache;
  cache.dirs_ = std::move(image->dirs);
  // A figure measured past a folder that could not be listed holds only with the folders it
  // missed (an earlier agent kept such figures without them, for good).
  erase_if_entry(cache.dirs_,
                 [](const std::string&, const DirSize& d) { return d.partial && !names_folders_below(d.unlistable); });
  for (auto& [key, d] : cache.dirs_)
    if (!d.partial) d.unlistable.clear();
  cache.top_files_ = std::move(image->top_files);
  cache.invalidated_ = std::move(image->invalidated);
  return cache;
}

std::optional<DirSize> BrowseCache::entry_within(const fs::path& folder, uint64_t max_age_seconds) const {
  const auto key = key_of(folder);
  if (!key) return std::nullopt;
  const auto it = dirs_.find(*key);
  if (it == dirs_.end()) return std::nullopt;
  if (age(it->second.computed_at) >= max_age_seconds) return std::nullopt;
  struct stat own {};
  if (!own_metadata(folder, own)) return std::nullopt;
  const auto mtime = mtime_ns_of(own);
  if (!mtime || *mtime != it->second.mtime_ns) return std::nullopt;
  if (!could_be_measured(it->second, folder, own.st_dev)) return std::nullopt;
  if (it->second.partial && !still_unlistable(folder, it->second.unlistable)) return std::nullopt;
  return it->second;
}

bool BrowseCache::could_be_measured(const DirSize& d, const fs::path& folder, dev_t device) const {
  auto [at, first] = volume_bytes_.try_emplace(device);
  if (first) {
    const auto figures = platform::volume_figures(folder);
    if (figures) at->second = figures->total_bytes;
  }
  // A walk counts the blocks of one volume, unless the folder holds another one: a folder larger
  // than its volume is then walked again. What removing it gives back may pass what it holds by
  // the blocks of its links (a link with a long target takes one of its own), never its volume.
  return !at->second || (d.size_bytes <= *at->second && d.freed_bytes.value_or(0) <= *at->second);
}

void BrowseCache::record_walked(const fs::path& folder, const WalkedFigure& figure, uint64_t mtime,
                                uint64_t started_at) {
  const auto key = key_of(folder);
  if (!key) return;
  if (figure.partial && (!figure.unlistable || !names_folders_below(*figure.unlistable))) return;
  std::optional<std::vector<TopFile>> large_files = figure.large_files;
  // A list naming a path its readers would pass over (see plain_pieces) is not kept: the figure
  // without it makes the folder walked again, which shows the file.
  if (large_files && !std::all_of(large_files->begin(), large_files->end(), [](const TopFile& f) {
        return text::is_valid_utf8(f.path) && !text::has_control_character(f.path);
      }))
    large_files.reset();
  dirs_.insert_or_assign(
      *key, DirSize{figure.sizes.allocated_bytes, figure.sizes.apparent_bytes, started_at, mtime,
                    figure.links == Links::all_inside, figure.freed_bytes, std::move(large_files), figure.partial,
                    figure.partial ? *figure.unlistable : std::vector<std::string>{}});
  dirty_ = true;
}

void BrowseCache::record_top_files(const fs::path& folder, const std::vector<std::pair<fs::path, uint64_t>>& files,
                                   uint64_t started_at) {
  const auto key = key_of(folder);
  if (!key) return;
  TopFiles entry{started_at, {}};
  entry.files.reserve(files.size());
  for (const auto& [path, size] : files) entry.files.push_back(TopFile{text::display_text(path), size});
  top_files_.insert_or_assign(*key, std::move(entry));
  dirty_ = true;
}

void BrowseCache::invalidate_subtree(const fs::path& path) {
  const auto key = key_of(path);
  if (!key) return;
  erase_overlapping(dirs_, *key);
  erase_overlapping(top_files_, *key);
  invalidated_.insert_or_assign(*key, now());
  dirty_ = true;
}

void BrowseCache::save(const fs::path& file) {
  if (!dirty_) return;
  BrowseCache disk = load(file, clock_);

  // Of two measurements of one folder the newer wins; equal times keep ours.
  for (auto& [key, d] : disk.dirs_) {
    auto it = dirs_.find(key);
    if (it == dirs_.end())
      dirs_.emplace(key, d);
    else if (it->second.computed_at < d.computed_at)
      it->second = d;
  }
  for (auto& [key, t] : disk.top_files_) {
    auto it = top_files_.find(key);
    if (it == top_files_.end())
      top_files_.emplace(key, std::move(t));
    else if (it->second.computed_at < t.computed_at)
      it->second = std::move(t);
  }
  for (const auto& [key, t] : disk.invalidated_) {
    auto [it, inserted] = invalidated_.try_emplace(key, t);
    if (!inserted) it->second = std::max(it->second, t);
  }

  // An invalidation made in the same second as a measurement wins over it.
  erase_if_entry(
      dirs_, [&](const std::string& k, const DirSize& d) { return invalidated_since(invalidated_, k, d.computed_at); });
  erase_if_entry(top_files_, [&](const std::string& k, const TopFiles& t) {
    return invalidated_since(invalidated_, k, t.computed_at);
  });

  erase_if_entry(dirs_, [&](const std::string&, const DirSize& d) { return age(d.computed_at) >= kMaxAgeSeconds; });
  erase_if_entry(top_files_,
                 [&](const std::string&, const TopFiles& t) { return age(t.computed_at) >= kMaxAgeSeconds; });
  erase_if_entry(invalidated_, [&](const std::string&, uint64_t t) { return age(t) >= kMaxAgeSeconds; });

  trim(dirs_, kMaxDirs, kKeepDirs);
  trim(top_files_, kMaxTopFiles, kKeepTopFiles);

  // A file larger than `load` reads would be an empty cache for every agent after us.
  auto content = to_text(*this);
  while (content && content->size() > kMaxFileBytes && shed_for_size()) content = to_text(*this);
  if (!content || content->size() > kMaxFileBytes) return;
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  replace_file(file, *content);
  remove_leftovers(file);
  dirty_ = false;
}

bool BrowseCache::shed_for_size() {
  // The older half of what is least missed, at least one: first the largest-file lists kept with
  // folder sizes (a figure without its list is walked again by browsing, and serves the rest
  // as it is), then the lists of browsed folders, then folder sizes themselves.
  const auto older_half = [](std::vector<std::pair<uint64_t, std::string>>& by_age) {
    std::sort(by_age.begin(), by_age.end());
    by_age.resize(std::max<size_t>(1, by_age.size() / 2));
  };
  std::vector<std::pair<uint64_t, std::string>> by_age;
  for (const auto& [key, d] : dirs_)
    if (d.large_files) by_age.emplace_back(d.computed_at, key);
  if (!by_age.empty()) {
    older_half(by_age);
    for (const auto& [at, key] : by_age) dirs_.at(key).large_files.reset();
    return true;
  }
  for (const auto& [key, t] : top_files_) by_age.emplace_back(t.computed_at, key);
  if (!by_age.empty()) {
    older_half(by_age);
    for (const auto& [at, key] : by_age) top_files_.erase(key);
    return true;
  }
  for (const auto& [key, d] : dirs_) by_age.emplace_back(d.computed_at, key);
  if (!by_age.empty()) {
    older_half(by_age);
    for (const auto& [at, key] : by_age) dirs_.erase(key);
    return true;
  }
  // Only removals remain: one at the root as late as the latest of them forgets, in every agent
  // that saves later, all that any of them did, and more.
  if (invalidated_.size() > 1 || (invalidated_.size() == 1 && invalidated_.begin()->first != "/")) {
    uint64_t latest = 0;
    for (const auto& [key, t] : invalidated_) latest = std::max(latest, t);
    invalidated_ = {{"/", latest}};
    return true;
  }
  return false;
}

void SharedCache::save_unless_poisoned(const fs::path& file) {
  const std::lock_guard guard(lock);
  if (!poisoned) cache.save(file);
}

std::optional<fs::path> cache_path() {
  const auto home = home::home_folder();
  if (!home) return std::nullopt;
  return *home / ".velloran" / "browse-cache.json";
}

void OpenedCache::save() const {
  if (shared && file) shared->save_unless_poisoned(*file);
}

OpenedCache open_shared() {
  OpenedCache opened;
  opened.file = cache_path();
  if (opened.file) opened.shared = std::make_unique<SharedCache>(BrowseCache::load(*opened.file));
  return opened;
}

void forget_removed(const std::vector<fs::path>& paths) {
  const auto file = cache_path();
  if (!file) return;
  auto cache = BrowseCache::load(*file);
  for (const fs::path& path : paths) cache.invalidate_subtree(path);
  cache.save(*file);
}

std::optional<uint64_t> mtime_ns(const fs::path& path) {
  struct stat st {};
  if (!own_metadata(path, st)) return std::nullopt;
  return mtime_ns_of(st);
}

}  // namespace velloran_core::folder_size

#include "tree_walk/tree_walk.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "folder_stream.hpp"
#include "platform/platform.hpp"

namespace velloran_core::tree_walk {
namespace {

// Folder handles one walk keeps open at most, so that the many walks of a scan or a browse stay
// well inside the process's descriptor limit (256 by default on macOS). Deeper folders are
// listed whole and closed, and their entries are reached by a path relative to the deepest open
// folder above them.
constexpr size_t kMaxOpenFolders = 16;
// A folder whose relative path would be longer than this, or have more components, gets an open
// handle of its own instead: no path handed to the system comes near its length limit, and no
// lookup resolves more than a few dozen components.
constexpr size_t kMaxRelativePath = 3072;
constexpr size_t kMaxRelativeDepth = 32;

constexpr int kOpenFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct Frame {
  bool open = false;  // an open frame reads its listing as it goes
  platform::FolderStream stream;
  int fd = -1;  // open frame: its own handle; listed-whole frame: the handle its paths start from
  // Listed-whole frame: its entries are arena[next, end) and its path relative to `fd` is
  // rel[rel_begin, rel_end), ending in '/'. Open frame: rel_begin == rel_end == where the
  // relative paths of the frames below it start.
  size_t begin = 0, next = 0, end = 0;
  size_t rel_begin = 0, rel_end = 0;
  size_t rel_depth = 0;  // components in the relative path
};

class Walker {
 public:
  // With `every_entry`, the visitor's `file` is told of every entry, whatever its kind, and
  // folders are entered by their own metadata; otherwise `entries` says which besides folders.
  explicit Walker(Visitor& visitor, bool every_entry = false, Entries entries = Entries::regular_files)
      : visitor_(visitor), every_entry_(every_entry), entries_(entries) {}

  bool run(const std::filesystem::path& root, bool follow_root = true) {
    // Listing a folder would mark it as used now; a measurement must not change when the user
    // last used it.
    const int fd = platform::open_keeping_access_time(
        AT_FDCWD, root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_root ? 0 : O_NOFOLLOW));
    if (fd < 0) return false;
    if (!push_open(fd, 0)) return false;
    while (!frames_.empty()) step();
    return true;
  }

 private:
  // Handles the next entry of the innermost folder, or leaves that folder when it has none.
  void step() {
    Frame& f = frames_.back();
    const char* name;
    unsigned char type;
    if (f.open) {
      if (!f.stream.next(name, type)) return pop();
    } else {
      if (f.next == f.end) return pop();
      type = static_cast<unsigned char>(arena_[f.next]);
      name = arena_.data() + f.next + 1;
      f.next += 2 + std::strlen(name);
    }
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) return;
    if (every_entry_) {
      struct stat st {};
      if (!stat_entry(name, st)) return;
      visitor_.file(name, st);
      if (S_ISDIR(st.st_mode)) enter(name);
      return;
    }
    if (type == DT_DIR) return enter(name);
    // Links, sockets, pipes and devices, unless asked for.
    if (entries_ == Entries::regular_files && type != DT_REG && type != DT_UNKNOWN) return;
    struct stat st {};
    if (!stat_entry(name, st)) return;
    if (S_ISDIR(st.st_mode)) {
      enter(name);
    } else if (S_ISREG(st.st_mode) || entries_ == Entries::non_folders) {
      visitor_.file(name, st);
    }
  }

  bool stat_entry(const char* name, struct stat& st) {
    const Frame& f = frames_.back();
    if (f.open) return ::fstatat(f.fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    const bool ok = ::fstatat(f.fd, relative(f, name), &st, AT_SYMLINK_NOFOLLOW) == 0;
    rel_.resize(f.rel_end);
    return ok;
  }

  // rel_ holds `name` after the frame's own relative path; the result is valid until rel_ changes.
  const char* relative(const Frame& f, const char* name) {
    rel_.resize(f.rel_end);
    rel_ += name;
    return rel_.c_str() + f.rel_begin;
  }

  void enter(const char* name) {
    if (!visitor_.enter(name)) return;
    const Frame& parent = frames_.back();
    const bool parent_open = parent.open;
    const int base = parent.fd;
    const size_t rel_begin = parent_open ? parent.rel_end : parent.rel_begin;
    const size_t parent_rel_end = parent.rel_end;
    const size_t rel_depth = parent.rel_depth + 1;
    int fd;
    if (parent_open) {
      fd = platform::open_keeping_access_time(base, name, kOpenFolder);
    } else {
      fd = platform::open_keeping_access_time(base, relative(parent, name), kOpenFolder);
      rel_.resize(parent_rel_end);
    }
    if (fd < 0) return visitor_.leave(false);  // cannot be listed: counts nothing

    const size_t rel_len = parent_rel_end - rel_begin + std::strlen(name) + 1;
    if (open_frames_ < kMaxOpenFolders || rel_len > kMaxRelativePath || rel_depth > kMaxRelativeDepth) {
      push_open(fd, parent_rel_end);
      return;
    }
    // Deep: list it whole now and give the handle back.
    platform::FolderStream stream;
    if (!stream.open(fd, buffer(open_frames_), kListingBuffer)) return visitor_.leave(false);
    Frame f;
    f.fd = base;
    // `name` may point into the arena, which the listing below can move.
    rel_.resize(parent_rel_end);
    rel_ += name;
    rel_ += '/';
    f.rel_begin = rel_begin;
    f.rel_end = rel_.size();
    f.rel_depth = rel_depth;
    f.begin = f.next = arena_.size();
    const char* entry;
    unsigned char entry_type;
    while (stream.next(entry, entry_type)) {
      arena_.push_back(static_cast<char>(entry_type));
      arena_.append(entry);
      arena_.push_back('\0');
    }
    stream.close();
    f.end = arena_.size();
    frames_.push_back(f);
  }

  // The listing buffer of the open frame at `index`, made when first needed.
  char* buffer(size_t index) {
    if (buffers_.size() <= index) buffers_.resize(index + 1);
    // Not cleared: the system fills what a listing reads, and clearing 32 KiB for every walk
    // (a scan makes thousands) cost more than many of the walks themselves.
    if (!buffers_[index]) buffers_[index] = std::make_unique_for_overwrite<char[]>(kListingBuffer);
    return buffers_[index].get();
  }

  bool push_open(int fd, size_t rel_at) {
    Frame f;
    if (!f.stream.open(fd, buffer(open_frames_), kListingBuffer)) {
      if (!frames_.empty()) visitor_.leave(false);
      return false;
    }
    f.open = true;
    f.fd = fd;
    f.rel_begin = f.rel_end = rel_at;
    frames_.push_back(f);
    ++open_frames_;
    return true;
  }

  void pop() {
    Frame& f = frames_.back();
    if (f.open) {
      f.stream.close();
      --open_frames_;
    } else {
      arena_.resize(f.begin);
    }
    // rel_ is left as it is: every use first cuts it back to a live frame's own path.
    frames_.pop_back();
    if (!frames_.empty()) visitor_.leave(true);  // the root is not one the visitor entered
  }

  Visitor& visitor_;
  bool every_entry_;
  Entries entries_;
  std::vector<Frame> frames_;
  size_t open_frames_ = 0;
  std::vector<std::unique_ptr<char[]>> buffers_;  // one per open frame, by depth among them
  std::string arena_;                             // entries of listed-whole frames: type byte, name, NUL
  std::string rel_;
};

}  // namespace

bool walk(const std::filesystem::path& root, Visitor& visitor, bool follow_root, Entries entries) {
  return Walker(visitor, false, entries).run(root, follow_root);
}

bool list(const std::string& folder, bool follow, Lister& lister, char* buffer, Entries entries) {
  // Listed without marking the folder as used now (see platform).
  FolderListing listing(posix::Fd(platform::open_keeping_access_time(
                            AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW))),
                        buffer);
  if (!listing.is_open()) return false;
  const int fd = listing.fd();
  const char* name;
  unsigned char type;
  while (listing.next(name, type) == ListingStep::entry) {
    if (type == DT_DIR) {
      lister.folder(name);
      continue;
    }
    // Links, sockets, pipes and devices, unless asked for.
    if (entries == Entries::regular_files && type != DT_REG && type != DT_UNKNOWN) continue;
    struct stat st {};
    if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      lister.folder(name);
    } else if (S_ISREG(st.st_mode) || entries == Entries::non_folders) {
      lister.file(name, st);
    }
  }
  return true;
}

namespace {

// Hands every entry a walk reports to a plain callback.
struct Reporter final : Visitor {
  Reporter(FileCallback f, void* c) : on_entry(f), context(c) {}
  void file(const char*, const struct stat& metadata) override { on_entry(context, metadata); }
  bool enter(const char*) override { return true; }
  void leave(bool) override {}
  FileCallback on_entry;
  void* context;
};

void report(const std::filesystem::path& root, FileCallback on_entry, void* context, bool every_entry,
            Entries entries) {
  Reporter visitor(on_entry, context);
  Walker(visitor, every_entry, entries).run(root);
}

}  // namespace

void each_non_folder(const std::filesystem::path& root, FileCallback on_entry, void* context) {
  report(root, on_entry, context, false, Entries::non_folders);
}

void each_entry(const std::filesystem::path& root, FileCallback on_entry, void* context) {
  report(root, on_entry, context, true, Entries::regular_files);
}

}  // namespace velloran_core::tree_walk

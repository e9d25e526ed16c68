#pragma once
// Entries marked immutable or append-only, the system's flags that keep an entry in place whatever
// the permissions (chattr's marks, set the same way through FS_IOC_SETFLAGS; the Finder's "Locked"
// on a Mac). Setting them needs root and a file system that keeps them. Every mark is cleared again
// when the test ends, wherever the entry has gone meanwhile: a marked entry cannot be removed, not
// even by the temp folders' own clean-up.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velloran_test {

enum class Lock { immutable, append_only };

class LockedEntries {
 public:
  LockedEntries() = default;
  LockedEntries(const LockedEntries&) = delete;
  LockedEntries& operator=(const LockedEntries&) = delete;
  ~LockedEntries() { unlock_all(); }

  // Marks `path` (a file or a folder, not a link); absent when done, else why it could not be.
  std::optional<std::string> lock(const std::filesystem::path& path, Lock lock) {
    // Kept open to clear the mark through, wherever the entry is moved meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return "cannot open " + path.string() + ": " + std::strerror(errno);
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return refused(fd, path);
    flags |= lock == Lock::immutable ? FS_IMMUTABLE_FL : FS_APPEND_FL;
    if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) return refused(fd, path);
    fds_.push_back(fd);
    return std::nullopt;
  }

  void unlock_all() {
    for (const int fd : fds_) {
      int flags = 0;
      if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~(FS_IMMUTABLE_FL | FS_APPEND_FL);
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
      }
      ::close(fd);
    }
    fds_.clear();
  }

 private:
  static std::string refused(int fd, const std::filesystem::path& path) {
    const std::string why = "the file system or user cannot mark " + path.string() + ": " + std::strerror(errno);
    ::close(fd);
    return why;
  }

  std::vector<int> fds_;
};

}  // namespace velloran_test

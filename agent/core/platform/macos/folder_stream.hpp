#pragma once
// Reading a folder's entries from an open handle through the C library's folder stream.

#include <dirent.h>
#include <unistd.h>

#include <cstddef>

namespace velloran_core::platform {

class FolderStream {
 public:
  // Reads from `fd`, which it closes in close(); the buffer is not needed here.
  bool open(int fd, char*, size_t) {
    fd_ = fd;
    dir_ = ::fdopendir(fd);
    if (dir_ == nullptr) {
      ::close(fd);
      fd_ = -1;
      return false;
    }
    return true;
  }

  // The next entry in listing order ("." and ".." included); false at the end or on an error.
  // `name` stays valid until the next call.
  bool next(const char*& name, unsigned char& type) {
    const dirent* e = ::readdir(dir_);
    if (e == nullptr) return false;
    name = e->d_name;
    type = e->d_type;
    return true;
  }

  int fd() const { return fd_; }

  void close() {
    if (dir_ != nullptr) ::closedir(dir_);
    dir_ = nullptr;
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  DIR* dir_ = nullptr;
};

}  // namespace velloran_core::platform

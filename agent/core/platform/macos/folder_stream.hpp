#pragma once
// Reading a folder's entries from an open handle through the C library's folder stream.

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace velloran_core::platform {

class FolderStream {
 public:
  // Reads from `fd`, which it closes in close(); the buffer is not needed here.
  bool open(int fd, char*, size_t) {
    fd_ = fd;
    dir_ = ::fdopendir(fd);
    if (dir_ == nullptr) {
      const int err = errno;  // why it cannot be listed, for the caller
      ::close(fd);
      errno = err;
      fd_ = -1;
      return false;
    }
    return true;
  }

  // The next entry in listing order ("." and ".." included); false at the end or on an error,
  // which error() then tells apart. `name` stays valid until the next call.
  bool next(const char*& name, unsigned char& type) {
    errno = 0;
    const dirent* e = ::readdir(dir_);
    if (e == nullptr) {
      error_ = errno;
      return false;
    }
    name = e->d_name;
    type = e->d_type;
    return true;
  }

  int fd() const { return fd_; }
  // The error number of the read that ended the listing; 0 at its end.
  int error() const { return error_; }

  void close() {
    if (dir_ != nullptr) ::closedir(dir_);
    dir_ = nullptr;
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  DIR* dir_ = nullptr;
  int error_ = 0;
};

}  // namespace velloran_core::platform

#pragma once
// Reading a folder's entries from an open handle, straight from the kernel in large batches:
// the C library's folder streams cost three extra system calls per folder (a metadata read and
// two descriptor-flag calls), which is a sizeable share of a walk over many small folders.

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace velloran_core::platform {

class FolderStream {
 public:
  // Reads from `fd`, which it closes in close(); `buffer` holds one batch of entries.
  bool open(int fd, char* buffer, size_t capacity) {
    fd_ = fd;
    buffer_ = buffer;
    capacity_ = capacity;
    pos_ = len_ = 0;
    error_ = 0;
    return true;
  }

  // The next entry in listing order ("." and ".." included); false at the end or on an error,
  // which error() then tells apart. `name` stays valid until the next call.
  bool next(const char*& name, unsigned char& type) {
    while (pos_ >= len_) {
      const ssize_t n = ::getdents64(fd_, buffer_, capacity_);
      if (n <= 0) {
        // A folder removed while it is listed has simply ended, as the C library's streams read it.
        error_ = n < 0 && errno != ENOENT ? errno : 0;
        return false;
      }
      pos_ = 0;
      len_ = static_cast<size_t>(n);
    }
    const auto* e = reinterpret_cast<const dirent64*>(buffer_ + pos_);
    pos_ += e->d_reclen;
    name = e->d_name;
    type = e->d_type;
    return true;
  }

  int fd() const { return fd_; }
  // The error number of the read that ended the listing; 0 at its end.
  int error() const { return error_; }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  char* buffer_ = nullptr;
  size_t capacity_ = 0;
  size_t pos_ = 0;
  size_t len_ = 0;
  int error_ = 0;
};

}  // namespace velloran_core::platform

#pragma once
// An open file descriptor with one owner: closed when the owner goes, handed on by moving, never
// copied, so that no path of a function (an early return, an exception) leaves one open.

#include <unistd.h>

namespace velloran_core::posix {

class Fd {
 public:
  Fd() = default;
  // Takes `fd` over; a negative value holds nothing.
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  // Gives the descriptor up without closing it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes what it holds and takes `fd` over instead.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes now. False when the system reports a failure, which for a file just written means
  // the data may not have reached it.
  bool close() { return ::close(release()) == 0; }

 private:
  int fd_ = -1;
};

}  // namespace velloran_core::posix

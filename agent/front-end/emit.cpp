#include "emit.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace velloran_agent {

Output::Output(int fd) : fd_(fd) { buffer_.reserve(kBufferSize); }

Output::~Output() { flush(); }

void Output::write(std::string_view bytes) {
  if (buffer_.size() + bytes.size() > kBufferSize) flush();
  if (bytes.size() >= kBufferSize) {
    buffer_.append(bytes);
    flush();
    return;
  }
  buffer_.append(bytes);
}

void Output::flush() {
  const char* p = buffer_.data();
  size_t left = buffer_.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;  // the reader is gone; the line is dropped and the work goes on
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  buffer_.clear();
}

void emit(Output& out, const dto::Event& event) {
  std::string line;
  line.reserve(128);
  line = dto::to_line(event);
  line.push_back('\n');
  out.write(line);
  out.flush();
}

void fail(Output& out, std::string message, int status) {
  emit(out, dto::Error{std::move(message)});
  out.flush();
  std::_Exit(status);
}

}  // namespace velloran_agent

#include "emit.hpp"

#include "posix/io.hpp"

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
  // When the reader is gone the lines are dropped and the work goes on.
  velloran_core::posix::write_all(fd_, buffer_);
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

}  // namespace velloran_agent

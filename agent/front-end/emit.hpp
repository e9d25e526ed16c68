#pragma once
// The agent's only way to standard output: one line per event, on the main thread.

#include <string>
#include <string_view>

#include "dto.hpp"

namespace velloran_agent {

// A buffered writer over standard output. Write errors are ignored on purpose: a closed pipe
// to the application must not stop the agent's work.
class Output {
 public:
  static constexpr size_t kBufferSize = 8192;

  explicit Output(int fd = 1);
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output();

  void write(std::string_view bytes);
  void flush();

 private:
  int fd_;
  std::string buffer_;
};

// Writes one event as one line and flushes it before returning.
void emit(Output& out, const dto::Event& event);

}  // namespace velloran_agent

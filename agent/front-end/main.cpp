#include <csignal>
#include <string>
#include <vector>

#include "dispatch.hpp"
#include "platform/platform.hpp"
#include "startup.hpp"

int main(int argc, char** argv) {
  // A closed pipe to the application must not stop the work: writes fail quietly instead.
  std::signal(SIGPIPE, SIG_IGN);
  velloran_core::platform::raise_open_file_limit();
  velloran_agent::start_logging();
  std::vector<std::string> args(argv, argv + argc);
  return velloran_agent::run(args);
}

#include <csignal>
#include <string>
#include <vector>

#include "dispatch.hpp"
#include "startup.hpp"

int main(int argc, char** argv) {
  // A closed pipe to the application must not stop the work: writes fail quietly instead.
  std::signal(SIGPIPE, SIG_IGN);
  velloran_agent::start_logging();
  std::vector<std::string> args(argv, argv + argc);
  return velloran_agent::run(args);
}

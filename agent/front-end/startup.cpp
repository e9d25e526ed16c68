#include "startup.hpp"

namespace velloran_agent {

void start_logging() {
  // The log file is set up here once logging exists.
}

}  // namespace velloran_agent

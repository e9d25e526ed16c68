#pragma once

namespace velloran_agent {

// Sets up the log file before the command line is read.
void start_logging();

}  // namespace velloran_agent

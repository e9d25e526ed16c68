#pragma once

#include <string>
#include <vector>

namespace velloran_agent {

// Runs one command and returns the process's exit status; start-up failures of a body end
// the process themselves.
int run(const std::vector<std::string>& argv);

}  // namespace velloran_agent

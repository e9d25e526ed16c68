#pragma once

#include <string>
#include <vector>

namespace velloran_agent {

// Runs one command. Returns the exit status 0 when the command is done; a command that fails,
// or an unknown command word, ends the process with one "error" event and the failure's status.
int run(const std::vector<std::string>& argv);

}  // namespace velloran_agent

#include "startup.hpp"

#include <optional>
#include <vector>

#include "logging.hpp"

namespace velloran_agent {
namespace {

// Kept for the life of the process. A normal end (return from main) releases it and so writes
// the queued lines; a start-up failure ends with _Exit and skips it, losing at most those lines.
std::optional<std::vector<velloran_core::logging::Guard>>& log_guards() {
  static std::optional<std::vector<velloran_core::logging::Guard>> guards;
  return guards;
}

}  // namespace

void start_logging() { log_guards() = velloran_core::logging::init(); }

}  // namespace velloran_agent

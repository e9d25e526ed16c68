#include "process_priority.hpp"

#include <sys/resource.h>

#include <cerrno>

namespace velloran::platform {

namespace {
// Below the default (0) but not the lowest: a scan still makes progress on a busy machine.
constexpr int kUtilityNice = 10;
}  // namespace

void lowerPriorityOfThisProcess() noexcept {
  // Set in the child before exec, so every thread the agent starts inherits it. An
  // application that already runs nicer than that keeps its own value: this only lowers.
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, 0);
  if (errno == 0 && current >= kUtilityNice) return;
  (void)setpriority(PRIO_PROCESS, 0, kUtilityNice);
}

}  // namespace velloran::platform

#include "process_priority.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

namespace velloran::platform {

namespace {
// Below the default (0) but not the lowest: a scan still makes progress on a busy machine.
constexpr int kUtilityNice = 10;
}  // namespace

int spawnBelowDefaultPriority(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                              const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) noexcept {
  // posix_spawn has no attribute for a nice value. On Linux the nice value belongs to a thread
  // and a child takes the value of the thread that started it, so a short-lived thread lowers
  // its own value (which needs no privilege, and which the application's other threads keep
  // unchanged) and starts the child.
  int result = 0;
  try {
    std::thread starter([&] {
      const pid_t self = ::gettid();
      errno = 0;
      const int current = ::getpriority(PRIO_PROCESS, static_cast<id_t>(self));
      if (errno != 0 || current < kUtilityNice)
        (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(self), kUtilityNice);
      result = ::posix_spawn(pid, path, actions, attributes, argv, envp);
    });
    starter.join();
  } catch (const std::system_error& e) {
    result = e.code().value() != 0 ? e.code().value() : EAGAIN;
  }
  return result;
}

}  // namespace velloran::platform

#pragma once
// Starting a child below the default scheduling priority (macOS: the utility quality-of-service
// class set on the spawn attributes; Linux stand-in: a nice value).

#include <spawn.h>
#include <sys/types.h>

namespace velloran::platform {

// posix_spawn with these arguments, the child running below the default priority from its
// first instruction, so every thread the agent starts has it too. An application that already
// runs nicer than that passes its own value on: this only lowers. Returns posix_spawn's result
// (0, or the error number of the failure).
int spawnBelowDefaultPriority(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                              const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) noexcept;

}  // namespace velloran::platform

#pragma once
// Runs one step of a test as the unprivileged user, for folders that user cannot list.

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <type_traits>

#include "support/agent_harness.hpp"

namespace velloran_test {

// Runs `work` in a forked child as uid/gid kNobody and hands back the plain value (no pointers,
// copied as bytes) it returned; none when the child could not drop its rights or did not report.
template <class Work>
auto run_as_nobody(Work&& work) -> std::optional<std::invoke_result_t<Work&>> {
  using Value = std::invoke_result_t<Work&>;
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    close(fds[0]);
    if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
        setresuid(kNobody, kNobody, kNobody) != 0)
      _exit(3);
    const Value value = work();
    _exit(write(fds[1], &value, sizeof value) == static_cast<ssize_t>(sizeof value) ? 0 : 4);
  }
  close(fds[1]);
  Value value{};
  const ssize_t n = read(fds[0], &value, sizeof value);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (n != static_cast<ssize_t>(sizeof value) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return value;
}

}  // namespace velloran_test

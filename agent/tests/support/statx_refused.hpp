#pragma once
// For tests of what the agent does where the system refuses statx: kernels before 4.11 answer
// ENOSYS, and the seccomp filters of older container runtimes answer ENOSYS or EPERM for a call
// they do not know. The tests refuse it the way such a container does, with a seccomp filter that
// answers every statx call of this build's architecture with the error and lets every other call
// through. A filter cannot be taken off again and stays with the process, its children and what
// they exec, so it is only ever installed in a forked child, never in the test process itself.
// Where the kernel answers ENOSYS, the C library's statx may read the entry with fstatat itself
// (no marks, no mount id, as Debian's does); the agent must read right either way.

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <type_traits>

namespace velloran_test {
namespace statx_filter {

#if defined(__x86_64__)
inline constexpr uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
inline constexpr uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#else
#error "the statx filter needs the audit architecture of this build"
#endif

constexpr sock_filter statement(uint32_t code, uint32_t k) { return {static_cast<uint16_t>(code), 0, 0, k}; }
constexpr sock_filter jump_if_equal(uint32_t k, uint8_t if_equal, uint8_t otherwise) {
  return {static_cast<uint16_t>(BPF_JMP | BPF_JEQ | BPF_K), if_equal, otherwise, k};
}

inline bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

inline std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace statx_filter

// Installs the filter in the calling process for good: from now on every statx call fails with
// `err`. True when statx on "/" (asked of the kernel directly, past the C library) now fails
// so; false when the system would not take the filter.
inline bool refuse_statx_for_good(int err) {
  using statx_filter::jump_if_equal;
  using statx_filter::statement;
  sock_filter program[] = {
      // A call made through another architecture's entry (the 32-bit one) has other numbers.
      statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      jump_if_equal(statx_filter::kAuditArch, 1, 0),
      statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      jump_if_equal(__NR_statx, 0, 1),
      statement(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<uint32_t>(err) & SECCOMP_RET_DATA)),
      statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
  // Without the right to bypass it, a process must first give up gaining rights through exec.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) return false;
  struct statx x {};
  errno = 0;
  return ::syscall(SYS_statx, AT_FDCWD, "/", 0, STATX_TYPE, &x) == -1 && errno == err;
}

// Runs `work` in a forked child where statx fails with `err` and hands back what it returned: a
// plain value (no pointers, copied as bytes) or a text. None when the filter could not be
// installed or the child did not report.
template <class Work>
auto run_with_statx_refused(int err, Work&& work) -> std::optional<std::invoke_result_t<Work&>> {
  using Value = std::invoke_result_t<Work&>;
  constexpr bool text = std::is_same_v<Value, std::string>;
  static_assert(text || std::is_trivially_copyable_v<Value>, "a plain value or a text");
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    ::close(fds[0]);
    if (!refuse_statx_for_good(err)) ::_exit(3);
    const Value value = work();
    bool sent = false;
    if constexpr (text) {
      sent = statx_filter::write_all(fds[1], value.data(), value.size());
    } else {
      sent = statx_filter::write_all(fds[1], reinterpret_cast<const char*>(&value), sizeof value);
    }
    ::_exit(sent ? 0 : 4);
  }
  ::close(fds[1]);
  const std::string bytes = statx_filter::read_all(fds[0]);
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  if constexpr (text) {
    return bytes;
  } else {
    if (bytes.size() != sizeof(Value)) return std::nullopt;
    Value value{};
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
  }
}

}  // namespace velloran_test

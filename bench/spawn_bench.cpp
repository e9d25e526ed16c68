// velloran-bench-spawn: how long the application's main thread is held up starting one agent
// child, with a small heap and with a large one in use. The application's own start (the
// client's child_process::start) runs beside a plain fork and exec with an exec report pipe,
// the way a child is started without posix_spawn, so both are measured in one run.
//
//   velloran-bench-spawn [runs] [heap MiB ...]     (default: 40 runs, heaps of 0 and 2048 MiB)
//
// The child is /bin/true with its output on a pipe; each run is timed from the call until the
// start returns (what the main thread waits for) and until the child has been reaped.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

// The application's, through its include path (the benchmarks' own child runner has the same
// file name).
#include <child_process.hpp>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kChild = "/bin/true";

// The started child as both ways give it: its id and the read end of its output.
struct Started {
  pid_t pid = -1;
  int output = -1;
};

// fork and exec: the child resets every signal and its mask, takes its own process group,
// puts the pipe on its output and reports a failed exec through a pipe that closes on exec.
Started forkAndExec() {
  int out[2], report[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(report, O_CLOEXEC) != 0) std::abort();
  char* argv[] = {const_cast<char*>(kChild), nullptr};
  const pid_t pid = ::fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s) (void)::sigaction(s, &defaults, nullptr);
    sigset_t none;
    sigemptyset(&none);
    (void)::sigprocmask(SIG_SETMASK, &none, nullptr);
    (void)::setpgid(0, 0);
    ::dup2(out[1], STDOUT_FILENO);
    ::execve(kChild, argv, environ);
    const int e = errno;
    (void)!::write(report[1], &e, sizeof e);
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(report[1]);
  int failure = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &failure, sizeof failure);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n > 0) std::abort();
  return {pid, out[0]};
}

Started clientStart() {
  velloran::child_process::Spec spec;
  spec.program = kChild;
  spec.environment = velloran::child_process::environmentWith({});
  spec.group = velloran::child_process::Group::own;
  auto started = velloran::child_process::start(spec);
  if (!std::holds_alternative<velloran::child_process::Child>(started)) std::abort();
  const auto child = std::get<velloran::child_process::Child>(started);
  return {child.pid, child.output};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Timing {
  std::vector<double> start_ms, exit_ms;
};

Timing measure(const std::function<Started()>& start, int runs) {
  Timing t;
  for (int i = 0; i < runs; ++i) {
    const auto begin = Clock::now();
    const Started s = start();
    const auto started = Clock::now();
    char buffer[256];
    while (::read(s.output, buffer, sizeof buffer) > 0) {
    }
    ::close(s.output);
    while (::waitpid(s.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    const auto ended = Clock::now();
    t.start_ms.push_back(std::chrono::duration<double, std::milli>(started - begin).count());
    t.exit_ms.push_back(std::chrono::duration<double, std::milli>(ended - begin).count());
  }
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 40;
  std::vector<long> heaps;
  for (int i = 2; i < argc; ++i) heaps.push_back(std::atol(argv[i]));
  if (heaps.empty()) heaps = {0, 2048};
  if (runs <= 0) {
    std::fprintf(stderr, "usage: velloran-bench-spawn [runs] [heap MiB ...]\n");
    return 2;
  }

  std::printf("%-10s %-26s %10s %10s %10s %14s %10s\n", "heap MiB", "start", "median ms", "min ms", "max ms",
              "ratio to fork", "to exit ms");
  for (const long mib : heaps) {
    // A heap in use: every page written, so that copying the page tables has work to do.
    const size_t bytes = static_cast<size_t>(mib) << 20;
    std::unique_ptr<char[]> heap(bytes ? new char[bytes] : nullptr);
    if (bytes) std::memset(heap.get(), 1, bytes);

    const Timing fork_t = measure(forkAndExec, runs);
    const Timing client_t = measure(clientStart, runs);
    const double fork_median = median(fork_t.start_ms);
    const auto row = [&](const char* name, const Timing& t) {
      const double m = median(t.start_ms);
      std::printf("%-10ld %-26s %10.3f %10.3f %10.3f %14.2f %10.3f\n", mib, name, m,
                  *std::min_element(t.start_ms.begin(), t.start_ms.end()),
                  *std::max_element(t.start_ms.begin(), t.start_ms.end()), fork_median > 0 ? m / fork_median : 0.0,
                  median(t.exit_ms));
    };
    row("fork + exec", fork_t);
    row("child_process::start", client_t);
    if (bytes) std::printf("%-10s (heap checksum %d)\n", "", heap[bytes - 1]);
  }
  return 0;
}

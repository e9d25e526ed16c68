#pragma once
// Runs one command as a child process for the benchmarks: timed from start to exit, with its
// peak resident size and its standard output (standard error discarded).

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace velloran_bench {

struct Run {
  double seconds = 0;
  long max_rss_kib = 0;
  int status = -1;
  std::string out;
};

// `env` absent: the benchmark's own environment; otherwise exactly these "NAME=value" texts.
inline std::optional<Run> run_once(const std::vector<std::string>& argv,
                                   const std::optional<std::vector<std::string>>& env = std::nullopt) {
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  if (env) {
    for (const auto& e : *env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    dup2(out[1], 1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    close(out[0]);
    if (env) environ = envp.data();
    execvp(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  Run r;
  char buf[65536];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    r.out.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.max_rss_kib = usage.ru_maxrss;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The unprivileged user that runs as an agent without Full Disk Access does.
inline constexpr uid_t kNobody = 65534;

// `argv` run as kNobody when `unprivileged` (through setpriv; the benchmark itself runs as root).
inline std::vector<std::string> as_user(std::vector<std::string> argv, bool unprivileged) {
  if (!unprivileged) return argv;
  std::vector<std::string> prefixed = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  prefixed.insert(prefixed.end(), argv.begin(), argv.end());
  return prefixed;
}

// Whether a run answered: status 0, or for a baseline that could not read every folder (du ends
// with status 1 then) status 1 with what it counted.
inline bool answered(const std::optional<Run>& r, bool baseline_may_miss_folders) {
  return r && (r->status == 0 || (baseline_may_miss_folders && r->status == 1 && !r->out.empty()));
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  if (n == 0) return 0;
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace velloran_bench

#include "process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "posix/fd.hpp"
#include "posix/io.hpp"

extern char** environ;

namespace velloran_core::process {
namespace {

using posix::Fd;

// The default search path when PATH is not set at all, as the C library uses it.
constexpr std::string_view kDefaultSearchPath = "/bin:/usr/bin";

// A descriptor moved above 0-2 and closed on exec, so that the child's standard streams can be
// set up without one of ours standing on them (the agent may run with a standard stream closed).
int lift(int fd) {
  if (fd < 0 || fd > 2) return fd;
  const int lifted = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return lifted;
}

bool make_pipe(Fd& read_end, Fd& write_end) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return false;
  read_end.reset(lift(p[0]));
  write_end.reset(lift(p[1]));
  return read_end.valid() && write_end.valid();
}

// Our environment with the command's variables laid over it; a name the command gives twice
// takes its last value.
std::vector<std::string> merged_environment(const Command& command) {
  const auto overlaid = [&command](std::string_view name, size_t from) {
    for (size_t i = from; i < command.env.size(); ++i)
      if (command.env[i].first == name) return true;
    return false;
  };
  std::vector<std::string> entries;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (!overlaid(entry.substr(0, entry.find('=')), 0)) entries.emplace_back(entry);
  }
  for (size_t i = 0; i < command.env.size(); ++i)
    if (!overlaid(command.env[i].first, i + 1)) entries.push_back(command.env[i].first + "=" + command.env[i].second);
  return entries;
}

std::string search_path_for(const Command& command) {
  for (auto it = command.env.rbegin(); it != command.env.rend(); ++it)
    if (it->first == "PATH") return it->second;
  const char* path = std::getenv("PATH");
  return path != nullptr ? std::string(path) : std::string(kDefaultSearchPath);
}

// Calls `visit` with each candidate file a bare `name` stands for on `search_path`, in order,
// until it returns true (an empty piece of the path means the current folder).
template <class Visit>
bool for_each_candidate(std::string_view name, std::string_view search_path, Visit&& visit) {
  size_t start = 0;
  while (true) {
    const size_t colon = search_path.find(':', start);
    const std::string_view dir =
        search_path.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
    std::string candidate = dir.empty() ? std::string(".") : std::string(dir);
    candidate.push_back('/');
    candidate.append(name);
    if (visit(std::move(candidate))) return true;
    if (colon == std::string_view::npos) return false;
    start = colon + 1;
  }
}

bool is_regular_file(const std::string& candidate) {
  struct stat st {};
  return ::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Why a bare name could not be found: EACCES when some candidate exists but cannot be run.
int lookup_error(std::string_view name, std::string_view search_path) {
  const bool exists = for_each_candidate(name, search_path, [](std::string c) { return is_regular_file(c); });
  return exists ? EACCES : ENOENT;
}

}  // namespace

std::optional<std::filesystem::path> find_program(std::string_view name, std::string_view search_path) {
  if (name.empty() || name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos)
    return std::nullopt;
  std::optional<std::filesystem::path> found;
  for_each_candidate(name, search_path, [&](std::string candidate) {
    if (!is_regular_file(candidate) || ::access(candidate.c_str(), X_OK) != 0) return false;
    found = std::filesystem::path(std::move(candidate));
    return true;
  });
  return found;
}

Outcome run(std::string program, std::vector<std::string> args) {
  Command c;
  c.program = std::move(program);
  c.args = std::move(args);
  return run(c);
}

Outcome run(const Command& command) {
  Outcome result;
  const auto not_started = [&result](int err) {
    result.start_error = posix::error_text(err);
    return result;
  };
  if (command.program.empty() || command.program.find('\0') != std::string::npos) return not_started(ENOENT);
  // The system takes each argument up to its first NUL byte: a tool would act on a shortened
  // text (another path, another id) than the one we were given.
  const auto holds_nul = [](const std::string& s) { return s.find('\0') != std::string::npos; };
  for (const auto& a : command.args)
    if (holds_nul(a)) return not_started(EINVAL);
  for (const auto& [name, value] : command.env)
    if (holds_nul(name) || holds_nul(value)) return not_started(EINVAL);

  std::string program = command.program;
  if (program.find('/') == std::string::npos) {
    const std::string search_path = search_path_for(command);
    const auto found = find_program(program, search_path);
    if (!found) return not_started(lookup_error(program, search_path));
    program = found->native();
  }

  std::vector<std::string> argv_store;
  argv_store.reserve(command.args.size() + 1);
  argv_store.push_back(command.program);
  for (const auto& a : command.args) argv_store.push_back(a);
  std::vector<char*> argv;
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_store = merged_environment(command);
  std::vector<char*> envp;
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);

  Fd null_in(lift(::open("/dev/null", O_RDONLY | O_CLOEXEC)));
  if (!null_in.valid()) return not_started(errno);
  Fd out_read, out_write, err_read, err_write;
  if (!make_pipe(out_read, out_write) || !make_pipe(err_read, err_write)) return not_started(errno);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_adddup2(&actions, null_in.get(), 0);
  posix_spawn_file_actions_adddup2(&actions, out_write.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, err_write.get(), 2);
  // The agent ignores SIGPIPE for itself; a tool must get the usual default back, and no
  // signal mask of the calling thread.
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = -1;
  const int spawn_error = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  null_in.reset();
  out_write.reset();
  err_write.reset();
  if (spawn_error != 0) return not_started(spawn_error);
  result.started = true;

  // Drain both outputs as they come, so a tool that fills one pipe never waits on us.
  std::array<char, 65536> buffer{};
  while (!result.output_overflow && (out_read.valid() || err_read.valid())) {
    std::array<pollfd, 2> fds{};
    nfds_t count = 0;
    if (out_read.valid()) fds[count++] = {out_read.get(), POLLIN, 0};
    if (err_read.valid()) fds[count++] = {err_read.get(), POLLIN, 0};
    if (::poll(fds.data(), count, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      Fd& source = fds[i].fd == out_read.get() ? out_read : err_read;
      std::string& sink = fds[i].fd == out_read.get() ? result.out : result.err;
      const ssize_t n = ::read(source.get(), buffer.data(), buffer.size());
      if (n > 0) {
        if (result.out.size() + result.err.size() + static_cast<size_t>(n) > kMaxOutputBytes) {
          result.output_overflow = true;
          break;
        }
        sink.append(buffer.data(), static_cast<size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        source.reset();
      }
    }
  }
  // A tool that prints without end is stopped; whatever it started and left writing to the
  // pipes gets a broken pipe once our ends are closed.
  if (result.output_overflow) ::kill(pid, SIGKILL);
  out_read.reset();
  err_read.reset();

  int status = 0;
  bool waited = true;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      waited = false;
      break;
    }
  }
  if (result.output_overflow) {
    // Whatever it managed to say is only part of its answer, and however it ended, the run
    // counts as failed.
    std::string().swap(result.out);
    std::string().swap(result.err);
    result.signal = SIGKILL;
    return result;
  }
  if (!waited) return result;
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace velloran_core::process

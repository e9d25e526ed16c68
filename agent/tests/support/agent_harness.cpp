/*
 * Starts a program (by default the built agent) as a child with a given environment, standard
 * input and optional user, collects its output and exit state, and parses standard output as JSON
 * lines. FakeSystem makes a per-test folder holding home, system root and tools folders, and
 * points HOME, VELLORAN_SYSTEM_ROOT and PATH at them. run and run_as pass that environment to
 * run_program. Fake tools are links to one shared fake program, each with name.stdout, name.stderr
 * and name.status files beside it, and calls() reads calls.log back from the tools folder. The
 * remaining helpers create, size, time, read and re-own fixture files.
 */
#include "support/agent_harness.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

namespace velloran_test {

std::vector<nlohmann::json> RunResult::of_type(const std::string& type) const {
  std::vector<nlohmann::json> out;
  for (const auto& l : lines)
    if (l.is_object() && l.value("type", "") == type) out.push_back(l);
  return out;
}

fs::path agent_path() { return VELLORAN_AGENT_PATH; }

namespace {

// What the unprivileged user runs (the agent, the fake tool) is copied once per test program
// into a temporary folder open to every user: the build tree and the checkout may lie where
// that user cannot reach, as a clone in root's home does. A fake tool that user could not run
// would make the agent look further along PATH and start the machine's real tool.
fs::path open_copy(const fs::path& original) {
  // Function-local static: one folder for the whole test program, made on first use and removed at
  // exit, so each file is copied at most once.
  static const TempDir copies;
  const fs::path copy = copies.path() / original.filename();
  std::error_code ec;
  // An existing copy is reused as it is.
  if (!fs::exists(copy, ec)) {
    fs::copy_file(original, copy, fs::copy_options::overwrite_existing, ec);
    // If copying fails, the original path is used, which the unprivileged user may not reach.
    if (ec) return original;
    chmod(copy.c_str(), 0755);
  }
  return copy;
}

}  // namespace

RunResult run_program(const RunOptions& options) {
  RunResult result;
  int in_pipe[2], out_pipe[2], err_pipe[2];
  // The pipes are close-on-exec, so the child's spare ends vanish at execve. dup2 clears that
  // flag, so only descriptors 0 to 2 survive.
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return result;
  }
  fs::path chosen = options.program ? *options.program : agent_path();
  // Only the default agent is copied for a user run. A program given in options runs from where it
  // lies.
  if (options.as_user && chosen == agent_path()) chosen = open_copy(chosen);
  const std::string program = chosen.string();
  // argv_store and env_store own the strings that argv and envp point into. They are not changed
  // afterwards, so the pointers stay valid through execve.
  std::vector<std::string> argv_store{program};
  argv_store.insert(argv_store.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_store;
  // The child gets exactly options.env and inherits nothing from the test process's environment.
  for (const auto& [k, v] : options.env) env_store.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    // With stdout_closed, descriptor 1 stays closed, so the child's writes to it fail. The parent
    // still sees end of file on out_pipe once exec closes the child's copy.
    if (options.stdout_closed)
      close(1);
    else
      dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    if (options.as_user) {
      // Groups are cleared and the gid set before the uid, because after the uid drop the process
      // could no longer change them. Exit 126 marks a failed drop and 127 a failed execve.
      if (setgroups(0, nullptr) != 0 || setresgid(*options.as_user, *options.as_user, *options.as_user) != 0 ||
          setresuid(*options.as_user, *options.as_user, *options.as_user) != 0)
        _exit(126);
    }
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // The parent closes the child's ends so its reads reach end of file once every holder of the
  // write ends has closed them.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);

  // Write the request while draining both outputs, so a large request cannot deadlock.
  size_t written = 0;
  int in_fd = in_pipe[1];
  // Empty stdin_data closes the input at once, so the child reads end of file straight away.
  if (options.stdin_data.empty()) {
    close(in_fd);
    in_fd = -1;
  } else {
    // Non-blocking writes take what fits in the pipe instead of stalling while the child waits for
    // its output to be read.
    fcntl(in_fd, F_SETFL, O_NONBLOCK);
  }
  int out_fd = out_pipe[0], err_fd = err_pipe[0];
  std::array<char, 65536> buf{};
  while (out_fd >= 0 || err_fd >= 0 || in_fd >= 0) {
    std::vector<pollfd> fds;
    if (out_fd >= 0) fds.push_back({out_fd, POLLIN, 0});
    if (err_fd >= 0) fds.push_back({err_fd, POLLIN, 0});
    if (in_fd >= 0) fds.push_back({in_fd, POLLOUT, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (const auto& p : fds) {
      if (p.revents == 0) continue;
      if (p.fd == in_fd) {
        const ssize_t n = write(in_fd, options.stdin_data.data() + written, options.stdin_data.size() - written);
        if (n > 0) written += static_cast<size_t>(n);
        // A hard write error, such as the child having closed its input, counts the rest as
        // written so the input is closed and the loop can end.
        if (n < 0 && errno != EAGAIN && errno != EINTR) written = options.stdin_data.size();
        if (written >= options.stdin_data.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      const ssize_t n = read(p.fd, buf.data(), buf.size());
      if (n > 0) {
        (p.fd == out_fd ? result.out : result.err).append(buf.data(), static_cast<size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        // End of file or a real error closes that output and marks it done. EINTR and EAGAIN leave
        // it for the next poll.
        close(p.fd);
        (p.fd == out_fd ? out_fd : err_fd) = -1;
      }
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // exit_status stays -1 when a signal ended the child, and signal stays 0 after a normal exit.
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);

  std::istringstream lines(result.out);
  // A final piece without a newline is still a line, and empty output gives none. A line that
  // fails to parse, including an empty one, stays in raw_lines but not in lines.
  for (std::string line; std::getline(lines, line);) {
    result.raw_lines.push_back(line);
    try {
      result.lines.push_back(nlohmann::json::parse(line));
    } catch (const std::exception& e) {
      ADD_FAILURE() << "agent wrote a line that is not JSON: " << line;
    }
  }
  return result;
}

TempDir::TempDir() {
  // mkdtemp replaces the trailing XXXXXX in place, so templ becomes the new folder's path.
  std::string templ = (fs::temp_directory_path() / "velloran-test-XXXXXX").string();
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
  // Traversable by the unprivileged user of permission tests.
  chmod(path_.c_str(), 0755);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Make everything removable first: tests leave unreadable folders behind on purpose.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Linked folders are skipped so chmod never follows a link out of the tree. An error ends the
    // walk instead of throwing.
    if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0755);
  }
  fs::remove_all(path_, ec);
}

namespace {
// A test installs its own answer by calling add_tool again with one of these names, which replaces
// the failing fake.
constexpr const char* kKnownTools[] = {
    "pgrep",   "lsof",  "ps",         "mdls",       "uname",  "sw_vers", "xcode-select",
    "zipinfo", "xcrun", "avdmanager", "sdkmanager", "docker", "brew",
};
}

FakeSystem::FakeSystem() {
  home_ = dir_ / "home";
  system_root_ = dir_ / "system";
  tools_ = dir_ / "tools";
  fs::create_directories(home_);
  fs::create_directories(system_root_);
  fs::create_directories(tools_);
  for (const char* t : kKnownTools) add_tool(t, "", 1);
  env["HOME"] = home_.string();
  env["VELLORAN_SYSTEM_ROOT"] = system_root_.string();
  // Fake tools come first, and commands with no fake still resolve from /usr/bin and /bin.
  env["PATH"] = tools_.string() + ":/usr/bin:/bin";
}

void FakeSystem::add_tool(const std::string& name, const std::string& stdout_text, int status,
                          const std::string& stderr_text) {
  const fs::path link = tools_ / name;
  std::error_code ec;
  // create_symlink throws on an existing name, so an earlier fake or script is removed first.
  fs::remove(link, ec);
  fs::create_symlink(open_copy(VELLORAN_FAKE_TOOL), link);
  write_file(tools_ / (name + ".stdout"), stdout_text);
  write_file(tools_ / (name + ".stderr"), stderr_text);
  write_file(tools_ / (name + ".status"), std::to_string(status));
}

void FakeSystem::add_script(const std::string& name, const std::string& body) {
  const fs::path p = tools_ / name;
  std::error_code ec;
  fs::remove(p, ec);
  write_file(p, "#!/bin/sh\n" + body + "\n");
  chmod(p.c_str(), 0755);
}

void FakeSystem::remove_tool(const std::string& name) {
  std::error_code ec;
  fs::remove(tools_ / name, ec);
}

void FakeSystem::drop_system_path() { env["PATH"] = tools_.string(); }

std::vector<std::vector<std::string>> FakeSystem::calls() const {
  std::vector<std::vector<std::string>> out;
  // A missing log gives an empty list.
  std::ifstream in(tools_ / "calls.log");
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> argv;
    size_t start = 0;
    // Splits on every tab and keeps empty fields: "a\t\tb" gives {"a", "", "b"}, and an empty line
    // gives {""}.
    while (true) {
      const size_t tab = line.find('\t', start);
      argv.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    out.push_back(std::move(argv));
  }
  return out;
}

std::vector<std::vector<std::string>> FakeSystem::calls(const std::string& tool) const {
  std::vector<std::vector<std::string>> out;
  for (auto& c : calls())
    if (!c.empty() && c[0] == tool) out.push_back(c);
  return out;
}

RunResult FakeSystem::run(const std::vector<std::string>& args, const std::string& stdin_data, const Env& extra) const {
  RunOptions o;
  o.args = args;
  o.env = env;
  // extra adds or overrides variables for this run only; the member env is unchanged.
  for (const auto& [k, v] : extra) o.env[k] = v;
  o.stdin_data = stdin_data;
  return run_program(o);
}

RunResult FakeSystem::run_as(uid_t user, const std::vector<std::string>& args, const std::string& stdin_data,
                             const Env& extra) const {
  RunOptions o;
  o.args = args;
  o.env = env;
  for (const auto& [k, v] : extra) o.env[k] = v;
  o.stdin_data = stdin_data;
  o.as_user = user;
  return run_program(o);
}

void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << content;
}

void write_blocks(const fs::path& path, uint64_t bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  // Writes in 64 KiB pieces, the last one being the remainder: 100000 bytes gives 65536 then
  // 34464.
  const std::string chunk(65536, 'x');
  while (bytes > 0) {
    const uint64_t n = std::min<uint64_t>(bytes, chunk.size());
    f.write(chunk.data(), static_cast<std::streamsize>(n));
    bytes -= n;
  }
}

void write_sparse(const fs::path& path, uint64_t bytes) {
  fs::create_directories(path.parent_path());
  { std::ofstream f(path, std::ios::binary | std::ios::trunc); }
  fs::resize_file(path, bytes);
}

void write_allocated(const fs::path& path, uint64_t bytes) {
  fs::create_directories(path.parent_path());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // ASSERT_GE returns from this function on failure, so fallocate is never tried on a bad
  // descriptor.
  ASSERT_GE(fd, 0) << path;
  // posix_fallocate rejects a zero length, so an empty file is only created.
  if (bytes > 0) {
    EXPECT_EQ(::posix_fallocate(fd, 0, static_cast<off_t>(bytes)), 0) << path;
  }
  ::close(fd);
}

uint64_t allocated(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  // st_blocks counts 512-byte units, so 8 blocks give 4096. lstat measures a link itself.
  return static_cast<uint64_t>(st.st_blocks) * 512;
}

namespace {
void set_time(const fs::path& path, std::chrono::system_clock::time_point t, bool modification) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  timespec ts[2];
  // For times before the epoch the remainder is negative: -1.5 s gives -1 s and -500000000 ns,
  // normalised below to -2 s and 500000000 ns.
  timespec when{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  if (when.tv_nsec < 0) {
    when.tv_nsec += 1000000000;
    when.tv_sec -= 1;
  }
  // ts[0] is the access time and ts[1] the modification time. UTIME_OMIT leaves the other one
  // unchanged, and AT_SYMLINK_NOFOLLOW sets a link's own times.
  const timespec omit{0, UTIME_OMIT};
  ts[0] = modification ? omit : when;
  ts[1] = modification ? when : omit;
  utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW);
}
}  // namespace

void set_mtime(const fs::path& path, std::chrono::system_clock::time_point t) { set_time(path, t, true); }
void set_atime(const fs::path& path, std::chrono::system_clock::time_point t) { set_time(path, t, false); }

std::string read_file(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  // A missing or unreadable file yields an empty string.
  s << f.rdbuf();
  return s.str();
}

std::string line_of(const std::string& report, const std::string& prefix) {
  size_t at = 0;
  while (at < report.size()) {
    const size_t nl = report.find('\n', at);
    // When no newline follows, nl is npos and substr takes the rest of the text.
    const std::string line = report.substr(at, nl - at);
    // rfind from 0 matches only at the start, so this is a prefix test.
    if (line.rfind(prefix, 0) == 0) return line;
    at = nl == std::string::npos ? report.size() : nl + 1;
  }
  return "<no line " + prefix + ">";
}

void chown_tree(const fs::path& path, uid_t uid) {
  // lchown never follows links, and the gid is set to the uid's number. A walk error stops
  // quietly.
  lchown(path.c_str(), uid, uid);
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    lchown(it->path().c_str(), uid, uid);
}

bool can_run_unprivileged() {
  // Only root can drop to another user, so any other user answers false without trying.
  if (geteuid() != 0) return false;
  RunOptions o;
  o.program = agent_path();
  o.args = {"--velloran-probe"};
  o.as_user = kNobody;
  // Exit 126 after a failed drop, or 127 when execve fails (as when the agent cannot be reached),
  // gives false.
  const RunResult r = run_program(o);
  return r.exit_status == 2;  // it ran and answered "unknown command"
}

}  // namespace velloran_test

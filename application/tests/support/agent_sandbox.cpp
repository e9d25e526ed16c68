/*
 * Sets up a throw-away directory tree for running the real agent in tests, and launches programs
 * there. The constructor makes a unique root holding home, system and tools folders, and puts a
 * failing shell script for each known tool into tools. environment() returns HOME, the system root
 * and a PATH with tools first, and the destructor deletes the whole tree. runProgram spawns a
 * program with exactly the given environment, collects its standard output through a pipe until
 * end of file, then reaps it. SandboxEnvironment copies the sandbox's variables into this process
 * for as long as it lives.
 */
#include "agent_sandbox.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace velloran_test {
namespace {

namespace fs = std::filesystem;

// Every tool the agent knows of; each fake fails, as if the tool had nothing to say.
constexpr const char* kKnownTools[] = {
    "pgrep",   "lsof",  "ps",         "mdls",       "uname",  "sw_vers", "xcode-select",
    "zipinfo", "xcrun", "avdmanager", "sdkmanager", "docker", "brew",
};

}  // namespace

AgentSandbox::AgentSandbox() {
  // mkdtemp overwrites the trailing XXXXXX in place, so the string's own buffer must be passed and
  // then read back as the root.
  std::string pattern = (fs::temp_directory_path() / "velloran-app-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  fs::create_directories(root_ / "home");
  fs::create_directories(root_ / "system");
  fs::create_directories(root_ / "tools");
  for (const char* tool : kKnownTools) {
    const fs::path fake = root_ / "tools" / tool;
    // The temporary stream is closed at the end of this statement, so the script is complete
    // before its permissions change.
    std::ofstream(fake) << "#!/bin/sh\nexit 1\n";
    // Runnable by the unprivileged user too: an agent started as that user must find the fake,
    // never skip past it to the system's own tool further down PATH.
    fs::permissions(fake, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  }
}

void AgentSandbox::writeBlocks(const std::filesystem::path& file, int blocks) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  // Each block is 64 KiB, so blocks = 3 writes 196608 bytes.
  const std::string block(64 * 1024, 'x');
  for (int i = 0; i < blocks; ++i) out << block;
  if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}

AgentSandbox::~AgentSandbox() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing; a tree that cannot be removed is
  // left without notice.
  fs::remove_all(root_, ec);
}

// PATH lists tools first, so a fake shadows any real tool of the same name in /usr/bin or /bin.
std::map<std::string, std::string> AgentSandbox::environment() const {
  return {
      {"HOME", (root_ / "home").string()},
      {"VELLORAN_SYSTEM_ROOT", (root_ / "system").string()},
      {"PATH", (root_ / "tools").string() + ":/usr/bin:/bin"},
  };
}

Finished runProgram(const std::string& program, const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env) {
  int out[2];
  // out[0] is the parent's read end and out[1] the child's write end.
  if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // In the child, standard output becomes the pipe; both original pipe descriptors are then closed
  // there, so only descriptor 1 holds the write end.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);

  std::vector<std::string> argvText{program};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<std::string> envText;
  // The map is the entire environment, in key order; nothing is inherited from this process.
  for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
  std::vector<char*> argv, envp;
  for (auto& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  // posix_spawn does not search PATH, so `program` must be a path to the executable.
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  // The parent's copy of the write end is closed right after this, so reading hits end of file
  // once the child and its descendants close stdout.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  Finished result;
  // When spawning fails, the result keeps exitStatus -1 and empty output.
  if (rc != 0) {
    ::close(out[0]);
    return result;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    // An interrupted read is retried; any other error, like end of file, ends the collection.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.output.append(buffer, static_cast<size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal reports -1, the same as a failed spawn.
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

SandboxEnvironment::SandboxEnvironment(const AgentSandbox& sandbox, const std::string& agent) {
  // When PATH is unset, savedPath_ stays empty and the destructor then sets PATH to an empty
  // string.
  if (const char* path = std::getenv("PATH")) savedPath_ = path;
  for (const auto& [name, value] : sandbox.environment()) ::setenv(name.c_str(), value.c_str(), 1);
  ::setenv("VELLORAN_AGENT", agent.c_str(), 1);
}

// Only PATH and VELLORAN_SYSTEM_ROOT are touched here; HOME and VELLORAN_AGENT keep the sandbox
// values.
SandboxEnvironment::~SandboxEnvironment() {
  ::setenv("PATH", savedPath_.c_str(), 1);
  ::unsetenv("VELLORAN_SYSTEM_ROOT");
}

}  // namespace velloran_test

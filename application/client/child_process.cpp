#include "child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "process_priority.hpp"

extern char** environ;

namespace velloran::child_process {
namespace {

// A descriptor owned until released; closed on every early return.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// A descriptor made close-on-exec at its creation, moved above the three standard descriptors
// when it landed on one (the application may have been started with one of them closed), so
// that putting the child's ends on 0, 1 and 2 never overwrites another end. A child started
// by another thread at the same moment inherits none of them.
bool aboveStandard(int& fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd >= 0;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  ::close(fd);
  fd = moved;
  return fd >= 0;
}

bool makePipe(Fd& readEnd, Fd& writeEnd) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  const bool readOk = aboveStandard(fds[0]);
  const bool writeOk = aboveStandard(fds[1]);
  readEnd.reset(fds[0]);
  writeEnd.reset(fds[1]);
  return readOk && writeOk;
}

bool openNullDevice(Fd& fd) {
  int opened = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  const bool ok = aboveStandard(opened);
  fd.reset(opened);
  return ok;
}

std::vector<char*> pointers(const std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (const std::string& t : texts) out.push_back(const_cast<char*>(t.c_str()));
  out.push_back(nullptr);
  return out;
}

// What posix_spawn is given; both are released on every return.
struct SpawnSetup {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  int error = 0;
  bool attributesMade = false;
  bool actionsMade = false;

  SpawnSetup() {
    error = ::posix_spawnattr_init(&attributes);
    attributesMade = error == 0;
    if (error == 0) error = ::posix_spawn_file_actions_init(&actions);
    actionsMade = attributesMade && error == 0;
  }
  ~SpawnSetup() {
    if (actionsMade) ::posix_spawn_file_actions_destroy(&actions);
    if (attributesMade) ::posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  void check(int result) {
    if (error == 0) error = result;
  }
};

}  // namespace

std::variant<Child, std::string> start(const Spec& spec) {
  std::vector<std::string> argvTexts;
  argvTexts.reserve(spec.arguments.size() + 1);
  argvTexts.push_back(spec.program);
  argvTexts.insert(argvTexts.end(), spec.arguments.begin(), spec.arguments.end());
  const std::vector<char*> argv = pointers(argvTexts);
  const std::vector<char*> envp = pointers(spec.environment);

  Fd outRead, outWrite, inRead, inWrite, nullDevice;
  if (!openNullDevice(nullDevice) || !makePipe(outRead, outWrite) ||
      (spec.input == Input::pipe && !makePipe(inRead, inWrite))) {
    return std::string(std::strerror(errno));
  }

  SpawnSetup setup;
  if (setup.error != 0) return std::string(std::strerror(setup.error));
  // Dispositions the application set (an ignored SIGTERM, say) and signals it blocks must not
  // reach the agent, or cancelling could not stop it: every signal starts at its default,
  // none blocked.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (spec.group == Group::own) flags |= POSIX_SPAWN_SETPGROUP;
  setup.check(::posix_spawnattr_setsigdefault(&setup.attributes, &all));
  setup.check(::posix_spawnattr_setsigmask(&setup.attributes, &none));
  setup.check(::posix_spawnattr_setpgroup(&setup.attributes, 0));
  setup.check(::posix_spawnattr_setflags(&setup.attributes, flags));
  // Every end sits above 2, so these never overwrite one another; the originals close on exec.
  setup.check(::posix_spawn_file_actions_adddup2(&setup.actions, inRead.get() >= 0 ? inRead.get() : nullDevice.get(),
                                                 STDIN_FILENO));
  setup.check(::posix_spawn_file_actions_adddup2(&setup.actions, outWrite.get(), STDOUT_FILENO));
  setup.check(::posix_spawn_file_actions_adddup2(&setup.actions, nullDevice.get(), STDERR_FILENO));
  if (setup.error != 0) return std::string(std::strerror(setup.error));

  // The call returns once the child has run the agent, or with the reason it could not.
  pid_t pid = -1;
  const int failure =
      spec.priority == Priority::background
          ? platform::spawnBelowDefaultPriority(&pid, spec.program.c_str(), &setup.actions, &setup.attributes,
                                                argv.data(), envp.data())
          : ::posix_spawn(&pid, spec.program.c_str(), &setup.actions, &setup.attributes, argv.data(), envp.data());
  if (failure != 0) return std::string(std::strerror(failure));
  return Child{pid, outRead.release(), inWrite.release()};
}

namespace {

class SystemProcesses final : public Processes {
 public:
  std::variant<Child, std::string> start(const Spec& spec) override { return child_process::start(spec); }
  void terminate(pid_t pid) override { ::kill(pid, SIGTERM); }
};

}  // namespace

Processes& systemProcesses() {
  static SystemProcesses processes;
  return processes;
}

std::vector<std::string> environmentWith(const std::map<std::string, std::string>& overlay) {
  std::vector<std::string> out;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const std::string name = text.substr(0, text.find('='));
    if (overlay.find(name) == overlay.end()) out.push_back(text);
  }
  for (const auto& [name, value] : overlay) out.push_back(name + "=" + value);
  return out;
}

}  // namespace velloran::child_process

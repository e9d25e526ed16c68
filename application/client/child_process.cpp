#include "child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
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

// A pipe whose ends close on exec and sit above the three standard descriptors, so that the
// child's dup2 onto 0, 1 and 2 never clobbers another end (the application may have been
// started with a standard descriptor closed). Children are only started from the main
// thread, so no other fork can catch the plain ends before they are replaced.
bool makePipe(Fd& readEnd, Fd& writeEnd) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  for (int& fd : fds) {
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    fd = moved;
  }
  readEnd.reset(fds[0]);
  writeEnd.reset(fds[1]);
  return fds[0] >= 0 && fds[1] >= 0;
}

// The null device, also above the standard descriptors.
bool openNullDevice(Fd& fd) {
  const int opened = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (opened < 0) return false;
  fd.reset(::fcntl(opened, F_DUPFD_CLOEXEC, 3));
  ::close(opened);
  return fd.get() >= 0;
}

std::vector<char*> pointers(const std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (const std::string& t : texts) out.push_back(const_cast<char*>(t.c_str()));
  out.push_back(nullptr);
  return out;
}

// Between fork and exec only async-signal-safe calls are allowed: the parent has other
// threads whose locks may be held at the moment of the fork.
[[noreturn]] void becomeChild(const Spec& spec, char* const* argv, char* const* envp, int output, int input,
                              int nullDevice, int errorReport) {
  // Dispositions the application set (an ignored SIGTERM, say) must not reach the agent, or
  // cancelling could not stop it. Handlers are reset by exec; ignored signals are not.
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  for (int s = 1; s < NSIG; ++s) (void)::sigaction(s, &defaults, nullptr);
  sigset_t none;
  sigemptyset(&none);
  (void)::sigprocmask(SIG_SETMASK, &none, nullptr);

  if (spec.group == Group::own) (void)::setpgid(0, 0);
  if (spec.priority == Priority::background) platform::lowerPriorityOfThisProcess();

  if (::dup2(input >= 0 ? input : nullDevice, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0 ||
      ::dup2(nullDevice, STDERR_FILENO) < 0) {
    const int e = errno;
    (void)!::write(errorReport, &e, sizeof e);
    ::_exit(127);
  }
  ::execve(spec.program.c_str(), argv, envp);
  const int e = errno;
  (void)!::write(errorReport, &e, sizeof e);
  ::_exit(127);
}

}  // namespace

std::variant<Child, std::string> start(const Spec& spec) {
  std::vector<std::string> argvTexts;
  argvTexts.reserve(spec.arguments.size() + 1);
  argvTexts.push_back(spec.program);
  argvTexts.insert(argvTexts.end(), spec.arguments.begin(), spec.arguments.end());
  const std::vector<char*> argv = pointers(argvTexts);
  const std::vector<char*> envp = pointers(spec.environment);

  Fd outRead, outWrite, inRead, inWrite, reportRead, reportWrite, nullDevice;
  if (!openNullDevice(nullDevice) || !makePipe(outRead, outWrite) ||
      (spec.input == Input::pipe && !makePipe(inRead, inWrite)) || !makePipe(reportRead, reportWrite)) {
    return std::string(std::strerror(errno));
  }

  const pid_t pid = ::fork();
  if (pid < 0) return std::string(std::strerror(errno));
  if (pid == 0) {
    becomeChild(spec, argv.data(), envp.data(), outWrite.get(), inRead.get(), nullDevice.get(), reportWrite.get());
  }

  // The parent keeps only its own ends; the report pipe reads end-of-file once exec succeeded
  // (its write end closes on exec), or the errno of the failure.
  outWrite.reset();
  inRead.reset();
  reportWrite.reset();
  int failure = 0;
  ssize_t n;
  do {
    n = ::read(reportRead.get(), &failure, sizeof failure);
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof failure)) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return std::string(std::strerror(failure));
  }
  return Child{pid, outRead.release(), inWrite.release()};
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

#pragma once
// Starting one agent child with pipes (POSIX; the scheduling part is in the platform layer).
// The agent needs nothing a shell offers, so the child runs the program directly with an
// argument vector.

#include <sys/types.h>

#include <map>
#include <string>
#include <variant>
#include <vector>

namespace velloran::child_process {

enum class Priority { standard, background };

// A child in its own process group gets none of the signals a terminal sends to the
// application's group (Ctrl-C, hang-up), so a removal is never cut short by them.
enum class Group { application, own };

enum class Input { none, pipe };

struct Spec {
  std::string program;                   // absolute path of the executable
  std::vector<std::string> arguments;    // after the program's own name
  std::vector<std::string> environment;  // "NAME=value" entries, passed as they are
  Input input = Input::none;             // none: standard input reads the null device
  Priority priority = Priority::standard;
  Group group = Group::application;
};

struct Child {
  pid_t pid = -1;
  int output = -1;  // read end of the child's standard output
  int input = -1;   // write end of its standard input, or -1
};

// The running child, or the system's description of why it could not start (for instance
// "Permission denied" or "Exec format error"). Standard error goes to the null device.
std::variant<Child, std::string> start(const Spec& spec);

// What a stream asks of the system for its child: to start it and, when its consumer goes
// away, to ask it to end. The system's own is systemProcesses(); a test may stand in for it.
class Processes {
 public:
  virtual ~Processes() = default;
  // As start() above.
  virtual std::variant<Child, std::string> start(const Spec& spec) = 0;
  // Asks the child with this process id to end (SIGTERM). Its caller makes sure the child
  // has not been reaped: a reaped child's id may already belong to another process.
  virtual void terminate(pid_t pid) = 0;
};

// The system's processes: start() above, and SIGTERM.
Processes& systemProcesses();

// This process's environment with every entry of `overlay` laid over it (on a clash the
// overlay's value wins), in "NAME=value" form. Call it on the main thread.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& overlay);

}  // namespace velloran::child_process

#pragma once
// The one way the agent starts an external tool (pgrep, lsof, mdls, xcrun, docker, brew, ...):
// the program and its arguments as a vector, never through a shell, so no text from the disk
// or the user can change what runs. Standard input is empty, standard output and standard error
// are captured together (a tool that fills one while we wait on the other cannot hang us), and
// there is no time limit: the application cancels by ending the agent. What a tool prints is
// bounded, though: a tool that prints without end is stopped rather than filling our memory.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velloran_core::process {

// The most a tool may print, standard output and standard error together. The largest answer
// the agent asks for, the list of every file open on the machine, runs to a few megabytes on a
// busy Mac; a tool that goes past this is stopped and its run counts as failed.
inline constexpr size_t kMaxOutputBytes = 64u << 20;

struct Command {
  // A path ("/usr/bin/mdls", "./x"), or a bare name ("uname") looked up on PATH. For fixed macOS
  // tool paths pass `platform::system_tool(...)`, which gives the name to look up on Linux.
  std::string program;
  // The arguments after the program name.
  std::vector<std::string> args;
  // Variables laid over the agent's own environment (a name given here replaces the agent's
  // value). When it sets PATH, that PATH is also where a bare program name is looked up.
  std::vector<std::pair<std::string, std::string>> env;
};

// How a command ran: whether it started, how it ended and what it printed.
struct Outcome {
  // False when the program could not be started at all (not found, not executable, an argument
  // or variable holding a NUL byte, which the tool could only be handed cut short, ...);
  // `start_error` then holds the system's text and nothing else is set.
  bool started = false;
  std::string start_error;
  // Set when the program ended by itself, with its exit status.
  std::optional<int> exit_code;
  // Set when a signal ended it, with the signal number.
  std::optional<int> signal;
  std::string out;
  std::string err;
  // Set when the tool printed more than kMaxOutputBytes: it was stopped with SIGKILL (`signal`),
  // and both outputs are dropped, so that no caller acts on a part of an answer.
  bool output_overflow = false;

  // Started and exited with status 0.
  bool succeeded() const { return started && exit_code == 0; }
};

// Runs the command to its end. Safe to call from several threads at once.
Outcome run(const Command& command);
Outcome run(std::string program, std::vector<std::string> args);

// The executable file that a bare `name` stands for on `search_path` (a colon-separated list;
// an empty piece means the current folder), or absent. A name holding "/" is not looked up.
std::optional<std::filesystem::path> find_program(std::string_view name, std::string_view search_path);

}  // namespace velloran_core::process

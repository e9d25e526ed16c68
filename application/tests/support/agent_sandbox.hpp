#pragma once
// A throw-away world for running the real agent from the application's tests: a fresh home
// folder, a fresh system root and a folder of failing fakes for every external tool the
// agent may start, first on PATH. Nothing of the machine's own home or tools is reached.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace velloran_test {

class AgentSandbox {
 public:
  AgentSandbox();
  ~AgentSandbox();
  AgentSandbox(const AgentSandbox&) = delete;
  AgentSandbox& operator=(const AgentSandbox&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path home() const { return root_ / "home"; }

  // Writes `file` (and its folders) as `blocks` blocks of 64 KiB of real data, never sparse, so
  // that the agent measures what it holds.
  static void writeBlocks(const std::filesystem::path& file, int blocks);

  // HOME, VELLORAN_SYSTEM_ROOT and PATH for the agent.
  std::map<std::string, std::string> environment() const;

 private:
  std::filesystem::path root_;
};

// Points this process, and so every agent the application starts from it, at the sandbox and
// at the agent program `agent` while it lives; PATH is put back and the system root unset
// when it goes.
class SandboxEnvironment {
 public:
  SandboxEnvironment(const AgentSandbox& sandbox, const std::string& agent);
  ~SandboxEnvironment();
  SandboxEnvironment(const SandboxEnvironment&) = delete;
  SandboxEnvironment& operator=(const SandboxEnvironment&) = delete;

 private:
  std::string savedPath_;
};

// Runs `program` with `args` and the environment `env` (nothing else), standard input from
// the null device; returns its standard output and exit status.
struct Finished {
  int exitStatus = -1;
  std::string output;
};
Finished runProgram(const std::string& program, const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env);

}  // namespace velloran_test

#pragma once
// Runs the built agent the way the application does, inside a fake home and system root, with
// fake tools first on PATH, so no test ever reaches the real home or a real tool.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace velloran_test {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::string>;

// The uid and gid that "permission denied" tests run as.
inline constexpr uid_t kNobody = 65534;

struct RunOptions {
  std::vector<std::string> args;
  Env env;                          // the child's whole environment
  std::string stdin_data;           // written, then closed
  std::optional<uid_t> as_user;     // drop to this uid/gid before exec
  bool stdout_closed = false;       // start with standard output already closed
  std::optional<fs::path> program;  // defaults to the built agent
};

struct RunResult {
  int exit_status = -1;  // -1 when killed by a signal
  int signal = 0;
  std::string out;
  std::string err;
  std::vector<nlohmann::json> lines;  // stdout lines parsed as JSON (a line that is not JSON fails the test)
  std::vector<std::string> raw_lines;

  // The lines whose "type" is `type`.
  std::vector<nlohmann::json> of_type(const std::string& type) const;
};

RunResult run_program(const RunOptions& options);

// A fresh temp folder removed at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& rel) const { return path_ / rel; }

 private:
  fs::path path_;
};

// A fake machine for one test: a home folder, a system root that the agent re-roots its fixed
// macOS locations under, and a folder of fake tools. Every known tool gets a failing fake so
// no real one is reached.
class FakeSystem {
 public:
  FakeSystem();
  const fs::path& root() const { return dir_.path(); }
  const fs::path& home() const { return home_; }
  const fs::path& system_root() const { return system_root_; }
  const fs::path& tools() const { return tools_; }

  // Installs the generic fake under `name`, answering with `stdout_text` and `status`.
  void add_tool(const std::string& name, const std::string& stdout_text = "", int status = 0,
                const std::string& stderr_text = "");
  // Installs a shell script of our own under `name` (the text after "#!/bin/sh").
  void add_script(const std::string& name, const std::string& body);
  void remove_tool(const std::string& name);
  // The argument vectors the fakes were called with, in order (tool name first).
  std::vector<std::vector<std::string>> calls() const;
  std::vector<std::vector<std::string>> calls(const std::string& tool) const;

  // The environment every agent run gets: HOME, VELLORAN_SYSTEM_ROOT and PATH (fake tools first),
  // plus whatever the test sets here.
  Env env;
  // PATH then holds only the fake tools, for tests of a tool that is absent.
  void drop_system_path();

  RunResult run(const std::vector<std::string>& args, const std::string& stdin_data = "", const Env& extra = {}) const;
  RunResult run_as(uid_t user, const std::vector<std::string>& args, const std::string& stdin_data = "",
                   const Env& extra = {}) const;

 private:
  TempDir dir_;
  fs::path home_, system_root_, tools_;
};

// File helpers for fixtures.
void write_file(const fs::path& path, const std::string& content);
// A file with `bytes` of real data (allocated blocks).
void write_blocks(const fs::path& path, uint64_t bytes);
// A sparse file of `bytes` length with no data written.
void write_sparse(const fs::path& path, uint64_t bytes);
// A file of `bytes` length whose blocks are all reserved on disk without writing them (fast for
// large sizes); allocated() tells what the file system really reserved.
void write_allocated(const fs::path& path, uint64_t bytes);
// The bytes `path` takes on disk (its allocated blocks), the link itself for a link.
uint64_t allocated(const fs::path& path);
void set_mtime(const fs::path& path, std::chrono::system_clock::time_point t);
void set_atime(const fs::path& path, std::chrono::system_clock::time_point t);
std::string read_file(const fs::path& path);
// The line of a text of lines (a report) that starts with `prefix`; a text naming the prefix
// when there is none.
std::string line_of(const std::string& report, const std::string& prefix);
// chown -R to `uid` (tests that run parts as an unprivileged user).
void chown_tree(const fs::path& path, uid_t uid);
// Whether the unprivileged user can run the built agent from where it lies.
bool can_run_unprivileged();

// The built agent.
fs::path agent_path();

}  // namespace velloran_test

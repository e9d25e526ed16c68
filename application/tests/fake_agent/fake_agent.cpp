// A stand-in for velloran-agent in the application's tests. It is driven by a scenario folder
// named in VELLORAN_FAKE_AGENT_DIR. For command word C it runs the steps of "C.script.N" when
// this is the N-th run of C (counted from 1 among the recorded runs), else those of "C.script",
// one a line (no script: it exits 0 without output):
//
//   line TEXT          write TEXT and a line feed (TEXT may be empty or not JSON at all)
//   hex HEXBYTES       write these bytes as they are (no line feed added)
//   repeat N TEXT      write N lines; "{n}" in TEXT becomes 0 … N-1
//   sleep MS           wait MS milliseconds
//   wait-for FILE      wait until FILE exists in the scenario folder
//   read-stdin         read standard input to its end (recorded)
//   answer-delete      read the delete request on standard input and answer it: one
//                      "delete_result" per path (a path listed in "delete-failures", one
//                      "path<TAB>message" a line, fails with that message; the others free
//                      "size-freed" bytes, 1 when that file is missing), then "delete_finished"
//   close-stdout       close standard output
//   hang               wait until terminated
//   exit CODE          exit now with CODE
//
// Every run records itself in runs/<pid>.json: its arguments, its whole environment, its
// process id, process group and nice value, the signals it found ignored or blocked and the
// descriptors above 2 it found open, its standard input once read, and
// "completed": true when it ends normally. SIGTERM writes
// runs/<pid>.terminated and exits with 143.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

fs::path g_dir;
std::string g_terminatedMarker;  // prepared before the handler can run
json g_record;

void onTerminate(int) {
  const int fd = ::open(g_terminatedMarker.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) ::close(fd);
  ::_exit(143);
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void saveRecord() {
  const fs::path runs = g_dir / "runs";
  const fs::path target = runs / (std::to_string(::getpid()) + ".json");
  const fs::path temporary = runs / (std::to_string(::getpid()) + ".json.tmp");
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << g_record.dump(-1, ' ', false, json::error_handler_t::replace);
  }
  fs::rename(temporary, target);  // tests never see half a record
}

std::string readStdin() {
  std::string input;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    input.append(buffer, static_cast<size_t>(n));
  }
  g_record["stdin"] = input;
  saveRecord();
  return input;
}

void writeOut(const std::string& bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

std::string fromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

void answerDelete() {
  const json request = json::parse(readStdin(), nullptr, false);
  std::vector<std::pair<std::string, std::string>> failures;
  std::istringstream lines(slurp(g_dir / "delete-failures"));
  for (std::string line; std::getline(lines, line);) {
    const auto tab = line.find('\t');
    if (tab != std::string::npos) failures.emplace_back(line.substr(0, tab), line.substr(tab + 1));
  }
  uint64_t sizeFreed = 1;
  if (fs::exists(g_dir / "size-freed")) sizeFreed = std::stoull(slurp(g_dir / "size-freed"));
  uint64_t freed = 0, ok = 0, failed = 0;
  if (request.is_object() && request.contains("paths") && request["paths"].is_array()) {
    for (const json& p : request["paths"]) {
      const std::string path = p.is_string() ? p.get<std::string>() : std::string();
      json result = {{"type", "delete_result"}, {"path", path}};
      auto failure = std::find_if(failures.begin(), failures.end(), [&](const auto& f) { return f.first == path; });
      if (failure != failures.end()) {
        result["ok"] = false;
        result["size_freed"] = 0;
        result["error"] = failure->second;
        ++failed;
      } else {
        result["ok"] = true;
        result["size_freed"] = sizeFreed;
        freed += sizeFreed;
        ++ok;
      }
      writeOut(result.dump() + "\n");
    }
  }
  writeOut(json{{"type", "delete_finished"}, {"freed_bytes", freed}, {"ok_count", ok}, {"fail_count", failed}}.dump() +
           "\n");
}

// How many runs of `command` the scenario has recorded, this one included.
int runsSoFar(const std::string& command) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator(g_dir / "runs")) {
    if (entry.path().extension() != ".json") continue;
    const json run = json::parse(slurp(entry.path()), nullptr, false);
    if (run.is_object() && run.value("command", "") == command) ++count;
  }
  return count;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const char* dir = std::getenv("VELLORAN_FAKE_AGENT_DIR");
  if (dir == nullptr || *dir == '\0') {
    std::cerr << "fake agent: VELLORAN_FAKE_AGENT_DIR is not set\n";
    return 70;
  }
  g_dir = dir;
  fs::create_directories(g_dir / "runs");
  g_terminatedMarker = (g_dir / "runs" / (std::to_string(::getpid()) + ".terminated")).string();
  // What the agent was started with, before it sets any disposition of its own: the signals
  // it ignores or blocks, and every descriptor above the standard three.
  std::vector<int> ignored, blocked, descriptors;
  sigset_t mask;
  ::sigprocmask(SIG_SETMASK, nullptr, &mask);
  for (int s = 1; s < 32; ++s) {
    struct sigaction current {};
    if (::sigaction(s, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) ignored.push_back(s);
    if (sigismember(&mask, s) == 1) blocked.push_back(s);
  }
  for (int fd = 3; fd < 1024; ++fd)
    if (::fcntl(fd, F_GETFD) >= 0) descriptors.push_back(fd);

  struct sigaction action {};
  action.sa_handler = onTerminate;
  ::sigaction(SIGTERM, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);  // like the real agent: a closed output never stops the work

  const std::string command = argc > 1 ? argv[1] : "";
  g_record["command"] = command;
  g_record["args"] = std::vector<std::string>(argv + 1, argv + argc);
  json environment = json::object();
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const auto eq = entry.find('=');
    environment[entry.substr(0, eq)] = eq == std::string::npos ? "" : entry.substr(eq + 1);
  }
  g_record["env"] = environment;
  g_record["stdin"] = nullptr;
  g_record["pid"] = ::getpid();
  g_record["pgid"] = ::getpgrp();
  errno = 0;
  g_record["nice"] = ::getpriority(PRIO_PROCESS, 0);
  g_record["ignored"] = ignored;
  g_record["blocked"] = blocked;
  g_record["descriptors"] = descriptors;
  g_record["completed"] = false;
  saveRecord();

  const fs::path numbered = g_dir / (command + ".script." + std::to_string(runsSoFar(command)));
  std::istringstream script(slurp(fs::exists(numbered) ? numbered : g_dir / (command + ".script")));
  for (std::string line; std::getline(script, line);) {
    const auto space = line.find(' ');
    const std::string step = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    if (step == "line") {
      writeOut(rest + "\n");
    } else if (step == "hex") {
      writeOut(fromHex(rest));
    } else if (step == "repeat") {
      const auto gap = rest.find(' ');
      const int count = std::stoi(rest.substr(0, gap));
      const std::string text = gap == std::string::npos ? "" : rest.substr(gap + 1);
      std::string block;
      for (int n = 0; n < count; ++n) block += replaceAll(text, "{n}", std::to_string(n)) + "\n";
      writeOut(block);
    } else if (step == "sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(rest)));
    } else if (step == "wait-for") {
      while (!fs::exists(g_dir / rest)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } else if (step == "read-stdin") {
      readStdin();
    } else if (step == "answer-delete") {
      answerDelete();
    } else if (step == "close-stdout") {
      std::fflush(stdout);
      ::close(STDOUT_FILENO);
    } else if (step == "hang") {
      for (;;) ::pause();
    } else if (step == "exit") {
      g_record["completed"] = true;
      saveRecord();
      std::_Exit(std::stoi(rest));
    }
  }
  g_record["completed"] = true;
  saveRecord();
  return 0;
}

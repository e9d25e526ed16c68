// velloran-bench-huge: the agent's "inventory", "diagnostics" and "scan" on a fake machine whose
// configuration, shell start-up, project and emulator files are sparse files of one terabyte,
// and its "inventory" and "diagnostics" on one whose "docker" prints without end, side by side
// with du -s and gdu -npsx of the first machine's home folder.
//
//   velloran-bench-huge AGENT FOLDER RUNS
//
// The machines are laid in FOLDER (home, system, tools each). Every tool the agent may start is
// a fake that fails, except, on the second machine, "docker", which prints "y" lines for ever
// (the first machine's "docker" fails like the others). Every run is a whole process,
// timed from start to exit, with its peak resident size; a command whose event stream does not
// end as it should (a crash, an agent killed for its memory) is shown as failed. Run it under a
// memory limit (prlimit --as) when the agent under test may not bound what it reads.

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "tool_table.hpp"

namespace {

namespace fs = std::filesystem;
using velloran_bench::first_line;
using velloran_bench::keep_run;
using velloran_bench::median;
using velloran_bench::print_table;
using velloran_bench::run_once;

constexpr uint64_t kTerabyte = uint64_t{1} << 40;

struct Tool : velloran_bench::Tool {
  // The event type of the agent's last line, or empty for du and gdu.
  std::string last_event;
  std::string failure;  // how the failed run ended
};

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

void sparse(const fs::path& path) {
  write(path, "");
  fs::resize_file(path, kTerabyte);
}

void script(const fs::path& tools, const std::string& name, const std::string& body) {
  write(tools / name, "#!/bin/sh\n" + body + "\n");
  ::chmod((tools / name).c_str(), 0755);
}

void lay_machine(const fs::path& machine, bool huge_files, bool endless_docker) {
  const fs::path home = machine / "home";
  fs::create_directories(machine / "system");
  write(home / "Library/Caches/com.example.cache/data", std::string(64 * 1024, 'c'));
  const fs::path tools = machine / "tools";
  for (const char* name : {"pgrep", "lsof", "ps", "mdls", "uname", "sw_vers", "xcode-select", "zipinfo", "xcrun",
                           "avdmanager", "sdkmanager", "brew"})
    script(tools, name, "exit 1");
  script(tools, "docker", endless_docker ? "exec yes" : "exit 1");
  if (!huge_files) return;
  for (const char* file : {".zshrc", ".zprofile", ".zshenv", ".bash_profile", ".bashrc", ".profile"})
    sparse(home / file);
  sparse(home / "Library/Application Support/Velloran/whitelist.conf");
  sparse(home / "Library/Application Support/Velloran/roots.conf");
  sparse(home / "Code/app/build.gradle");
  sparse(home / "Code/app/gradle/wrapper/gradle-wrapper.properties");
  sparse(home / ".android/avd/Pixel.ini");
  sparse(home / ".android/avd/Pixel.avd/config.ini");
}

std::vector<std::string> environment(const fs::path& machine) {
  return {
      "HOME=" + (machine / "home").string(),
      "VELLORAN_SYSTEM_ROOT=" + (machine / "system").string(),
      "PATH=" + (machine / "tools").string() + ":/usr/bin:/bin",
  };
}

// The type of the last event line, when every line is an event.
std::string last_event_type(const std::string& out) {
  std::istringstream lines(out);
  std::string type;
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find("\"type\":\"");
    if (at == std::string::npos) return {};
    const size_t start = at + 8;
    type = line.substr(start, line.find('"', start) - start);
  }
  return type;
}

void measure(Tool& t, bool timed) {
  if (t.failed) return;
  const auto r = run_once(t.argv, t.env);
  std::string result;
  if (r && r->status == 0) {
    if (t.last_event.empty())
      result = first_line(r->out);
    else if (last_event_type(r->out) == t.last_event)
      result = "ends with " + t.last_event;
  }
  if (result.empty()) {
    char text[128];
    std::snprintf(text, sizeof text, "exit status %d, peak %.1f MiB, %.3f s", r ? r->status : -1,
                  r ? static_cast<double>(r->max_rss_kib) / 1024.0 : 0.0, r ? r->seconds : 0.0);
    t.failure = text;
  }
  keep_run(t, r, result, timed);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc == 4 ? std::atoi(argv[3]) : 0;
  if (runs <= 0) {
    std::fprintf(stderr, "usage: velloran-bench-huge AGENT FOLDER RUNS\n");
    return 2;
  }
  const std::string agent = argv[1];
  const fs::path huge = fs::path(argv[2]) / "huge-files-machine";
  const fs::path endless = fs::path(argv[2]) / "endless-docker-machine";
  std::error_code ec;
  fs::remove_all(huge, ec);
  fs::remove_all(endless, ec);
  lay_machine(huge, true, false);
  lay_machine(endless, false, true);
  const fs::path home = huge / "home";
  const auto env = environment(huge);
  const auto endless_env = environment(endless);
  std::vector<Tool> tools = {
      {{"du -s", {"du", "-s", home.string()}, std::nullopt}, ""},
      {{"gdu -npsx", {"gdu", "-npsx", home.string()}, std::nullopt}, ""},
      {{"agent inventory, huge files", {agent, "inventory"}, env}, "inventory_finished"},
      {{"agent diagnostics, huge files", {agent, "diagnostics"}, env}, "diagnostics"},
      {{"agent scan, huge files", {agent, "scan"}, env}, "scan_finished"},
      {{"agent inventory, endless docker", {agent, "inventory"}, endless_env}, "inventory_finished"},
      {{"agent diagnostics, endless docker", {agent, "diagnostics"}, endless_env}, "diagnostics"},
  };
  for (int round = -1; round < runs; ++round) {
    for (size_t k = 0; k < tools.size(); ++k)
      measure(tools[(k + static_cast<size_t>(std::max(round, 0))) % tools.size()], round >= 0);
  }
  std::printf("-- warm (%d runs each)\n", runs);
  print_table(tools, tools[0].failed || tools[0].seconds.empty() ? 0.0 : median(tools[0].seconds), 34, 1);
  for (const auto& t : tools)
    if (t.failed) std::printf("   %s failed: %s\n", t.label.c_str(), t.failure.c_str());
  fs::remove_all(huge, ec);
  fs::remove_all(endless, ec);
  return 0;
}

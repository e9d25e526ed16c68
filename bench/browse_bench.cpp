// velloran-bench-browse: the agent's whole "browse" of one folder, side by side with du and gdu
// over the same folder, with the size cache empty and with the size cache of the previous run.
//
//   velloran-bench-browse AGENT FOLDER HOME RUNS [unreadable]
//
// HOME is where the agent keeps its size cache (HOME/.velloran). Every run is a whole process,
// timed from start to exit, with its peak resident size; the page cache is warm (one untimed
// round first), so the figures compare the walks, not the disk.
//   cold:  the size cache is removed before every agent run, so every child is walked;
//   warm:  the size cache of the previous run is kept, so every child is answered from it.
// With "unreadable" (needs root), every tool runs as the unprivileged user 65534, as an agent
// without Full Disk Access does, and FOLDER's first child holds a folder that user cannot list
// (owned by root, mode 0700), added for the run and removed after it; du, which then ends with
// status 1, still counts.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "agent_events.hpp"
#include "child_process.hpp"
#include "tool_table.hpp"

namespace {

namespace fs = std::filesystem;
using velloran_bench::answered;
using velloran_bench::as_user;
using velloran_bench::each_event;
using velloran_bench::first_line;
using velloran_bench::keep_run;
using velloran_bench::kNobody;
using velloran_bench::median;
using velloran_bench::print_table;
using velloran_bench::run_once;

struct Tool : velloran_bench::Tool {
  enum class Cache { none, cleared, kept } cache = Cache::none;
};

// "16 entries, 1234.5 MiB, from cache" from a browse's events; empty when the stream is incomplete.
std::string browse_summary(const std::string& out) {
  size_t entries = 0;
  std::string summary;
  const bool read = each_event(out, [&](const nlohmann::json& event, const std::string& type) {
    if (type == "browse_entry") ++entries;
    if (type != "browse_finished") return true;
    char text[96];
    std::snprintf(text, sizeof text, "%zu entries, %.1f MiB%s", entries,
                  static_cast<double>(event.value("total_bytes", uint64_t{0})) / (1024.0 * 1024.0),
                  event.value("from_cache", false) ? ", from cache" : "");
    summary = text;
    return false;
  });
  return read ? summary : std::string();
}

// Every tool runs as the unprivileged user, who cannot list a folder inside the browsed one.
bool g_unreadable = false;

void measure(Tool& t, const fs::path& size_cache, bool timed) {
  if (t.failed) return;
  std::error_code ec;
  if (t.cache == Tool::Cache::cleared) fs::remove_all(size_cache, ec);
  const auto r = run_once(t.argv, t.env);
  const bool agent = t.cache != Tool::Cache::none;
  // du ends with status 1 when it could not read a folder, and still prints what it counted.
  const bool ran = answered(r, g_unreadable && !agent);
  const std::string result = !ran ? std::string() : agent ? browse_summary(r->out) : first_line(r->out);
  keep_run(t, r, result, timed);
}

int compare(const std::string& agent, const fs::path& folder, const fs::path& home, int runs) {
  const fs::path size_cache = home / ".velloran";
  fs::create_directories(home);
  if (g_unreadable && chown(home.c_str(), kNobody, kNobody) != 0) std::perror("chown");
  const std::vector<std::string> env = {"HOME=" + home.string(), "PATH=/usr/bin:/bin"};
  std::vector<Tool> tools = {
      {{"du -s", as_user({"du", "-s", folder.string()}, g_unreadable), std::nullopt}},
      {{"gdu -npsx", as_user({"gdu", "-npsx", folder.string()}, g_unreadable), std::nullopt}},
      {{"browse, size cache empty", as_user({agent, "browse", folder.string()}, g_unreadable), env},
       Tool::Cache::cleared},
  };
  Tool warm{{"browse, size cache kept", as_user({agent, "browse", folder.string()}, g_unreadable), env},
            Tool::Cache::kept};

  // One untimed round warms the page cache; then rotated rounds, so no tool always runs first.
  for (int round = -1; round < runs; ++round) {
    for (size_t k = 0; k < tools.size(); ++k) {
      Tool& t = tools[(k + static_cast<size_t>(std::max(round, 0))) % tools.size()];
      measure(t, size_cache, round >= 0);
      // Right after a cold browse its cache is fresh: the warm browse answers from it.
      if (t.cache == Tool::Cache::cleared) measure(warm, size_cache, round >= 0);
    }
  }
  tools.push_back(warm);

  const auto med = [](const Tool& t) { return t.failed || t.seconds.empty() ? 0.0 : median(t.seconds); };
  const double du = med(tools[0]);
  const double cold = med(tools[2]);
  print_table(tools, du, 26, 3);
  if (cold > 0 && med(tools[3]) > 0)
    std::printf("warm browse / cold browse: %.4fx; cold browse / gdu: %.3fx\n", med(tools[3]) / cold,
                med(tools[1]) > 0 ? cold / med(tools[1]) : 0.0);
  return 0;
}

// A folder deep inside `folder`'s first child (in name order) that the unprivileged user cannot
// list, with what it holds; none when `folder` has no child folder.
std::optional<fs::path> lock_folder(const fs::path& folder) {
  std::vector<fs::path> children;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_directory()) children.push_back(entry.path());
  if (children.empty()) return std::nullopt;
  const fs::path locked = *std::min_element(children.begin(), children.end()) / "Private" / "Locked";
  std::error_code ec;
  fs::create_directories(locked, ec);
  for (int i = 0; i < 200 && !ec; ++i)
    std::ofstream(locked / ("secret-" + std::to_string(i))) << std::string(8192, 's');
  if (ec || chown(locked.c_str(), 0, 0) != 0 || chmod(locked.c_str(), 0700) != 0) return std::nullopt;
  return locked;
}

}  // namespace

int main(int argc, char** argv) {
  g_unreadable = argc == 6 && std::string(argv[5]) == "unreadable";
  if (argc == 5 || g_unreadable) {
    const int runs = std::atoi(argv[4]);
    if (runs > 0 && !g_unreadable) return compare(argv[1], argv[2], argv[3], runs);
    if (runs > 0 && geteuid() != 0) {
      std::printf("-- skipped: running as the unprivileged user needs root\n");
      return 0;
    }
    if (runs > 0) {
      const auto locked = lock_folder(argv[2]);
      const int status = locked ? compare(argv[1], argv[2], argv[3], runs) : 1;
      std::error_code ec;
      if (locked) fs::remove_all(locked->parent_path(), ec);
      return status;
    }
  }
  std::fprintf(stderr, "usage: velloran-bench-browse AGENT FOLDER HOME RUNS [unreadable]\n");
  return 2;
}

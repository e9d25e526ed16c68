// velloran-bench-scan: the agent's whole "scan" or "space-map" on a fake machine, side by side
// with du and gdu over the same folders, cold and warm.
//
//   velloran-bench-scan AGENT MACHINE RUNS [scan|space-map|build-artifacts] [unreadable]
//
// MACHINE is what `velloran-bench-tree home` lays out (home, system, temp, tools). The agent runs
// as the application starts it, with HOME, VELLORAN_SYSTEM_ROOT and VELLORAN_USER_TEMP_DIR
// pointing into MACHINE and its fake tools first on PATH. For "scan", du -s and gdu -npsx read
// all of MACHINE; for "space-map", du -s reads the folders the map measures (MACHINE/home and
// MACHINE/system) and gdu -npsx reads MACHINE (it takes one folder); for "build-artifacts" (a
// machine of `velloran-bench-tree projects`, whose whole scan is almost only the build-artefact
// scan) du -s and gdu -npsx read the project trees, MACHINE/home/Code. Every run is a whole
// process, timed from start to exit, with its peak resident size.
//   cold:  before every run the size cache is removed and the page cache dropped (needs root;
//          skipped with a message otherwise);
//   warm:  after an untimed round, no size cache (every run measures afresh);
//   warm, size cache kept: the agent again, with the size cache of its previous run.
// With "unreadable" (space-map only; needs root), every tool runs as the unprivileged user 65534,
// as an agent without Full Disk Access does, and the home Library holds two folders that user
// cannot list (a mail folder and an app container's data, owned by root, mode 0700), added for
// the run and removed after it; du, which then ends with status 1, still counts.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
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
  bool agent = false;
};

// Empties the page cache so the next run reads the disk; the error text when that is not allowed.
std::optional<std::string> drop_page_cache() {
  sync();
  std::ofstream drop("/proc/sys/vm/drop_caches");
  if (!drop) return std::string(std::strerror(errno));
  drop << "3\n";
  drop.flush();
  if (!drop) return std::string("write refused");
  return std::nullopt;
}

// "10 categories, 123 items, 45.6 MiB" from a scan's events; empty when the stream is incomplete.
std::string scan_summary(const std::string& out) {
  size_t results = 0;
  bool finished = false;
  uint64_t items = 0, bytes = 0;
  const bool read = each_event(out, [&](const nlohmann::json& event, const std::string& type) {
    if (type == "category_result") ++results;
    if (type == "scan_finished") {
      finished = true;
      items = event.value("item_count", uint64_t{0});
      bytes = event.value("total_bytes", uint64_t{0});
    }
    return true;
  });
  if (!read || results != 10 || !finished) return {};
  char text[96];
  std::snprintf(text, sizeof text, "%zu categories, %llu items, %.1f MiB", results,
                static_cast<unsigned long long>(items), static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

// "10 buckets, 123.4 MiB accounted" from a space map's events; empty when the stream is incomplete.
std::string space_map_summary(const std::string& out) {
  size_t buckets = 0;
  bool finished = false;
  uint64_t accounted = 0;
  const bool read = each_event(out, [&](const nlohmann::json& event, const std::string& type) {
    if (type == "space_bucket") ++buckets;
    if (type == "space_map_finished") {
      finished = true;
      accounted = event.value("accounted_bytes", uint64_t{0});
    }
    return true;
  });
  if (!read || buckets != 10 || !finished) return {};
  char text[96];
  std::snprintf(text, sizeof text, "%zu buckets, %.1f MiB accounted", buckets,
                static_cast<double>(accounted) / (1024.0 * 1024.0));
  return text;
}

bool g_space_map = false;
// The build-artefact form: the whole scan of a machine whose home holds only projects, beside du
// and gdu over the project trees themselves.
bool g_projects = false;
// Every tool runs as the unprivileged user, who cannot list some folders of the home Library.
bool g_unreadable = false;

// The folders of the home Library that the unprivileged user cannot list, with what they hold.
const std::vector<std::string> kLockedFolders = {"Library/Mail", "Library/Containers/com.example.notes/Data"};

bool lock_folders(const fs::path& home) {
  for (const std::string& folder : kLockedFolders) {
    std::error_code ec;
    fs::create_directories(home / folder, ec);
    for (int i = 0; i < 200 && !ec; ++i) {
      std::ofstream(home / folder / ("message-" + std::to_string(i))) << std::string(8192, 'm');
    }
    if (ec || chown((home / folder).c_str(), 0, 0) != 0 || chmod((home / folder).c_str(), 0700) != 0) return false;
  }
  return true;
}

void unlock_folders(const fs::path& home) {
  for (const std::string& folder : kLockedFolders) {
    std::error_code ec;
    fs::remove_all(home / folder, ec);
  }
  std::error_code ec;
  fs::remove(home / "Library/Containers/com.example.notes", ec);
}

// The size cache's folder, gone or made anew for the user the agent runs as.
void reset_size_cache(const fs::path& size_cache, bool keep) {
  std::error_code ec;
  if (!keep) fs::remove_all(size_cache, ec);
  if (!g_unreadable) return;
  fs::create_directories(size_cache, ec);
  if (chown(size_cache.c_str(), kNobody, kNobody) != 0) std::perror("chown");
}

void measure(Tool& t, const fs::path& size_cache, bool keep_size_cache, bool timed) {
  if (t.failed) return;
  if (t.agent) reset_size_cache(size_cache, keep_size_cache);
  const auto r = run_once(t.argv, t.env);
  // du ends with status 1 when it could not read a folder, and still prints what it counted.
  const bool ran = answered(r, g_unreadable && !t.agent);
  const std::string result = !ran          ? std::string()
                             : !t.agent    ? first_line(r->out)
                             : g_space_map ? space_map_summary(r->out)
                                           : scan_summary(r->out);
  keep_run(t, r, result, timed);
}

void print(const char* title, const std::vector<Tool>& tools, double du) {
  std::printf("-- %s\n", title);
  print_table(tools, du, 24, 2);
}

int compare(const std::string& agent, const fs::path& machine, int runs) {
  const fs::path home = machine / "home";
  const fs::path size_cache = home / ".velloran";
  const std::vector<std::string> env = {
      "HOME=" + home.string(),
      "VELLORAN_SYSTEM_ROOT=" + (machine / "system").string(),
      "VELLORAN_USER_TEMP_DIR=" + (machine / "temp").string(),
      "PATH=" + (machine / "tools").string() + ":/usr/bin:/bin",
  };
  const auto fresh_tools = [&] {
    std::vector<Tool> tools{
        g_space_map  ? Tool{{"du -s", {"du", "-s", home.string(), (machine / "system").string()}, std::nullopt}, false}
        : g_projects ? Tool{{"du -s", {"du", "-s", (home / "Code").string()}, std::nullopt}, false}
                     : Tool{{"du -s", {"du", "-s", machine.string()}, std::nullopt}, false},
        {{"gdu -npsx", {"gdu", "-npsx", (g_projects ? home / "Code" : machine).string()}, std::nullopt}, false},
        g_space_map ? Tool{{"velloran-agent space-map", {agent, "space-map"}, env}, true}
                    : Tool{{"velloran-agent scan", {agent, "scan"}, env}, true},
    };
    for (Tool& t : tools) t.argv = as_user(std::move(t.argv), g_unreadable);
    return tools;
  };
  const auto du_median = [](const std::vector<Tool>& tools) {
    return tools[0].failed || tools[0].seconds.empty() ? 0.0 : median(tools[0].seconds);
  };

  // Cold: every run starts from an empty page cache.
  if (const auto refused = drop_page_cache()) {
    std::printf("-- cold: skipped, the page cache cannot be dropped here (%s; needs root)\n", refused->c_str());
  } else {
    std::vector<Tool> tools = fresh_tools();
    const int cold_runs = std::max(1, runs / 2);
    for (int round = 0; round < cold_runs; ++round) {
      for (size_t k = 0; k < tools.size(); ++k) {
        Tool& t = tools[(k + static_cast<size_t>(round)) % tools.size()];
        reset_size_cache(size_cache, false);
        drop_page_cache();
        measure(t, size_cache, false, true);
      }
    }
    char title[64];
    std::snprintf(title, sizeof title, "cold (%d runs each, page cache dropped before each)", cold_runs);
    print(title, tools, du_median(tools));
  }

  // Warm: one untimed round, then rotated rounds; no size cache.
  std::vector<Tool> tools = fresh_tools();
  for (int round = -1; round < runs; ++round) {
    for (size_t k = 0; k < tools.size(); ++k)
      measure(tools[(k + static_cast<size_t>(std::max(round, 0))) % tools.size()], size_cache, false, round >= 0);
  }
  char title[64];
  std::snprintf(title, sizeof title, "warm (%d runs each, no size cache)", runs);
  print(title, tools, du_median(tools));

  // The build-artefact scan does not use the size cache.
  if (g_projects) return 0;

  // Warm with the size cache that the previous run saved.
  std::vector<Tool> cached = {fresh_tools()[2]};
  measure(cached[0], size_cache, false, false);
  for (int round = 0; round < runs; ++round) measure(cached[0], size_cache, true, true);
  std::snprintf(title, sizeof title, "warm, size cache kept (%d runs; ratio to warm du)", runs);
  print(title, cached, du_median(tools));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc >= 5 ? argv[4] : "scan";
  g_unreadable = argc == 6 && std::string(argv[5]) == "unreadable" && command == "space-map";
  if ((argc == 4 || argc == 5 || g_unreadable) &&
      (command == "scan" || command == "space-map" || command == "build-artifacts")) {
    g_space_map = command == "space-map";
    g_projects = command == "build-artifacts";
    const int runs = std::atoi(argv[3]);
    if (runs > 0 && !g_unreadable) return compare(argv[1], argv[2], runs);
    if (runs > 0 && geteuid() != 0) {
      std::printf("-- skipped: running as the unprivileged user needs root\n");
      return 0;
    }
    if (runs > 0) {
      const fs::path home = fs::path(argv[2]) / "home";
      const int status = lock_folders(home) ? compare(argv[1], argv[2], runs) : 1;
      unlock_folders(home);
      return status;
    }
  }
  std::fprintf(stderr, "usage: velloran-bench-scan AGENT MACHINE RUNS [scan|space-map|build-artifacts] [unreadable]\n");
  return 2;
}

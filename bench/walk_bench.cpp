// velloran-bench-walk: the folder-size walks side by side with du and gdu on one tree.
//
//   velloran-bench-walk compare RUNS FOLDER     the table: every tool RUNS times, interleaved
//   velloran-bench-walk measure dir_size FOLDER one measurement, printed (what `compare` times)
//   velloran-bench-walk measure walk FOLDER
//
// Every tool, ours included, runs as its own process and is timed from start to exit, so all
// pay the same start-up cost; each round runs the tools in a rotated order after one untimed
// warm-up round, so the tree is equally warm for all. Peak memory is the largest resident size
// the system reports for the process over all rounds.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "folder_size/folder_size.hpp"
#include "scanner/scanner.hpp"

namespace {

struct Tool {
  std::string label;
  std::vector<std::string> argv;
  std::vector<double> seconds;
  long peak_kib = 0;
  std::string result;
  bool failed = false;
};

using velloran_bench::median;
using velloran_bench::run_once;

std::string self_path(const char* argv0) {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) return std::string(buf, static_cast<size_t>(n));
  return argv0;
}

std::string first_line(const std::string& s) {
  std::string line = s.substr(0, s.find('\n'));
  if (const size_t tab = line.find('\t'); tab != std::string::npos) line = line.substr(0, tab);
  return line;
}

int compare(const std::string& self, int runs, const std::string& folder) {
  std::vector<Tool> tools = {
      {"du -s", {"du", "-s", folder}},
      {"gdu -npsx", {"gdu", "-npsx", folder}},
      {"dir_size", {self, "measure", "dir_size", folder}},
      {"walk", {self, "measure", "walk", folder}},
  };
  for (int round = -1; round < runs; ++round) {
    for (size_t k = 0; k < tools.size(); ++k) {
      Tool& t = tools[(k + static_cast<size_t>(std::max(round, 0))) % tools.size()];
      if (t.failed) continue;
      const auto r = run_once(t.argv);
      if (!r || r->status != 0) {
        t.failed = true;
        continue;
      }
      if (round < 0) continue;  // warm-up
      t.seconds.push_back(r->seconds);
      t.peak_kib = std::max(t.peak_kib, r->max_rss_kib);
      t.result = first_line(r->out);
    }
  }
  const double du = tools[0].failed ? 0 : median(tools[0].seconds);
  std::printf("%-11s %9s %9s %9s %12s %10s  %s\n", "tool", "median s", "min s", "max s", "ratio to du", "peak MiB",
              "result");
  for (const auto& t : tools) {
    if (t.failed) {
      std::printf("%-11s   (not available or failed)\n", t.label.c_str());
      continue;
    }
    const double m = median(t.seconds);
    const auto [lo, hi] = std::minmax_element(t.seconds.begin(), t.seconds.end());
    std::printf("%-11s %9.3f %9.3f %9.3f %11.2fx %10.1f  %s\n", t.label.c_str(), m, *lo, *hi, du > 0 ? m / du : 0.0,
                static_cast<double>(t.peak_kib) / 1024.0, t.result.c_str());
  }
  std::printf(
      "(%d timed runs each; du -s shows KiB with each hard-linked file once and folders' own blocks, "
      "dir_size counts each hard-linked file once but no folder's own blocks, walk shows allocated and apparent "
      "bytes)\n",
      runs);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "measure") == 0) {
    const std::filesystem::path folder = argv[3];
    if (std::strcmp(argv[2], "dir_size") == 0) {
      std::printf("%llu bytes\n", static_cast<unsigned long long>(velloran_core::scanner::dir_size(folder)));
      return 0;
    }
    if (std::strcmp(argv[2], "walk") == 0) {
      // The measurement behind the scan's, the space map's and the inventory's figures, without
      // a cache and on one thread: the walk itself.
      const auto pair =
          velloran_core::folder_size::cached_size_within(folder, nullptr, velloran_core::folder_size::kDefaultMaxAge);
      std::printf("%llu / %llu bytes\n", static_cast<unsigned long long>(pair.allocated_bytes),
                  static_cast<unsigned long long>(pair.apparent_bytes));
      return 0;
    }
  }
  if (argc == 4 && std::strcmp(argv[1], "compare") == 0) {
    const int runs = std::atoi(argv[2]);
    if (runs > 0) return compare(self_path(argv[0]), runs, argv[3]);
  }
  std::fprintf(stderr,
               "usage: velloran-bench-walk compare RUNS FOLDER\n"
               "       velloran-bench-walk measure dir_size|walk FOLDER\n");
  return 2;
}

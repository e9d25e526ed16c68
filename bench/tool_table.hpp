#pragma once
// What the side-by-side benchmarks share once a tool has run: the baseline's figure, the run's
// timings kept on the tool, and the table that sets every tool beside du.
//
// A tool here is a Tool, or a benchmark's own struct derived from it.

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "child_process.hpp"

namespace velloran_bench {

// One tool of a side-by-side run: how it is started, and what its timed runs gave.
struct Tool {
  std::string label;
  std::vector<std::string> argv;
  std::optional<std::vector<std::string>> env;  // absent: the benchmark's own environment
  std::vector<double> seconds;
  long peak_kib = 0;
  std::string result;
  bool failed = false;
};

// The first line of a baseline's output up to its first tab: the size figure du and gdu print.
inline std::string first_line(const std::string& s) {
  std::string line = s.substr(0, s.find('\n'));
  if (const size_t tab = line.find('\t'); tab != std::string::npos) line = line.substr(0, tab);
  return line;
}

// Keeps one run on `t`: an empty `result` (the run failed or its output was incomplete) marks the
// tool failed; an untimed run (the warming round) only checks.
template <class Tool>
void keep_run(Tool& t, const std::optional<Run>& r, const std::string& result, bool timed) {
  if (result.empty()) {
    t.failed = true;
    return;
  }
  if (!timed) return;
  t.seconds.push_back(r->seconds);
  t.peak_kib = std::max(t.peak_kib, r->max_rss_kib);
  t.result = result;
}

// One line a tool: median, fastest and slowest seconds, the median's ratio to `du`'s median
// (`ratio_digits` after the point), peak resident size and the tool's own result.
template <class Tool>
void print_table(const std::vector<Tool>& tools, double du, int label_width, int ratio_digits) {
  std::printf("%-*s %9s %9s %9s %12s %10s  %s\n", label_width, "tool", "median s", "min s", "max s", "ratio to du",
              "peak MiB", "result");
  for (const auto& t : tools) {
    if (t.failed || t.seconds.empty()) {
      std::printf("%-*s   (not available or failed)\n", label_width, t.label.c_str());
      continue;
    }
    const double m = median(t.seconds);
    const auto [lo, hi] = std::minmax_element(t.seconds.begin(), t.seconds.end());
    std::printf("%-*s %9.3f %9.3f %9.3f %11.*fx %10.1f  %s\n", label_width, t.label.c_str(), m, *lo, *hi, ratio_digits,
                du > 0 ? m / du : 0.0, static_cast<double>(t.peak_kib) / 1024.0, t.result.c_str());
  }
}

}  // namespace velloran_bench

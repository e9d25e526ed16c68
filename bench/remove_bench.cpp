// velloran-bench-remove: what a permanent removal pays for keeping protected entries, beside
// the removal itself and beside rm -rf, on the same synthetic tree; and the agent's whole
// "delete" of a chain of folders far deeper than the path length limit.
//
//   velloran-bench-remove compare RUNS ENTRIES FOLDER   the table (FOLDER must not exist yet)
//   velloran-bench-remove remove TREE                    one permanent removal through SafeDelete
//   velloran-bench-remove judge TREE                     the protection judgement of every entry alone
//   velloran-bench-remove deep RUNS LEVELS NAME FOLDER AGENT
//                                                        the deep chain (FOLDER must not exist yet)
//
// The deep chain has LEVELS folders inside each other, each named with NAME characters and
// holding one file of 10 bytes. Every run builds it afresh (untimed) and times, as their own
// processes from start to exit with their peak memory: rm -rf, and the agent AGENT's "delete"
// of the chain permanently, as a dry run of that, and to the Trash. Each agent row ends with
// the event the agent wrote for the path ("ok" with the bytes, or "failed" with the message), or
// says that no event came (the agent was killed). The agent runs in a fake home with every
// running holder ignored and no tools on PATH.
//
// Every round builds a fresh tree of ENTRIES entries (velloran-bench-tree, untimed) for each of
// "rm -rf" and the agent's removal, and runs them in a rotated order; both run as their own
// processes, timed from start to exit. The judgement alone is timed inside its process over
// the entry texts collected before the clock starts: the same tests the removal applies to
// every entry it meets (protected system paths and protected application data, text only).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "safety/protected_categories.hpp"
#include "safety/protected_paths.hpp"
#include "safety/safe_delete.hpp"
#include "safety/validated_path.hpp"
#include "text.hpp"

namespace {

namespace fs = std::filesystem;
namespace safety = velloran_core::safety;
using velloran_bench::median;
using velloran_bench::run_once;

std::string self_dir() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  return fs::path(std::string(buf, static_cast<size_t>(n))).parent_path().string();
}

int remove_tree(const std::string& tree) {
  const auto validated = safety::ValidatedPath::create(tree);
  if (!validated) {
    std::fprintf(stderr, "%s\n", validated.error().message().c_str());
    return 1;
  }
  const auto r = safety::SafeDelete{}.execute(*validated, safety::DeleteMethod::Permanent);
  if (!r) {
    std::fprintf(stderr, "%s\n", r.error().message().c_str());
    return 1;
  }
  std::printf("%llu\n", static_cast<unsigned long long>(r->bytes));
  return 0;
}

int judge(const std::string& tree) {
  std::vector<std::string> texts;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(tree, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    texts.push_back(it->path().string());
  const auto homes = safety::current_homes();
  const auto start = std::chrono::steady_clock::now();
  size_t kept = 0;
  for (const std::string& path : texts) {
    const std::string display = velloran_core::text::display_text(path);
    if (safety::check_protected(display, homes) ||
        safety::check_protected_text_below(display, velloran_core::text::lower_case(display), 0, 0,
                                           safety::ForUninstall::no))
      ++kept;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%zu %zu %.6f\n", texts.size(), kept, seconds);
  return 0;
}

bool build_tree(const std::string& dir, const std::string& entries, const std::string& folder) {
  const auto r = run_once({dir + "/velloran-bench-tree", entries, folder});
  return r && r->status == 0;
}

int compare(int runs, const std::string& entries, const std::string& folder) {
  const std::string dir = self_dir();
  if (!fs::create_directory(folder)) {
    std::fprintf(stderr, "velloran-bench-remove: %s must not exist yet\n", folder.c_str());
    return 2;
  }
  // The trees lie outside any home folder; the removal's own HOME is a folder of the run.
  fs::create_directory(folder + "/home");
  setenv("HOME", (folder + "/home").c_str(), 1);
  setenv("VELLORAN_IGNORE_RUNNING_APPS", "1", 1);

  struct Tool {
    std::string label;
    std::vector<double> seconds;
    long peak_kib = 0;
    bool failed = false;
  };
  std::vector<Tool> tools = {{"rm -rf"}, {"SafeDelete permanent"}};
  std::vector<double> judged;
  size_t judged_entries = 0;
  for (int round = 0; round < runs; ++round) {
    for (size_t k = 0; k < tools.size(); ++k) {
      const size_t i = (k + static_cast<size_t>(round)) % tools.size();
      const std::string tree = folder + "/tree-" + std::to_string(round) + "-" + std::to_string(i);
      if (!build_tree(dir, entries, tree)) {
        std::fprintf(stderr, "velloran-bench-remove: cannot build %s\n", tree.c_str());
        return 1;
      }
      if (i == 1) {
        const auto j = run_once({dir + "/velloran-bench-remove", "judge", tree});
        unsigned long long n = 0, kept = 0;
        double s = 0;
        if (j && std::sscanf(j->out.c_str(), "%llu %llu %lf", &n, &kept, &s) == 3) {
          judged.push_back(s);
          judged_entries = n;
        }
      }
      const std::vector<std::string> argv =
          i == 0 ? std::vector<std::string>{"rm", "-rf", tree}
                 : std::vector<std::string>{dir + "/velloran-bench-remove", "remove", tree};
      const auto r = run_once(argv);
      Tool& t = tools[i];
      if (!r || r->status != 0 || fs::exists(tree)) {
        t.failed = true;
        continue;
      }
      t.seconds.push_back(r->seconds);
      t.peak_kib = std::max(t.peak_kib, r->max_rss_kib);
    }
  }
  const double base = median(tools[0].seconds);
  std::printf("%-22s %12s %10s %12s\n", "tool", "median s", "ratio", "peak KiB");
  for (const Tool& t : tools) {
    if (t.failed) {
      std::printf("%-22s %12s\n", t.label.c_str(), "failed");
      continue;
    }
    const double m = median(t.seconds);
    std::printf("%-22s %12.4f %10.2f %12ld\n", t.label.c_str(), m, base > 0 ? m / base : 0.0, t.peak_kib);
  }
  const double removal = median(tools[1].seconds);
  const double judgement = median(judged);
  std::printf("protection judgement alone: %.4f s for %zu entries (%.0f ns an entry), %.1f%% of the removal\n",
              judgement, judged_entries, judged_entries ? judgement * 1e9 / static_cast<double>(judged_entries) : 0.0,
              removal > 0 ? 100.0 * judgement / removal : 0.0);
  fs::remove_all(folder);
  return 0;
}

// The chain of `levels` folders below `top`, each named by its number padded to `name`
// characters and holding a 10-byte file; made through handles, one level at a time.
bool build_chain(const std::string& top, long levels, size_t name) {
  if (!fs::create_directories(top)) return false;
  int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (long i = 0; i < levels && fd >= 0; ++i) {
    std::string folder = std::to_string(i);
    folder.resize(name, 'd');
    const int file = ::openat(fd, "ten.bytes", O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (file < 0 || ::write(file, "0123456789", 10) != 10) return false;
    ::close(file);
    if (::mkdirat(fd, folder.c_str(), 0755) != 0) return false;
    const int next = ::openat(fd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
  }
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// What the agent said about the one path of its request.
std::string event_of(const velloran_bench::Run& r) {
  std::string said;
  size_t start = 0;
  while (start < r.out.size()) {
    const size_t end = std::min(r.out.find('\n', start), r.out.size());
    const auto line = nlohmann::json::parse(r.out.substr(start, end - start), nullptr, false);
    start = end + 1;
    if (line.is_discarded() || line.value("type", "") != "delete_result") continue;
    if (line.value("ok", false)) {
      said = "ok, " + std::to_string(line.value("size_freed", uint64_t{0})) + " bytes";
    } else {
      std::string error = line.value("error", "");
      // The message repeats the chain's path, which is as long as the chain is deep.
      if (error.size() > 160) error = error.substr(0, 90) + " ... " + error.substr(error.size() - 60);
      said = "failed, " + std::to_string(line.value("size_freed", uint64_t{0})) + " bytes: " + error;
    }
  }
  if (!said.empty()) return said;
  return r.status < 0 ? "no event: the agent was killed by a signal"
                      : "no event (exit status " + std::to_string(r.status) + ")";
}

int deep(int runs, long levels, size_t name, const std::string& folder, const std::string& agent) {
  if (!fs::create_directory(folder)) {
    std::fprintf(stderr, "velloran-bench-remove: %s must not exist yet\n", folder.c_str());
    return 2;
  }
  for (const char* sub : {"home", "system", "tools"}) fs::create_directory(folder + "/" + sub);
  const std::vector<std::string> env = {"HOME=" + folder + "/home", "VELLORAN_SYSTEM_ROOT=" + folder + "/system",
                                        "PATH=" + folder + "/tools", "VELLORAN_IGNORE_RUNNING_APPS=1"};
  const std::string tree = folder + "/chain";
  struct Row {
    std::string label;
    std::string request;  // empty: rm -rf
    std::vector<double> seconds;
    long peak_kib = 0;
    std::string said;
  };
  const std::string paths = nlohmann::json::array({tree}).dump();
  std::vector<Row> rows = {{"rm -rf", ""},
                           {"agent delete permanently", R"({"permanent":true,"paths":)" + paths + "}"},
                           {"agent delete dry run", R"({"permanent":true,"dry_run":true,"paths":)" + paths + "}"},
                           {"agent delete to the Trash", R"({"paths":)" + paths + "}"}};
  for (int round = 0; round < runs; ++round) {
    for (size_t k = 0; k < rows.size(); ++k) {
      Row& row = rows[(k + static_cast<size_t>(round)) % rows.size()];
      std::system(("rm -rf '" + tree + "' '" + folder + "/home/.Trash'").c_str());
      if (!build_chain(tree, levels, name)) {
        std::fprintf(stderr, "velloran-bench-remove: cannot build %s\n", tree.c_str());
        return 1;
      }
      std::optional<velloran_bench::Run> r;
      if (row.request.empty()) {
        r = run_once({"/bin/rm", "-rf", tree}, env);
        if (r && r->status == 0 && !fs::exists(tree)) row.said = "removed";
      } else {
        const std::string request_file = folder + "/request.json";
        std::ofstream(request_file) << row.request;
        r = run_once({"/bin/sh", "-c", "exec \"$0\" delete < \"$1\"", agent, request_file}, env);
        if (r) row.said = event_of(*r);
      }
      if (!r) {
        row.said = "could not be run";
        continue;
      }
      row.seconds.push_back(r->seconds);
      row.peak_kib = std::max(row.peak_kib, r->max_rss_kib);
    }
  }
  std::system(("rm -rf '" + tree + "' '" + folder + "/home/.Trash'").c_str());
  std::printf("-- %ld levels of %zu-character names\n", levels, name);
  std::printf("%-26s %10s %10s %9s  %s\n", "tool", "median s", "ratio", "peak MiB", "what the path came to");
  const double base = median(rows[0].seconds);
  for (const Row& row : rows) {
    const double m = median(row.seconds);
    std::printf("%-26s %10.3f %9.2fx %9.1f  %s\n", row.label.c_str(), m, base > 0 ? m / base : 0.0,
                static_cast<double>(row.peak_kib) / 1024.0, row.said.c_str());
  }
  fs::remove_all(folder);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "compare") return compare(std::atoi(args[1].c_str()), args[2], args[3]);
  if (args.size() == 2 && args[0] == "remove") return remove_tree(args[1]);
  if (args.size() == 2 && args[0] == "judge") return judge(args[1]);
  if (args.size() == 6 && args[0] == "deep")
    return deep(std::atoi(args[1].c_str()), std::atol(args[2].c_str()), static_cast<size_t>(std::atol(args[3].c_str())),
                args[4], args[5]);
  std::fprintf(stderr,
               "usage: velloran-bench-remove compare RUNS ENTRIES FOLDER | remove TREE | judge TREE | "
               "deep RUNS LEVELS NAME FOLDER AGENT\n");
  return 2;
}

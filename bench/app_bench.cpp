// velloran-bench-app: whether the application stays responsive while the largest answers a
// Mac gives stream in. The application's state and pages run on the offscreen platform while
// the tests' fake agent replays
//   (a) a browse of a folder of 100,000 children, with its largest files, into the explorer page;
//   (b) a scan with 5,000 items in one category, into the overview page and into the category page;
//   (c) a developer inventory of 500 toolchain versions, into the development page;
//   (d) a history of one recorded clean of 20,000 items, into the history page: opening the
//       page, its redraw when the history changes, and a new clean recorded while it shows
//       (which also reads and writes the history file whole; no goal).
// For each: the longest time the main thread was blocked while the stream arrived (a
// zero-interval timer measures its own lateness), the time until the last row is shown (or the
// results are folded), and, for the browse, the time to re-sort its rows by name and by size.
// Beside the longest block it prints the most processor time the main thread used between two
// turns of the loop: on a loaded machine the wall-clock block also holds the time the thread
// waited for a processor.
// The peak resident size is read after each part.
//
//   velloran-bench-app FAKE_AGENT [entries] [items] [versions] [history items]
//                                                             (default: 100000 5000 500 20000)
//
// Every row ends with its ratio to its goal: blocked 50 ms, re-sort 150 ms, memory 300 MiB for
// the browse (rows without a goal print none).

#include <sys/resource.h>
#include <time.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "agent_lines.hpp"
#include "app_activation.hpp"
#include "category_detail_view.hpp"
#include "clock.hpp"
#include "defaults.hpp"
#include "development_view.hpp"
#include "explore_view.hpp"
#include "explorer_parts.hpp"
#include "history_store.hpp"
#include "history_view.hpp"
#include "overview_view.hpp"
#include "state_objects.hpp"
#include "system_platform.hpp"

namespace {

using nlohmann::json;
namespace lines = velloran_test::agent_lines;

constexpr double kBlockGoalMs = 50.0;
constexpr double kSortGoalMs = 150.0;
constexpr double kMemoryGoalMiB = 300.0;

double peakMiB() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A zero-interval timer: every turn of the event loop it notes how long it waited since its
// last turn. The longest wait is the longest time the main thread did something else.
class LatenessProbe {
 public:
  LatenessProbe() {
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const double ms = static_cast<double>(clock_.nsecsElapsed()) / 1e6;
      longest_ = std::max(longest_, ms);
      const double cpu = threadCpuMs();
      longestBusy_ = std::max(longestBusy_, cpu - lastCpu_);
      lastCpu_ = cpu;
      clock_.restart();
      if (onTick) onTick();
    });
  }
  void start() {
    longest_ = 0;
    longestBusy_ = 0;
    lastCpu_ = threadCpuMs();
    clock_.start();
    timer_.start();
  }
  void stop() { timer_.stop(); }
  double longestMs() const { return longest_; }
  // The most processor time the main thread spent between two turns: the block without the
  // time other processes of a loaded machine took the processor away.
  double longestBusyMs() const { return longestBusy_; }
  std::function<void()> onTick;

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  double longest_ = 0;
  double longestBusy_ = 0;
  double lastCpu_ = 0;

  static double threadCpuMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
  }
};

// Runs the event loop until `done` holds (checked on every turn); the milliseconds it took.
double runUntil(LatenessProbe& probe, const std::function<void()>& start, const std::function<bool()>& done) {
  QEventLoop loop;
  QElapsedTimer elapsed;
  double at = -1;
  probe.onTick = [&] {
    if (at < 0 && done()) {
      at = static_cast<double>(elapsed.nsecsElapsed()) / 1e6;
      loop.quit();
    }
  };
  probe.start();
  elapsed.start();
  start();
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
  guard.start(600'000);
  loop.exec();
  probe.stop();
  probe.onTick = nullptr;
  return at;
}

void writeScript(const QString& dir, const QString& command, const std::vector<std::string>& steps) {
  QFile f(dir + "/" + command + ".script");
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
  for (const std::string& s : steps) f.write(QByteArray::fromStdString(s + "\n"));
}

void row(const char* label, double value, double goal) {
  if (goal > 0) {
    std::printf("%-34s %10.1f %8.2fx\n", label, value, value / goal);
  } else {
    std::printf("%-34s %10.1f\n", label, value);
  }
}

void memoryRow(const char* label, double goal) {
  const double mib = peakMiB();
  if (goal > 0) {
    std::printf("%-34s %10.1f %8.2fx %8.1f\n", label, mib, mib / goal, mib);
  } else {
    std::printf("%-34s %10.1f\n", label, mib);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: velloran-bench-app FAKE_AGENT [entries] [items] [versions] [history items]\n");
    return 2;
  }
  const int entries = argc > 2 ? std::atoi(argv[2]) : 100'000;
  const int items = argc > 3 ? std::atoi(argv[3]) : 5'000;
  const int versions = argc > 4 ? std::atoi(argv[4]) : 500;
  const int historyItems = argc > 5 ? std::atoi(argv[5]) : 20'000;

  // Nothing of the real machine is touched: a fresh home and settings, the fake agent only.
  QTemporaryDir home;
  QTemporaryDir scenario;
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
  qputenv("VELLORAN_AGENT", argv[1]);
  qputenv("VELLORAN_FAKE_AGENT_DIR", scenario.path().toUtf8());
  qunsetenv("VELLORAN_MOCK");
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

  QApplication app(argc, argv);
  QApplication::setStyle(QStringLiteral("Fusion"));
  velloran::platform::Defaults defaults;  // in $XDG_CONFIG_HOME, inside the scratch home
  velloran::platform::GuiAppActivation activation;
  const auto runningApps = velloran::platform::systemRunningApps();
  const auto volumes = velloran::platform::systemVolumeInfo();
  const velloran::platform::SystemClock clock;
  velloran::StateObjects states({defaults, *runningApps, activation, *volumes, clock});
  velloran::AppState& state = states.app();
  LatenessProbe probe;

  // ---- (a) a browse of `entries` children with its largest files, into the explorer page.
  {
    json top = json::array();
    for (int i = 0; i < 10; ++i)
      top.push_back({{"path", "/big/file-" + std::to_string(entries - 1 - i) + ".dat/x"}, {"size_bytes", entries - i}});
    writeScript(
        scenario.path(), "browse",
        {"repeat " + std::to_string(entries) +
             R"( {"type":"browse_entry","path":"/big/file-{n}.dat","kind":"file","size_bytes":{n},)"
             R"("apparent_bytes":{n},"cleanable":false})",
         "line " + json{{"type", "browse_files"}, {"top", top}}.dump(),
         "line " +
             json{{"type", "browse_finished"}, {"total_bytes", 1}, {"entry_count", entries}, {"from_cache", false}}
                 .dump()});
    auto page = std::make_unique<velloran::ExploreView>(state, states.explorer());
    page->resize(1080, 700);
    page->show();
    QCoreApplication::processEvents();
    const double shown = runUntil(
        probe, [&] { states.explorer().browse("/big"); },
        [&] {
          return !states.explorer().listing().loading && velloran_test::exploreModel(*page)->entryCount() == entries;
        });
    std::printf("-- (a) browse of %d children with top files (ratio to the goal)\n", entries);
    row("longest main-thread block ms", probe.longestMs(), kBlockGoalMs);
    row("longest main-thread busy (CPU) ms", probe.longestBusyMs(), kBlockGoalMs);
    row("time to last row shown ms", shown, 0);
    // Re-sorting: the model's order and the list's layout, then one paint of the list.
    for (const auto& [label, mode] : {std::pair{"re-sort by name ms", velloran::explore::SortMode::name},
                                      std::pair{"re-sort by size ms", velloran::explore::SortMode::size}}) {
      std::vector<double> times;
      for (int run = 0; run < 5; ++run) {
        const auto other = mode == velloran::explore::SortMode::name ? velloran::explore::SortMode::size
                                                                     : velloran::explore::SortMode::name;
        page->setSortMode(other);
        QCoreApplication::processEvents();
        QElapsedTimer t;
        t.start();
        page->setSortMode(mode);
        velloran_test::exploreList(*page)->viewport()->repaint();
        times.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
      }
      std::sort(times.begin(), times.end());
      row(label, times[times.size() / 2], kSortGoalMs);
    }
    memoryRow("peak memory MiB", kMemoryGoalMiB);
  }

  // ---- (b) a scan with `items` items in one category, into the overview page.
  {
    std::vector<lines::ItemSpec> all;
    for (int i = 0; i < items; ++i) all.push_back({"/Users/me/Library/Caches/app-" + std::to_string(i), 1000u + i});
    std::vector<std::string> steps{"line " + lines::scanStarted(1)};
    for (int from = 0; from < items; from += 100) {
      const std::vector<lines::ItemSpec> batch(all.begin() + from, all.begin() + std::min(items, from + 100));
      steps.push_back("line " + lines::progress("user_cache", batch));
    }
    steps.push_back("line " + lines::result("user_cache", all));
    steps.push_back("line " +
                    lines::scanFinished(velloran::DiskInfo{500'000'000'000, 100'000'000'000, 400'000'000'000}));
    writeScript(
        scenario.path(), "status",
        {"line " + lines::statusLine(true, velloran::DiskInfo{500'000'000'000, 100'000'000'000, 400'000'000'000})});
    writeScript(scenario.path(), "scan", steps);
    // The overview takes the stream while it arrives; the category page is where the 5,000 rows
    // are shown. Each is measured on a scan of its own, shown alone as the window shows it.
    const std::vector<std::pair<const char*, std::function<std::unique_ptr<QWidget>()>>> pages{
        {"overview page",
         [&] {
           return std::make_unique<velloran::views::OverviewView>(
               state, defaults, [](const std::string&) {}, [] {});
         }},
        {"category page", [&] { return std::make_unique<velloran::CategoryDetailView>(state, "user_cache"); }},
    };
    for (const auto& [name, make] : pages) {
      auto page = make();
      page->resize(1080, 700);
      page->show();
      QCoreApplication::processEvents();
      const double folded = runUntil(
          probe, [&] { state.rescan(); },
          [&] {
            const auto* c = state.category("user_cache");
            return state.phase().is<velloran::Phase::Ready>() && c && c->items.size() == size_t(items);
          });
      std::printf("-- (b) scan with %d items in one category, %s (ratio to the goal)\n", items, name);
      row("longest main-thread block ms", probe.longestMs(), kBlockGoalMs);
      row("longest main-thread busy (CPU) ms", probe.longestBusyMs(), kBlockGoalMs);
      row("time to results folded ms", folded, 0);
      memoryRow("peak memory so far MiB", 0);
    }
  }

  // ---- (c) an inventory of `versions` toolchain versions, into the development page.
  {
    std::vector<std::string> steps{"line " + json{{"type", "inventory_started"}}.dump()};
    const int perToolchain = 100;
    for (int t = 0; t * perToolchain < versions; ++t) {
      json list = json::array();
      uint64_t total = 0;
      for (int v = 0; v < perToolchain && t * perToolchain + v < versions; ++v) {
        const std::string name = "tool" + std::to_string(t);
        list.push_back({{"version", "1." + std::to_string(v) + ".0"},
                        {"path", "/Users/me/.tools/" + name + "/1." + std::to_string(v)},
                        {"size_bytes", 100'000'000 + v},
                        {"declared_by", 0},
                        {"status", "unknown"},
                        {"last_used_epoch", nullptr}});
        total += 100'000'000 + v;
      }
      steps.push_back("line " + json{{"type", "inventory_toolchain"},
                                     {"name", "tool" + std::to_string(t)},
                                     {"root", "/Users/me/.tools/tool" + std::to_string(t)},
                                     {"versions", list},
                                     {"missing", json::array()},
                                     {"total_bytes", total}}
                                    .dump());
    }
    steps.push_back("line " + json{{"type", "inventory_finished"}}.dump());
    writeScript(scenario.path(), "inventory", steps);
    auto page =
        std::make_unique<velloran::views::DevelopmentView>(states.inventory(), state.clock(), state.pasteboard());
    page->resize(1080, 700);
    page->show();
    QCoreApplication::processEvents();
    const double folded = runUntil(
        probe, [&] { states.inventory().reloadInventory(); },
        [&] { return states.inventory().inventory().complete && !states.inventory().inventory().loading; });
    size_t count = 0;
    for (const auto& group : states.inventory().inventory().toolchains) count += group.versions.size();
    std::printf("-- (c) inventory with %zu versions, development page (ratio to the goal)\n", count);
    row("longest main-thread block ms", probe.longestMs(), kBlockGoalMs);
    row("longest main-thread busy (CPU) ms", probe.longestBusyMs(), kBlockGoalMs);
    row("time to results folded ms", folded, 0);
    memoryRow("peak memory so far MiB", 0);
  }

  // ---- (d) a history of one clean of `historyItems` items, into the history page.
  {
    velloran::HistorySession large{
        velloran::HistorySession::newId(),
        velloran::HistoryDate::fromSecondsSince1970(static_cast<double>(QDateTime::currentSecsSinceEpoch())),
        0,
        true,
        {}};
    large.items.reserve(static_cast<size_t>(historyItems));
    for (int i = 0; i < historyItems; ++i) {
      const std::string name = "app-" + std::to_string(i);
      large.items.push_back({name, "/Users/me/Library/Caches/" + name, "App Caches", 1'000'000u + i});
      large.freedBytes += 1'000'000u + i;
    }
    velloran::HistoryStore::append(large);
    // The history is read when the state is made, as at launch.
    velloran::AppState recorded({defaults, *runningApps, activation, *volumes, clock});
    std::unique_ptr<velloran::HistoryView> page;
    const double opened = runUntil(
        probe,
        [&] {
          page = std::make_unique<velloran::HistoryView>(recorded);
          page->resize(1080, 700);
          page->show();
          velloran_test::named<QListView>(page.get(), "historyList")->viewport()->repaint();
        },
        [&] { return page && page->isVisible(); });
    std::printf("-- (d) history of one clean of %d items, history page (ratio to the goal)\n", historyItems);
    row("page open: longest block ms", probe.longestMs(), kBlockGoalMs);
    row("page open: longest busy (CPU) ms", probe.longestBusyMs(), kBlockGoalMs);
    row("time to page shown ms", opened, 0);

    // The page takes a change of the history: it indexes the list anew and paints what shows.
    const double redrawn = runUntil(
        probe,
        [&] {
          emit recorded.historyChanged();
          velloran_test::named<QListView>(page.get(), "historyList")->viewport()->repaint();
        },
        [&] {
          return velloran_test::named<QListView>(page.get(), "historyList")->model()->rowCount() == historyItems + 1;
        });
    row("page redraw on a change: block ms", probe.longestMs(), kBlockGoalMs);
    row("page redraw on a change: busy ms", probe.longestBusyMs(), kBlockGoalMs);
    row("time to page redrawn ms", redrawn, 0);

    // One more clean recorded while the page shows (the explorer's Move to Trash of one entry):
    // the history file is read and written whole, as every clean does, then the page follows.
    writeScript(scenario.path(), "delete", {"answer-delete"});
    velloran::BrowseEntry moved;
    moved.path = "/Users/me/Downloads/old.dmg";
    moved.kind = "file";
    velloran::ExplorerState explorer(recorded);
    const double recordedMs = runUntil(
        probe, [&] { explorer.trashFromExplorer(moved); }, [&] { return recorded.history().size() == 2; });
    row("a clean recorded: block ms", probe.longestMs(), 0);
    row("a clean recorded: busy ms", probe.longestBusyMs(), 0);
    row("time to new clean shown ms", recordedMs, 0);
    memoryRow("peak memory so far MiB", kMemoryGoalMiB);
  }
  return 0;
}

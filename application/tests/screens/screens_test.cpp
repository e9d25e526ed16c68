// Every screen of the application, as a person sees it: the real program runs in screenshot
// mode on a virtual X display, once per screen and appearance, with the demonstration data,
// the fake agent (space map, developer inventory, installed applications) and a fresh home
// folder each. Each run must quit with status 0 after writing its picture, name the expected
// window among the visible ones, and leave a PNG of the chosen window's size that is neither
// blank nor in the wrong appearance. The pictures and the runs' logs of the last run stay in
// the build folder for a person to look at.
//
// The runs go a few at a time against one display server of their own, so the suite's time
// is about that of a handful of runs.

#include <sys/prctl.h>

#include <csignal>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "agent_lines.hpp"
#include "fake_agent_scenario.hpp"

using nlohmann::json;
using velloran_test::FakeAgentScenario;

namespace {

constexpr int kParallelRuns = 6;
constexpr int kRunTimeoutMs = 45'000;
constexpr int kShotWidth = 1280;
constexpr int kShotHeight = 800;
constexpr uint64_t kGiB = 1'073'741'824;

// The window whose picture a run must leave.
enum class Capture { main, sheet, settings };

struct Screen {
  const char* name;                // as the file names show it
  const char* screen;              // VELLORAN_SHOT_SCREEN, or null for none
  std::vector<std::pair<const char*, const char*>> env;  // further variables of the run
  const char* title;               // a window title the visible-windows line must show
  Capture capture;
};

const std::vector<Screen>& screens() {
  static const std::vector<Screen> all = {
      {"overview", nullptr, {}, "Overview", Capture::main},
      {"review", "review", {}, "Overview", Capture::sheet},
      {"cleaned", "cleaned", {{"VELLORAN_SHOT_DELAY", "4"}}, "Overview", Capture::sheet},
      {"map", "map", {}, "Space Map", Capture::main},
      {"explore", "explore", {}, "Explore", Capture::main},
      {"explore-Projects", "explore:Projects", {}, "Explore", Capture::main},
      {"development", "development", {}, "Development", Capture::main},
      {"history", "history", {}, "History", Capture::main},
      {"uninstall", "uninstall", {}, "Uninstall Apps", Capture::main},
      {"uninstall-review", "uninstall", {{"VELLORAN_SHOT_UNINSTALL_REVIEW", "1"}, {"VELLORAN_SHOT_DELAY", "6"}}, "Uninstall Apps", Capture::sheet},
      {"category-user_cache", "category:user_cache", {}, "App Caches", Capture::main},
      {"settings", nullptr, {{"VELLORAN_SHOT_SETTINGS", "1"}}, "Settings", Capture::settings},
      {"terms", nullptr, {{"VELLORAN_SHOT_AGREEMENT", "1"}}, "Overview", Capture::sheet},
  };
  return all;
}

struct Run {
  QString name;
  QString appearance;
  const Screen* screen = nullptr;
  QString png;
  std::unique_ptr<QProcess> process;
  bool started = false;
  bool finished = false;
  bool timedOut = false;
  QProcess::ExitStatus exitStatus = QProcess::NormalExit;
  int exitCode = -1;
  QStringList shotLines;
  QString log;
};

// A child that ends with this program, however it ends (a test killed at its time limit
// leaves no display server or application behind).
void endWithParent(QProcess& process) {
  process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// ---- The fake agent's answers

std::string line(const json& event) { return "line " + event.dump(); }

std::vector<std::string> spaceMapScript() {
  struct Bucket {
    const char* key;
    const char* name;
    const char* detail;
    const char* root;
    double gib;
  };
  const Bucket buckets[] = {
      {"app_data", "App data and caches", "~/Library \u2014 what your apps store on your behalf", "~/Library", 48.2},
      {"tool_caches", "Hidden tool folders", "Dot-folders in your home: package managers, SDKs, emulators", "~/.cache", 14.6},
      {"applications", "Applications", "Installed apps", "/Applications", 36.9},
      {"projects", "Projects and code", "Folders holding a project manifest", "~/Projects", 61.5},
      {"media", "Photos, music and video", "~/Pictures, ~/Music, ~/Movies", "~/Movies", 70.3},
      {"documents", "Documents and Desktop", "Your own files", "~/Documents", 5.3},
      {"downloads", "Downloads", "~/Downloads", "~/Downloads", 7.8},
      {"home_other", "Other home folders", "Everything else directly in your home folder", "~", 2.4},
      {"shared_library", "System-wide app support", "/Library \u2014 shared by every account on this Mac", "/Library", 11.7},
      {"other_users", "Other accounts", "Home folders belonging to other users", "/Users", 0},
  };
  const uint64_t total = 494'384'795'648;
  const uint64_t free = 87'000'000'000;
  std::vector<std::string> steps{line({{"type", "space_map_started"},
                                       {"buckets", 10},
                                       {"total_bytes", total},
                                       {"free_bytes", free},
                                       {"used_bytes", total - free}})};
  uint64_t accounted = 0;
  for (const Bucket& b : buckets) {
    const auto size = static_cast<uint64_t>(b.gib * kGiB);
    accounted += size;
    std::string root = b.root;
    if (root.rfind('~', 0) == 0) root = "/Users/demo" + root.substr(1);
    steps.push_back(line({{"type", "space_bucket"},
                          {"key", b.key},
                          {"name", b.name},
                          {"detail", b.detail},
                          {"roots", json::array({root})},
                          {"size_bytes", size},
                          {"unreadable", json::array()}}));
  }
  steps.push_back(line({{"type", "space_map_finished"},
                        {"accounted_bytes", accounted},
                        {"unaccounted_bytes", total - free - accounted},
                        {"off_volume_roots", json::array()}}));
  return steps;
}

json version(const std::string& text, const std::string& path, double gib, int declaredBy, const char* status) {
  return {{"version", text},       {"path", path},      {"size_bytes", static_cast<uint64_t>(gib * kGiB)},
          {"declared_by", declaredBy}, {"status", status}, {"last_used_epoch", nullptr}};
}

std::vector<std::string> inventoryScript() {
  const std::string home = "/Users/demo";
  const json node = {{"type", "inventory_toolchain"},
                     {"name", "Node.js"},
                     {"root", home + "/.nvm/versions/node"},
                     {"versions", json::array({version("22.3.0", home + "/.nvm/versions/node/v22.3.0", 0.21, 4, "in_use"),
                                               version("18.19.1", home + "/.nvm/versions/node/v18.19.1", 0.19, 0, "unreferenced"),
                                               version("16.20.2", home + "/.nvm/versions/node/v16.20.2", 0.17, 0, "unreferenced")})},
                     {"missing", json::array()},
                     {"total_bytes", static_cast<uint64_t>(0.57 * kGiB)}};
  const json python = {{"type", "inventory_toolchain"},
                       {"name", "Python"},
                       {"root", home + "/.pyenv/versions"},
                       {"versions", json::array({version("3.12.4", home + "/.pyenv/versions/3.12.4", 0.31, 2, "in_use"),
                                                 version("3.9.19", home + "/.pyenv/versions/3.9.19", 0.27, 0, "unreferenced")})},
                       {"missing", json::array({version("3.11", "", 0, 1, "missing")})},
                       {"total_bytes", static_cast<uint64_t>(0.58 * kGiB)}};
  return {
      line({{"type", "inventory_started"}}),
      line({{"type", "inventory_scope"}, {"scanned_roots", json::array({home + "/Projects"})}, {"projects_scanned", 14}}),
      line(node),
      line(python),
      line({{"type", "inventory_emulators"},
            {"emulators", json::array({{{"name", "Pixel_8_API_34"},
                                        {"path", home + "/.android/avd/Pixel_8_API_34.avd"},
                                        {"size_bytes", static_cast<uint64_t>(9.4 * kGiB)}}})},
            {"total_bytes", static_cast<uint64_t>(9.4 * kGiB)}}),
      line({{"type", "inventory_simulators"}, {"devices", json::array()}, {"total_bytes", 0}, {"unavailable_bytes", 0}}),
      line({{"type", "inventory_docker"},
            {"on_disk_bytes", static_cast<uint64_t>(23.1 * kGiB)},
            {"daemon_running", false},
            {"note", "Docker Desktop is not running; start it to see what can be reclaimed"}}),
      line({{"type", "inventory_homebrew"}, {"cleanup_bytes", static_cast<uint64_t>(2.2 * kGiB)}, {"cleanup_items", 37}}),
      line({{"type", "inventory_finished"}}),
  };
}

std::vector<std::string> appsScript(qint64 now) {
  const auto app = [now](const char* name, const char* bundle, double gib, int daysAgo) {
    return velloran::InstalledApp{name, bundle, std::string("/Applications/") + name + ".app",
                                  static_cast<uint64_t>(now - int64_t{daysAgo} * 86'400),
                                  static_cast<uint64_t>(gib * kGiB)};
  };
  return FakeAgentScenario::lines({velloran_test::agent_lines::appList({
      app("Xcode", "com.apple.dt.Xcode", 11.8, 3),
      app("Final Cut Pro", "com.apple.FinalCut", 5.9, 212),
      app("Docker", "com.docker.docker", 2.1, 1),
      app("Slack", "com.tinyspeck.slackmacgap", 0.52, 0),
      app("Zoom", "us.zoom.xos", 0.41, 140),
      app("Figma", "com.figma.Desktop", 0.38, 9),
      app("GarageBand", "com.apple.garageband10", 1.7, 400),
  })});
}

// The plans of the review that VELLORAN_SHOT_UNINSTALL_REVIEW opens for the first two
// applications.
std::vector<std::string> uninstallPlanScript(qint64 now) {
  const auto plan = [now](const char* name, const char* bundle, double appGib, int daysAgo,
                          const std::vector<std::tuple<std::string, const char*, double>>& leftovers) {
    const std::string bundlePath = std::string("/Applications/") + name + ".app";
    json app = {{"name", name}, {"bundle_id", bundle}, {"path", bundlePath},
                {"last_used_epoch", now - int64_t{daysAgo} * 86'400}, {"size_bytes", static_cast<uint64_t>(appGib * kGiB)}};
    json entries = json::array({{{"path", bundlePath}, {"size_bytes", static_cast<uint64_t>(appGib * kGiB)}, {"kind", "Application"}}});
    uint64_t total = static_cast<uint64_t>(appGib * kGiB);
    for (const auto& [path, kind, gib] : leftovers) {
      const auto size = static_cast<uint64_t>(gib * kGiB);
      entries.push_back({{"path", "/Users/demo/" + path}, {"size_bytes", size}, {"kind", kind}});
      total += size;
    }
    return line({{"type", "uninstall_plan"}, {"app", app}, {"entries", entries}, {"total_bytes", total}});
  };
  return {
      plan("Xcode", "com.apple.dt.Xcode", 11.8, 3,
           {{"Library/Developer/Xcode", "Support files", 1.4},
            {"Library/Caches/com.apple.dt.Xcode", "Caches", 0.62},
            {"Library/Preferences/com.apple.dt.Xcode.plist", "Preferences", 0.0001}}),
      plan("Final Cut Pro", "com.apple.FinalCut", 5.9, 212,
           {{"Library/Application Support/Final Cut Pro", "Support files", 0.41},
            {"Library/Containers/com.apple.FinalCut", "Containers", 0.2},
            {"Library/Logs/Final Cut Pro", "Logs", 0.01},
            {"Library/Saved Application State/com.apple.FinalCut.savedState", "Saved state", 0.002}}),
  };
}

// Two recorded cleans for the history page.
QByteArray historyJson(qint64 now) {
  const double since2001 = static_cast<double>(now) - 978'307'200.0;
  const json sessions = json::array({
      {{"id", "7D1C2A3B-4E5F-4A6B-8C7D-9E0F1A2B3C4D"},
       {"date", since2001 - 2 * 86'400},
       {"freedBytes", 6'120'000'000ULL},
       {"permanent", false},
       {"items", json::array({{{"name", "Google Chrome"}, {"path", "/Users/demo/Library/Caches/Google"},
                               {"category", "App Caches"}, {"sizeBytes", 2'480'000'000ULL}},
                              {{"name", "DerivedData"}, {"path", "/Users/demo/Library/Developer/Xcode/DerivedData"},
                               {"category", "Build Artifacts"}, {"sizeBytes", 3'640'000'000ULL}}})}},
      {{"id", "0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9"},
       {"date", since2001 - 19 * 86'400},
       {"freedBytes", 912'000'000ULL},
       {"permanent", true},
       {"items", json::array({{{"name", "logs"}, {"path", "/Users/demo/Library/Logs/DiagnosticReports"},
                               {"category", "Logs"}, {"sizeBytes", 912'000'000ULL}}})}},
  });
  return QByteArray::fromStdString(sessions.dump());
}

// The sizes of the windows named in the visible-windows line, by title.
std::map<QString, QSize> visibleSizes(const QString& visibleLine) {
  static const QRegularExpression entry(QStringLiteral("\"([^\"]*)@\\(([0-9.e+-]+), ([0-9.e+-]+)\\)\""));
  std::map<QString, QSize> sizes;
  for (auto it = entry.globalMatch(visibleLine); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    sizes[m.captured(1)] = QSize(qRound(m.captured(2).toDouble()), qRound(m.captured(3).toDouble()));
  }
  return sizes;
}

std::optional<QSize> frameSize(const QStringList& shotLines) {
  static const QRegularExpression frame(
      QStringLiteral(R"(^window frame \(-?[0-9.e+]+, -?[0-9.e+]+, ([0-9.e+]+), ([0-9.e+]+)\), screens \[)"));
  for (const QString& l : shotLines) {
    const QRegularExpressionMatch m = frame.match(l);
    if (m.hasMatch()) return QSize(qRound(m.captured(1).toDouble()), qRound(m.captured(2).toDouble()));
  }
  return std::nullopt;
}

// The mean lightness of the picture (0 black, 1 white), from a sample of its pixels.
double meanLightness(const QImage& image) {
  double sum = 0;
  int count = 0;
  for (int y = 0; y < image.height(); y += 7) {
    for (int x = 0; x < image.width(); x += 7) {
      sum += QColor(image.pixel(x, y)).lightnessF();
      ++count;
    }
  }
  return count ? sum / count : 0;
}

int distinctColours(const QImage& image) {
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); y += 3) {
    for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
  }
  return colours.size();
}

}  // namespace

class ScreensTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir root_;
  std::unique_ptr<FakeAgentScenario> scenario_;
  std::unique_ptr<QProcess> xvfb_;
  QString display_;
  std::map<QString, std::unique_ptr<Run>> runs_;
  QString skipReason_;

  // A display server of our own: it picks a free display number and tells it, so parallel
  // test programs never race for one.
  bool startDisplay() {
    xvfb_ = std::make_unique<QProcess>();
    xvfb_->setProgram(QStringLiteral(VELLORAN_XVFB_PATH));
    xvfb_->setArguments({"-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-noreset"});
    xvfb_->setStandardErrorFile(QProcess::nullDevice());
    endWithParent(*xvfb_);
    xvfb_->start();
    if (!xvfb_->waitForStarted(10'000)) return false;
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    while (!out.contains('\n') && clock.elapsed() < 15'000 && xvfb_->state() == QProcess::Running) {
      xvfb_->waitForReadyRead(500);
      out += xvfb_->readAllStandardOutput();
    }
    const QByteArray number = out.trimmed();
    bool ok = false;
    number.toInt(&ok);
    if (!ok) return false;
    display_ = QStringLiteral(":") + QString::fromLatin1(number);
    return true;
  }

  QProcessEnvironment environmentFor(const Run& run, const QString& home) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& name : env.keys()) {
      if (name.startsWith(QLatin1String("VELLORAN_")) || name.startsWith(QLatin1String("XDG_")) ||
          name.startsWith(QLatin1String("LC_")) || name.startsWith(QLatin1String("QT_"))) {
        env.remove(name);
      }
    }
    env.insert("DISPLAY", display_);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("LANG", "C.UTF-8");
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("XDG_CACHE_HOME", home + "/.cache");
    env.insert("XDG_DATA_HOME", home + "/.local/share");
    env.insert("XDG_RUNTIME_DIR", root_.filePath("runtime"));
    env.insert("VELLORAN_SYSTEM_ROOT", root_.filePath("system"));
    // Nothing but the agent is started by the application; an empty tool folder first on the
    // path keeps any later tool from reaching the machine's own unnoticed.
    env.insert("PATH", root_.filePath("fake-tools") + ":" + env.value("PATH"));
    env.insert("VELLORAN_AGENT", QStringLiteral(VELLORAN_FAKE_AGENT_PATH));
    env.insert("VELLORAN_FAKE_AGENT_DIR", scenario_->filePath(QString()));
    env.insert("VELLORAN_MOCK", "1");
    env.insert("VELLORAN_SHOT", run.png);
    env.insert("VELLORAN_SHOT_APPEARANCE", run.appearance);
    env.insert("VELLORAN_SHOT_SIZE", QStringLiteral("%1x%2").arg(kShotWidth).arg(kShotHeight));
    // The default delay unless the screen needs longer (a state that arrives in steps): on a
    // busy machine the pages need it to fill in.
    if (run.screen->screen) env.insert("VELLORAN_SHOT_SCREEN", QString::fromUtf8(run.screen->screen));
    for (const auto& [name, value] : run.screen->env) env.insert(name, value);
    return env;
  }

  void start(Run& run) {
    const QString home = root_.filePath("home-" + run.name);
    QDir().mkpath(home + "/Library/Application Support/Velloran");
    QFile history(home + "/Library/Application Support/Velloran/history.json");
    if (history.open(QIODevice::WriteOnly)) history.write(historyJson(QDateTime::currentSecsSinceEpoch()));
    history.close();
    run.process = std::make_unique<QProcess>();
    run.process->setProgram(QStringLiteral(VELLORAN_APP_PATH));
    run.process->setProcessEnvironment(environmentFor(run, home));
    run.process->setWorkingDirectory(home);
    run.process->setStandardInputFile(QProcess::nullDevice());
    endWithParent(*run.process);
    run.process->setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(run.process.get(), &QProcess::finished, this, [&run](int code, QProcess::ExitStatus status) {
      run.finished = true;
      run.exitCode = code;
      run.exitStatus = status;
    });
    QObject::connect(run.process.get(), &QProcess::errorOccurred, this, [&run](QProcess::ProcessError error) {
      if (error == QProcess::FailedToStart) run.finished = true;
    });
    run.started = true;
    run.process->start();
  }

  void runAll() {
    std::vector<Run*> pending;
    for (auto& [name, run] : runs_) pending.push_back(run.get());
    size_t next = 0;
    QElapsedTimer clock;
    clock.start();
    std::map<Run*, qint64> startedAt;
    while (true) {
      int running = 0;
      bool allDone = true;
      for (Run* run : pending) {
        if (run->started && !run->finished) {
          if (clock.elapsed() - startedAt[run] > kRunTimeoutMs) {
            run->timedOut = true;
            run->process->kill();
            run->process->waitForFinished(5'000);
            run->finished = true;
          } else {
            ++running;
          }
        }
        if (!run->finished) allDone = false;
      }
      if (allDone) break;
      while (running < kParallelRuns && next < pending.size()) {
        startedAt[pending[next]] = clock.elapsed();
        start(*pending[next++]);
        ++running;
      }
      QTest::qWait(50);
    }
    const QString shotsDir = QStringLiteral(VELLORAN_SCREEN_SHOTS_DIR);
    for (Run* run : pending) {
      run->log = QString::fromUtf8(run->process->readAll());
      for (const QString& l : run->log.split(QLatin1Char('\n'))) {
        if (l.startsWith(QLatin1String("[shot] "))) run->shotLines << l.mid(7);
      }
      QFile logFile(shotsDir + "/" + run->name + ".log");
      if (logFile.open(QIODevice::WriteOnly)) logFile.write(run->log.toUtf8());
    }
  }

  const Run& runOf(const QString& name) { return *runs_.at(name); }

 private slots:
  void initTestCase() {
    QVERIFY(root_.isValid());
    if (QStringLiteral(VELLORAN_XVFB_PATH).isEmpty()) {
      skipReason_ = QStringLiteral("Xvfb is not installed");
      return;
    }
    const QString shotsDir = QStringLiteral(VELLORAN_SCREEN_SHOTS_DIR);
    QDir shots(shotsDir);
    shots.mkpath(QStringLiteral("."));
    for (const QString& old : shots.entryList({"*.png", "*.log"}, QDir::Files)) shots.remove(old);
    QDir().mkpath(root_.filePath("fake-tools"));
    QDir().mkpath(root_.filePath("system"));
    QDir().mkpath(root_.filePath("runtime"));
    QFile::setPermissions(root_.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // The scenario makes VELLORAN_AGENT and VELLORAN_FAKE_AGENT_DIR point at itself in this
    // process; the runs get their own environment.
    scenario_ = std::make_unique<FakeAgentScenario>(VELLORAN_FAKE_AGENT_PATH);
    QVERIFY(scenario_->isValid());
    QDir().mkpath(scenario_->filePath("runs"));
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    scenario_->script("space-map", spaceMapScript());
    scenario_->script("inventory", inventoryScript());
    scenario_->script("apps", appsScript(now));
    scenario_->script("uninstall-plan", uninstallPlanScript(now));
    scenario_->script("status", FakeAgentScenario::lines({velloran_test::agent_lines::statusLine(
                                    true, velloran::DiskInfo{494'384'795'648, 87'000'000'000, 407'384'795'648})}));

    QVERIFY2(startDisplay(), "the virtual display did not start");
    for (const Screen& screen : screens()) {
      for (const char* appearance : {"light", "dark"}) {
        auto run = std::make_unique<Run>();
        run->name = QString::fromUtf8(screen.name) + "-" + appearance;
        run->appearance = QString::fromLatin1(appearance);
        run->screen = &screen;
        run->png = shotsDir + "/" + run->name + ".png";
        runs_[run->name] = std::move(run);
      }
    }
    runAll();
  }

  void cleanupTestCase() {
    runs_.clear();
    if (xvfb_) {
      xvfb_->terminate();
      if (!xvfb_->waitForFinished(5'000)) xvfb_->kill();
      xvfb_->waitForFinished(2'000);
    }
  }

  void screen_data() {
    QTest::addColumn<QString>("name");
    for (const Screen& screen : screens()) {
      for (const char* appearance : {"light", "dark"}) {
        const QString name = QString::fromUtf8(screen.name) + "-" + appearance;
        QTest::newRow(qPrintable(name)) << name;
      }
    }
  }

  void screen() {
    if (!skipReason_.isEmpty()) QSKIP(qPrintable(skipReason_));
    QFETCH(QString, name);
    const Run& run = runOf(name);
    const QByteArray context = ("\n--- output of the run ---\n" + run.log).toUtf8();

    QVERIFY2(!run.timedOut, "the run did not end by itself" + context);
    QVERIFY2(run.exitStatus == QProcess::NormalExit, "the run crashed" + context);
    QVERIFY2(run.exitCode == 0, qPrintable(QStringLiteral("exit status %1").arg(run.exitCode) + context));

    QVERIFY2(run.shotLines.contains("harness armed, delay starting"), context);
    QVERIFY2(run.shotLines.contains(QStringLiteral("resized to %1.0x%2.0").arg(kShotWidth).arg(kShotHeight)), context);
    QVERIFY2(run.shotLines.contains("delay elapsed, capturing"), context);
    QVERIFY2(run.shotLines.contains("wrote " + run.png), "no \"wrote\" line" + context);

    // The expected window is on screen, under its title.
    const auto visible = std::find_if(run.shotLines.begin(), run.shotLines.end(),
                                      [](const QString& l) { return l.startsWith("visible windows: ["); });
    QVERIFY2(visible != run.shotLines.end(), context);
    const QString titled = QStringLiteral("\"%1@(").arg(QString::fromUtf8(run.screen->title));
    QVERIFY2(visible->contains(titled), qPrintable("no window titled " + titled + " in: " + *visible));

    // The picture is the chosen window, whole.
    const std::optional<QSize> frame = frameSize(run.shotLines);
    QVERIFY2(frame.has_value(), context);
    QImage image(run.png);
    QVERIFY2(!image.isNull(), qPrintable("no readable PNG at " + run.png));
    QCOMPARE(image.size(), *frame);
    const QSize mainSize(kShotWidth, kShotHeight);
    switch (run.screen->capture) {
      case Capture::main: QCOMPARE(image.size(), mainSize); break;
      case Capture::sheet: QVERIFY2(image.size() != mainSize, "the main window was captured, not its sheet"); break;
      case Capture::settings: {
        // The settings window when it is large enough to be told from a stray panel; the main
        // window otherwise.
        const QSize settings = visibleSizes(*visible).at(QStringLiteral("Settings"));
        if (settings.width() >= 200 && settings.height() >= 200) {
          QCOMPARE(image.size(), settings);
        } else {
          qWarning("the settings window is only %dx%d: the main window was captured", settings.width(),
                   settings.height());
          QCOMPARE(image.size(), mainSize);
        }
        break;
      }
    }

    // Something is drawn, in the run's appearance.
    QVERIFY2(distinctColours(image) > 8, "the picture is nearly blank");
    const double lightness = meanLightness(image);
    if (run.appearance == "dark") {
      QVERIFY2(lightness < 0.5, qPrintable(QStringLiteral("too light for the dark appearance: %1").arg(lightness)));
    } else {
      QVERIFY2(lightness > 0.5, qPrintable(QStringLiteral("too dark for the light appearance: %1").arg(lightness)));
    }
  }
};

QTEST_GUILESS_MAIN(ScreensTest)
#include "screens_test.moc"

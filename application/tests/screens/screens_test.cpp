// Every screen of the application, as a person sees it: the real program runs in screenshot
// mode on a virtual X display, once per screen, appearance and window size (a roomy one and
// the smallest the main window allows), with the demonstration data, the fake agent (space
// map, developer inventory, installed applications) and a fresh home folder each. Each run must quit with status 0
// after writing its picture, name the expected window among the visible ones, and leave a PNG of the chosen window's
// size that is neither blank nor in the wrong appearance. The pictures and the runs' logs of the last run stay in the
// build folder for a person to look at.
//
// The runs go a few at a time against one display server of their own, so the suite's time
// is about that of a handful of runs.

#include <sys/prctl.h>

#include <csignal>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fake_agent_scenario.hpp"
#include "program_sandbox.hpp"
#include "sample_answers.hpp"

using velloran_test::FakeAgentScenario;
namespace answers = velloran_test::sample_answers;

namespace {

constexpr int kParallelRuns = 6;
constexpr int kRunTimeoutMs = 45'000;
// Every screen at a roomy window and at the smallest one the window allows (its height a
// little above the minimum), where long names and figures compete for room.
const QSize kRoomy(1280, 800);
const QSize kSmallest(900, 600);

// The window whose picture a run must leave.
enum class Capture { main, sheet, settings };

struct Screen {
  const char* name;                                      // as the file names show it
  const char* screen;                                    // VELLORAN_SHOT_SCREEN, or null for none
  std::vector<std::pair<const char*, const char*>> env;  // further variables of the run
  const char* title;                                     // a window title the visible-windows line must show
  Capture capture;
};

const std::vector<Screen>& screens() {
  static const std::vector<Screen> all = {
      {"overview", nullptr, {}, "Overview", Capture::main},
      {"review", "review", {}, "Overview", Capture::sheet},
      {"review-permanent", "review", {{"VELLORAN_SHOT_PERMANENT", "1"}}, "Overview", Capture::sheet},
      {"cleaned", "cleaned", {{"VELLORAN_SHOT_DELAY", "4"}}, "Overview", Capture::sheet},
      {"map", "map", {}, "Space Map", Capture::main},
      {"explore", "explore", {}, "Explore", Capture::main},
      {"explore-Projects", "explore:Projects", {}, "Explore", Capture::main},
      {"development", "development", {}, "Development", Capture::main},
      {"history", "history", {}, "History", Capture::main},
      {"uninstall", "uninstall", {}, "Uninstall Apps", Capture::main},
      {"uninstall-review",
       "uninstall",
       {{"VELLORAN_SHOT_UNINSTALL_REVIEW", "1"}, {"VELLORAN_SHOT_DELAY", "6"}},
       "Uninstall Apps",
       Capture::sheet},
      {"category-user_cache", "category:user_cache", {}, "App Caches", Capture::main},
      {"category-app_remnant", "category:app_remnant", {}, "App Remnants", Capture::main},
      {"settings", nullptr, {{"VELLORAN_SHOT_SETTINGS", "1"}}, "Settings", Capture::settings},
      {"terms", nullptr, {{"VELLORAN_SHOT_AGREEMENT", "1"}}, "Overview", Capture::sheet},
  };
  return all;
}

struct Run {
  QString name;
  QString appearance;
  QSize size;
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

// "overview-dark" at the roomy size, "overview-dark-900x600" at the smallest.
QString runName(const Screen& screen, const char* appearance, const QSize& size) {
  QString name = QString::fromUtf8(screen.name) + "-" + appearance;
  if (size != kRoomy) name += QStringLiteral("-%1x%2").arg(size.width()).arg(size.height());
  return name;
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

 signals:
  // A run of the application ended (or could not start).
  void runEnded();

 private:
  velloran_test::ProgramSandbox root_;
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
    QProcessEnvironment env =
        root_.environment(home, QStringLiteral(VELLORAN_FAKE_AGENT_PATH), scenario_->filePath(QString()));
    env.insert("DISPLAY", display_);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("VELLORAN_MOCK", "1");
    env.insert("VELLORAN_SHOT", run.png);
    env.insert("VELLORAN_SHOT_APPEARANCE", run.appearance);
    env.insert("VELLORAN_SHOT_SIZE", QStringLiteral("%1x%2").arg(run.size.width()).arg(run.size.height()));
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
    if (history.open(QIODevice::WriteOnly)) history.write(answers::historyJson(QDateTime::currentSecsSinceEpoch()));
    history.close();
    run.process = std::make_unique<QProcess>();
    run.process->setProgram(QStringLiteral(VELLORAN_APP_PATH));
    run.process->setProcessEnvironment(environmentFor(run, home));
    run.process->setWorkingDirectory(home);
    run.process->setStandardInputFile(QProcess::nullDevice());
    endWithParent(*run.process);
    run.process->setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(run.process.get(), &QProcess::finished, this, [this, &run](int code, QProcess::ExitStatus status) {
      run.finished = true;
      run.exitCode = code;
      run.exitStatus = status;
      emit runEnded();
    });
    QObject::connect(run.process.get(), &QProcess::errorOccurred, this, [this, &run](QProcess::ProcessError error) {
      if (error != QProcess::FailedToStart) return;
      run.finished = true;
      emit runEnded();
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
      // Until a run ends, or the oldest running one reaches its time limit.
      qint64 untilLimit = kRunTimeoutMs;
      bool anyRunning = false;
      for (Run* run : pending) {
        if (run->started && !run->finished) {
          anyRunning = true;
          untilLimit = std::min(untilLimit, startedAt[run] + kRunTimeoutMs + 1 - clock.elapsed());
        }
      }
      if (!anyRunning) continue;
      QEventLoop wait;
      QObject::connect(this, &ScreensTest::runEnded, &wait, &QEventLoop::quit);
      QTimer::singleShot(std::max<qint64>(untilLimit, 0), &wait, &QEventLoop::quit);
      wait.exec();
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

    // The scenario makes VELLORAN_AGENT and VELLORAN_FAKE_AGENT_DIR point at itself in this
    // process; the runs get their own environment.
    scenario_ = std::make_unique<FakeAgentScenario>(VELLORAN_FAKE_AGENT_PATH);
    QVERIFY(scenario_->isValid());
    QDir().mkpath(scenario_->filePath("runs"));
    answers::scriptAll(*scenario_, QDateTime::currentSecsSinceEpoch());

    QVERIFY2(startDisplay(), "the virtual display did not start");
    for (const Screen& screen : screens()) {
      for (const char* appearance : {"light", "dark"}) {
        for (const QSize& size : {kRoomy, kSmallest}) {
          auto run = std::make_unique<Run>();
          run->name = runName(screen, appearance, size);
          run->appearance = QString::fromLatin1(appearance);
          run->size = size;
          run->screen = &screen;
          run->png = shotsDir + "/" + run->name + ".png";
          runs_[run->name] = std::move(run);
        }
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
        for (const QSize& size : {kRoomy, kSmallest}) {
          const QString name = runName(screen, appearance, size);
          QTest::newRow(qPrintable(name)) << name;
        }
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
    QVERIFY2(
        run.shotLines.contains(QStringLiteral("resized to %1.0x%2.0").arg(run.size.width()).arg(run.size.height())),
        context);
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
    const QSize mainSize = run.size;
    switch (run.screen->capture) {
      case Capture::main:
        QCOMPARE(image.size(), mainSize);
        break;
      case Capture::sheet:
        QVERIFY2(image.size() != mainSize, "the main window was captured, not its sheet");
        break;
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

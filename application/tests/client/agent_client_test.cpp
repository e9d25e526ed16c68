// The agent client against the fake agent (and, where it answers, the real one): finding the
// agent, what the child is given, how its output becomes events, and how cancelling treats
// read-only commands and removals.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "agent_client.hpp"
#include "agent_sandbox.hpp"
#include "event_type.hpp"

// POSIX leaves the declaration of environ to the program; ownEnvironment walks it to get the exact
// environment a child would inherit from this test.
extern char** environ;

using namespace velloran;

namespace {

// How long a test waits for an agent child at most: far beyond what a child takes, even on a
// loaded machine; the wait ends as soon as what it waits for happens.
constexpr int kAgentWaitMs = 20000;

// A short description of an event, for comparing whole streams at a glance.
QString describe(const AgentEvent& e) {
  // Each branch asks get<> for one kind, which yields null for any other kind. Errors keep their
  // message and browse entries shrink to their size, so a 300-entry stream compares as "entry:0" …
  // "entry:299".
  if (const auto* error = e.get<AgentEvent::Error>()) return "error:" + QString::fromStdString(error->message);
  if (const auto* entry = e.get<AgentEvent::BrowseEntry>()) return "entry:" + QString::number(entry->entry.sizeBytes);
  // Path and outcome are kept so the large removal can single out its one failure at index 7.
  if (const auto* result = e.get<AgentEvent::DeleteResult>()) {
    return "deleted:" + QString::fromStdString(result->path) + (result->ok ? ":ok" : ":failed");
  }
  // Every other kind compares by its type name alone, for example "diagnostics" or "scan_started".
  return QString::fromStdString(velloran_test::eventType(e));
}

// Everything one stream delivered.
struct Collected {
  // Events in arrival order, described; raw keeps the whole events for fields the description
  // drops, such as the counts of DeleteFinished.
  QStringList events;
  std::vector<AgentEvent> raw;
  bool finished = false;
  // Kept apart from finished so a test can prove the end came exactly once (1) or never (0 after a
  // cancel).
  int finishedCount = 0;

  // Both lambdas use the stream as their context object, so Qt disconnects them when the stream is
  // destroyed.
  explicit Collected(AgentStream* stream) {
    QObject::connect(stream, &AgentStream::received, stream, [this](const AgentEvent& e) {
      events << describe(e);
      raw.push_back(e);
    });
    QObject::connect(stream, &AgentStream::finished, stream, [this] {
      finished = true;
      ++finishedCount;
    });
  }
};

// A failing QVERIFY returns from this helper only; the failure is recorded and the calling test
// goes on.
void writeText(const QString& path, const QByteArray& text) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(text);
}

// The default body is a shell script that exits at once. Parent folders are created first, and the
// execute bits are added to whatever permissions the file already had.
void makeExecutable(const QString& path, const QByteArray& text = "#!/bin/sh\nexit 0\n") {
  QDir().mkpath(QFileInfo(path).absolutePath());
  writeText(path, text);
  QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
}

// Flattens the fake agent's recorded environment into a sorted map, so the comparison ignores key
// order; a value that is not a string becomes empty.
std::map<std::string, std::string> environmentMap(const QJsonObject& object) {
  std::map<std::string, std::string> out;
  for (auto it = object.begin(); it != object.end(); ++it)
    out[it.key().toStdString()] = it.value().toString().toStdString();
  return out;
}

// An entry without '=' maps to the empty value.
std::map<std::string, std::string> ownEnvironment() {
  std::map<std::string, std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const auto eq = entry.find('=');
    out[entry.substr(0, eq)] = eq == std::string::npos ? "" : entry.substr(eq + 1);
  }
  return out;
}

}  // namespace

// Each test runs the fake agent in a fresh scenario folder, which holds the scripts the fake
// follows and the records it writes of each run.
class AgentClientTest : public QObject {
  Q_OBJECT

 private:
  // Recreated by init for every test, so one test's scripts and runs never show up in the next.
  std::unique_ptr<QTemporaryDir> scenario_;

  QString scenarioPath(const QString& name) const { return scenario_->filePath(name); }

  // The steps the fake agent follows when it is started with that command, as the tests below use
  // it.
  void script(const QString& command, const QByteArray& steps) { writeText(scenarioPath(command + ".script"), steps); }

  // The fake agent's records of its runs, oldest first.
  QList<QJsonObject> runs() const {
    // QDir::Time lists the newest first; Reversed turns that into oldest first.
    QList<QJsonObject> out;
    QDir dir(scenarioPath("runs"));
    for (const QFileInfo& info : dir.entryInfoList({"*.json"}, QDir::Files, QDir::Time | QDir::Reversed)) {
      QFile f(info.filePath());
      // An unreadable record is skipped; text that does not parse yields an empty object.
      if (f.open(QIODevice::ReadOnly)) out << QJsonDocument::fromJson(f.readAll()).object();
    }
    return out;
  }

  // Anything but exactly one run gives an empty object, so a missing or extra run fails the
  // comparisons that follow instead of one run being picked.
  QJsonObject onlyRun() const {
    const auto all = runs();
    return all.size() == 1 ? all.first() : QJsonObject();
  }

  // A record without a pid reads as 0, so the check looks for "0.terminated" and is false.
  bool terminated(const QJsonObject& run) const {
    return QFile::exists(scenarioPath("runs/" + QString::number(run["pid"].toInt()) + ".terminated"));
  }

 private slots:
  // Static, so the folder lives until the process exits. HOME is set before any child starts, so
  // every child inherits it.
  void initTestCase() {
    // No test here may reach the real home folder.
    static QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
  }

  // Runs before each test. VELLORAN_AGENT points the client at the fake agent, because a usable
  // VELLORAN_AGENT comes before any search, and the fake learns its scenario folder from
  // VELLORAN_FAKE_AGENT_DIR.
  void init() {
    scenario_ = std::make_unique<QTemporaryDir>();
    QVERIFY(scenario_->isValid());
    qputenv("VELLORAN_FAKE_AGENT_DIR", scenario_->path().toUtf8());
    qputenv("VELLORAN_AGENT", VELLORAN_FAKE_AGENT_PATH);
  }

  // Only these two variables are reset here, because the next init overwrites
  // VELLORAN_FAKE_AGENT_DIR anyway.
  void cleanup() {
    qunsetenv("VELLORAN_AGENT");
    qunsetenv("VELLORAN_CLIENT_TEST");
  }

  void lookupTakesTheFirstExecutableFileInOrder() {
    QTemporaryDir tree;
    const QString root = tree.path();
    // F0 is the executable's folder, F1 … F6 its ancestors.
    QString f[7];
    // f[i] is the parent of f[i − 1], so f[6] is root + "/f6" and f[1] is the folder just above
    // the executable's.
    f[0] = root + "/f6/f5/f4/f3/f2/f1/f0";
    for (int i = 1; i < 7; ++i) f[i] = QFileInfo(f[i - 1]).absolutePath();
    QDir().mkpath(f[0]);
    // std::nullopt stands for an unset variable and a value, even an empty one, for a set
    // variable; "none" means nothing was found.
    const auto locate = [&](const std::optional<QString>& variable) {
      std::optional<std::string> v;
      if (variable) v = variable->toStdString();
      const auto found = AgentClient::locateAgent(v, f[0].toStdString());
      return found ? QString::fromStdString(*found) : QString("none");
    };
    const QString release = "/target/release/velloran-agent";

    // Nothing exists yet anywhere in the tree.
    QCOMPARE(locate(std::nullopt), QString("none"));
    makeExecutable(f[6] + release);
    QCOMPARE(locate(std::nullopt), QString("none"));  // the seventh folder is not searched
    makeExecutable(f[5] + release);
    // f[5], the sixth folder up, is the farthest one searched for target/release/velloran-agent.
    QCOMPARE(locate(std::nullopt), f[5] + release);
    makeExecutable(f[2] + release);
    QCOMPARE(locate(std::nullopt), f[2] + release);  // nearest first

    // Beside the executable beats the release folders, once it is an executable file.
    QDir().mkpath(f[0] + "/velloran-agent");  // a folder: skipped
    // A folder with the agent's name does not count, so the nearest release build still wins.
    QCOMPARE(locate(std::nullopt), f[2] + release);
    QDir(f[0] + "/velloran-agent").removeRecursively();
    writeText(f[0] + "/velloran-agent", "not executable");
    // A plain file without execute permission is passed over as well.
    QCOMPARE(locate(std::nullopt), f[2] + release);
    QFile::setPermissions(f[0] + "/velloran-agent", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // With the owner's execute bit alone, the file beside the executable takes precedence over
    // f[2]'s release build.
    QCOMPARE(locate(std::nullopt), f[0] + "/velloran-agent");

    // VELLORAN_AGENT comes first when it names an executable file, and is skipped otherwise.
    const QString named = root + "/elsewhere/agent";
    writeText(root + "/plain", "x");
    // Every unusable value below is skipped and falls through to the search, never to an error.
    QCOMPARE(locate(root + "/plain"), f[0] + "/velloran-agent");
    QCOMPARE(locate(root + "/missing"), f[0] + "/velloran-agent");
    QCOMPARE(locate(f[1]), f[0] + "/velloran-agent");       // a folder
    QCOMPARE(locate(QString()), f[0] + "/velloran-agent");  // set but empty
    makeExecutable(named);
    QCOMPARE(locate(named), named);
    // The current folder is put back afterwards, so later relative paths resolve as before.
    const QString before = QDir::currentPath();
    QDir::setCurrent(root + "/elsewhere");
    QCOMPARE(locate(QString("agent")), named);  // relative to the current folder
    QDir::setCurrent(before);
  }

  void missingAgentGivesOneErrorThenTheEnd() {
    // Without the variable the real search runs, so the test can only check the missing case when
    // no built agent lies near the test program.
    qunsetenv("VELLORAN_AGENT");
    if (const auto found = AgentClient::agentURL()) {
      QSKIP(qPrintable("an agent was found near the test program: " + QString::fromStdString(*found)));
    }
    auto stream = AgentClient::run("status");
    Collected got(stream.get());
    QTRY_VERIFY_WITH_TIMEOUT(got.finished, kAgentWaitMs);
    QCOMPARE(got.events, QStringList{"error:The cleaning engine is missing from the app bundle."});
    // No run record means no child was started at all.
    QVERIFY(runs().isEmpty());
  }

  void launchFailureNamesTheSystemsReason() {
    const QString broken = scenarioPath("broken-agent");
    // A file with execute bits whose content the system refuses to run. The message is the fixed
    // prefix followed by the system's own reason.
    makeExecutable(broken, QByteArray("\x7f\x45\x4c\x46 garbage", 12));
    qputenv("VELLORAN_AGENT", broken.toUtf8());
    auto stream = AgentClient::run("status");
    Collected got(stream.get());
    QTRY_VERIFY_WITH_TIMEOUT(got.finished, kAgentWaitMs);
    QCOMPARE(got.events, QStringList{"error:Couldn't start the cleaning engine: Exec format error"});
  }

  void childGetsItsArgumentsAndEnvironment() {
    // With read-stdin the fake records its standard input in the run's "stdin" field.
    script("uninstall-plan", "read-stdin\n");
    // The application's value differs from the overlay's, so the check shows that the overlay
    // wins.
    qputenv("VELLORAN_CLIENT_TEST", "application");
    // An argument with a space must arrive as one argument, with no shell splitting it.
    auto stream = AgentClient::run("uninstall-plan", {"/Applications/Two Words.app", "com.example.x"}, std::nullopt,
                                   {{"VELLORAN_CLIENT_TEST", "caller"}, {"VELLORAN_SKIP_PROTECTED", "1"}});
    Collected got(stream.get());
    QTRY_VERIFY_WITH_TIMEOUT(got.finished, kAgentWaitMs);
    QJsonObject run = onlyRun();
    QCOMPARE(run["args"].toArray(), (QJsonArray{"uninstall-plan", "/Applications/Two Words.app", "com.example.x"}));
    // The whole map is compared, so the child has the test's environment plus the overlay, with
    // nothing else added or dropped.
    auto expected = ownEnvironment();
    expected.insert_or_assign("VELLORAN_CLIENT_TEST", std::string("caller"));
    expected.insert_or_assign("VELLORAN_SKIP_PROTECTED", std::string("1"));
    QVERIFY(environmentMap(run["env"].toObject()) == expected);
    QCOMPARE(run["stdin"].toString(), QString());  // the null device, not the test's own input
    // A read-only command's child is not the leader of its own process group, unlike a removal's
    // (see aRemovalOutlivesItsConsumer).
    QVERIFY(run["pgid"].toInt() != run["pid"].toInt());

    // No overlay: exactly the application's environment.
    QDir(scenarioPath("runs")).removeRecursively();
    // The old records were removed so that onlyRun sees this run alone.
    auto plain = AgentClient::run("apps");
    Collected plainGot(plain.get());
    QTRY_VERIFY_WITH_TIMEOUT(plainGot.finished, kAgentWaitMs);
    run = onlyRun();
    QCOMPARE(run["args"].toArray(), QJsonArray{"apps"});
    QVERIFY(environmentMap(run["env"].toObject()) == ownEnvironment());
  }

  void scanRunsBelowDefaultPriority() {
    auto scan = AgentClient::run("scan", {}, std::nullopt, {}, AgentClient::Qos::utility);
    Collected scanGot(scan.get());
    QTRY_VERIFY_WITH_TIMEOUT(scanGot.finished, kAgentWaitMs);
    const int scanNice = onlyRun()["nice"].toInt();
    QDir(scenarioPath("runs")).removeRecursively();
    auto status = AgentClient::run("status");
    Collected statusGot(status.get());
    QTRY_VERIFY_WITH_TIMEOUT(statusGot.finished, kAgentWaitMs);
    const int ownNice = onlyRun()["nice"].toInt();
    // At the default priority the child inherits the test's nice value.
    QCOMPARE(ownNice, getpriority(PRIO_PROCESS, 0));
    // Utility raises the nice value to at least 10 and never lowers it: an own value of 0 gives
    // 10, and an own value of 15 stays 15.
    QCOMPARE(scanNice, std::max(ownNice, 10));
  }

  void childStartsCleanWhateverTheApplicationHolds() {
    // The application ignores and blocks signals, and has another agent running whose pipe
    // ends are open here: none of it reaches a new child, at either priority.
    std::set<int> inheritable;  // the descriptors any child of this test inherits anyway
    // The descriptors from 3 to 1023 that are open without FD_CLOEXEC before the test are excused.
    // Any other descriptor a child holds came from the client. fcntl fails on a closed descriptor,
    // so flags < 0 skips it.
    for (int fd = 3; fd < 1024; ++fd) {
      const int flags = ::fcntl(fd, F_GETFD);
      if (flags >= 0 && (flags & FD_CLOEXEC) == 0) inheritable.insert(fd);
    }
    // SIGINT and SIGHUP are ignored and SIGTERM and SIGUSR1 are blocked in this thread. Ignored
    // dispositions and the mask survive exec unless the client resets them for the child.
    struct sigaction ignore {
    }, savedInt{}, savedHup{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGINT, &ignore, &savedInt);
    ::sigaction(SIGHUP, &ignore, &savedHup);
    sigset_t block, savedMask;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &block, &savedMask);

    // The hanging browse keeps its pipe ends open in this process while the two other children
    // start.
    script("browse", "hang\n");
    auto running = AgentClient::browse("/Users");
    // The browse is known to be running once its record exists.
    QTRY_VERIFY_WITH_TIMEOUT(runs().size() == 1, kAgentWaitMs);
    auto status = AgentClient::run("status");
    auto scan = AgentClient::run("scan", {}, std::nullopt, {}, AgentClient::Qos::utility);
    ::sigaction(SIGINT, &savedInt, nullptr);
    ::sigaction(SIGHUP, &savedHup, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);
    // The handlers and the mask were restored right after both children started, because only
    // their start had to see them.
    Collected statusGot(status.get()), scanGot(scan.get());
    QTRY_VERIFY_WITH_TIMEOUT(statusGot.finished && scanGot.finished, kAgentWaitMs);

    // Every run, the hanging browse included, must report no ignored or blocked signals and only
    // excused descriptors.
    for (const QJsonObject& run : runs()) {
      const QString name = run["command"].toString();
      QVERIFY2(run["ignored"].toArray().isEmpty(), qPrintable(name));
      QVERIFY2(run["blocked"].toArray().isEmpty(), qPrintable(name));
      for (const auto fd : run["descriptors"].toArray()) {
        QVERIFY2(inheritable.count(fd.toInt()) == 1,
                 qPrintable(name + " holds descriptor " + QString::number(fd.toInt())));
      }
    }
    // Dropping the browse stream cancels it; because browse is read-only, its child is ended, and
    // the test waits for that.
    running.reset();
    const auto browseTerminated = [&] {
      const auto all = runs();
      return std::any_of(all.begin(), all.end(),
                         [&](const QJsonObject& r) { return r["command"].toString() == "browse" && terminated(r); });
    };
    QTRY_VERIFY_WITH_TIMEOUT(browseTerminated(), kAgentWaitMs);
  }

  void linesBecomeEventsInOrderAndBadOnesAreDropped() {
    // The steps mix valid events with a line that is not JSON, an empty line, a raw-bytes line, a
    // type in the wrong case and a browse_entry that lacks its other fields.
    script("browse",
           "line {\"type\":\"error\",\"message\":\"first\"}\n"
           "line not json at all\n"
           "line \n"
           "hex ff0a\n"
           "line {\"type\":\"Error\",\"message\":\"wrong case\"}\n"
           "line {\"type\":\"browse_entry\",\"path\":\"/x\"}\n"
           "repeat 300 {\"type\":\"browse_entry\",\"path\":\"/p/{n}\",\"kind\":\"file\",\"size_bytes\":{n},"
           "\"apparent_bytes\":0,\"cleanable\":false}\n"
           "line {\"type\":\"error\",\"message\":\"last\"}\n"
           "hex 7b2274797065223a226572726f72222c226d657373616765223a227461696c227d\n");  // no line feed
    auto stream = AgentClient::browse("/p");
    Collected got(stream.get());
    QTRY_VERIFY_WITH_TIMEOUT(got.finished, kAgentWaitMs);
    // Only these events survive, in order. Each bad line leaves no event, and the final output
    // without a line feed still arrives as the last event.
    QStringList expected{"error:first"};
    for (int n = 0; n < 300; ++n) expected << "entry:" + QString::number(n);
    expected << "error:last"
             << "error:tail";
    QCOMPARE(got.events, expected);
    // The end is delivered exactly once.
    QCOMPARE(got.finishedCount, 1);
    // The browsed path is passed as the one argument after the command.
    QCOMPARE(onlyRun()["args"].toArray(), (QJsonArray{"browse", "/p"}));
  }

  void streamEndsOnlyAfterTheChildExited() {
    // The agent closes its output, then still works a while: the end waits for its exit.
    script("diagnostics", "line {\"type\":\"diagnostics\",\"report\":\"r\"}\nclose-stdout\nsleep 300\n");
    auto stream = AgentClient::run("diagnostics");
    Collected got(stream.get());
    bool completedAtEnd = false;
    // The run record is read at the very moment finished fires; "completed" being true there shows
    // that the end waited for the child past its sleep, not just for its output to close.
    connect(stream.get(), &AgentStream::finished, this, [&] { completedAtEnd = onlyRun()["completed"].toBool(); });
    QTRY_VERIFY_WITH_TIMEOUT(got.finished, kAgentWaitMs);
    QVERIFY(completedAtEnd);
    QCOMPARE(got.events, QStringList{"diagnostics"});
  }

  // Cancelling asks the system to end the child only while a read-only command's child runs
  // (its output closed or not): a child that has ended and been reaped is never signalled (its
  // process id may already be another process's), nor is a removal's, which is left to finish.
  // Nothing more is delivered.
  void cancellingSignalsOnlyARunningChild_data() {
    // Each row gives the script, whether it is a removal, whether to wait for the stream's end
    // before cancelling, and whether a termination is expected.
    QTest::addColumn<QByteArray>("steps");
    QTest::addColumn<bool>("removal");
    QTest::addColumn<bool>("waitForTheEnd");
    QTest::addColumn<bool>("signalled");
    const QByteArray answer = "line {\"type\":\"diagnostics\",\"report\":\"r\"}\n";
    QTest::newRow("running") << answer + "hang\n" << false << false << true;
    QTest::newRow("finished") << answer << false << true << false;
    QTest::newRow("its output closed, still running") << answer + "close-stdout\nhang\n" << false << false << true;
    QTest::newRow("a running removal") << answer + "sleep 300\n" << true << false << false;
  }

  void cancellingSignalsOnlyARunningChild() {
    QFETCH(QByteArray, steps);
    QFETCH(bool, removal);
    QFETCH(bool, waitForTheEnd);
    QFETCH(bool, signalled);
    // The "delete" command stands for a removal, which is given letChildFinish below.
    const QString command = removal ? "delete" : "diagnostics";
    script(command, steps);
    // The system's processes, with a record of what the stream asked of them.
    struct Recording final : child_process::Processes {
      std::vector<pid_t> started;
      std::vector<pid_t> terminated;
      std::variant<child_process::Child, std::string> start(const child_process::Spec& spec) override {
        auto child = child_process::systemProcesses().start(spec);
        if (const auto* running = std::get_if<child_process::Child>(&child)) started.push_back(running->pid);
        return child;
      }
      void terminate(pid_t pid) override {
        // Only a running child is passed on: a wrong request must never reach a recycled id.
        if (terminated.empty() && pid == started.at(0) && !reaped) child_process::systemProcesses().terminate(pid);
        terminated.push_back(pid);
      }
      // Set by the test once finished has been seen.
      bool reaped = false;
    } processes;
    // The spec is built by hand so the recorder can be handed to AgentStream::start; the
    // environment gets an empty overlay.
    child_process::Spec spec;
    spec.program = VELLORAN_FAKE_AGENT_PATH;
    spec.arguments = {command.toStdString()};
    spec.environment = child_process::environmentWith({});
    auto stream = AgentStream::start(
        spec, std::nullopt, removal ? AgentStream::OnCancel::letChildFinish : AgentStream::OnCancel::terminateChild,
        AgentClient::kCannotStart, processes);
    Collected got(stream.get());
    // The child is already started when start returns, before the event loop runs.
    QCOMPARE(processes.started.size(), size_t{1});
    // In every row the child's one event has been read before the cancel.
    QTRY_COMPARE_WITH_TIMEOUT(got.events, QStringList{"diagnostics"}, kAgentWaitMs);
    if (waitForTheEnd) {
      QTRY_VERIFY_WITH_TIMEOUT(got.finished, kAgentWaitMs);
      processes.reaped = true;  // the stream ends only after its child was reaped
    }

    stream->cancel();
    stream->cancel();  // at most once
    // Exactly one request for the first child when signalled, and none otherwise.
    QCOMPARE(processes.terminated, signalled ? std::vector<pid_t>{processes.started.at(0)} : std::vector<pid_t>{});
    if (signalled) QTRY_VERIFY_WITH_TIMEOUT(terminated(onlyRun()), kAgentWaitMs);
    if (removal) QTRY_VERIFY_WITH_TIMEOUT(onlyRun()["completed"].toBool(), kAgentWaitMs);
    // A termination marker may exist only in the rows that expected a signal.
    QVERIFY(!terminated(onlyRun()) || signalled);
    // Pending events are processed first, so any late delivery would show up here.
    QCoreApplication::processEvents();
    QCOMPARE(got.events, QStringList{"diagnostics"});
    QCOMPARE(got.finishedCount, waitForTheEnd ? 1 : 0);
  }

  void cancellingAReadOnlyStreamTerminatesItsChild() {
    script("scan", "line {\"type\":\"scan_started\",\"categories\":10}\nhang\n");
    // Streams from earlier tests may still be counted, so the count is checked relative to this
    // baseline.
    const int before = AgentStream::unended();
    auto stream = AgentClient::run("scan", {}, std::nullopt, {}, AgentClient::Qos::utility);
    Collected got(stream.get());
    // A stream counts as unended from the moment it starts.
    QCOMPARE(AgentStream::unended(), before + 1);
    QTRY_COMPARE_WITH_TIMEOUT(got.events, QStringList{"scan_started"}, kAgentWaitMs);
    stream->cancel();
    QTRY_VERIFY_WITH_TIMEOUT(terminated(onlyRun()), kAgentWaitMs);
    // Cancelled: the stream counts as ended at once and delivers nothing more.
    QCOMPARE(AgentStream::unended(), before);
    QCoreApplication::processEvents();
    QVERIFY(!got.finished);  // a cancelled stream says nothing more

    // Dropping a stream is cancelling it.
    QDir(scenarioPath("runs")).removeRecursively();
    script("browse", "hang\n");
    auto browse = AgentClient::browse("/Users");
    QTRY_VERIFY_WITH_TIMEOUT(runs().size() == 1, kAgentWaitMs);
    // Resetting the only owner destroys the stream; the test then waits for its child to be
    // terminated.
    browse.reset();
    QTRY_VERIFY_WITH_TIMEOUT(terminated(onlyRun()), kAgentWaitMs);
  }

  void slotMayDropTheStreamMidDelivery() {
    script("inventory", "repeat 50 {\"type\":\"inventory_started\"}\nhang\n");
    auto stream = AgentClient::run("inventory");
    int seen = 0;
    connect(stream.get(), &AgentStream::received, this, [&](const AgentEvent&) {
      // The stream is destroyed from inside its own received signal; delivery must stop there,
      // with no fourth event and no crash, and the child must still be ended.
      if (++seen == 3) stream.reset();
    });
    QTRY_COMPARE_WITH_TIMEOUT(seen, 3, kAgentWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(terminated(onlyRun()), kAgentWaitMs);
    QCoreApplication::processEvents();
    QCOMPARE(seen, 3);
  }

  void aRemovalOutlivesItsConsumer() {
    // The removal takes a while; its consumer goes away at once, then cancels another one.
    script("delete", "sleep 300\nanswer-delete\n");
    auto stream = AgentClient::deletePaths({"/Users/a/one", "/Users/a/two"}, AgentClient::Permanent::yes,
                                           AgentClient::Uninstall::no);
    QTRY_VERIFY_WITH_TIMEOUT(runs().size() == 1, kAgentWaitMs);
    // Dropping a removal does not end it: its child runs on until it completes.
    stream.reset();
    QTRY_VERIFY_WITH_TIMEOUT(onlyRun()["completed"].toBool(), kAgentWaitMs);
    QJsonObject run = onlyRun();
    QVERIFY(!terminated(run));
    // The request reaches the child's standard input as compact JSON.
    QCOMPARE(run["stdin"].toString(),
             QString(R"({"paths":["/Users/a/one","/Users/a/two"],"permanent":true,"uninstall":false})"));
    QCOMPARE(run["pgid"].toInt(), run["pid"].toInt());  // out of reach of the terminal's signals

    QDir(scenarioPath("runs")).removeRecursively();
    script("remove-inventory", "read-stdin\nsleep 300\n");
    auto removal = AgentClient::removeInventory("avd", "/Users/a/.android/avd/Pixel.avd");
    QTRY_VERIFY_WITH_TIMEOUT(runs().size() == 1, kAgentWaitMs);
    // An explicit cancel of a removal also leaves its child to finish.
    removal->cancel();
    QTRY_VERIFY_WITH_TIMEOUT(onlyRun()["completed"].toBool(), kAgentWaitMs);
    run = onlyRun();
    QVERIFY(!terminated(run));
    QCOMPARE(run["stdin"].toString(), QString(R"({"kind":"avd","id":"/Users/a/.android/avd/Pixel.avd"})"));
  }

  void aPathThatIsNotUtf8IsNeverSentAltered() {
    // A lone byte 0xE9 is not valid UTF-8.
    auto stream = AgentClient::deletePaths({"/Users/a/ok", "/Users/a/caf\xe9"}, AgentClient::Permanent::no,
                                           AgentClient::Uninstall::no);
    Collected got(stream.get());
    QTRY_VERIFY_WITH_TIMEOUT(got.finished, kAgentWaitMs);
    QCOMPARE(got.events,
             QStringList{"error:Couldn't start the cleaning engine: the request holds text that is not valid UTF-8."});
    QVERIFY(runs().isEmpty());
  }

  void aLargeRequestNeverBlocksTheEventLoop() {
    // The agent reads nothing until the event loop has run a timer, so a request written on
    // the main thread would dead-lock here: the pipe holds far less than the request.
    script("delete", "wait-for go\nanswer-delete\n");
    // A tab separates the path from its reason; this path is the one reported as failed.
    writeText(scenarioPath("delete-failures"), "/Volumes/Data/item-00007\tpermission denied\n");
    std::vector<std::string> paths;
    // Zero-padded to five digits (i = 7 gives item-00007), each path is 24 characters, 27 with
    // quotes and comma: 40,000 × 27 = 1,080,000 bytes, above the 1 MiB checked below.
    for (int i = 0; i < 40000; ++i)
      paths.push_back(QString("/Volumes/Data/item-%1").arg(i, 5, 10, QChar('0')).toStdString());
    auto stream = AgentClient::deletePaths(paths, AgentClient::Permanent::no, AgentClient::Uninstall::yes);
    Collected got(stream.get());
    // A zero-delay timer fires only once the event loop runs, here inside the wait below; if the
    // request were written on the main thread, the loop would never get there.
    QTimer::singleShot(0, this, [this] { writeText(scenarioPath("go"), ""); });
    QTRY_VERIFY_WITH_TIMEOUT(got.finished, 60000);

    const QJsonObject run = onlyRun();
    const QByteArray request = run["stdin"].toString().toUtf8();
    QVERIFY(request.size() > 1024 * 1024);
    const QJsonObject parsed = QJsonDocument::fromJson(request).object();
    QCOMPARE(parsed["paths"].toArray().size(), 40000);
    // Each default is the opposite of the expected value, so a missing key fails the comparison.
    QCOMPARE(parsed["permanent"].toBool(true), false);
    QCOMPARE(parsed["uninstall"].toBool(false), true);

    // 40,000 results plus the closing DeleteFinished.
    QCOMPARE(got.raw.size(), size_t{40001});
    QCOMPARE(got.events.at(0), QString("deleted:/Volumes/Data/item-00000:ok"));
    QCOMPARE(got.events.at(7), QString("deleted:/Volumes/Data/item-00007:failed"));
    QCOMPARE(got.events.at(39999), QString("deleted:/Volumes/Data/item-39999:ok"));
    const auto* done = got.raw.back().get<AgentEvent::DeleteFinished>();
    QVERIFY(done != nullptr);
    // 39,999 of the 40,000 paths succeeded; the one failure is item-00007.
    QCOMPARE(done->okCount, 39999);
    QCOMPARE(done->failCount, 1);
  }

  void agentErrorThenExitEndsTheStream() {
    script("space-map", "line {\"type\":\"error\",\"message\":\"cannot determine home directory\"}\nexit 1\n");
    auto stream = AgentClient::run("space-map");
    Collected got(stream.get());
    QTRY_VERIFY_WITH_TIMEOUT(got.finished, kAgentWaitMs);
    // The agent's own error is the only event, and the exit status 1 adds no error of its own.
    QCOMPARE(got.events, QStringList{"error:cannot determine home directory"});
  }

  void theRealAgentAnswersThroughTheClient() {
    qputenv("VELLORAN_AGENT", VELLORAN_AGENT_PATH);
    // The sandbox's environment is passed as the overlay on each run.
    velloran_test::AgentSandbox sandbox;

    auto unknown = AgentClient::run("polish", {}, std::nullopt, sandbox.environment());
    Collected unknownGot(unknown.get());
    QTRY_VERIFY_WITH_TIMEOUT(unknownGot.finished, kAgentWaitMs);
    QCOMPARE(unknownGot.events,
             QStringList{"error:unknown command \"polish\"; expected status | trash | scan | delete | apps | "
                         "uninstall-plan | browse | inventory | space-map | remove-inventory | diagnostics"});

    auto status = AgentClient::run("status", {}, std::nullopt, sandbox.environment());
    Collected statusGot(status.get());
    // The real status answer gets a longer wait than the fake's.
    QTRY_VERIFY_WITH_TIMEOUT(statusGot.finished, 30000);
    // Status answers with exactly one event.
    QCOMPARE(statusGot.raw.size(), size_t{1});
    if (const auto* error = statusGot.raw[0].get<AgentEvent::Error>();
        error != nullptr && error->message.find("not available") != std::string::npos) {
      QSKIP(qPrintable("this agent build does not answer \"status\" yet: " + QString::fromStdString(error->message)));
    }
    const auto* answer = statusGot.raw[0].get<AgentEvent::Status>();
    QVERIFY(answer != nullptr);
    QVERIFY(!answer->version.empty());
  }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, whose event loop drives the streams;
// the moc include is needed because the Q_OBJECT class lives in this file.
QTEST_GUILESS_MAIN(AgentClientTest)
#include "agent_client_test.moc"

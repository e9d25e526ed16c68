// The explorer's state without any window: a folder's listing as its entries stream in, a
// newer browse replacing an older one, errors, the demonstration's listings, and the Move to
// Trash with its history, against the fake agent (and the real agent on a fake home).

#include <QFile>
#include <QJsonArray>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "agent_client.hpp"
#include "agent_lines.hpp"
#include "agent_sandbox.hpp"
#include "app_state.hpp"
#include "explorer_state.hpp"
#include "fake_agent_scenario.hpp"
#include "fake_platform.hpp"
#include "history_store.hpp"
#include "settled.hpp"
#include "state_probes.hpp"
#include "state_rules.hpp"
#include "state_services.hpp"

using namespace velloran;
using namespace velloran_test::agent_lines;
using velloran_test::FakeAgentScenario;
using Strings = std::vector<std::string>;

// Polls the condition while the event loop runs, so the fake agent's streamed lines reach the
// explorer between checks; it fails the test if the condition is still false after 20 seconds.
#define WAIT_FOR(condition) QTRY_VERIFY_WITH_TIMEOUT(condition, 20000)

namespace {

// ---- Event lines of a browse

std::string browseEntry(const std::string& path, uint64_t size) {
  // Builds one browse_entry line the way the agent prints it: a directory whose size and apparent
  // size are both `size`, not cleanable, with null handled_by and protected fields. For example,
  // browseEntry("/f/a", 100) gives an object with path "/f/a" and size_bytes 100, dumped on one
  // line.
  return json{{"type", "browse_entry"}, {"path", path},       {"kind", "directory"},   {"size_bytes", size},
              {"apparent_bytes", size}, {"cleanable", false}, {"handled_by", nullptr}, {"protected", nullptr}}
      .dump();
}
// Builds a browse_files line that lists the largest files as path and size pairs, in the order
// given.
std::string browseFiles(const std::vector<std::pair<std::string, uint64_t>>& files) {
  json top = json::array();
  for (const auto& [path, size] : files) top.push_back({{"path", path}, {"size_bytes", size}});
  return json{{"type", "browse_files"}, {"top", top}}.dump();
}
// Builds the closing browse_finished line, with entry_count fixed at 0 and from_cache at false, so
// only total_bytes differs between tests.
std::string browseFinished(uint64_t total) {
  return json{{"type", "browse_finished"}, {"total_bytes", total}, {"entry_count", 0}, {"from_cache", false}}.dump();
}

// Flattens entries to "path=size" strings in listing order, so one comparison catches a wrong size
// and a wrong order alike; an entry /f/a of 50 bytes becomes "/f/a=50".
QStringList entriesOf(const std::vector<BrowseEntry>& entries) {
  QStringList out;
  for (const BrowseEntry& e : entries) out << QString("%1=%2").arg(QString::fromStdString(e.path)).arg(e.sizeBytes);
  return out;
}

}  // namespace

// Every slot runs between init and cleanup with a fresh rig, agent scenario and state, so no
// script, environment setting or history carries over from one test to the next.
class ExplorerStateTest : public QObject {
  Q_OBJECT

 private:
  // Supplies the services, the temporary home and the settable clock that each AppState is built
  // from.
  std::unique_ptr<velloran_test::StateServices> rig_;
  // The scripted fake agent: tests give each command its lines, then release its named waits to
  // step the stream.
  std::unique_ptr<FakeAgentScenario> agent_;
  std::unique_ptr<AppState> state_;  // the history the Moves to Trash go into
  // Built from a reference to *state_, so it is always reset before state_ is replaced or
  // destroyed.
  std::unique_ptr<ExplorerState> explorer_;

  // The explorer goes first because it refers to the old AppState; replacing state_ while the
  // explorer still pointed at it would leave a dangling reference.
  void makeState() {
    explorer_.reset();
    state_ = std::make_unique<AppState>(rig_->services());
    explorer_ = std::make_unique<ExplorerState>(*state_);
  }

 private slots:
  void initTestCase() { velloran_test::keepSettingsAway(); }

  // VELLORAN_MOCK is unset so browses go to the agent rather than to the demonstration listings.
  // The test stops early if the temporary home or the fake agent could not be set up.
  void init() {
    rig_ = std::make_unique<velloran_test::StateServices>();
    QVERIFY(rig_->home.isValid());
    qunsetenv("VELLORAN_MOCK");
    agent_ = std::make_unique<FakeAgentScenario>(VELLORAN_FAKE_AGENT_PATH);
    QVERIFY(agent_->isValid());
  }

  // The explorer goes before the state it refers to. Posting DeferredDelete flushes objects queued
  // with deleteLater, so none of them outlives this test's rig. The mock variable is cleared
  // because several tests set it.
  void cleanup() {
    explorer_.reset();  // cancels what still runs
    state_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    qunsetenv("VELLORAN_MOCK");
  }

  // With VELLORAN_AGENT unset and no agent found, the browse is expected to end with kMissingAgent
  // as its error. The test skips when an agent lies beside the test program, because the error
  // would then never appear.
  void missingAgentShowsInTheExplorer() {
    qunsetenv("VELLORAN_AGENT");
    if (const auto found = AgentClient::agentURL()) {
      QSKIP(qPrintable("an agent was found near the test program: " + QString::fromStdString(*found)));
    }
    makeState();
    explorer_->browse("/Users/a");
    WAIT_FOR(!explorer_->listing().loading);
    QCOMPARE(explorer_->listing().error, std::optional<std::string>(AgentClient::kMissingAgent));
  }

  void browseReplacesEntriesInPlace() {
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    // Script: a at 100, b at 200, a again at 50, then the top files, then a hold at "done" before
    // the finish with 999. The running total goes 100, 300, then 300 - 100 + 50 = 250 once a's
    // second report replaces the first.
    agent_->script("browse", {"line " + browseEntry("/f/a", 100), "line " + browseEntry("/f/b", 200),
                              "line " + browseEntry("/f/a", 50), "line " + browseFiles({{"/f/b/big", 150}}),
                              "wait-for done", "line " + browseFinished(999)});
    makeState();
    explorer_->browse("/f");
    // The path and the loading flag are set at once by browse, before any line arrives.
    QCOMPARE(explorer_->listing().path, std::optional<std::string>("/f"));
    QVERIFY(explorer_->listing().loading);
    // The top files line is the last one before the hold, so waiting for it ensures all three
    // entries have been applied.
    WAIT_FOR(explorer_->listing().topFiles.size() == 1);
    // The second report of /f/a took the first one's place, and the total traded sizes.
    QCOMPARE(entriesOf(explorer_->listing().entries), (QStringList{"/f/a=50", "/f/b=200"}));
    QCOMPARE(explorer_->listing().totalBytes, uint64_t{250});
    QVERIFY(explorer_->listing().loading);
    agent_->release("done");
    WAIT_FOR(!explorer_->listing().loading);
    QCOMPARE(explorer_->listing().totalBytes, uint64_t{999});  // the agent's own total wins
    // The agent was started with exactly the arguments browse and the folder.
    QCOMPARE(agent_->runsOf("browse").value(0)["args"].toArray().toVariantList(), (QVariantList{"browse", "/f"}));

    // Sizes beyond the counter's range stop at its top rather than wrapping round.
    agent_->script("browse", {"line " + browseEntry("/g/a", kMax), "line " + browseEntry("/g/b", 10), "wait-for g"});
    // Adding 10 to kMax would wrap round to 9; the test expects the total to stay at kMax. This
    // script has no browse_finished line, so only the end of the stream can end the browse.
    explorer_->browse("/g");
    WAIT_FOR(explorer_->listing().entries.size() == 2);
    QCOMPARE(explorer_->listing().totalBytes, kMax);
    agent_->release("g");
    WAIT_FOR(!explorer_->listing().loading);  // the end of the stream ends a browse without its own end
  }

  void aNewerBrowseDropsEveryLateEventOfTheOlder() {
    // Browse A lists one entry, then holds at goA; its late entry and its finish come only after
    // the release.
    agent_->script("browse", {"line " + browseEntry("/a/early", 1), "wait-for goA", "line " + browseEntry("/a/late", 2),
                              "line " + browseFinished(3)});
    makeState();
    explorer_->browse("/a");
    WAIT_FOR(explorer_->listing().entries.size() == 1);
    // Keeps the record of A's run so the test can wait for that process to be terminated.
    const QJsonObject first = agent_->runsOf("browse").value(0);

    agent_->script("browse", {"line " + browseEntry("/b/one", 7), "wait-for goB", "line " + browseFinished(7)});
    // The new browse clears the listing at once, before B's first line arrives.
    explorer_->browse("/b");
    QCOMPARE(explorer_->listing().path, std::optional<std::string>("/b"));
    QVERIFY(explorer_->listing().entries.empty() && explorer_->listing().totalBytes == 0 &&
            explorer_->listing().loading);
    // A is released only after its process has been terminated, so any late line of A that still
    // got through would show up in the checks below.
    WAIT_FOR(agent_->terminated(first));
    agent_->release("goA");
    // This waits for B's first entry. The processEvents call then flushes anything still queued,
    // so a stray late line of A would be visible by the next check.
    WAIT_FOR(explorer_->listing().entries.size() == 1);
    // The older browse was cancelled when it was terminated: nothing of it is still to come.
    QCoreApplication::processEvents();
    QVERIFY(explorer_->listing().loading);  // the older browse's end does not end the newer one
    agent_->release("goB");
    WAIT_FOR(!explorer_->listing().loading);
    QCOMPARE(entriesOf(explorer_->listing().entries), QStringList{"/b/one=7"});
    QCOMPARE(explorer_->listing().totalBytes, uint64_t{7});
  }

  void browseErrorAndDemonstrationMode() {
    // The script sends one entry and then an error, with no finished line; the error is expected
    // to end loading and keep the entry already listed.
    agent_->script("browse", FakeAgentScenario::lines({browseEntry("/e/a", 4), errorLine("Permission denied")}));
    makeState();
    explorer_->browse("/e");
    WAIT_FOR(!explorer_->listing().loading);
    QCOMPARE(*explorer_->listing().error, std::string("Permission denied"));
    QCOMPARE(explorer_->listing().entries.size(), size_t{1});

    // With VELLORAN_MOCK set, the browse is answered synchronously: right after the call, the
    // listing has no error and is not loading.
    qputenv("VELLORAN_MOCK", "1");
    explorer_->browse("/demo");
    QVERIFY(!explorer_->listing().error);
    QVERIFY(!explorer_->listing().loading);
    WAIT_UNTIL_SETTLED();
    // Only the one agent run from /e is counted.
    QCOMPARE(agent_->runsOf("browse").size(), 1);  // no agent for the demonstration
  }

  void moveToTrashRecordsExploredAndBrowsesAgain() {
    // The sounds are scoped to this test, and the backend is given the sounds the test expects to
    // be played.
    velloran_test::ScopedSounds sounds;
    sounds.backend->provideFinderSounds();
    agent_->script("browse", FakeAgentScenario::lines({browseEntry("/f/big", 9000), browseFinished(9000)}));
    agent_->script("delete", {"answer-delete"});
    // The fake agent reports 4242 bytes freed, which differs from the 9000 listed, so the check
    // below can tell which size the history keeps.
    agent_->writeFile("size-freed", {"4242"});
    makeState();
    // A fixed clock lets the test compare the session date exactly.
    rig_->clock.now = 1'760'000'000.5;
    explorer_->browse("/f");
    WAIT_FOR(!explorer_->listing().loading);
    // Seeds a stale action error so the test can check that the fresh browse after the move clears
    // it.
    ExplorerStateProbe::setBrowseActionError(*explorer_, std::string("stale"));

    explorer_->trashFromExplorer(explorer_->listing().entries.front());
    // A second browse run shows that the folder was listed again after the move.
    WAIT_FOR(agent_->runsOf("browse").size() == 2 && !explorer_->listing().loading);
    const QJsonObject request = FakeAgentScenario::requestOf(agent_->runsOf("delete").value(0));
    // The delete request carries only the entry's path, with permanent and uninstall both false.
    QCOMPARE(request, QJsonObject({{"paths", QJsonArray{"/f/big"}}, {"permanent", false}, {"uninstall", false}}));
    QCOMPARE(state_->history().size(), size_t{1});
    const HistorySession& session = state_->history().front();
    // The size the agent freed, not the size listed.
    QCOMPARE(session.freedBytes, uint64_t{4242});
    QVERIFY(!session.permanent);
    QCOMPARE(session.date.secondsSince1970(), 1'760'000'000.5);
    QCOMPARE(session.items.size(), size_t{1});
    // The item is named after the last path component, "big", with the category "Explored" and the
    // freed size rather than the listed one.
    QVERIFY((session.items[0] == HistoryItem{"big", "/f/big", "Explored", 4242}));
    // The history is also written out: loading the store gives back the same sessions.
    QVERIFY(HistoryStore::load() == state_->history());
    QCOMPARE(sounds.backend->played(), Strings{"move to trash.aif"});
    QVERIFY(!explorer_->listing().actionError);  // cleared by the fresh browse
  }

  // Three failure paths are covered. In the first, the agent's answer carries the reason that
  // comes from the delete-failures file. In the second, a result line reports failure with no
  // text. In the third, the script is empty. The last two are expected to fall back to a message
  // naming the folder.
  void failedMoveToTrashExplainsItself_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("expected");
    QTest::newRow("agent's text") << "answer-delete"
                                  << "Permission denied";
    QTest::newRow("no text") << ("line " + QString::fromStdString(deleteResult("/f/My Folder/", false, 0)))
                             << "Couldn't move My Folder to the Trash";
    QTest::newRow("no result") << ""
                               << "Couldn't move My Folder to the Trash";
  }
  void failedMoveToTrashExplainsItself() {
    QFETCH(QString, script);
    QFETCH(QString, expected);
    velloran_test::ScopedSounds sounds;
    sounds.backend->provideFinderSounds();
    agent_->script("browse", FakeAgentScenario::lines({browseFinished(0)}));
    agent_->script("delete", {script.toStdString()});
    // Pairs a path with its reason, separated by a tab, for the answer-delete row.
    agent_->writeFile("delete-failures", {"/f/My Folder/\tPermission denied"});
    makeState();
    explorer_->browse("/f");
    WAIT_FOR(!explorer_->listing().loading);
    // The path ends in a slash, yet the expected message names "My Folder" without it.
    explorer_->trashFromExplorer(BrowseEntry{"/f/My Folder/", "directory", 10, 10, false, {}, {}, {}});
    WAIT_FOR(explorer_->listing().actionError.has_value());
    QCOMPARE(QString::fromStdString(*explorer_->listing().actionError), expected);
    WAIT_UNTIL_SETTLED();
    // A failed move records no history, plays no sound and does not browse again.
    QVERIFY(state_->history().empty());
    QVERIFY(sounds.backend->played().empty());
    QCOMPARE(agent_->runsOf("browse").size(), 1);
  }

  // ---- Demonstration

  void demonstrationBrowseListings_data() {
    QTest::addColumn<QString>("folder");  // below the home folder; "/elsewhere" is outside it
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<qulonglong>("total");
    QTest::addColumn<QStringList>("topFiles");
    // The generic sample is used for folders that have no sample of their own: "/" below the home
    // folder and "/elsewhere" outside it both get it.
    const QStringList generic{"node_modules", ".next", "public", ".git", "src", "coverage"};
    const QStringList genericTop{"public/media/launch-keynote.mp4", "node_modules/.cache/webpack/client.pack",
                                 ".git/objects/pack/pack-4f21.pack"};
    // An empty folder means the home folder itself.
    QTest::newRow("home") << "" << QStringList{"Projects", "Library",   "Movies",    "Pictures", ".cache",
                                               "Music",    "Downloads", "Documents", "Desktop"}
                          << qulonglong(223'016'176'841)
                          << QStringList{"Movies/keynote-recording.mov", "Downloads/Xcode_15.4.xip"};
    QTest::newRow("projects") << "/Projects"
                              << QStringList{"acme-platform",
                                             "ml-experiments",
                                             "mobile-app",
                                             "design-system",
                                             "acme-platform-infrastructure-terraform-modules-and-shared-deployment-"
                                             "pipelines",
                                             "dotfiles"}
                              << qulonglong(49'306'224'555)
                              << QStringList{"ml-experiments/data/embeddings.parquet",
                                             "acme-platform/public/media/launch-keynote.mp4"};
    QTest::newRow("cache") << "/.cache" << QStringList{"huggingface", "pip", "electron", "typescript", "node-gyp"}
                           << qulonglong(15'461'882'263) << QStringList{};
    QTest::newRow("home with a slash") << "/" << generic << qulonglong(8'085'275'931) << genericTop;
    QTest::newRow("outside the home") << "/elsewhere" << generic << qulonglong(8'085'275'931) << genericTop;
  }

  void demonstrationBrowseListings() {
    QFETCH(QString, folder);
    QFETCH(QStringList, names);
    QFETCH(qulonglong, total);
    QFETCH(QStringList, topFiles);
    makeState();
    qputenv("VELLORAN_MOCK", "1");
    // Every folder is appended to the home path except "/elsewhere", which is used as it stands.
    const std::string path =
        folder == "/elsewhere" ? std::string("/elsewhere") : (rig_->home.path() + folder).toStdString();
    explorer_->browse(path);

    // The demonstration answers synchronously, so the listing is checked right after browse, with
    // no wait.
    QVERIFY(!explorer_->listing().loading && !explorer_->listing().error);
    QCOMPARE(explorer_->listing().path, std::optional<std::string>(path));
    QStringList listed;
    for (const BrowseEntry& e : explorer_->listing().entries) {
      // rfind at position 0 is a prefix test: each entry must lie directly under the browsed path,
      // with a slash after it.
      QVERIFY(e.path.rfind(path + "/", 0) == 0);
      listed << QString::fromStdString(e.path.substr(path.size() + 1));
      QCOMPARE(e.kind, std::string("directory"));
      QCOMPARE(e.apparentBytes, e.sizeBytes);
      // Only node_modules, .next and coverage are expected to be cleanable, and only huggingface
      // to carry a protected reason.
      const bool cleanable = listed.back() == "node_modules" || listed.back() == ".next" || listed.back() == "coverage";
      QCOMPARE(e.cleanable, cleanable);
      QCOMPARE(e.protectedReason.has_value(), listed.back() == "huggingface");
      QVERIFY(!e.handledBy && !e.partial);
    }
    QCOMPARE(listed, names);
    QCOMPARE(explorer_->listing().totalBytes, uint64_t(total));
    QStringList top;
    for (const BrowseFile& f : explorer_->listing().topFiles)
      top << QString::fromStdString(f.path.substr(path.size() + 1));
    QCOMPARE(top, topFiles);
    // In the cache sample the first entry is huggingface, and its reason names the folder under
    // the home path.
    if (folder == "/.cache") {
      QCOMPARE(*explorer_->listing().entries.front().protectedReason,
               std::string("machine-learning model store, may hold unrecoverable local training: /.cache/huggingface"));
    }
    if (folder == "") QCOMPARE(explorer_->listing().topFiles.front().sizeBytes, uint64_t{9'019'431'321});
    // No demonstration listing starts the agent.
    QCOMPARE(agent_->runsOf("browse").size(), 0);
  }

  // The demonstration's Move to Trash takes the sample row out of the listing, and with it the
  // largest files that lay inside it; a sibling whose name only begins the same keeps its own.
  void demonstrationMoveToTrashTakesTheFilesInside() {
    velloran_test::ScopedSounds sounds;
    makeState();
    qputenv("VELLORAN_MOCK", "1");
    const std::string projects = rig_->home.path().toStdString() + "/Projects";
    explorer_->browse(projects);
    // qFatal aborts the run when no sample has the name, so the lambda never falls off its end.
    const auto entryNamed = [&](const std::string& name) {
      for (const BrowseEntry& e : explorer_->listing().entries) {
        if (e.path == projects + "/" + name) return e;
      }
      qFatal("no sample named %s", name.c_str());
    };
    const auto topFiles = [&] {
      QStringList out;
      for (const BrowseFile& f : explorer_->listing().topFiles)
        out << QString::fromStdString(f.path.substr(projects.size() + 1));
      return out;
    };
    const QStringList before = topFiles();
    QCOMPARE(before,
             (QStringList{"ml-experiments/data/embeddings.parquet", "acme-platform/public/media/launch-keynote.mp4"}));

    // This long-named folder begins with "acme-platform", but its removal leaves the top files
    // unchanged, so matching must be on a whole path component.
    explorer_->trashFromExplorer(
        entryNamed("acme-platform-infrastructure-terraform-modules-and-shared-deployment-pipelines"));
    WAIT_FOR(state_->history().size() == 1);
    QCOMPARE(topFiles(), before);

    const BrowseEntry acme = entryNamed("acme-platform");
    const uint64_t total = explorer_->listing().totalBytes;
    // Removing acme-platform takes its keynote file out of the top files and subtracts its size
    // from the total.
    explorer_->trashFromExplorer(acme);
    WAIT_FOR(state_->history().size() == 2);
    QCOMPARE(topFiles(), QStringList{"ml-experiments/data/embeddings.parquet"});
    QCOMPARE(explorer_->listing().totalBytes, total - acme.sizeBytes);
    QVERIFY(std::none_of(explorer_->listing().entries.begin(), explorer_->listing().entries.end(),
                         [&](const BrowseEntry& e) { return e.path == acme.path; }));
    // The demonstration's moves never run the agent's delete.
    QCOMPARE(agent_->runsOf("delete").size(), 0);
  }

  // A row's files may lie in another row too (a hard link from each folder): the total counts
  // them once. While the rows stream in, the total adds them up; it ends at the agent's total.
  void totalOfRowsThatShareFiles() {
    // The trace runs 300 after a, then 300 + 200 = 500 after b, and finally the agent's 400
    // replaces that sum.
    agent_->script("browse", {"line " + browseEntry("/f/a", 300), "wait-for b", "line " + browseEntry("/f/b", 200),
                              "wait-for end", "line " + browseFinished(400)});
    makeState();
    explorer_->browse("/f");
    WAIT_FOR(explorer_->listing().entries.size() == 1);
    QCOMPARE(explorer_->listing().totalBytes, uint64_t{300});
    agent_->release("b");
    WAIT_FOR(explorer_->listing().entries.size() == 2);
    QCOMPARE(explorer_->listing().totalBytes, uint64_t{500});
    agent_->release("end");
    WAIT_FOR(!explorer_->listing().loading);
    QCOMPARE(explorer_->listing().totalBytes, uint64_t{400});  // each file once
  }

  // ---- The real agent on a fake home

  void explorerAgainstTheRealAgent() {
    velloran_test::AgentSandbox sandbox;
    const auto folder = sandbox.home() / "Documents" / "Big";
    velloran_test::AgentSandbox::writeBlocks(folder / "blob", 16);  // 1 MiB
    // Points the app at the real agent, with the sandboxed home, for as long as this object lives.
    const velloran_test::SandboxEnvironment sandboxed(sandbox, VELLORAN_AGENT_PATH);

    makeState();
    const std::string documents = (sandbox.home() / "Documents").string();
    explorer_->browse(documents);
    WAIT_FOR(!explorer_->listing().loading);
    // On failure, QVERIFY2 prints the listing's error text.
    QVERIFY2(!explorer_->listing().error, explorer_->listing().error.value_or("").c_str());
    QCOMPARE(explorer_->listing().entries.size(), size_t{1});
    QCOMPARE(explorer_->listing().entries[0].path, folder.string());
    QVERIFY(explorer_->listing().entries[0].sizeBytes >= 1024 * 1024);
    // The total covers at least the one folder listed.
    QVERIFY(explorer_->listing().totalBytes >= explorer_->listing().entries[0].sizeBytes);

    // Moving the folder to the Trash from the explorer records it and lists the folder again.
    explorer_->trashFromExplorer(explorer_->listing().entries[0]);
    // Waits for either outcome, so a failure reports the agent's error instead of timing out.
    WAIT_FOR(!state_->history().empty() || explorer_->listing().actionError);
    QVERIFY2(!explorer_->listing().actionError, explorer_->listing().actionError.value_or("").c_str());
    QCOMPARE(state_->history().front().items.front().category, std::string("Explored"));
    // The folder is gone from the fake home on disk.
    QVERIFY(!std::filesystem::exists(folder));
    // The fresh listing after the move shows Documents with no entries.
    WAIT_FOR(!explorer_->listing().loading && explorer_->listing().entries.empty());
  }
};

// Runs every slot of one ExplorerStateTest with the given command-line arguments and returns
// qExec's result, which is nonzero when any test failed.
int runExplorerStateTest(int argc, char** argv) {
  ExplorerStateTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "explorer_state_test.moc"

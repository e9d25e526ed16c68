// The state's review and clean without any window: which items a review offers, the direct
// and Trash batches a clean runs, what it records in the history, and its failures.

#include <QCoreApplication>
#include <QSignalSpy>

#include "agent_client.hpp"
#include "delete_answers.hpp"
#include "history_store.hpp"
#include "removal_fixture.hpp"

class CleanTest : public RemovalFixture {
  Q_OBJECT

 private slots:
  // ---- Review

  void reviewOpensOnlyOnASelection() {
    makeStateWith({});
    state_->beginReview();
    QVERIFY(!state_->cleanPhase());
    AppStateProbe::setSelection(*state_, {"/c/a", "/f/x", "/not/in/results"});
    state_->beginReview();
    QCOMPARE(cleanText(state_->cleanPhase()), QString("reviewing"));
    // Only selected items that regenerate; a path outside the results never counts.
    QCOMPARE(state_->selectedScratchPaths(), Paths{"/c/a"});
  }

  // ---- Clean

  void mixedSelectionDeletesDirectlyThenMovesToTheTrash() {
    const DiskInfo after{1000, 600, 400};
    agent_->script("delete", {"answer-delete", "wait-for release"});
    agent_->writeFile("size-freed", {"10"});
    agent_->script("status", FakeAgentScenario::lines({statusLine(false, after)}));
    agent_->script("trash", FakeAgentScenario::lines({trashStatus(true, 20, {"/h/.Trash/x", "/h/.Trash/y"})}));
    rig_->clock.now = 1'750'000'000.5;
    makeStateWith({"/c/a", "/c/b", "/f/x", "/f/y", "/orphan"});
    QSignalSpy history(state_.get(), &AppState::historyChanged);

    state_->confirmClean();
    QCOMPARE(cleanText(state_->cleanPhase()), QString("working 0/5"));
    // The direct batch is answered, but its agent has not ended: the Trash batch waits.
    WAIT_FOR(cleanText(state_->cleanPhase()) == "working 2/5");
    QCoreApplication::processEvents();
    QCOMPARE(AgentStream::unended(), 1);  // only the direct batch's, which has not ended
    QCOMPARE(deleteRequests(), QStringList{R"({"paths":["/c/a","/c/b"],"permanent":true,"uninstall":false})"});
    QCOMPARE(history.count(), 0);

    agent_->release("release");
    WAIT_FOR(cleanFinished());
    const auto requests = deleteRequests();
    QCOMPARE(requests.size(), 2);
    QVERIFY(requests.contains(R"({"paths":["/f/x","/f/y","/orphan"],"permanent":false,"uninstall":false})"));
    QCOMPARE(cleanPhases_, (QStringList{"working 0/5", "working 1/5", "working 2/5", "working 3/5", "working 4/5",
                                        "working 5/5", "finished freed 20 trashed 30 failed 0 reason none"}));

    // One session per batch, the direct one first, so the Trash one is newest; items by size,
    // named by their category's display name; the path outside the results is in none.
    QCOMPARE(history.count(), 2);
    QCOMPARE(state_->history().size(), size_t{2});
    QCOMPARE(sessionText(state_->history()[0]), QString("30 trash|x:/f/x:Large Files:500,y:/f/y:Large Files:200"));
    QCOMPARE(sessionText(state_->history()[1]), QString("20 permanent|a:/c/a:User Caches:300,b:/c/b:User Caches:100"));
    QCOMPARE(state_->history()[0].date.secondsSince1970(), 1'750'000'000.5);
    QVERIFY(state_->history()[0].id != state_->history()[1].id);
    QVERIFY(HistoryStore::load() == state_->history());

    QCOMPARE(played(), std::vector<std::string>{kMoveToTrash});
    QVERIFY(state_->disk() == after);
    QVERIFY(state_->fullDiskAccess());  // a clean's status run only reads the totals
    QVERIFY(state_->trash() == (TrashInfo{true, 20, {"/h/.Trash/x", "/h/.Trash/y"}}));
    QCOMPARE(agent_->runsOf("trash").size(), 1);
    // The cleaned items are gone; what a category keeps sets its total.
    QCOMPARE(describe(state_->categories()), QString("large_file:1:50"));
    QVERIFY(state_->selection().empty());
  }

  void batchesByPermanenceAndScratch_data() {
    QTest::addColumn<bool>("permanent");  // the user's permanent-deletion switch
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QString>("sizeFreed");
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<QString>("sound");
    QTest::addColumn<bool>("refreshesTrash");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("only scratch items")
        << false << QStringList{"/c/a", "/c/b"} << "7"
        << QStringList{R"({"paths":["/c/a","/c/b"],"permanent":true,"uninstall":false})"} << kEmptyTrash << false
        << "finished freed 14 trashed 0 failed 0 reason none";
    QTest::newRow("permanent deletion on")
        << true << QStringList{"/c/a", "/f/x"} << "7"
        << QStringList{R"({"paths":["/c/a","/f/x"],"permanent":true,"uninstall":false})"} << kEmptyTrash << false
        << "finished freed 14 trashed 0 failed 0 reason none";
    QTest::newRow("a Trash batch that freed nothing")
        << false << QStringList{"/f/x"} << "0"
        << QStringList{R"({"paths":["/f/x"],"permanent":false,"uninstall":false})"} << kEmptyTrash << false
        << "finished freed 0 trashed 0 failed 0 reason none";
    QTest::newRow("only Trash items") << false << QStringList{"/f/x", "/f/y"} << "7"
                                      << QStringList{R"({"paths":["/f/x","/f/y"],"permanent":false,"uninstall":false})"}
                                      << kMoveToTrash << true << "finished freed 0 trashed 14 failed 0 reason none";
  }

  void batchesByPermanenceAndScratch() {
    QFETCH(bool, permanent);
    QFETCH(QStringList, selected);
    QFETCH(QString, sizeFreed);
    QFETCH(QStringList, requests);
    QFETCH(QString, sound);
    QFETCH(bool, refreshesTrash);
    QFETCH(QString, outcome);
    agent_->script("delete", {"answer-delete"});
    agent_->writeFile("size-freed", {sizeFreed.toStdString()});
    agent_->script("trash", FakeAgentScenario::lines({trashStatus(true, 1, {"/h/.Trash/t"})}));
    Paths paths;
    for (const QString& p : selected) paths.insert(p.toStdString());
    makeStateWith(paths);
    state_->setPermanentDelete(permanent);

    state_->confirmClean();
    WAIT_FOR(cleanFinished());
    QCOMPARE(deleteRequests(), requests);
    QCOMPARE(cleanText(state_->cleanPhase()), outcome);
    QCOMPARE(played(), std::vector<std::string>{sound.toStdString()});
    QCOMPARE(agent_->runsOf("trash").size(), refreshesTrash ? 1 : 0);
    QCOMPARE(state_->trash().has_value(), refreshesTrash);
    QCOMPARE(agent_->runsOf("status").size(), 1);
    QCOMPARE(state_->history().size(), size_t{1});  // every batch here removed something
    QVERIFY(state_->selection().empty());
  }

  void anEmptySelectionOnlyRefreshesTheTotals() {
    const DiskInfo totals{1000, 500, 500};
    agent_->script("status", FakeAgentScenario::lines({statusLine(true, totals)}));
    makeStateWith({});
    state_->confirmClean();
    WAIT_FOR(cleanFinished());
    QCOMPARE(cleanPhases_, (QStringList{"working 0/0", "finished freed 0 trashed 0 failed 0 reason none"}));
    QCOMPARE(agent_->runsOf("delete").size(), 0);
    QVERIFY(state_->disk() == totals);
    QVERIFY(state_->history().empty() && played().empty());
  }

  void failedPathsStayAndTheFirstTextIsTheReason() {
    // A failure without a text leaves the reason to the next one.
    agent_->script("delete", {"answer-delete"});
    agent_->writeFile("delete-failures", {"/c/b\t", "/f/x\tOperation not permitted", "/f/y\tInput/output error"});
    makeStateWith({"/c/a", "/c/b", "/f/x", "/f/y"});
    state_->confirmClean();
    WAIT_FOR(cleanFinished());
    QCOMPARE(cleanText(state_->cleanPhase()),
             QString("finished freed 1 trashed 0 failed 3 reason Operation not permitted"));
    QCOMPARE(state_->selection(), (Paths{"/c/b", "/f/x", "/f/y"}));
    QCOMPARE(describe(state_->categories()), QString("user_cache:1:100|large_file:3:750"));
    // The Trash batch removed nothing and records nothing; the direct batch removed one path.
    QCOMPARE(state_->history().size(), size_t{1});
    QCOMPARE(sessionText(state_->history()[0]), QString("1 permanent|a:/c/a:User Caches:300"));
    QCOMPARE(played(), std::vector<std::string>{kEmptyTrash});
    QVERIFY(!state_->trash());
  }

  // When the agent cannot be started or rejects a request, no path of the batch was removed:
  // each counts as failed and the first error text says why, never "Zero KB freed".
  void unansweredPathsCountAsFailed_data() {
    QTest::addColumn<QString>("agent");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("categories");
    QTest::newRow("missing") << "missing"
                             << QString("finished freed 0 trashed 0 failed 3 reason ") + AgentClient::kMissingAgent
                             << "user_cache:2:400|large_file:3:750";
    QTest::newRow("rejects the request") << "error"
                                         << "finished freed 0 trashed 0 failed 3 reason invalid delete request: bad"
                                         << "user_cache:2:400|large_file:3:750";
    QTest::newRow("stops after one answer") << "partial"
                                            << "finished freed 4 trashed 0 failed 2 reason The disk went away."
                                            << "user_cache:1:100|large_file:3:750";
    QTest::newRow("ends silently") << "silent"
                                   << QString("finished freed 0 trashed 0 failed 3 reason ") + DeleteAnswers::kNoAnswer
                                   << "user_cache:2:400|large_file:3:750";
  }

  void unansweredPathsCountAsFailed() {
    QFETCH(QString, agent);
    QFETCH(QString, outcome);
    QFETCH(QString, categories);
    if (agent == "missing") {
      qunsetenv("VELLORAN_AGENT");
      if (const auto found = AgentClient::agentURL()) {
        QSKIP(qPrintable("an agent was found near the test program: " + QString::fromStdString(*found)));
      }
    } else if (agent == "error") {
      agent_->script("delete", {"read-stdin", "line " + errorLine("invalid delete request: bad"), "exit 1"});
    } else if (agent == "partial") {
      agent_->script("delete", {"read-stdin", "line " + deleteResult("/c/a", true, 4),
                                "line " + errorLine("The disk went away."), "exit 1"});
    } else {
      agent_->script("delete", {"read-stdin"});
    }
    makeStateWith({"/c/a", "/c/b", "/f/x"});
    state_->setPermanentDelete(true);
    state_->confirmClean();
    WAIT_FOR(cleanFinished());
    QCOMPARE(cleanText(state_->cleanPhase()), outcome);
    QCOMPARE(describe(state_->categories()), categories);
    QCOMPARE(state_->history().size(), size_t{agent == "partial" ? 1u : 0u});
    QCOMPARE(played().size(), size_t{agent == "partial" ? 1u : 0u});
  }

  void aSecondConfirmationIsIgnored() {
    agent_->script("delete", {"wait-for release", "answer-delete"});
    agent_->script("trash", FakeAgentScenario::lines({trashStatus(true, 1, {"/h/.Trash/t"})}));
    makeStateWith({"/f/x"});
    state_->confirmClean();
    WAIT_FOR(agent_->runsOf("delete").size() == 1);
    state_->confirmClean();
    state_->emptyTrash();  // nothing to empty yet, and a clean runs
    QCoreApplication::processEvents();
    QCOMPARE(AgentStream::unended(), 1);  // no second agent beside the waiting one
    QCOMPARE(agent_->runsOf("delete").size(), 1);
    agent_->release("release");
    WAIT_FOR(cleanFinished());
    QCOMPARE(agent_->runsOf("delete").size(), 1);
    QCOMPARE(state_->history().size(), size_t{1});
  }
};

int runCleanTest(int argc, char** argv) {
  CleanTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "clean_test.moc"

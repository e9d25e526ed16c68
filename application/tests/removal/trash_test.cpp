// The state's emptying of the Trash without any window: when it may run and what it reports.

#include <QCoreApplication>
#include <QSignalSpy>

#include "agent_client.hpp"
#include "removal_fixture.hpp"

// Drives AppState::emptyTrash with no window and checks both when it refuses to run and what
// outcome it reports.
class TrashTest : public RemovalFixture {
  Q_OBJECT

 private slots:
  // Each row is a Trash state in which emptying must do nothing: never read, read but flagged
  // unreadable, or readable with no paths.
  void emptyTrashNeedsAReadableTrashWithPaths_data() {
    QTest::addColumn<QString>("trash");
    QTest::newRow("never read") << "none";
    QTest::newRow("unreadable") << "unreadable";
    QTest::newRow("empty") << "empty";
  }

  void emptyTrashNeedsAReadableTrashWithPaths() {
    QFETCH(QString, trash);
    makeState();
    // The "none" row never calls setTrash, so the state keeps whatever Trash it started with.
    if (trash == "unreadable") state_->setTrash(TrashInfo{false, 10, {"/h/.Trash/a"}});
    if (trash == "empty") state_->setTrash(TrashInfo{true, 0, {}});
    // A finished phase is set and the recorded phases are cleared, so any phase that emptyTrash
    // emits afterwards would show up in cleanPhases_.
    state_->setCleanPhase(CleanPhase::finished(1, 2, 0, std::nullopt));
    cleanPhases_.clear();
    state_->emptyTrash();
    // Queued work gets a chance to run, so an empty record proves nothing started rather than
    // nothing started yet.
    QCoreApplication::processEvents();
    QVERIFY(cleanPhases_.isEmpty());
    QCOMPARE(agent_->runsOf("delete").size(), 0);
  }

  // The outcome is what the agent freed, whatever else happened to the volume's free space
  // meanwhile (it may even shrink while other work writes to the disk).
  void emptyTrashReportsWhatTheAgentFreed_data() {
    // With size-freed set to 70, the freed totals are 70 per path: 140 for both paths, or 70 when
    // one path fails.
    QTest::addColumn<QString>("agent");
    QTest::addColumn<quint64>("freeAfter");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("free space grew more")
        << "answers" << quint64{950} << "finished freed 140 trashed 0 failed 0 reason none";
    QTest::newRow("free space shrank") << "answers" << quint64{200}
                                       << "finished freed 140 trashed 0 failed 0 reason none";
    QTest::newRow("one failed") << "fails" << quint64{300}
                                << "finished freed 70 trashed 0 failed 1 reason Operation not permitted";
    // A rejected request and a missing agent both free nothing and count both paths as failed,
    // with the agent's message as the reason.
    QTest::newRow("rejected") << "error" << quint64{300}
                              << "finished freed 0 trashed 0 failed 2 reason invalid delete request: bad";
    QTest::newRow("agent missing") << "missing" << quint64{300}
                                   << QString("finished freed 0 trashed 0 failed 2 reason ") +
                                          AgentClient::kMissingAgent;
  }

  void emptyTrashReportsWhatTheAgentFreed() {
    QFETCH(QString, agent);
    QFETCH(quint64, freeAfter);
    QFETCH(QString, outcome);
    if (agent == "error") {
      agent_->script("delete", {"read-stdin", "line " + errorLine("invalid delete request: bad"), "exit 1"});
    } else if (agent == "missing") {
      // With the variable unset the client should find no agent. The row is skipped if one is
      // found anyway.
      qunsetenv("VELLORAN_AGENT");
      if (AgentClient::agentURL()) QSKIP("an agent was found near the test program");
    } else {
      agent_->script("delete", {"answer-delete"});
      agent_->writeFile("size-freed", {"70"});
    }
    if (agent == "fails") agent_->writeFile("delete-failures", {"/h/.Trash/b\tOperation not permitted"});
    // The status run after deleting supplies the new volume totals; used space is 1000 minus
    // freeAfter.
    agent_->script("status", FakeAgentScenario::lines({statusLine(true, DiskInfo{1000, freeAfter, 1000 - freeAfter})}));
    agent_->script("trash", FakeAgentScenario::lines({trashStatus(true, 0, {})}));
    makeStateWith({"/c/a"});
    // The starting state is 300 free of 1000, with 150 bytes in the Trash across two paths.
    AppStateProbe::setDisk(*state_, DiskInfo{1000, 300, 700});
    state_->setTrash(TrashInfo{true, 150, {"/h/.Trash/a", "/h/.Trash/b"}});
    state_->setCleanPhase(CleanPhase::finished(0, 150, 0, std::nullopt));
    cleanPhases_.clear();
    QSignalSpy removals(state_.get(), &AppState::removedFromDisk);

    state_->emptyTrash();
    WAIT_FOR(cleanFinished());
    // The first phase counts the two Trash paths before any answer arrives.
    QCOMPARE(cleanPhases_.first(), QString("working 0/2"));
    QCOMPARE(cleanPhases_.last(), outcome);
    // The pages that list the disk hear of it once when anything went, and not at all otherwise.
    QCOMPARE(removals.count(), agent == "answers" || agent == "fails" ? 1 : 0);
    // With a missing agent no status run can replace the disk totals, so they are not checked.
    QVERIFY(state_->disk() == (DiskInfo{1000, freeAfter, 1000 - freeAfter}) || agent == "missing");
    if (agent != "error" && agent != "missing") {
      QCOMPARE(deleteRequests(),
               QStringList{R"({"paths":["/h/.Trash/a","/h/.Trash/b"],"permanent":true,"uninstall":false})"});
      QVERIFY(cleanPhases_.contains("working 2/2"));
    }
    // The empty-trash sound is expected once in every row, failures included.
    QCOMPARE(played(), std::vector<std::string>{kEmptyTrash});
    // A Trash that could not be read again stays as it was.
    QVERIFY(state_->trash() ==
            (agent == "missing" ? TrashInfo{true, 150, {"/h/.Trash/a", "/h/.Trash/b"}} : TrashInfo{true, 0, {}}));
    // Emptying the Trash records nothing and leaves the results alone.
    QVERIFY(state_->history().empty());
    QCOMPARE(state_->selection(), Paths{"/c/a"});
    // The scan's categories come through unchanged.
    QCOMPARE(describe(state_->categories()), QString("user_cache:2:400|large_file:3:750"));
  }

  // The status answer carries no volume totals, yet the outcome still shows the 150 the agent
  // reported freeing.
  void emptyTrashWithoutVolumeTotalsStillReportsWhatWasFreed() {
    agent_->script("delete", {"answer-delete"});
    agent_->writeFile("size-freed", {"150"});
    agent_->script("status", FakeAgentScenario::lines({statusLine(true, std::nullopt)}));
    makeState();
    state_->setTrash(TrashInfo{true, 150, {"/h/.Trash/a"}});
    state_->emptyTrash();
    WAIT_FOR(cleanFinished());
    QCOMPARE(cleanText(state_->cleanPhase()), QString("finished freed 150 trashed 0 failed 0 reason none"));
  }
};

// Runs this suite under QTest and returns its result, which is nonzero when any test fails.
int runTrashTest(int argc, char** argv) {
  TrashTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "trash_test.moc"

// The state's uninstall flow without any window, against the fake agent: the list of
// applications, their plans, the confirmed removal and its outcomes.

#include <QCoreApplication>
#include <QSignalSpy>

#include "agent_client.hpp"
#include "delete_answers.hpp"
#include "history_store.hpp"
#include "removal_fixture.hpp"
#include "settled.hpp"

namespace {

const InstalledApp kAlpha{"Alpha", "com.example.alpha", "/Applications/Alpha.app", std::nullopt, 1000};
const InstalledApp kBeta{"Beta", "com.example.beta", "/Applications/Beta.app", 1'700'000'000, std::nullopt};
const InstalledApp kGamma{"Gamma", "com.example.gamma", "/Applications/Gamma.app", std::nullopt, std::nullopt};

}  // namespace

class UninstallFlowTest : public RemovalFixture {
  Q_OBJECT

 private:
  // Whether a run of `command` that was given `arg` has ended.
  bool completedRunWith(const QString& command, const std::string& arg) const {
    for (const QJsonObject& run : agent_->runsOf(command)) {
      if (run["args"].toArray().contains(QString::fromStdString(arg)) && run["completed"].toBool()) return true;
    }
    return false;
  }

  // Runs the agent's "apps" through the state until the list is there.
  void loadApps(const std::vector<InstalledApp>& apps) {
    agent_->script("apps", FakeAgentScenario::lines({appList(apps)}));
    state_->loadAppsIfNeeded();
    WAIT_FOR(state_->installedApps().size() == apps.size());
  }

  // A review of Alpha and Beta: two plans, four paths.
  void reviewAlphaAndBeta() {
    agent_->script("uninstall-plan", FakeAgentScenario::lines({
                                         uninstallPlan(kAlpha, {{kAlpha.path, 1000}, {"/h/Library/Alpha", 200}}),
                                         uninstallPlan(kBeta, {{kBeta.path, 500}, {"/h/Library/Prefs/beta.plist/", 5}}),
                                     }));
    state_->requestUninstall({kAlpha, kBeta});
    WAIT_FOR(state_->uninstallStep()->is<UninstallStep::Review>());
  }

 private slots:
  void appsAreListedOnce() {
    makeState();
    loadApps({kAlpha, kBeta, kGamma});
    QVERIFY(state_->installedApps()[1] == kBeta);
    state_->loadAppsIfNeeded();
    QCoreApplication::processEvents();
    QCOMPARE(agent_->runsOf("apps").size(), 1);
    QVERIFY(!state_->uninstallStep());
  }

  void screenshotModeReviewsTheFirstTwoApps() {
    qputenv("VELLORAN_SHOT_UNINSTALL_REVIEW", "");
    agent_->script("uninstall-plan", {"read-stdin"});
    makeState();
    loadApps({kAlpha, kBeta, kGamma});
    WAIT_FOR(agent_->runsOf("uninstall-plan").size() == 1);
    QCOMPARE(agent_->runsOf("uninstall-plan")[0]["args"].toArray(),
             (QJsonArray{"uninstall-plan", "/Applications/Alpha.app", "/Applications/Beta.app"}));
  }

  void planningDropsTheAppsTheAgentDoesNotFind() {
    agent_->script("uninstall-plan",
                   FakeAgentScenario::lines({uninstallPlan(kAlpha, {{kAlpha.path, 1000}}),
                                             errorLine("no installed app at /Applications/Beta.app"),
                                             errorLine("no installed app at /Applications/Gamma.app")}));
    makeState();
    state_->requestUninstall({});
    QVERIFY(!state_->uninstallStep());
    state_->requestUninstall({kAlpha, kBeta, kGamma});
    QCOMPARE(stepText(state_->uninstallStep()), QString("loading Alpha,Beta,Gamma"));
    WAIT_FOR(state_->uninstallStep()->is<UninstallStep::Review>());
    QCOMPARE(stepText(state_->uninstallStep()),
             QString("review Alpha dropped Beta,Gamma reason no installed app at /Applications/Beta.app"));
    QVERIFY(!state_->scanError());

    // None found: the sheet says so with the first message; the scan knows nothing of it.
    agent_->script("uninstall-plan", FakeAgentScenario::lines({errorLine("no installed app at /Applications/Beta.app"),
                                                               errorLine("no installed app at /x")}));
    state_->requestUninstall({kBeta, kGamma});
    WAIT_FOR(state_->uninstallStep()->is<UninstallStep::Unplanned>());
    QCOMPARE(stepText(state_->uninstallStep()),
             QString("unplanned Beta,Gamma reason no installed app at /Applications/Beta.app"));
    QVERIFY(!state_->scanError());
    // Nothing to confirm there.
    state_->confirmUninstall();
    QCoreApplication::processEvents();
    QCOMPARE(agent_->runsOf("delete").size(), 0);
  }

  void aPlanForAClosedSheetIsDropped() {
    agent_->script("uninstall-plan", {"wait-for go", "line " + uninstallPlan(kAlpha, {{kAlpha.path, 1000}})});
    makeState();
    state_->requestUninstall({kAlpha});
    WAIT_FOR(agent_->runsOf("uninstall-plan").size() == 1);
    state_->setUninstallStep(std::nullopt);  // the user closed the sheet
    agent_->release("go");
    WAIT_FOR(agent_->runsOf("uninstall-plan")[0]["completed"].toBool());
    WAIT_UNTIL_SETTLED();
    QVERIFY(!state_->uninstallStep());
    QCOMPARE(steps_, (QStringList{"loading Alpha", "none"}));
  }

  // A late plan for one request must never fill the review of another.
  void aLatePlanDoesNotLandInAnotherRequest() {
    agent_->script("uninstall-plan",
                   {"read-stdin", "wait-for go-alpha", "line " + uninstallPlan(kAlpha, {{kAlpha.path, 1000}})});
    makeState();
    state_->requestUninstall({kAlpha});
    WAIT_FOR(agent_->runsOf("uninstall-plan").size() == 1 && agent_->runsOf("uninstall-plan")[0]["stdin"].isString());
    state_->setUninstallStep(std::nullopt);
    agent_->script("uninstall-plan", {"wait-for go-beta", "line " + uninstallPlan(kBeta, {{kBeta.path, 500}})});
    state_->requestUninstall({kBeta});

    agent_->release("go-alpha");  // Alpha's plan ends while Beta's is still loading
    WAIT_FOR(agent_->runsOf("uninstall-plan").size() == 2);
    WAIT_FOR(completedRunWith("uninstall-plan", kAlpha.path));
    WAIT_FOR(AgentStream::unended() == 1);  // Alpha's end folded; Beta's agent still waits
    QCOMPARE(stepText(state_->uninstallStep()), QString("loading Beta"));

    agent_->release("go-beta");
    WAIT_FOR(state_->uninstallStep()->is<UninstallStep::Review>());
    QCOMPARE(stepText(state_->uninstallStep()), QString("review Beta dropped  reason none"));
  }

  // Each application goes to the Trash first, and the rest of its plan only when it went: Beta's
  // bundle cannot be moved, so Beta keeps its preferences and counts as kept.
  void confirmedUninstallMovesEachAppBeforeItsData() {
    rig_->clock.now = 1'760'000'000.0;
    makeState();
    loadApps({kAlpha, kBeta, kGamma});
    reviewAlphaAndBeta();
    // The agent's totals are what the outcome shows, request by request.
    agent_->scriptRun("delete", 1,
                      {"read-stdin", "wait-for first", "line " + deleteResult(kAlpha.path, true, 1000),
                       "line " + deleteResult(kBeta.path, false, 0, std::string("couldn't move")),
                       "line " + deleteFinished(1100, 1, 1)});
    agent_->scriptRun(
        "delete", 2,
        {"read-stdin", "line " + deleteResult("/h/Library/Alpha", true, 200), "line " + deleteFinished(250, 1, 0)});
    steps_.clear();
    state_->confirmUninstall();
    QCOMPARE(stepText(state_->uninstallStep()), QString("working 0/4"));
    WAIT_FOR(agent_->runsOf("delete").size() == 1);
    agent_->release("first");
    WAIT_FOR(uninstallFinished());
    // Beta's preferences are never sent: the count drops to what was.
    QCOMPARE(steps_, (QStringList{"working 0/4", "working 1/4", "working 2/4", "working 2/3", "working 3/3",
                                  "finished 2 apps freed 1350 failed 1 uninstalled Alpha kept Beta | "
                                  "/Applications/Beta.app:couldn't move"}));
    QStringList requests = deleteRequests();
    requests.sort();  // the runs come in no particular order; the applications' sorts first
    QCOMPARE(requests,
             (QStringList{R"({"paths":["/Applications/Alpha.app","/Applications/Beta.app"],"permanent":false,)"
                          R"("uninstall":true})",
                          R"({"paths":["/h/Library/Alpha"],"permanent":false,"uninstall":true})"}));

    // One session, in plan order and unsorted, named by the last piece of each path.
    QCOMPARE(state_->history().size(), size_t{1});
    QCOMPARE(sessionText(state_->history()[0]),
             QString("1350 trash|Alpha.app:/Applications/Alpha.app:Uninstalled Alpha:1000,"
                     "Alpha:/h/Library/Alpha:Uninstalled Alpha:200"));
    QCOMPARE(state_->history()[0].date.secondsSince1970(), 1'760'000'000.0);
    QVERIFY(HistoryStore::load() == state_->history());
    // Alpha's bundle went; Beta's stayed, so Beta is still installed.
    QCOMPARE(state_->installedApps().size(), size_t{2});
    QVERIFY(state_->installedApps()[0] == kBeta && state_->installedApps()[1] == kGamma);
    QCOMPARE(played(), std::vector<std::string>{kMoveToTrash});
    QCOMPARE(agent_->runsOf("status").size(), 0);  // no totals or Trash run follows
    QCOMPARE(agent_->runsOf("trash").size(), 0);

    // Only a review can be confirmed.
    state_->confirmUninstall();
    QCoreApplication::processEvents();
    QCOMPARE(agent_->runsOf("delete").size(), 2);
  }

  void uninstallOutcomes_data() {
    QTest::addColumn<QString>("agent");
    QTest::addColumn<QString>("outcome");
    // A path the agent never answered for stayed where it was, for the reason there was; an
    // application that stayed kept its data, which was never sent.
    QTest::newRow("one plan, nothing removed")
        << "fails"
        << "finished Alpha freed 0 failed 1 uninstalled  kept Alpha | /Applications/Alpha.app:no";
    QTest::newRow("one plan, no totals")
        << "no totals"
        << QString("finished Alpha freed 1000 failed 1 uninstalled Alpha kept  | /h/Alpha:") + DeleteAnswers::kNoAnswer;
    QTest::newRow("agent missing")
        << "missing"
        << QString("finished Alpha freed 0 failed 1 uninstalled  kept Alpha | /Applications/Alpha.app:%1")
               .arg(AgentClient::kMissingAgent);
    QTest::newRow("request rejected")
        << "error"
        << "finished Alpha freed 0 failed 1 uninstalled  kept Alpha | /Applications/Alpha.app:invalid delete request: "
           "bad";
  }

  void uninstallOutcomes() {
    QFETCH(QString, agent);
    QFETCH(QString, outcome);
    agent_->script("uninstall-plan",
                   FakeAgentScenario::lines({uninstallPlan(kAlpha, {{kAlpha.path, 1000}, {"/h/Alpha", 20}})}));
    makeState();
    loadApps({kAlpha});
    state_->requestUninstall({kAlpha});
    WAIT_FOR(state_->uninstallStep()->is<UninstallStep::Review>());
    if (agent == "fails") {
      agent_->script("delete", {"answer-delete"});
      agent_->writeFile("delete-failures", {kAlpha.path + "\tno", "/h/Alpha\tno"});
    } else if (agent == "no totals") {
      // The application's answer, then none for its data.
      agent_->scriptRun("delete", 1, {"read-stdin", "line " + deleteResult(kAlpha.path, true, 1000)});
      agent_->scriptRun("delete", 2, {"read-stdin"});
    } else if (agent == "error") {
      agent_->script("delete", {"read-stdin", "line " + errorLine("invalid delete request: bad"), "exit 1"});
    } else {
      qunsetenv("VELLORAN_AGENT");
      if (AgentClient::agentURL()) QSKIP("an agent was found near the test program");
    }
    QSignalSpy removals(state_.get(), &AppState::removedFromDisk);
    state_->confirmUninstall();
    WAIT_FOR(uninstallFinished());
    QCOMPARE(stepText(state_->uninstallStep()), outcome);
    const bool removed = agent == "no totals";
    QCOMPARE(state_->history().size(), size_t{removed ? 1u : 0u});
    QCOMPARE(played().size(), size_t{removed ? 1u : 0u});
    QCOMPARE(removals.count(), removed ? 1 : 0);
    QCOMPARE(state_->installedApps().empty(), removed);
    // The data goes only after its application: one request when the application stayed.
    if (agent != "missing") QCOMPARE(agent_->runsOf("delete").size(), removed ? 2 : 1);
  }

  // An application held in an Applications folder as a link: it counts as uninstalled only
  // when the bundle the link leads to went too, never when the plan could take only the link;
  // its data follows only then.
  void linkedApplicationOutcomes_data() {
    QTest::addColumn<bool>("linkOnly");
    QTest::addColumn<bool>("bundleMoves");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("link and bundle go") << false << true
                                        << "finished Alpha freed 1030 failed 0 uninstalled Alpha kept  | ";
    QTest::newRow("bundle stays")
        << false << false << "finished Alpha freed 10 failed 1 uninstalled  kept Alpha | /Volumes/Apps/Alpha.app:busy";
    QTest::newRow("only the link was planned")
        << true << true << "finished Alpha freed 10 failed 0 uninstalled  kept Alpha | ";
  }

  void linkedApplicationOutcomes() {
    QFETCH(bool, linkOnly);
    QFETCH(bool, bundleMoves);
    QFETCH(QString, outcome);
    const std::string bundle = "/Volumes/Apps/Alpha.app";
    std::vector<PlanEntry> entries{
        {kAlpha.path, 10, linkOnly ? "Link only (the app itself stays where it is)" : "Application"}};
    if (!linkOnly) entries.push_back({bundle, 1000, "Application"});
    entries.push_back({"/h/Library/Alpha", 20, "Support files"});
    agent_->script("uninstall-plan", FakeAgentScenario::lines({uninstallPlanOfKinds(kAlpha, entries)}));
    makeState();
    loadApps({kAlpha});
    state_->requestUninstall({kAlpha});
    WAIT_FOR(state_->uninstallStep()->is<UninstallStep::Review>());
    std::vector<std::string> script{"read-stdin", "line " + deleteResult(kAlpha.path, true, 10)};
    if (!linkOnly)
      script.push_back("line " + deleteResult(bundle, bundleMoves, bundleMoves ? 1000 : 0,
                                              bundleMoves ? std::nullopt : std::optional<std::string>("busy")));
    script.push_back(
        "line " + deleteFinished(bundleMoves ? (linkOnly ? 10 : 1010) : 10, bundleMoves ? 2 : 1, bundleMoves ? 0 : 1));
    agent_->scriptRun("delete", 1, script);
    agent_->script("delete", {"answer-delete"});
    agent_->writeFile("size-freed", {"20"});
    state_->confirmUninstall();
    WAIT_FOR(uninstallFinished());
    QCOMPARE(stepText(state_->uninstallStep()), outcome);
    const bool uninstalled = !linkOnly && bundleMoves;
    QCOMPARE(agent_->runsOf("delete").size(), uninstalled ? 2 : 1);
  }
};

int runUninstallFlowTest(int argc, char** argv) {
  UninstallFlowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "uninstall_flow_test.moc"

// The state's removals without any window: review and clean (directly and to the Trash),
// the history they record, the Trash and its emptying, "Never Clean This", and the uninstall
// flow, against the fake agent (and the real one on a fake home).

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "agent_client.hpp"
#include "agent_lines.hpp"
#include "agent_sandbox.hpp"
#include "app_files.hpp"
#include "app_state.hpp"
#include "defaults.hpp"
#include "delete_answers.hpp"
#include "explorer_state.hpp"
#include "fake_agent_scenario.hpp"
#include "fake_platform.hpp"
#include "history_store.hpp"
#include "inventory_state.hpp"
#include "settled.hpp"
#include "space_map_state.hpp"
#include "state_services.hpp"
#include "whitelist_store.hpp"

namespace velloran {

// The tests' view of the state's private operations.
struct AppStateProbe {
  // Each forwards to a private setter of the state, so a test can place results, a selection or
  // disk totals without a scan.
  static void setCategories(AppState& s, std::vector<CategoryResult> c) { s.setCategories(std::move(c)); }
  static void setSelection(AppState& s, std::set<std::string> p) { s.setSelection(std::move(p)); }
  static void setDisk(AppState& s, std::optional<DiskInfo> d) { s.setDisk(std::move(d)); }
};

}  // namespace velloran

using namespace velloran;
using namespace velloran_test::agent_lines;
using velloran_test::FakeAgentScenario;
using Paths = std::set<std::string>;
namespace fs = std::filesystem;

// Polls the condition while processing events and fails the test if it does not hold within 20000
// milliseconds; every agent run here is a separate process answering asynchronously.
#define WAIT_FOR(condition) QTRY_VERIFY_WITH_TIMEOUT(condition, 20000)

namespace {

// The sounds the tests expect: move-to-trash where a clean or an uninstall moved bytes to the
// Trash, the other for direct deletions and for emptying the Trash.
constexpr const char* kMoveToTrash = "move to trash.aif";
constexpr const char* kEmptyTrash = "empty trash.aif";

Item item(const std::string& path, uint64_t size, bool regenerates) {
  Item i;
  i.path = path;
  // The name is what follows the last slash; with no slash rfind gives npos, npos + 1 wraps to 0
  // and the whole path becomes the name.
  i.name = path.substr(path.rfind('/') + 1);
  i.sizeBytes = size;
  // Regenerating items are the scratch ones: the review lists them and a clean deletes them
  // permanently rather than moving them to the Trash.
  i.evidence.regenerates = regenerates;
  return i;
}

CategoryResult category(const std::string& key, const std::string& displayName, std::vector<Item> items) {
  CategoryResult c;
  c.category = key;
  c.displayName = displayName;
  // The total must be summed before items is moved into the result.
  for (const Item& i : items) c.totalBytes += i.sizeBytes;
  c.items = std::move(items);
  return c;
}

// The results most tests clean from: caches regenerate (deleted directly), large files do not
// (moved to the Trash).
std::vector<CategoryResult> sampleResults() {
  // Totals are 400 for the caches (300 + 100) and 750 for the large files (500 + 200 + 50), so
  // describe() reads "user_cache:2:400|large_file:3:750" before any clean.
  return {category("user_cache", "User Caches", {item("/c/a", 300, true), item("/c/b", 100, true)}),
          category("large_file", "Large Files",
                   {item("/f/x", 500, false), item("/f/y", 200, false), item("/f/z", 50, false)})};
}

// Renders a clean phase as the text the tests compare, for example "working 2/5" or "finished
// freed 20 trashed 30 failed 0 reason none"; an absent phase is "none".
QString cleanText(const std::optional<CleanPhase>& phase) {
  if (!phase) return "none";
  if (phase->is<CleanPhase::Reviewing>()) return "reviewing";
  if (const auto* w = phase->get<CleanPhase::Working>()) return QString("working %1/%2").arg(w->done).arg(w->total);
  // Any phase that is neither reviewing nor working is read as finished.
  const auto* f = phase->get<CleanPhase::Finished>();
  return QString("finished freed %1 trashed %2 failed %3 reason %4")
      .arg(f->freed)
      .arg(f->trashedBytes)
      .arg(f->failed)
      .arg(f->failReason ? QString::fromStdString(*f->failReason) : "none");
}

// Renders an uninstall step as one line: loading with the apps' names, review with planned and
// dropped names, working, unplanned, or finished with its failures after the bar.
QString stepText(const std::optional<UninstallStep>& step) {
  if (!step) return "none";
  if (const auto* l = step->get<UninstallStep::Loading>()) {
    QStringList names;
    for (const InstalledApp& app : l->apps) names << QString::fromStdString(app.name);
    return "loading " + names.join(',');
  }
  if (const auto* r = step->get<UninstallStep::Review>()) {
    QStringList plans, dropped;
    for (const UninstallPlan& plan : r->plans) plans << QString::fromStdString(plan.app.name);
    for (const std::string& name : r->droppedNames) dropped << QString::fromStdString(name);
    // An empty list joins to nothing, so a review with nothing dropped reads "review Beta dropped
    // reason none", with two spaces.
    return QString("review %1 dropped %2 reason %3")
        .arg(plans.join(','), dropped.join(','),
             r->dropReason ? QString::fromStdString(*r->dropReason) : QString("none"));
  }
  if (const auto* w = step->get<UninstallStep::Working>()) return QString("working %1/%2").arg(w->done).arg(w->total);
  // Joins names with commas; shared by the unplanned and finished texts.
  const auto join = [](const std::vector<std::string>& texts) {
    QStringList out;
    for (const std::string& t : texts) out << QString::fromStdString(t);
    return out.join(',');
  };
  if (const auto* u = step->get<UninstallStep::Unplanned>()) {
    return QString("unplanned %1 reason %2")
        .arg(join(u->names), u->reason ? QString::fromStdString(*u->reason) : QString("none"));
  }
  const auto* f = step->get<UninstallStep::Finished>();
  QStringList failures;
  for (const UninstallFailure& failure : f->failures) {
    // Each failure reads path:reason, with "none" when no reason was given, such as
    // "/Applications/Beta.app:couldn't move".
    failures << QString::fromStdString(failure.path + ":" + failure.reason.value_or("none"));
  }
  return QString("finished %1 freed %2 failed %3 uninstalled %4 kept %5 | %6")
      .arg(QString::fromStdString(f->summary))
      .arg(f->freed)
      .arg(f->failed)
      .arg(join(f->uninstalledNames), join(f->keptNames), failures.join(','));
}

// A history session as "freed permanent|name:path:category:size,...".
QString sessionText(const HistorySession& s) {
  QStringList items;
  for (const HistoryItem& i : s.items) {
    items << QString("%1:%2:%3:%4")
                 .arg(QString::fromStdString(i.name), QString::fromStdString(i.path),
                      QString::fromStdString(i.category))
                 .arg(i.sizeBytes);
  }
  // For the mixed clean below this gives "30 trash|x:/f/x:Large Files:500,y:/f/y:Large Files:200".
  return QString("%1 %2|%3").arg(s.freedBytes).arg(s.permanent ? "permanent" : "trash").arg(items.join(','));
}

// One "key:count:total" piece per category, joined by bars; a category the state dropped does not
// appear, and no categories give an empty string.
QString describe(const std::vector<CategoryResult>& categories) {
  QStringList parts;
  for (const CategoryResult& c : categories) {
    parts << QString("%1:%2:%3").arg(QString::fromStdString(c.category)).arg(c.items.size()).arg(c.totalBytes);
  }
  return parts.join('|');
}

// The last two fields are optional; Alpha fills only the second, Beta only the first, Gamma
// neither.
const InstalledApp kAlpha{"Alpha", "com.example.alpha", "/Applications/Alpha.app", std::nullopt, 1000};
const InstalledApp kBeta{"Beta", "com.example.beta", "/Applications/Beta.app", 1'700'000'000, std::nullopt};
const InstalledApp kGamma{"Gamma", "com.example.gamma", "/Applications/Gamma.app", std::nullopt, std::nullopt};

// A bare application bundle: the Info.plist the agent reads its name and identifier from.
void writeBundle(const fs::path& bundle, const std::string& bundleId, const std::string& name) {
  fs::create_directories(bundle / "Contents");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before any agent reads it.
  std::ofstream(bundle / "Contents" / "Info.plist")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\"><dict>"
         "<key>CFBundleIdentifier</key><string>"
      << bundleId << "</string><key>CFBundleName</key><string>" << name << "</string></dict></plist>\n";
}

// Hands a fixture to the unprivileged user, so that the agent (run as root here) treats it as
// the user's own and may remove it: what the superuser owns needs elevation.
void giveToUser(const fs::path& top) {
  // Without root the files already belong to the running user, so nothing is changed.
  if (::geteuid() != 0) return;
  QVERIFY(::chown(top.c_str(), 65534, 65534) == 0);
  for (const auto& entry : fs::recursive_directory_iterator(top)) {
    // lchown changes a symbolic link itself rather than what it leads to.
    QVERIFY(::lchown(entry.path().c_str(), 65534, 65534) == 0);
  }
}

}  // namespace

// Each test function gets a fresh state through init and cleanup; the helpers below script the
// fake agent and read back what it was asked.
class RemovalTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<velloran_test::StateServices> rig_;
  std::unique_ptr<FakeAgentScenario> agent_;
  std::unique_ptr<velloran_test::ScopedSounds> sounds_;
  std::unique_ptr<AppState> state_;
  QStringList cleanPhases_;  // every review-sheet state, in order
  QStringList steps_;        // every uninstall step, in order

  // Records every change of the clean phase and the uninstall step as text, so tests check the
  // full sequence and not only the last value.
  void makeState() {
    state_ = std::make_unique<AppState>(rig_->services());
    connect(state_.get(), &AppState::cleanPhaseChanged, this,
            [this] { cleanPhases_ << cleanText(state_->cleanPhase()); });
    connect(state_.get(), &AppState::uninstallStepChanged, this,
            [this] { steps_ << stepText(state_->uninstallStep()); });
  }

  // A state holding the sample results with `selected` chosen.
  void makeStateWith(const Paths& selected) {
    makeState();
    // Results are placed before the selection; a selected path outside them, such as "/orphan",
    // stays selected and a clean still sends it to the agent.
    AppStateProbe::setCategories(*state_, sampleResults());
    AppStateProbe::setSelection(*state_, selected);
  }

  std::vector<std::string> played() const { return sounds_->backend->played(); }

  QStringList deleteRequests() const {
    QStringList out;
    // Each delete run's standard input is its JSON request, such as
    // {"paths":["/c/a","/c/b"],"permanent":true,"uninstall":false}.
    for (const QJsonObject& run : agent_->runsOf("delete")) out << run["stdin"].toString();
    return out;
  }

  // The phase may be absent, so it is checked before its kind is asked.
  bool cleanFinished() const { return state_->cleanPhase() && state_->cleanPhase()->is<CleanPhase::Finished>(); }
  bool uninstallFinished() const {
    return state_->uninstallStep() && state_->uninstallStep()->is<UninstallStep::Finished>();
  }

  // Whether a run of `command` that was given `arg` has ended.
  bool completedRunWith(const QString& command, const std::string& arg) const {
    for (const QJsonObject& run : agent_->runsOf(command)) {
      // A run matches only when its argument list holds the exact string and the fake agent marked
      // it completed.
      if (run["args"].toArray().contains(QString::fromStdString(arg)) && run["completed"].toBool()) return true;
    }
    return false;
  }

  // Runs the agent's "apps" through the state until the list is there.
  void loadApps(const std::vector<InstalledApp>& apps) {
    // A list whose size differs from what the state ends up holding leaves the wait to time out.
    agent_->script("apps", FakeAgentScenario::lines({appList(apps)}));
    state_->loadAppsIfNeeded();
    WAIT_FOR(state_->installedApps().size() == apps.size());
  }

  // A review of Alpha and Beta: two plans, four paths.
  void reviewAlphaAndBeta() {
    // Four paths in two plans: Alpha's bundle (1000) and library folder (200), Beta's bundle (500)
    // and a plist given with a trailing slash (5).
    agent_->script("uninstall-plan", FakeAgentScenario::lines({
                                         uninstallPlan(kAlpha, {{kAlpha.path, 1000}, {"/h/Library/Alpha", 200}}),
                                         uninstallPlan(kBeta, {{kBeta.path, 500}, {"/h/Library/Prefs/beta.plist/", 5}}),
                                     }));
    state_->requestUninstall({kAlpha, kBeta});
    // The step is dereferenced, so requestUninstall must have set it, to loading, before
    // returning.
    WAIT_FOR(state_->uninstallStep()->is<UninstallStep::Review>());
  }

 private slots:
  void initTestCase() {
    // Keeps the user's settings out of reach and clears the variables that switch on demonstration
    // mode or the screenshot review.
    velloran_test::keepSettingsAway();
    qunsetenv("VELLORAN_MOCK");
    qunsetenv("VELLORAN_SHOT_UNINSTALL_REVIEW");
  }

  void init() {
    rig_ = std::make_unique<velloran_test::StateServices>();
    QVERIFY(rig_->home.isValid());
    // The fake agent at VELLORAN_FAKE_AGENT_PATH does for each command what script() and
    // writeFile() set up.
    agent_ = std::make_unique<FakeAgentScenario>(VELLORAN_FAKE_AGENT_PATH);
    QVERIFY(agent_->isValid());
    sounds_ = std::make_unique<velloran_test::ScopedSounds>();
    // Makes the sounds available, so what a removal plays is recorded for played().
    sounds_->backend->provideFinderSounds();
    cleanPhases_.clear();
    steps_.clear();
  }

  void cleanup() {
    // The state goes first, then deferred deletions run, then the sounds; the screenshot variable
    // is cleared again because one test sets it.
    state_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    sounds_.reset();
    qunsetenv("VELLORAN_SHOT_UNINSTALL_REVIEW");
  }

  // ---- Review

  void reviewOpensOnlyOnASelection() {
    makeStateWith({});
    // With nothing selected no review opens, so the phase stays absent.
    state_->beginReview();
    QVERIFY(!state_->cleanPhase());
    // A path outside the results may be selected; the review still opens.
    AppStateProbe::setSelection(*state_, {"/c/a", "/f/x", "/not/in/results"});
    state_->beginReview();
    QCOMPARE(cleanText(state_->cleanPhase()), QString("reviewing"));
    // Only selected items that regenerate; a path outside the results never counts.
    QCOMPARE(state_->selectedScratchPaths(), Paths{"/c/a"});
  }

  // ---- Clean

  void mixedSelectionDeletesDirectlyThenMovesToTheTrash() {
    // The totals the status run reports after the clean, compared whole against disk() at the end.
    const DiskInfo after{1000, 600, 400};
    // The agent answers the direct batch and then waits, so the test can show the Trash batch does
    // not start before that agent ends.
    agent_->script("delete", {"answer-delete", "wait-for release"});
    // Each answered path reports this many bytes freed: two direct paths give 20, three Trash
    // paths give 30.
    agent_->writeFile("size-freed", {"10"});
    agent_->script("status", FakeAgentScenario::lines({statusLine(false, after)}));
    agent_->script("trash", FakeAgentScenario::lines({trashStatus(true, 20, {"/h/.Trash/x", "/h/.Trash/y"})}));
    // The clock the sessions are dated by; the half second shows fractions are kept.
    rig_->clock.now = 1'750'000'000.5;
    makeStateWith({"/c/a", "/c/b", "/f/x", "/f/y", "/orphan"});
    QSignalSpy history(state_.get(), &AppState::historyChanged);

    state_->confirmClean();
    // Five paths are chosen, "/orphan" among them, though it lies outside the results.
    QCOMPARE(cleanText(state_->cleanPhase()), QString("working 0/5"));
    // The direct batch is answered, but its agent has not ended: the Trash batch waits.
    WAIT_FOR(cleanText(state_->cleanPhase()) == "working 2/5");
    // Lets queued work run before the agents are counted.
    QCoreApplication::processEvents();
    QCOMPARE(AgentStream::unended(), 1);  // only the direct batch's, which has not ended
    QCOMPARE(deleteRequests(), QStringList{R"({"paths":["/c/a","/c/b"],"permanent":true,"uninstall":false})"});
    // No session is recorded while its batch's agent has not ended.
    QCOMPARE(history.count(), 0);

    agent_->release("release");
    WAIT_FOR(cleanFinished());
    const auto requests = deleteRequests();
    QCOMPARE(requests.size(), 2);
    // The Trash batch holds the two large files and the orphan, with permanent false.
    QVERIFY(requests.contains(R"({"paths":["/f/x","/f/y","/orphan"],"permanent":false,"uninstall":false})"));
    // Progress counts every path across both batches, one step per answer, before the single
    // finished text.
    QCOMPARE(cleanPhases_, (QStringList{"working 0/5", "working 1/5", "working 2/5", "working 3/5", "working 4/5",
                                        "working 5/5", "finished freed 20 trashed 30 failed 0 reason none"}));

    // One session per batch, the direct one first, so the Trash one is newest; items by size,
    // named by their category's display name; the path outside the results is in none.
    QCOMPARE(history.count(), 2);
    QCOMPARE(state_->history().size(), size_t{2});
    // The Trash session's freed 30 is what the agent reported, while its items carry the result
    // sizes 500 and 200; "/orphan" has no item.
    QCOMPARE(sessionText(state_->history()[0]), QString("30 trash|x:/f/x:Large Files:500,y:/f/y:Large Files:200"));
    QCOMPARE(sessionText(state_->history()[1]), QString("20 permanent|a:/c/a:User Caches:300,b:/c/b:User Caches:100"));
    // The newest session carries the mocked clock time exactly.
    QCOMPARE(state_->history()[0].date.secondsSince1970(), 1'750'000'000.5);
    QVERIFY(state_->history()[0].id != state_->history()[1].id);
    // What was recorded was also written, and reads back equal.
    QVERIFY(HistoryStore::load() == state_->history());

    // One sound for the whole clean, the Trash one, though a direct batch ran as well.
    QCOMPARE(played(), std::vector<std::string>{kMoveToTrash});
    QVERIFY(state_->disk() == after);
    QVERIFY(state_->fullDiskAccess());  // a clean's status run only reads the totals
    QVERIFY(state_->trash() == (TrashInfo{true, 20, {"/h/.Trash/x", "/h/.Trash/y"}}));
    // A single Trash read follows, since bytes went to the Trash.
    QCOMPARE(agent_->runsOf("trash").size(), 1);
    // lastFreed holds only the direct batch's 20, not the 30 moved to the Trash.
    QCOMPARE(state_->lastFreed(), uint64_t{20});
    // The cleaned items are gone; what a category keeps sets its total.
    QCOMPARE(describe(state_->categories()), QString("large_file:1:50"));
    QVERIFY(state_->selection().empty());
  }

  // Each row gives the permanent switch, the selection, the per-path size the agent reports, the
  // expected delete requests, the sound, whether the Trash is read again, and the outcome.
  void batchesByPermanenceAndScratch_data() {
    QTest::addColumn<bool>("permanent");  // the user's permanent-deletion switch
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QString>("sizeFreed");
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<QString>("sound");
    QTest::addColumn<bool>("refreshesTrash");
    QTest::addColumn<QString>("outcome");
    // Two scratch paths at 7 bytes each: one permanent batch freeing 14, nothing trashed.
    QTest::newRow("only scratch items")
        << false << QStringList{"/c/a", "/c/b"} << "7"
        << QStringList{R"({"paths":["/c/a","/c/b"],"permanent":true,"uninstall":false})"} << kEmptyTrash << false
        << "finished freed 14 trashed 0 failed 0 reason none";
    // With the switch on, even the large file goes in the single permanent batch.
    QTest::newRow("permanent deletion on")
        << true << QStringList{"/c/a", "/f/x"} << "7"
        << QStringList{R"({"paths":["/c/a","/f/x"],"permanent":true,"uninstall":false})"} << kEmptyTrash << false
        << "finished freed 14 trashed 0 failed 0 reason none";
    // A Trash batch that freed 0 bytes plays the other sound and reads no Trash.
    QTest::newRow("a Trash batch that freed nothing")
        << false << QStringList{"/f/x"} << "0"
        << QStringList{R"({"paths":["/f/x"],"permanent":false,"uninstall":false})"} << kEmptyTrash << false
        << "finished freed 0 trashed 0 failed 0 reason none";
    // Two Trash paths at 7 bytes each give trashed 14 and freed 0, the move-to-trash sound and one
    // Trash read.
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
    // The agent answers every path; the Trash script is used only by rows that read the Trash.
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
    // Every row ends with exactly one status run for the totals.
    QCOMPARE(agent_->runsOf("status").size(), 1);
    QCOMPARE(state_->history().size(), size_t{1});  // every batch here removed something
    QVERIFY(state_->selection().empty());
  }

  void anEmptySelectionOnlyRefreshesTheTotals() {
    const DiskInfo totals{1000, 500, 500};
    // Only the totals are scripted; any delete run would show in runsOf.
    agent_->script("status", FakeAgentScenario::lines({statusLine(true, totals)}));
    makeStateWith({});
    state_->confirmClean();
    WAIT_FOR(cleanFinished());
    // Zero paths still pass through "working 0/0" before finishing.
    QCOMPARE(cleanPhases_, (QStringList{"working 0/0", "finished freed 0 trashed 0 failed 0 reason none"}));
    QCOMPARE(agent_->runsOf("delete").size(), 0);
    QVERIFY(state_->disk() == totals);
    QVERIFY(state_->history().empty() && played().empty());
  }

  void failedPathsStayAndTheFirstTextIsTheReason() {
    // A failure without a text leaves the reason to the next one.
    agent_->script("delete", {"answer-delete"});
    // Each line is path, tab, reason; /c/b fails with an empty reason, so the first given reason
    // is that of /f/x, and the one surviving path, /c/a, reports 1 freed.
    agent_->writeFile("delete-failures", {"/c/b\t", "/f/x\tOperation not permitted", "/f/y\tInput/output error"});
    makeStateWith({"/c/a", "/c/b", "/f/x", "/f/y"});
    state_->confirmClean();
    WAIT_FOR(cleanFinished());
    QCOMPARE(cleanText(state_->cleanPhase()),
             QString("finished freed 1 trashed 0 failed 3 reason Operation not permitted"));
    // Failed paths stay chosen and in the results: user_cache keeps /c/b (100) and large_file
    // keeps all three (750).
    QCOMPARE(state_->selection(), (Paths{"/c/b", "/f/x", "/f/y"}));
    QCOMPARE(describe(state_->categories()), QString("user_cache:1:100|large_file:3:750"));
    // The Trash batch removed nothing and records nothing; the direct batch removed one path.
    QCOMPARE(state_->history().size(), size_t{1});
    QCOMPARE(sessionText(state_->history()[0]), QString("1 permanent|a:/c/a:User Caches:300"));
    QCOMPARE(played(), std::vector<std::string>{kEmptyTrash});
    // Nothing reached the Trash, so it is not read.
    QVERIFY(!state_->trash());
  }

  // When the agent cannot be started or rejects a request, no path of the batch was removed:
  // each counts as failed and the first error text says why, never "Zero KB freed".
  void unansweredPathsCountAsFailed_data() {
    // Columns: how the agent behaves, the outcome text, and the categories left afterwards.
    QTest::addColumn<QString>("agent");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("categories");
    // No agent can be found: all three paths fail with the missing-agent text.
    QTest::newRow("missing") << "missing"
                             << QString("finished freed 0 trashed 0 failed 3 reason ") + AgentClient::kMissingAgent
                             << "user_cache:2:400|large_file:3:750";
    QTest::newRow("rejects the request") << "error"
                                         << "finished freed 0 trashed 0 failed 3 reason invalid delete request: bad"
                                         << "user_cache:2:400|large_file:3:750";
    // One path answered with 4 bytes before the error: freed 4, two failed, one session and one
    // sound.
    QTest::newRow("stops after one answer") << "partial"
                                            << "finished freed 4 trashed 0 failed 2 reason The disk went away."
                                            << "user_cache:1:100|large_file:3:750";
    // The agent reads the request and exits without a line, so the reason is
    // DeleteAnswers::kNoAnswer.
    QTest::newRow("ends silently") << "silent"
                                   << QString("finished freed 0 trashed 0 failed 3 reason ") + DeleteAnswers::kNoAnswer
                                   << "user_cache:2:400|large_file:3:750";
  }

  void unansweredPathsCountAsFailed() {
    QFETCH(QString, agent);
    QFETCH(QString, outcome);
    QFETCH(QString, categories);
    // Without the variable the client looks for an agent itself; if it finds one near the test
    // program, this row cannot test a missing agent and is skipped.
    if (agent == "missing") {
      qunsetenv("VELLORAN_AGENT");
      if (const auto found = AgentClient::agentURL()) {
        QSKIP(qPrintable("an agent was found near the test program: " + QString::fromStdString(*found)));
      }
    } else if (agent == "error") {
      // The agent reads the request, prints the error line and exits with status 1.
      agent_->script("delete", {"read-stdin", "line " + errorLine("invalid delete request: bad"), "exit 1"});
    } else if (agent == "partial") {
      agent_->script("delete", {"read-stdin", "line " + deleteResult("/c/a", true, 4),
                                "line " + errorLine("The disk went away."), "exit 1"});
    } else {
      agent_->script("delete", {"read-stdin"});
    }
    makeStateWith({"/c/a", "/c/b", "/f/x"});
    // Permanent deletion puts all three paths in one batch, so every row sees a single run.
    state_->setPermanentDelete(true);
    state_->confirmClean();
    WAIT_FOR(cleanFinished());
    QCOMPARE(cleanText(state_->cleanPhase()), outcome);
    QCOMPARE(describe(state_->categories()), categories);
    // Only the partial run removed something, so only it records a session and plays a sound.
    QCOMPARE(state_->history().size(), size_t{agent == "partial" ? 1u : 0u});
    QCOMPARE(played().size(), size_t{agent == "partial" ? 1u : 0u});
  }

  void aSecondConfirmationIsIgnored() {
    // The agent waits before answering, so the clean is still running when it is confirmed again.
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
    // One run and one session show the second confirmation and the emptying were dropped, not
    // queued.
    QCOMPARE(state_->history().size(), size_t{1});
  }

  // ---- Trash

  void emptyTrashNeedsAReadableTrashWithPaths_data() {
    QTest::addColumn<QString>("trash");
    // The Trash was never read, read but unreadable, or read as empty.
    QTest::newRow("never read") << "none";
    QTest::newRow("unreadable") << "unreadable";
    QTest::newRow("empty") << "empty";
  }

  void emptyTrashNeedsAReadableTrashWithPaths() {
    QFETCH(QString, trash);
    makeState();
    if (trash == "unreadable") state_->setTrash(TrashInfo{false, 10, {"/h/.Trash/a"}});
    if (trash == "empty") state_->setTrash(TrashInfo{true, 0, {}});
    // A finished phase is set first and the record cleared after, so any phase change caused by
    // emptyTrash would show in cleanPhases_.
    state_->setCleanPhase(CleanPhase::finished(1, 2, 0, std::nullopt));
    cleanPhases_.clear();
    state_->emptyTrash();
    QCoreApplication::processEvents();
    // In all three cases there is no phase change and no delete run.
    QVERIFY(cleanPhases_.isEmpty());
    QCOMPARE(agent_->runsOf("delete").size(), 0);
  }

  // The outcome is what the agent freed, whatever else happened to the volume's free space
  // meanwhile (it may even shrink while other work writes to the disk).
  void emptyTrashReportsWhatTheAgentFreed_data() {
    QTest::addColumn<QString>("agent");
    // freeAfter is the free space the status run reports after the emptying, above or below the
    // 300 set before it.
    QTest::addColumn<quint64>("freeAfter");
    QTest::addColumn<QString>("outcome");
    // Two Trash paths at 70 bytes each give 140, whatever the free space did.
    QTest::newRow("free space grew more")
        << "answers" << quint64{950} << "finished freed 140 trashed 0 failed 0 reason none";
    QTest::newRow("free space shrank") << "answers" << quint64{200}
                                       << "finished freed 140 trashed 0 failed 0 reason none";
    // One of the two paths fails: 70 freed, with its reason.
    QTest::newRow("one failed") << "fails" << quint64{300}
                                << "finished freed 70 trashed 0 failed 1 reason Operation not permitted";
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
      qunsetenv("VELLORAN_AGENT");
      if (AgentClient::agentURL()) QSKIP("an agent was found near the test program");
    } else {
      agent_->script("delete", {"answer-delete"});
      agent_->writeFile("size-freed", {"70"});
    }
    // Added to the answering script set in the last branch above.
    if (agent == "fails") agent_->writeFile("delete-failures", {"/h/.Trash/b\tOperation not permitted"});
    agent_->script("status", FakeAgentScenario::lines({statusLine(true, DiskInfo{1000, freeAfter, 1000 - freeAfter})}));
    agent_->script("trash", FakeAgentScenario::lines({trashStatus(true, 0, {})}));
    makeStateWith({"/c/a"});
    // Free space starts at 300, and the Trash holds 150 bytes in two paths.
    AppStateProbe::setDisk(*state_, DiskInfo{1000, 300, 700});
    state_->setTrash(TrashInfo{true, 150, {"/h/.Trash/a", "/h/.Trash/b"}});
    // The finished phase of a clean that trashed 150; cleanPhases_ is then cleared so the
    // emptying's own phases start the list.
    state_->setCleanPhase(CleanPhase::finished(0, 150, 0, std::nullopt));
    cleanPhases_.clear();

    state_->emptyTrash();
    WAIT_FOR(cleanFinished());
    // Emptying shows progress over the Trash's two paths.
    QCOMPARE(cleanPhases_.first(), QString("working 0/2"));
    QCOMPARE(cleanPhases_.last(), outcome);
    // The totals come from the status run, except with a missing agent, where they are not
    // checked.
    QVERIFY(state_->disk() == (DiskInfo{1000, freeAfter, 1000 - freeAfter}) || agent == "missing");
    if (agent != "error" && agent != "missing") {
      QCOMPARE(deleteRequests(),
               QStringList{R"({"paths":["/h/.Trash/a","/h/.Trash/b"],"permanent":true,"uninstall":false})"});
      // Full progress appears only where the agent answered the request.
      QVERIFY(cleanPhases_.contains("working 2/2"));
    }
    // The emptying sound plays in every row, the failed ones included.
    QCOMPARE(played(), std::vector<std::string>{kEmptyTrash});
    // A Trash that could not be read again stays as it was.
    QVERIFY(state_->trash() ==
            (agent == "missing" ? TrashInfo{true, 150, {"/h/.Trash/a", "/h/.Trash/b"}} : TrashInfo{true, 0, {}}));
    // Emptying the Trash records nothing and leaves the results alone.
    QVERIFY(state_->history().empty());
    // The selection and results left from before are untouched.
    QCOMPARE(state_->selection(), Paths{"/c/a"});
    QCOMPARE(describe(state_->categories()), QString("user_cache:2:400|large_file:3:750"));
  }

  void emptyTrashWithoutVolumeTotalsStillReportsWhatWasFreed() {
    agent_->script("delete", {"answer-delete"});
    agent_->writeFile("size-freed", {"150"});
    // The status run gives no totals; the outcome still reports the 150 the agent freed.
    agent_->script("status", FakeAgentScenario::lines({statusLine(true, std::nullopt)}));
    makeState();
    state_->setTrash(TrashInfo{true, 150, {"/h/.Trash/a"}});
    state_->emptyTrash();
    WAIT_FOR(cleanFinished());
    QCOMPARE(cleanText(state_->cleanPhase()), QString("finished freed 150 trashed 0 failed 0 reason none"));
  }

  // ---- Never Clean This

  void neverCleanProtectsAndForgetsTheItem() {
    makeStateWith({"/c/a", "/f/x"});
    // neverClean returns a text only when it refuses; none means the path was stored.
    QVERIFY(!state_->neverClean(state_->categories()[0].items[0]));
    QCOMPARE(WhitelistStore::load(), std::vector<std::string>{"/c/a"});
    QCOMPARE(state_->protectedPaths(), std::vector<std::string>{"/c/a"});
    QCOMPARE(state_->selection(), Paths{"/f/x"});
    // The protected item leaves its category, which now totals 100.
    QCOMPARE(describe(state_->categories()), QString("user_cache:1:100|large_file:3:750"));

    // An item already protected is taken out all the same; the file holds it once.
    QVERIFY(!state_->neverClean(item("/c/a", 1, true)));
    QCOMPARE(WhitelistStore::load(), std::vector<std::string>{"/c/a"});
    // Protecting /c/b empties user_cache, and an emptied category disappears from the results.
    QVERIFY(!state_->neverClean(state_->categories()[0].items[0]));
    QCOMPARE(describe(state_->categories()), QString("large_file:3:750"));
  }

  // A chosen item that holds the protected path would take it along at the next clean: it stays
  // in the results, unchosen; other chosen items stay chosen.
  void neverCleanUnchoosesAnItemHoldingThePath() {
    makeStateWith({"/c/a", "/f/x"});
    // A bare path rather than an item, lying under the chosen /c/a.
    QVERIFY(!state_->neverClean(std::string("/c/a/keep/this")));
    QCOMPARE(WhitelistStore::load(), std::vector<std::string>{"/c/a/keep/this"});
    QCOMPARE(state_->selection(), Paths{"/f/x"});
    // /c/a stays in the results at its full size; only its selection is lost.
    QCOMPARE(describe(state_->categories()), QString("user_cache:2:400|large_file:3:750"));
  }

  // The whitelist cannot always take the path: the item then stays, and the user is told why
  // rather than see it come back at the next scan.
  void neverCleanThatCannotBeStoredChangesNothing() {
    AppFiles::ensureSupportDir();
    // A whitelist holding a byte that is not valid UTF-8.
    const QByteArray notUtf8 = "# list\n/Users/a/\xff Keep\n";
    QVERIFY(AppFiles::writeAtomically(AppFiles::whitelistFile(), notUtf8));
    makeStateWith({"/c/a"});
    const auto refused = state_->neverClean(state_->categories()[0].items[0]);
    QVERIFY(refused.has_value());
    // The refusal names the whitelist file's path.
    QVERIFY2(refused->find(AppFiles::whitelistFile().toStdString()) != std::string::npos, refused->c_str());
    // The file keeps its bytes exactly.
    QCOMPARE(AppFiles::readWhole(AppFiles::whitelistFile()).bytes, notUtf8);
    QCOMPARE(state_->selection(), Paths{"/c/a"});
    QCOMPARE(describe(state_->categories()), QString("user_cache:2:400|large_file:3:750"));

    // A path holding a line break would read back as two entries.
    QVERIFY(AppFiles::writeAtomically(AppFiles::whitelistFile(), "# list\n"));
    std::vector<CategoryResult> results = sampleResults();
    // A path with a newline; its category's total is raised by hand to 405, since category() is
    // not called again.
    results[0].items.push_back(item("/c/two\nlines", 5, true));
    results[0].totalBytes += 5;
    AppStateProbe::setCategories(*state_, results);
    const auto broken = state_->neverClean(results[0].items.back());
    QVERIFY(broken.has_value());
    QVERIFY2(broken->find("line break") != std::string::npos, broken->c_str());
    QVERIFY(WhitelistStore::load().empty());
    // Refused again: the item stays, the total of 405 included, and nothing is protected.
    QCOMPARE(describe(state_->categories()), QString("user_cache:3:405|large_file:3:750"));
    QVERIFY(state_->protectedPaths().empty());
  }

  // ---- Uninstall

  void appsAreListedOnce() {
    makeState();
    // Three apps are loaded, kept in the agent's order, with Beta second.
    loadApps({kAlpha, kBeta, kGamma});
    QVERIFY(state_->installedApps()[1] == kBeta);
    // A second request once the list is there starts no agent run.
    state_->loadAppsIfNeeded();
    QCoreApplication::processEvents();
    QCOMPARE(agent_->runsOf("apps").size(), 1);
    QVERIFY(!state_->uninstallStep());
  }

  void screenshotModeReviewsTheFirstTwoApps() {
    // An empty value is enough to switch the screenshot review on.
    qputenv("VELLORAN_SHOT_UNINSTALL_REVIEW", "");
    // The plan run never answers; the test only checks what it was asked.
    agent_->script("uninstall-plan", {"read-stdin"});
    makeState();
    loadApps({kAlpha, kBeta, kGamma});
    WAIT_FOR(agent_->runsOf("uninstall-plan").size() == 1);
    // Alpha and Beta, the first two of three, are passed after the command.
    QCOMPARE(agent_->runsOf("uninstall-plan")[0]["args"].toArray(),
             (QJsonArray{"uninstall-plan", "/Applications/Alpha.app", "/Applications/Beta.app"}));
  }

  void planningDropsTheAppsTheAgentDoesNotFind() {
    // A plan for Alpha and errors for Beta and Gamma, in that order.
    agent_->script("uninstall-plan",
                   FakeAgentScenario::lines({uninstallPlan(kAlpha, {{kAlpha.path, 1000}}),
                                             errorLine("no installed app at /Applications/Beta.app"),
                                             errorLine("no installed app at /Applications/Gamma.app")}));
    makeState();
    // An empty request opens no sheet.
    state_->requestUninstall({});
    QVERIFY(!state_->uninstallStep());
    state_->requestUninstall({kAlpha, kBeta, kGamma});
    // The step is loading as soon as the request returns, before any answer.
    QCOMPARE(stepText(state_->uninstallStep()), QString("loading Alpha,Beta,Gamma"));
    WAIT_FOR(state_->uninstallStep()->is<UninstallStep::Review>());
    QCOMPARE(stepText(state_->uninstallStep()),
             QString("review Alpha dropped Beta,Gamma reason no installed app at /Applications/Beta.app"));
    // Planning errors stay on the uninstall sheet and never become a scan error.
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
    // Confirming an unplanned step starts no delete run.
    QCoreApplication::processEvents();
    QCOMPARE(agent_->runsOf("delete").size(), 0);
  }

  void aPlanForAClosedSheetIsDropped() {
    // The plan run waits for "go" before printing, so the sheet can be closed while it loads.
    agent_->script("uninstall-plan", {"wait-for go", "line " + uninstallPlan(kAlpha, {{kAlpha.path, 1000}})});
    makeState();
    state_->requestUninstall({kAlpha});
    WAIT_FOR(agent_->runsOf("uninstall-plan").size() == 1);
    state_->setUninstallStep(std::nullopt);  // the user closed the sheet
    agent_->release("go");
    WAIT_FOR(agent_->runsOf("uninstall-plan")[0]["completed"].toBool());
    // Waits until the state has no pending work, so a late step change would have happened by now.
    WAIT_UNTIL_SETTLED();
    QVERIFY(!state_->uninstallStep());
    // Only the loading step and the close were recorded; the plan never reached the sheet.
    QCOMPARE(steps_, (QStringList{"loading Alpha", "none"}));
  }

  // A late plan for one request must never fill the review of another.
  void aLatePlanDoesNotLandInAnotherRequest() {
    // Alpha's plan run reads its request and then waits.
    agent_->script("uninstall-plan",
                   {"read-stdin", "wait-for go-alpha", "line " + uninstallPlan(kAlpha, {{kAlpha.path, 1000}})});
    makeState();
    state_->requestUninstall({kAlpha});
    // The wait ends once the request was read, so the first run is known to be Alpha's.
    WAIT_FOR(agent_->runsOf("uninstall-plan").size() == 1 && agent_->runsOf("uninstall-plan")[0]["stdin"].isString());
    state_->setUninstallStep(std::nullopt);
    // The next plan run is scripted for Beta and waits for its own release.
    agent_->script("uninstall-plan", {"wait-for go-beta", "line " + uninstallPlan(kBeta, {{kBeta.path, 500}})});
    state_->requestUninstall({kBeta});

    agent_->release("go-alpha");  // Alpha's plan ends while Beta's is still loading
    WAIT_FOR(agent_->runsOf("uninstall-plan").size() == 2);
    WAIT_FOR(completedRunWith("uninstall-plan", kAlpha.path));
    WAIT_FOR(AgentStream::unended() == 1);  // Alpha's end folded; Beta's agent still waits
    // Alpha's plan arrived, yet Beta's request is still loading.
    QCOMPARE(stepText(state_->uninstallStep()), QString("loading Beta"));

    agent_->release("go-beta");
    WAIT_FOR(state_->uninstallStep()->is<UninstallStep::Review>());
    // Beta alone, with nothing dropped.
    QCOMPARE(stepText(state_->uninstallStep()), QString("review Beta dropped  reason none"));
  }

  void confirmedUninstallMovesEverythingToTheTrash() {
    // Dates the one session the uninstall records.
    rig_->clock.now = 1'760'000'000.0;
    makeState();
    loadApps({kAlpha, kBeta, kGamma});
    reviewAlphaAndBeta();
    // Beta's bundle could not be moved; the agent's totals are what the outcome shows.
    agent_->script("delete", {"read-stdin", "line " + deleteResult(kAlpha.path, true, 1000),
                              "line " + deleteResult("/h/Library/Alpha", true, 200),
                              "line " + deleteResult(kBeta.path, false, 0, std::string("couldn't move")),
                              "line " + deleteResult("/h/Library/Prefs/beta.plist/", true, 5),
                              "line " + deleteFinished(1300, 3, 1)});
    steps_.clear();
    state_->confirmUninstall();
    // Four paths from the two plans.
    QCOMPARE(stepText(state_->uninstallStep()), QString("working 0/4"));
    WAIT_FOR(uninstallFinished());
    // Progress over all four answers, then the outcome: summary "2 apps", the agent's total 1300
    // rather than the answered 1000 + 200 + 5 = 1205, and Beta kept because its bundle failed.
    QCOMPARE(steps_, (QStringList{"working 0/4", "working 1/4", "working 2/4", "working 3/4", "working 4/4",
                                  "finished 2 apps freed 1300 failed 1 uninstalled Alpha kept Beta | "
                                  "/Applications/Beta.app:couldn't move"}));
    // All four paths go in one Trash request marked as an uninstall, in plan order.
    QCOMPARE(deleteRequests(),
             QStringList{R"({"paths":["/Applications/Alpha.app","/h/Library/Alpha","/Applications/Beta.app",)"
                         R"("/h/Library/Prefs/beta.plist/"],"permanent":false,"uninstall":true})"});

    // One session, in plan order and unsorted, named by the last piece of each path.
    QCOMPARE(state_->history().size(), size_t{1});
    // Beta's failed bundle has no item; the trailing slash does not hide the name beta.plist, and
    // each category is "Uninstalled" followed by the app's name.
    QCOMPARE(sessionText(state_->history()[0]),
             QString("1300 trash|Alpha.app:/Applications/Alpha.app:Uninstalled Alpha:1000,"
                     "Alpha:/h/Library/Alpha:Uninstalled Alpha:200,"
                     "beta.plist:/h/Library/Prefs/beta.plist/:Uninstalled Beta:5"));
    QCOMPARE(state_->history()[0].date.secondsSince1970(), 1'760'000'000.0);
    QVERIFY(HistoryStore::load() == state_->history());
    // Alpha's bundle went; Beta's stayed, so Beta is still installed.
    QCOMPARE(state_->installedApps().size(), size_t{2});
    // Alpha leaves the list; Beta and Gamma stay in order.
    QVERIFY(state_->installedApps()[0] == kBeta && state_->installedApps()[1] == kGamma);
    QCOMPARE(played(), std::vector<std::string>{kMoveToTrash});
    QCOMPARE(agent_->runsOf("status").size(), 0);  // no totals or Trash run follows
    QCOMPARE(agent_->runsOf("trash").size(), 0);

    // Only a review can be confirmed.
    state_->confirmUninstall();
    QCoreApplication::processEvents();
    // Still one delete run: the finished step was not confirmed again.
    QCOMPARE(agent_->runsOf("delete").size(), 1);
  }

  // Rows: how the delete run behaves and the finished text for a single app, whose summary is its
  // name.
  void uninstallOutcomes_data() {
    QTest::addColumn<QString>("agent");
    QTest::addColumn<QString>("outcome");
    // A path the agent never answered for stayed where it was, for the reason there was.
    QTest::newRow("one plan, nothing removed")
        << "fails"
        << "finished Alpha freed 0 failed 2 uninstalled  kept Alpha | /Applications/Alpha.app:no,/h/Alpha:no";
    // The agent answers for the bundle and ends without totals; /h/Alpha gets kNoAnswer, and Alpha
    // counts as uninstalled since its bundle went.
    QTest::newRow("one plan, no totals")
        << "no totals"
        << QString("finished Alpha freed 1000 failed 1 uninstalled Alpha kept  | /h/Alpha:") + DeleteAnswers::kNoAnswer;
    // Every path fails with the missing-agent text.
    QTest::newRow("agent missing") << "missing"
                                   << QString(
                                          "finished Alpha freed 0 failed 2 uninstalled  kept Alpha | "
                                          "/Applications/Alpha.app:%1,/h/Alpha:%1")
                                          .arg(AgentClient::kMissingAgent);
    QTest::newRow("request rejected")
        << "error"
        << "finished Alpha freed 0 failed 2 uninstalled  kept Alpha | /Applications/Alpha.app:invalid delete request: "
           "bad,/h/Alpha:invalid delete request: bad";
  }

  void uninstallOutcomes() {
    QFETCH(QString, agent);
    QFETCH(QString, outcome);
    // One plan of two paths: the bundle (1000) and /h/Alpha (20).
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
      agent_->script("delete", {"read-stdin", "line " + deleteResult(kAlpha.path, true, 1000)});
    } else if (agent == "error") {
      agent_->script("delete", {"read-stdin", "line " + errorLine("invalid delete request: bad"), "exit 1"});
    } else {
      // Without the variable the client searches for an agent; finding one skips the row.
      qunsetenv("VELLORAN_AGENT");
      if (AgentClient::agentURL()) QSKIP("an agent was found near the test program");
    }
    state_->confirmUninstall();
    WAIT_FOR(uninstallFinished());
    QCOMPARE(stepText(state_->uninstallStep()), outcome);
    // Only the "no totals" row moved the bundle, so only it records a session, plays a sound and
    // empties the list.
    const bool removed = agent == "no totals";
    QCOMPARE(state_->history().size(), size_t{removed ? 1u : 0u});
    QCOMPARE(played().size(), size_t{removed ? 1u : 0u});
    QCOMPARE(state_->installedApps().empty(), removed);
  }

  // An application held in an Applications folder as a link: it counts as uninstalled only
  // when the bundle the link leads to went too, never when the plan could take only the link.
  void linkedApplicationOutcomes_data() {
    // linkOnly makes the link the plan's only entry; bundleMoves says whether moving the bundle
    // succeeds.
    QTest::addColumn<bool>("linkOnly");
    QTest::addColumn<bool>("bundleMoves");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("link and bundle go") << false << true
                                        << "finished Alpha freed 1010 failed 0 uninstalled Alpha kept  | ";
    // The link went (10) but the bundle was busy: one failure, and Alpha is kept.
    QTest::newRow("bundle stays")
        << false << false << "finished Alpha freed 10 failed 1 uninstalled  kept Alpha | /Volumes/Apps/Alpha.app:busy";
    // The link went and nothing failed, yet Alpha is kept because its bundle was never planned.
    QTest::newRow("only the link was planned")
        << true << true << "finished Alpha freed 10 failed 0 uninstalled  kept Alpha | ";
  }

  void linkedApplicationOutcomes() {
    QFETCH(bool, linkOnly);
    QFETCH(bool, bundleMoves);
    QFETCH(QString, outcome);
    const std::string bundle = "/Volumes/Apps/Alpha.app";
    // The entry at the Applications path is the link; its kind text marks whether it stands alone.
    std::vector<PlanEntry> entries{
        {kAlpha.path, 10, linkOnly ? "Link only (the app itself stays where it is)" : "Application"}};
    // A full plan adds the bundle the link leads to, at 1000.
    if (!linkOnly) entries.push_back({bundle, 1000, "Application"});
    agent_->script("uninstall-plan", FakeAgentScenario::lines({uninstallPlanOfKinds(kAlpha, entries)}));
    makeState();
    loadApps({kAlpha});
    state_->requestUninstall({kAlpha});
    WAIT_FOR(state_->uninstallStep()->is<UninstallStep::Review>());
    std::vector<std::string> script{"read-stdin", "line " + deleteResult(kAlpha.path, true, 10)};
    if (!linkOnly)
      script.push_back("line " + deleteResult(bundle, bundleMoves, bundleMoves ? 1000 : 0,
                                              bundleMoves ? std::nullopt : std::optional<std::string>("busy")));
    // Totals: 1010 freed over two answers when the bundle moves, 10 over one answer with only the
    // link, and 10 with one failure when the bundle stays.
    script.push_back("line " + deleteFinished(bundleMoves ? (linkOnly ? 10 : 1010) : 10,
                                              bundleMoves ? entries.size() : 1, bundleMoves ? 0 : 1));
    agent_->script("delete", script);
    state_->confirmUninstall();
    WAIT_FOR(uninstallFinished());
    QCOMPARE(stepText(state_->uninstallStep()), outcome);
  }

  // ---- Demonstration mode

  // Demonstration mode shows believable outcomes on its sample data and never lets the agent
  // change the disk: a real folder named like a sample row and a real application survive
  // every action, whatever the agent would have done with them, and no file of the user's is
  // written (the history stays in memory).
  void demonstrationModeLeavesTheDiskAlone() {
    // A sandbox with its own home and system folders, where a real folder and a real bundle are
    // made.
    velloran_test::AgentSandbox sandbox;
    const fs::path home = sandbox.home();
    const fs::path acme = home / "Projects" / "acme-platform";
    fs::create_directories(acme / "src");
    std::ofstream(acme / "src" / "main.rs") << "fn main() {}\n";
    const fs::path bundle = sandbox.root() / "system" / "Applications" / "Foo.app";
    writeBundle(bundle, "com.example.foo", "Foo");
    giveToUser(home);
    giveToUser(bundle);
    // For this scope the state and its client work on the sandbox, with the real agent at
    // VELLORAN_AGENT_PATH.
    const velloran_test::SandboxEnvironment sandboxed(sandbox, VELLORAN_AGENT_PATH);
    qputenv("VELLORAN_MOCK", "1");
    // Demonstration mode is switched off when the test returns, a failed check included.
    const auto endDemonstration = qScopeGuard([] { qunsetenv("VELLORAN_MOCK"); });
    makeState();

    // A clean of the samples: some deleted directly, one moved to a sample Trash.
    state_->rescan();
    // In demonstration mode the rescan is complete on return, holding the sample results.
    QVERIFY(state_->phase() == Phase::ready());
    const DiskInfo before = *state_->disk();
    // Toggles the first large file; chosen is the whole selection afterwards, which the sessions
    // must account for.
    state_->toggle(state_->category("large_file")->items.front());
    const size_t chosen = state_->selection().size();
    state_->beginReview();
    state_->confirmClean();
    WAIT_FOR(cleanFinished());
    const auto cleaned = *state_->cleanPhase()->get<CleanPhase::Finished>();
    QVERIFY(cleaned.freed > 0 && cleaned.trashedBytes > 0);
    QCOMPARE(cleaned.failed, int64_t{0});
    // The sample free space grows by exactly what the clean freed.
    QCOMPARE(state_->disk()->freeBytes, before.freeBytes + cleaned.freed);
    QVERIFY(state_->selection().empty());
    QCOMPARE(state_->category("large_file")->items.size(), size_t{3});  // the three left unchosen
    QVERIFY(state_->trash() && state_->trash()->readable);
    QCOMPARE(state_->trash()->bytes, cleaned.trashedBytes);
    // Two sessions, one per batch, holding every chosen item between them.
    QCOMPARE(state_->history().size(), size_t{2});
    size_t recorded = 0;
    for (const HistorySession& session : state_->history()) recorded += session.items.size();
    QCOMPARE(recorded, chosen);
    QCOMPARE(played(), std::vector<std::string>{kMoveToTrash});

    // The sample Trash empties; the user's own is never read.
    state_->emptyTrash();
    // The wait needs the sample Trash's paths cleared as well as the phase finished.
    WAIT_FOR(cleanFinished() && state_->trash()->paths.empty());
    // The emptying frees what the clean had trashed.
    QCOMPARE(cleanText(state_->cleanPhase()),
             QString("finished freed %1 trashed 0 failed 0 reason none").arg(cleaned.trashedBytes));

    // The explorer's sample row of a real folder: the row goes, the folder stays.
    ExplorerState explorer(*state_);
    // Lists the sandbox's real Projects folder, where a row for acme-platform must appear.
    explorer.browse((home / "Projects").string());
    const auto rows = explorer.listing().entries;
    const auto row =
        std::find_if(rows.begin(), rows.end(), [&](const BrowseEntry& e) { return e.path == acme.string(); });
    QVERIFY(row != rows.end());
    explorer.trashFromExplorer(*row);
    // The third session, first in the list, is the explorer's, under the category "Explored".
    WAIT_FOR(state_->history().size() == 3);
    QCOMPARE(state_->history().front().items.front().category, std::string("Explored"));
    QVERIFY(std::none_of(explorer.listing().entries.begin(), explorer.listing().entries.end(),
                         [&](const BrowseEntry& e) { return e.path == acme.string(); }));
    QVERIFY(!explorer.listing().actionError);

    // A real application: its list and plan are read, its removal is only shown.
    state_->loadAppsIfNeeded();
    // The real agent lists the one bundle in the sandbox.
    WAIT_FOR(state_->installedApps().size() == 1);
    state_->requestUninstall({state_->installedApps().front()});
    WAIT_FOR(state_->uninstallStep() && !state_->uninstallStep()->is<UninstallStep::Loading>());
    QVERIFY2(state_->uninstallStep()->is<UninstallStep::Review>(), qPrintable(stepText(state_->uninstallStep())));
    state_->confirmUninstall();
    WAIT_FOR(uninstallFinished());
    const auto* uninstalled = state_->uninstallStep()->get<UninstallStep::Finished>();
    QCOMPARE(uninstalled->uninstalledNames, std::vector<std::string>{"Foo"});
    QCOMPARE(uninstalled->failed, int64_t{0});
    QVERIFY(state_->installedApps().empty());
    // The shown uninstall records a fourth session.
    QCOMPARE(state_->history().size(), size_t{4});

    // A developer-tool removal of a real folder.
    SpaceMapState spaceMap;
    InventoryState inventory(*state_, spaceMap);
    // A removal of the real folder through the developer-tool inventory, which must end without an
    // error.
    inventory.removeInventoryItem({"directory", acme.string(), "acme", "the file system", std::nullopt, "Remove"});
    WAIT_FOR(!inventory.inventory().removingId);
    QVERIFY(!inventory.inventory().removalError);

    // Even asked directly, the client starts no removal.
    auto stream = AgentClient::deletePaths({acme.string()}, AgentClient::Permanent::yes, AgentClient::Uninstall::no);
    QStringList said;
    connect(stream.get(), &AgentStream::received, this, [&said](const AgentEvent& event) {
      const auto* error = event.get<AgentEvent::Error>();
      said << (error ? QString::fromStdString(error->message) : QString("another event"));
    });
    QSignalSpy ended(stream.get(), &AgentStream::finished);
    WAIT_FOR(ended.count() == 1);
    // The only event is the demonstration error text.
    QCOMPARE(said, QStringList{AgentClient::kDemonstrationRemovesNothing});

    // "Never Clean This" protects the sample in the state only: the user's whitelist stays as it was.
    QVERIFY(!state_->neverClean(acme.string()));
    // The path is kept among the state's protected paths.
    QCOMPARE(state_->protectedPaths().back(), acme.string());

    // Last, the disk itself: the folder, the bundle, an empty or absent Trash, and no history or
    // whitelist file.
    QVERIFY(fs::exists(acme / "src" / "main.rs"));
    QVERIFY(fs::exists(bundle / "Contents" / "Info.plist"));
    QVERIFY(!fs::exists(home / ".Trash") || fs::is_empty(home / ".Trash"));
    QVERIFY(!QFile::exists(AppFiles::historyFile()));
    QVERIFY(!QFile::exists(AppFiles::whitelistFile()));
  }

  // ---- The real agent

  void cleanAndEmptyTheTrashWithTheRealAgent() {
    velloran_test::AgentSandbox sandbox;
    const fs::path home = sandbox.home();
    const fs::path cache = home / "Library" / "Caches" / "com.example.demo";
    const fs::path download = home / "Downloads" / "installer.dmg";
    // Eight blocks each, written through the sandbox helper.
    for (const fs::path& file : {cache / "blob", download}) velloran_test::AgentSandbox::writeBlocks(file, 8);
    // As root, each path from the home down to the two files is handed to the unprivileged user.
    if (::geteuid() == 0) {
      // What the superuser owns needs elevation; the user owns these.
      for (const fs::path& p : {home, home / "Library", home / "Library" / "Caches", cache, cache / "blob",
                                download.parent_path(), download}) {
        QVERIFY(::chown(p.c_str(), 65534, 65534) == 0);
      }
    }
    const velloran_test::SandboxEnvironment sandboxed(sandbox, VELLORAN_AGENT_PATH);

    makeState();
    // Each item is listed at 512 KiB; only freed and trashed above zero are checked, not these
    // sizes.
    AppStateProbe::setCategories(*state_,
                                 {category("user_cache", "User Caches", {item(cache.string(), 512 * 1024, true)}),
                                  category("installer", "Installers", {item(download.string(), 512 * 1024, false)})});
    AppStateProbe::setSelection(*state_, {cache.string(), download.string()});
    state_->beginReview();
    state_->confirmClean();
    WAIT_FOR(cleanFinished());
    const auto* cleaned = state_->cleanPhase()->get<CleanPhase::Finished>();
    QVERIFY2(cleaned->failed == 0, cleaned->failReason ? cleaned->failReason->c_str() : "");
    QVERIFY(cleaned->freed > 0 && cleaned->trashedBytes > 0);
    // The cache was deleted and the download moved; neither is left in its place.
    QVERIFY(!fs::exists(cache) && !fs::exists(download));
    QVERIFY(state_->categories().empty() && state_->selection().empty());
    QCOMPARE(state_->history().size(), size_t{2});
    QVERIFY(state_->disk().has_value());
    QVERIFY(state_->trash() && state_->trash()->readable);
    // The Trash now holds the one moved download, and that path exists.
    QCOMPARE(state_->trash()->paths.size(), size_t{1});
    QVERIFY(fs::exists(state_->trash()->paths[0]));
    QCOMPARE(played(), std::vector<std::string>{kMoveToTrash});

    state_->emptyTrash();
    WAIT_FOR(cleanFinished() && state_->trash()->paths.empty());
    const auto* emptied = state_->cleanPhase()->get<CleanPhase::Finished>();
    QVERIFY2(emptied->failed == 0, emptied->failReason ? emptied->failReason->c_str() : "");
    // No bytes are left to report as trashed.
    QCOMPARE(emptied->trashedBytes, uint64_t{0});
    QVERIFY(fs::is_empty(home / ".Trash"));
    // Emptying the Trash adds no session.
    QCOMPARE(state_->history().size(), size_t{2});
  }

  // The whole uninstall through the real agent, on a fake system that holds one bundle and
  // what it left in the home folder.
  void uninstallWithTheRealAgent() {
    velloran_test::AgentSandbox sandbox;
    // The bundle lies in the sandbox's system Applications, where the agent lists it.
    const fs::path bundle = sandbox.root() / "system" / "Applications" / "Foo.app";
    writeBundle(bundle, "com.example.foo", "Foo");
    const fs::path support = sandbox.home() / "Library" / "Application Support" / "com.example.foo";
    fs::create_directories(support);
    // Support data in the home, under a folder named by the bundle identifier.
    std::ofstream(support / "settings.json") << "{}\n";
    giveToUser(sandbox.home());
    giveToUser(bundle);
    const velloran_test::SandboxEnvironment sandboxed(sandbox, VELLORAN_AGENT_PATH);
    makeState();
    state_->loadAppsIfNeeded();
    WAIT_FOR(state_->installedApps().size() == 1);
    QCOMPARE(state_->installedApps().front().name, std::string("Foo"));
    QCOMPARE(state_->installedApps().front().path, bundle.string());

    state_->requestUninstall({state_->installedApps().front()});
    WAIT_FOR(state_->uninstallStep() && !state_->uninstallStep()->is<UninstallStep::Loading>());
    QVERIFY2(state_->uninstallStep()->is<UninstallStep::Review>(), qPrintable(stepText(state_->uninstallStep())));
    const auto& plans = state_->uninstallStep()->get<UninstallStep::Review>()->plans;
    QCOMPARE(plans.size(), size_t{1});
    // The plan holds at least the bundle itself.
    QVERIFY(std::any_of(plans[0].entries.begin(), plans[0].entries.end(),
                        [&](const FootprintEntry& e) { return e.path == bundle.string(); }));
    state_->confirmUninstall();
    WAIT_FOR(uninstallFinished());
    const auto* finished = state_->uninstallStep()->get<UninstallStep::Finished>();
    QVERIFY2(finished->failed == 0, qPrintable(stepText(state_->uninstallStep())));
    QCOMPARE(finished->uninstalledNames, std::vector<std::string>{"Foo"});
    QVERIFY(finished->freed > 0);
    QVERIFY(!fs::exists(bundle));
    // The bundle left its place and the sandbox Trash holds something.
    QVERIFY(!fs::is_empty(sandbox.home() / ".Trash"));
    QVERIFY(state_->installedApps().empty());
    QCOMPARE(state_->history().size(), size_t{1});
    QCOMPARE(played(), std::vector<std::string>{kMoveToTrash});
  }

  // A bundle the user may not move (it lies where only an administrator writes) stays
  // installed, and the outcome says so with the agent's reason, never "uninstalled".
  void anUninstallThatLeavesTheBundleSaysSo() {
    velloran_test::AgentSandbox sandbox;
    const fs::path applications = sandbox.root() / "system" / "Applications";
    const fs::path bundle = applications / "Foo.app";
    writeBundle(bundle, "com.example.foo", "Foo");
    // No write bit for anyone, so no entry can be moved out of Applications.
    const auto readOnly = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                          fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(applications, readOnly);
    const auto writable =
        qScopeGuard([&] { fs::permissions(applications, fs::perms::owner_write, fs::perm_options::add); });
    std::string agent = VELLORAN_AGENT_PATH;
    if (::geteuid() == 0) {
      // The superuser writes anywhere: the agent runs as the unprivileged user, from a copy in
      // the sandbox that user can reach wherever the build tree lies.
      fs::permissions(sandbox.root(), readOnly | fs::perms::owner_write);
      giveToUser(sandbox.home());
      const fs::path copy = sandbox.root() / "velloran-agent";
      fs::copy_file(VELLORAN_AGENT_PATH, copy);
      fs::permissions(copy, readOnly | fs::perms::owner_write);
      const fs::path wrapper = sandbox.root() / "agent-as-user";
      // The wrapper switches to uid and gid 65534 with no extra groups and runs the copied agent
      // with the arguments it was given.
      std::ofstream(wrapper) << "#!/bin/sh\nexec setpriv --reuid=65534 --regid=65534 --clear-groups '" << copy.string()
                             << "' \"$@\"\n";
      fs::permissions(wrapper, readOnly | fs::perms::owner_write);
      agent = wrapper.string();
    }
    const velloran_test::SandboxEnvironment sandboxed(sandbox, agent);
    makeState();
    state_->loadAppsIfNeeded();
    WAIT_FOR(state_->installedApps().size() == 1);
    state_->requestUninstall({state_->installedApps().front()});
    WAIT_FOR(state_->uninstallStep() && !state_->uninstallStep()->is<UninstallStep::Loading>());
    QVERIFY2(state_->uninstallStep()->is<UninstallStep::Review>(), qPrintable(stepText(state_->uninstallStep())));
    state_->confirmUninstall();
    WAIT_FOR(uninstallFinished());
    const auto* finished = state_->uninstallStep()->get<UninstallStep::Finished>();
    // Foo is kept, not uninstalled, with at least one failure.
    QCOMPARE(finished->keptNames, std::vector<std::string>{"Foo"});
    QVERIFY(finished->uninstalledNames.empty());
    QVERIFY(finished->failed >= 1);
    // The agent's own reason, not the words for a run that never answered.
    QVERIFY2(std::any_of(finished->failures.begin(), finished->failures.end(),
                         [&](const UninstallFailure& f) {
                           return f.path == bundle.string() && f.reason && !f.reason->empty() &&
                                  *f.reason != DeleteAnswers::kNoAnswer;
                         }),
             qPrintable(stepText(state_->uninstallStep())));
    // The bundle is untouched and the app stays listed.
    QVERIFY(fs::exists(bundle / "Contents" / "Info.plist"));
    QCOMPARE(state_->installedApps().size(), size_t{1});
  }
};

// Runs each private slot as a test, with init before and cleanup after each function.
QTEST_MAIN(RemovalTest)
#include "removal_test.moc"

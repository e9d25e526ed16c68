// Demonstration mode's removals through the state, the explorer, the uninstaller and the
// inventory, with the real agent on a fake home: believable outcomes on the samples, a failure
// on what is real (the developer inventory, the installed applications), and the disk left alone.

#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <algorithm>

#include "agent_client.hpp"
#include "agent_sandbox.hpp"
#include "app_files.hpp"
#include "explorer_state.hpp"
#include "inventory_state.hpp"
#include "removal_fixture.hpp"
#include "space_map_state.hpp"

class DemonstrationTest : public RemovalFixture {
  Q_OBJECT

 private slots:
  // Demonstration mode shows believable outcomes on its sample data and never lets the agent
  // change the disk: a real folder named like a sample row and a real application survive
  // every action, whatever the agent would have done with them, and no file of the user's is
  // written (the history stays in memory).
  void demonstrationModeLeavesTheDiskAlone() {
    velloran_test::AgentSandbox sandbox;
    const fs::path home = sandbox.home();
    const fs::path acme = home / "Projects" / "acme-platform";
    fs::create_directories(acme / "src");
    std::ofstream(acme / "src" / "main.rs") << "fn main() {}\n";
    const fs::path bundle = sandbox.root() / "system" / "Applications" / "Foo.app";
    writeBundle(bundle, "com.example.foo", "Foo");
    giveToUser(home);
    giveToUser(bundle);
    const velloran_test::SandboxEnvironment sandboxed(sandbox, VELLORAN_AGENT_PATH);
    qputenv("VELLORAN_MOCK", "1");
    const auto endDemonstration = qScopeGuard([] { qunsetenv("VELLORAN_MOCK"); });
    makeState();
    // Nothing left the disk, so no page that lists it is told otherwise.
    QSignalSpy removals(state_.get(), &AppState::removedFromDisk);

    // A clean of the samples: some deleted directly, one moved to a sample Trash.
    state_->rescan();
    QVERIFY(state_->phase() == Phase::ready());
    const DiskInfo before = *state_->disk();
    state_->toggle(state_->category("large_file")->items.front());
    const size_t chosen = state_->selection().size();
    state_->beginReview();
    state_->confirmClean();
    WAIT_FOR(cleanFinished());
    const auto cleaned = *state_->cleanPhase()->get<CleanPhase::Finished>();
    QVERIFY(cleaned.freed > 0 && cleaned.trashedBytes > 0);
    QCOMPARE(cleaned.failed, int64_t{0});
    QCOMPARE(state_->disk()->freeBytes, before.freeBytes + cleaned.freed);
    QVERIFY(state_->selection().empty());
    QCOMPARE(state_->category("large_file")->items.size(), size_t{3});  // the three left unchosen
    QVERIFY(state_->trash() && state_->trash()->readable);
    QCOMPARE(state_->trash()->bytes, cleaned.trashedBytes);
    QCOMPARE(state_->history().size(), size_t{2});
    size_t recorded = 0;
    for (const HistorySession& session : state_->history()) recorded += session.items.size();
    QCOMPARE(recorded, chosen);
    QCOMPARE(played(), std::vector<std::string>{kMoveToTrash});

    // The sample Trash empties; the user's own is never read.
    state_->emptyTrash();
    WAIT_FOR(cleanFinished() && state_->trash()->paths.empty());
    QCOMPARE(cleanText(state_->cleanPhase()),
             QString("finished freed %1 trashed 0 failed 0 reason none").arg(cleaned.trashedBytes));

    // The explorer's sample row of a real folder: the row goes, the folder stays.
    ExplorerState explorer(*state_);
    explorer.browse((home / "Projects").string());
    const auto rows = explorer.listing().entries;
    const auto row =
        std::find_if(rows.begin(), rows.end(), [&](const BrowseEntry& e) { return e.path == acme.string(); });
    QVERIFY(row != rows.end());
    explorer.trashFromExplorer(*row);
    WAIT_FOR(state_->history().size() == 3);
    QCOMPARE(state_->history().front().items.front().category, std::string("Explored"));
    QVERIFY(std::none_of(explorer.listing().entries.begin(), explorer.listing().entries.end(),
                         [&](const BrowseEntry& e) { return e.path == acme.string(); }));
    QVERIFY(!explorer.listing().actionError);

    // A real application: its list and plan are read, so its uninstall fails as it is, with
    // the client's reason, and the application stays listed with its data.
    state_->loadAppsIfNeeded();
    WAIT_FOR(state_->installedApps().size() == 1);
    state_->requestUninstall({state_->installedApps().front()});
    WAIT_FOR(state_->uninstallStep() && !state_->uninstallStep()->is<UninstallStep::Loading>());
    QVERIFY2(state_->uninstallStep()->is<UninstallStep::Review>(), qPrintable(stepText(state_->uninstallStep())));
    state_->confirmUninstall();
    WAIT_FOR(uninstallFinished());
    const auto* uninstalled = state_->uninstallStep()->get<UninstallStep::Finished>();
    QVERIFY(uninstalled->uninstalledNames.empty());
    QCOMPARE(uninstalled->keptNames, std::vector<std::string>{"Foo"});
    QCOMPARE(uninstalled->freed, uint64_t{0});
    QVERIFY(!uninstalled->failures.empty());
    for (const UninstallFailure& failure : uninstalled->failures)
      QCOMPARE(failure.reason, std::optional<std::string>(AgentClient::kDemonstrationRemovesNothing));
    QCOMPARE(state_->installedApps().size(), size_t{1});
    QCOMPARE(state_->history().size(), size_t{3});

    // A developer-tool removal of a real folder: the inventory is the real one, so the removal
    // fails as it is, with the client's reason.
    SpaceMapState spaceMap;
    InventoryState inventory(*state_, spaceMap);
    inventory.removeInventoryItem({"directory", acme.string(), "acme", "the file system", std::nullopt, "Remove"});
    WAIT_FOR(!inventory.inventory().removingId);
    QCOMPARE(inventory.inventory().removalError, std::optional<std::string>(AgentClient::kDemonstrationRemovesNothing));

    // Even asked directly, the client starts no removal.
    auto stream = AgentClient::deletePaths({acme.string()}, AgentClient::Permanent::yes, AgentClient::Uninstall::no);
    QStringList said;
    connect(stream.get(), &AgentStream::received, this, [&said](const AgentEvent& event) {
      const auto* error = event.get<AgentEvent::Error>();
      said << (error ? QString::fromStdString(error->message) : QString("another event"));
    });
    QSignalSpy ended(stream.get(), &AgentStream::finished);
    WAIT_FOR(ended.count() == 1);
    QCOMPARE(said, QStringList{AgentClient::kDemonstrationRemovesNothing});

    // "Never Clean This" protects the sample in the state only: the user's whitelist stays as it was.
    QVERIFY(!state_->neverClean(acme.string()));
    QCOMPARE(state_->protectedPaths().back(), acme.string());

    QCOMPARE(removals.count(), 0);
    QVERIFY(fs::exists(acme / "src" / "main.rs"));
    QVERIFY(fs::exists(bundle / "Contents" / "Info.plist"));
    QVERIFY(!fs::exists(home / ".Trash") || fs::is_empty(home / ".Trash"));
    QVERIFY(!QFile::exists(AppFiles::historyFile()));
    QVERIFY(!QFile::exists(AppFiles::whitelistFile()));
  }
};

int runDemonstrationTest(int argc, char** argv) {
  DemonstrationTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "demonstration_test.moc"

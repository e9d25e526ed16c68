// The scan's results and the selection: the derived lists, the selection operations, stale
// items, and items held by applications that launch and quit.

#include <QSignalSpy>
#include <QtTest>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app_state_fixture.hpp"
#include "default_keys.hpp"

namespace {

// Turns the category pointers from recommended() and reviewNeeded() into their keys, in the same
// order. A QCOMPARE against a QStringList then checks both which categories appear and the order
// the state gives them.
QStringList keysOf(const std::vector<const CategoryResult*>& categories) {
  QStringList out;
  for (const CategoryResult* c : categories) out << QString::fromStdString(c->category);
  return out;
}

}  // namespace

class AppStateSelectionTest : public AppStateFixture {
  Q_OBJECT

 private slots:
  void derivedListsAndSelectionOperations() {
    // Automatic selection is off, so the selection is empty after the scan and each operation
    // below starts from nothing.
    rig_->defaults.setBoolean(DefaultKeys::autoSelectRecommended, false);
    statusScript(lines({statusLine(true, std::nullopt)}));
    scanScript(lines({
        result("user_cache", {{"/u/1"}, {"/u/elevated", 100, true}}),
        result("logs", {{"/g/1", 50}, {"/g/held", 50, false, std::nullopt, "Helper"}}, false),
        result("temp_files", {{"/t/1", 500}}),
        result("system_cache", {{"/s/1", 200}}),
        result("large_file", {{"/f/1", 300}}, false),
        scanFinished(),
    }));
    makeState();
    state_->rescan();
    WAIT_FOR(state_->phase().is<Phase::Ready>());

    // temp_files comes first here although user_cache arrived first, so the state orders the
    // recommended list itself rather than by arrival. The trailing false on logs and large_file is
    // what sends those two to reviewNeeded instead.
    QCOMPARE(keysOf(state_->recommended()), (QStringList{"temp_files", "user_cache", "system_cache"}));
    QCOMPARE(keysOf(state_->reviewNeeded()), (QStringList{"large_file", "logs"}));
    QVERIFY(state_->category("logs") != nullptr);
    // Category lookup is case-sensitive: "Logs" does not find "logs".
    QVERIFY(state_->category("Logs") == nullptr);
    QVERIFY(state_->selection().empty());

    state_->selectRecommended();
    // Only selectable items of recommended categories are taken. /u/elevated needs elevation and
    // stays out, and nothing from the review-needed categories is added.
    QCOMPARE(state_->selection(), (Paths{"/u/1", "/t/1", "/s/1"}));
    state_->selectEverything();
    // Review-needed categories are included now, but /u/elevated and the held /g/held are still
    // skipped.
    QCOMPARE(state_->selection(), (Paths{"/u/1", "/g/1", "/t/1", "/s/1", "/f/1"}));
    state_->selectNone();
    QVERIFY(state_->selection().empty());

    // Toggling asks only about the holder: an item that needs elevation can be chosen this way.
    const Item& elevated = itemAt(*state_, "user_cache", "/u/elevated");
    const Item& held = itemAt(*state_, "logs", "/g/held");
    state_->toggle(elevated);
    state_->toggle(held);
    // toggle refuses the held item but accepts the elevated one, so only /u/elevated is selected.
    QCOMPARE(state_->selection(), Paths{"/u/elevated"});
    QCOMPARE(state_->holder(held), std::optional<std::string>("Helper"));
    state_->setAll("user_cache", true);
    QCOMPARE(state_->selection(), (Paths{"/u/1", "/u/elevated"}));
    QCOMPARE(pathsOf(state_->selectedItems("user_cache")), (QStringList{"/u/1", "/u/elevated"}));
    QVERIFY(state_->selectedItems("missing").empty());
    state_->setAll("user_cache", false);  // also drops the item that needs elevation
    QVERIFY(state_->selection().empty());
    state_->setAll("user_cache", true);
    // Selecting the whole category again applies the selectable check, so /u/elevated, which only
    // toggle could add, does not come back.
    QCOMPARE(state_->selection(), Paths{"/u/1"});
    state_->toggle(itemAt(*state_, "user_cache", "/u/1"));
    QVERIFY(state_->selection().empty());

    QSignalSpy selection(state_.get(), &AppState::selectionChanged);
    state_->setAll("missing", true);
    state_->setAll("missing", false);
    state_->selectNone();  // already empty
    // Unknown keys and clearing an empty selection change nothing, and so emit no
    // selectionChanged.
    QCOMPARE(selection.count(), 0);
  }

  void selectStaleIsStrictlyOlder() {
    rig_->defaults.setBoolean(DefaultKeys::autoSelectRecommended, false);
    const uint64_t now = 1'750'000'000;
    rig_->clock.now = static_cast<double>(now);
    const uint64_t thirtyDays = 30 * 86'400;
    statusScript(lines({statusLine(true, std::nullopt)}));
    scanScript(lines({
        result("large_file",
               {{"/f/exactly-30-days", 100, false, now - thirtyDays},
                {"/f/older", 100, false, now - thirtyDays - 1},
                {"/f/recent", 100, false, now - 86'400},
                {"/f/never-used"},
                {"/f/older-elevated", 100, true, now - 3 * thirtyDays}},
               false),
        scanFinished(),
    }));
    makeState();
    state_->rescan();
    WAIT_FOR(state_->phase().is<Phase::Ready>());
    state_->toggle(itemAt(*state_, "large_file", "/f/recent"));
    // With a 30-day cutoff, /f/exactly-30-days sits on the boundary and is not taken. /f/older is
    // one second past it and is taken. /f/never-used has no date, and /f/older-elevated is stale
    // but not selectable. /f/recent was added by toggle beforehand.
    state_->selectStale("large_file", 30);
    QCOMPARE(state_->selection(), (Paths{"/f/older", "/f/recent"}));  // adds, never removes
    state_->selectStale("missing", 30);
    QCOMPARE(state_->selection(), (Paths{"/f/older", "/f/recent"}));
  }

  void applicationsLaunchingAndQuittingPruneHeldItems() {
    statusScript(lines({statusLine(true, std::nullopt)}));
    scanScript(lines({result("browser_data", {{"/b/mail", 100, false, std::nullopt, "Mail", "com.mail"}, {"/b/plain"}}),
                      scanFinished()}));
    makeState();
    state_->rescan();
    WAIT_FOR(state_->phase().is<Phase::Ready>());
    // Automatic selection is on here, so both items start selected; /b/mail counts as selectable
    // while com.mail is not running.
    QCOMPARE(state_->selection(), (Paths{"/b/mail", "/b/plain"}));
    const Item& mail = itemAt(*state_, "browser_data", "/b/mail");

    QSignalSpy generation(state_.get(), &AppState::processGenerationChanged);
    rig_->runningApps.launch("com.mail");
    QCOMPARE(generation.count(), 0);  // handled on a later turn, not inside the notification
    WAIT_FOR(generation.count() == 1);
    // Once com.mail runs, its item is pruned from the selection and holder() reports the
    // application's name.
    QCOMPARE(state_->selection(), Paths{"/b/plain"});
    QCOMPARE(state_->holder(mail), std::optional<std::string>("Mail"));
    state_->toggle(mail);
    // toggle refuses an item while the application holding it runs.
    QCOMPARE(state_->selection(), Paths{"/b/plain"});

    rig_->runningApps.quit("com.mail");
    WAIT_FOR(generation.count() == 2);
    // After the quit the holder clears, so toggle can add the item again.
    QVERIFY(!state_->holder(mail));
    state_->toggle(mail);
    QCOMPARE(state_->selection(), (Paths{"/b/mail", "/b/plain"}));

    // Two launches in quick succession: two steps, each followed by its own pruning.
    rig_->runningApps.launch("com.other");
    rig_->runningApps.launch("com.mail");
    // Each launch raises the count by one, taking it from 2 to 4. The pruning after the second
    // launch removes /b/mail again.
    WAIT_FOR(generation.count() == 4);
    QCOMPARE(generation.count(), 4);
    QCOMPARE(state_->selection(), Paths{"/b/plain"});
  }
};

int runAppStateSelectionTest(int argc, char** argv) {
  AppStateSelectionTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "app_state_selection_test.moc"

// The development page's frame, offscreen: the content states, when showing the page measures,
// the footer, and a removal run by the fake agent through the confirmation and failure alerts.

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>

#include <string>

#include <nlohmann/json.hpp>

#include "agent_client.hpp"
#include "development_fixture.hpp"
#include "drawn.hpp"
#include "settled.hpp"
#include "shown_text.hpp"

// Each slot gets a fresh world and fake agent from the fixture's init and loses it in cleanup, so
// scripts and runs never carry over between slots.
class DevelopmentFrameTest : public DevelopmentFixture {
  Q_OBJECT

 private slots:
  void contentStates() {
    // The view is not shown, so nothing starts a measurement. With no content and no error it
    // shows progress.
    auto view = makeView(false);
    QCOMPARE(shownContent(*view), QString("progress"));
    // An error with no content shows the unavailable view. Its description is the error text
    // itself, under a fixed title and the hammer.slash symbol.
    Probe::setInventoryError(inventory(), "The engine returned no inventory.");
    QCOMPARE(shownContent(*view), QString("error"));
    QCOMPARE(velloran_test::labelText(velloran_test::named<ui::ContentUnavailableView>(&*view, "unavailableView"),
                                      "placeholderTitle"),
             QString("Can't read your toolchains"));
    QCOMPARE(velloran_test::labelText(velloran_test::named<ui::ContentUnavailableView>(&*view, "unavailableView"),
                                      "placeholderDescription"),
             QString("The engine returned no inventory."));
    QVERIFY(velloran_test::drawsSymbol(velloran_test::named<ui::ContentUnavailableView>(&*view, "unavailableView")
                                           ->findChild<ui::SymbolView*>("placeholderSymbol"),
                                       "hammer.slash"));
    // Content wins over an error.
    Probe::setInvToolchains(inventory(),
                            {group("Gradle caches", "/g", {version("8", "/g/8", 1, VersionStatus::inUse)})});
    // A toolchain group is enough for the list, even while the error is still set.
    QCOMPARE(shownContent(*view), QString("list"));
    // Homebrew alone is no content.
    Probe::setInvToolchains(inventory(), {});
    // With the toolchains cleared, a Homebrew section alone still leaves the error view. Clearing
    // the error then falls back to progress, not the list.
    Probe::setInvHomebrew(inventory(), HomebrewSection{5, 1});
    QCOMPARE(shownContent(*view), QString("error"));
    Probe::setInventoryError(inventory(), std::nullopt);
    QCOMPARE(shownContent(*view), QString("progress"));
  }

  // Showing the page measures once when nothing is measured; an inventory that finds only
  // Homebrew's cleanup ends in the error view.
  void showingThePageMeasuresOnlyWhenNeeded() {
    // The agent holds its Homebrew-only line until "go" is released, so the test can see the page
    // while loading is still true.
    world_->agent->script(
        "inventory",
        {"wait-for go",
         "line " + nlohmann::json{{"type", "inventory_homebrew"}, {"cleanup_bytes", 7}, {"cleanup_items", 3}}.dump()});
    auto view = makeView();
    // Showing the page started a measurement, because nothing had been measured.
    WAIT_FOR(inventory().inventory().loading);
    QCOMPARE(shownContent(*view), QString("progress"));
    // While a run is under way, the footer shows its progress and hides Measure Again.
    QVERIFY(velloran_test::named<QWidget>(&*view, "footerProgress")->isVisible());
    QVERIFY(!velloran_test::named<QPushButton>(&*view, "measureAgainButton")->isVisible());
    view->hide();
    view->show();  // while the run is under way: no second run
    world_->agent->release("go");
    WAIT_FOR(!inventory().inventory().loading);
    WAIT_UNTIL_SETTLED();
    // The hide and show during the run started no second run. The Homebrew-only result ends in the
    // error view with the engine's no-inventory message.
    QCOMPARE(world_->agent->runsOf("inventory").size(), 1);
    QCOMPARE(shownContent(*view), QString("error"));
    QCOMPARE(velloran_test::labelText(velloran_test::named<ui::ContentUnavailableView>(&*view, "unavailableView"),
                                      "placeholderDescription"),
             QString("The engine returned no inventory."));
    // Once the run has ended, Measure Again is offered.
    QVERIFY(velloran_test::named<QPushButton>(&*view, "measureAgainButton")->isVisible());

    // After a complete run, showing the page again starts nothing.
    Probe::setInventoryComplete(inventory(), true);
    // The inventory is now marked complete, so showing the page again must not start a run.
    view->hide();
    view->show();
    WAIT_UNTIL_SETTLED();
    QCOMPARE(world_->agent->runsOf("inventory").size(), 1);
    // "Measure Again" does.
    QTest::mouseClick(velloran_test::named<QPushButton>(&*view, "measureAgainButton"), Qt::LeftButton);
    // Measure Again starts a run even when the inventory is complete.
    WAIT_FOR(world_->agent->runsOf("inventory").size() == 2);
  }

  void footer() {
    // A complete inventory, so showing the page starts no measurement.
    complete();
    auto view = makeView();
    // The projects label and its symbol stay hidden until a scan scope is set.
    QVERIFY(!velloran_test::named<QLabel>(&*view, "projectsLabel")->isVisible());
    QVERIFY(!velloran_test::named<QWidget>(&*view, "projectsSymbol")->isVisible());
    // With no roots and a count of 1, the label appears and uses the exact wording checked below.
    Probe::setInvScope(inventory(), {}, 1);
    QVERIFY(velloran_test::named<QLabel>(&*view, "projectsLabel")->isVisible());
    QCOMPARE(velloran_test::named<QLabel>(&*view, "projectsLabel")->text(),
             QString("Read 1 project files in no project folders"));
    // Each root is named by its last path component, and a trailing slash is ignored. The tooltip
    // lists the full roots one per line.
    Probe::setInvScope(inventory(), {"/Users/me/code", "/srv/work/"}, 42);
    QCOMPARE(velloran_test::named<QLabel>(&*view, "projectsLabel")->text(),
             QString("Read 42 project files in code and work"));
    QCOMPARE(velloran_test::named<QLabel>(&*view, "projectsLabel")->toolTip(), QString("/Users/me/code\n/srv/work/"));

    QCOMPARE(velloran_test::named<QPushButton>(&*view, "diagnosticsButton")->text(), QString("Copy Diagnostic Report"));
    QVERIFY(velloran_test::named<QPushButton>(&*view, "diagnosticsButton")->isEnabled());
    // While diagnosticsCopied is set, the button reads Copied and is disabled. The flag is reset
    // before the real run.
    Probe::setDiagnosticsCopied(inventory(), true);
    QCOMPARE(velloran_test::named<QPushButton>(&*view, "diagnosticsButton")->text(), QString("Copied"));
    QVERIFY(!velloran_test::named<QPushButton>(&*view, "diagnosticsButton")->isEnabled());
    Probe::setDiagnosticsCopied(inventory(), false);
    // The agent answers the diagnostics request with a single report line. Clicking the button
    // runs it, and the report lands on the clipboard.
    world_->agent->script(
        "diagnostics",
        FakeAgentScenario::lines({nlohmann::json{{"type", "diagnostics"}, {"report", "the report"}}.dump()}));
    QTest::mouseClick(velloran_test::named<QPushButton>(&*view, "diagnosticsButton"), Qt::LeftButton);
    WAIT_FOR(inventory().inventory().diagnosticsCopied);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("the report"));
    QCOMPARE(velloran_test::named<QPushButton>(&*view, "diagnosticsButton")->text(), QString("Copied"));
  }

  void devTailLeavesOutTheToolchains() {
    // The variable is only set, to an empty value, and that alone drops the toolchain rows,
    // leaving the Homebrew rows. cleanup unsets it for the next slot.
    qputenv("VELLORAN_SHOT_DEV_TAIL", "");
    Probe::setInvToolchains(inventory(),
                            {group("Gradle caches", "/g", {version("8", "/g/8", 1, VersionStatus::inUse)})});
    Probe::setInvHomebrew(inventory(), HomebrewSection{5, 1});
    complete();
    auto view = makeView();
    QCOMPARE(shownContent(*view), QString("list"));
    QCOMPARE(rowIds(*view), QStringList({"homebrew", "homebrew:cleanup"}));
  }

  // A removal from a row's button: confirmation, cancel, confirm; the agent gets exactly the
  // record's kind and id; meanwhile the row shows progress and the other buttons are disabled.
  void removalRunsThroughTheConfirmation() {
    // Two unreferenced NDK versions, so each row starts with its own removal button.
    Probe::setInvToolchains(inventory(), {group("Android NDK", "/n",
                                                {version("23.1", "/n/23", 1'500'000'000, VersionStatus::unreferenced),
                                                 version("21.4", "/n/21", 900'000'000, VersionStatus::unreferenced)})});
    complete();
    auto view = makeView();
    // A version row's id is "toolchain:" + root + ":version:" + path.
    const std::string first = "toolchain:/n:version:/n/23";
    const std::string second = "toolchain:/n:version:/n/21";
    QCOMPARE(slot(*view, first), dev::SlotState::button);

    // The first click is cancelled: no removal is recorded, and the agent never runs.
    click(*view, first);
    QVERIFY(confirmation(*view));
    QCOMPARE(confirmation(*view)->text(), QString("Remove NDK 23.1?"));
    QCOMPARE(confirmation(*view)->informativeText(), QString("Handled by sdkmanager."));
    QStringList buttons;
    for (QAbstractButton* b : confirmation(*view)->buttons()) buttons << b->text();
    QCOMPARE(buttons.size(), 2);
    QVERIFY(buttons.contains("Remove") && buttons.contains("Cancel"));
    QCOMPARE(confirmation(*view)->buttonRole(velloran_test::buttonNamed(confirmation(*view), "Remove")),
             QMessageBox::DestructiveRole);

    velloran_test::buttonNamed(confirmation(*view), "Cancel")->click();
    QTRY_VERIFY(!confirmation(*view));
    QVERIFY(!inventory().inventory().removingId);
    WAIT_UNTIL_SETTLED();
    QCOMPARE(world_->agent->runsOf("remove-inventory").size(), 0);

    // The script reads the request from stdin, then holds until "go". That keeps the removal in
    // progress long enough to check the slots, and only then does it report success for exactly
    // this record.
    const InventoryRemoval expected{"sdk", "ndk;23.1", "NDK 23.1", "sdkmanager", std::nullopt, "Remove"};
    world_->agent->script("remove-inventory", {"read-stdin", "wait-for go", "line " + removedLine(expected, true)});
    click(*view, first);
    // The confirmation names what goes, who removes it and how.
    QCOMPARE(confirmation(*view)->text(), QString("Remove NDK 23.1?"));
    QCOMPARE(confirmation(*view)->informativeText(), QString("Handled by sdkmanager."));
    velloran_test::buttonNamed(confirmation(*view), "Remove")->click();
    QTRY_VERIFY(!confirmation(*view));
    // removingId is the removal key, kind then id with a colon between: "sdk:ndk;23.1".
    QCOMPARE(inventory().inventory().removingId, std::optional<std::string>("sdk:ndk;23.1"));
    QCOMPARE(slot(*view, first), dev::SlotState::progress);
    // While one removal runs, every other row's button is disabled.
    QCOMPARE(slot(*view, second), dev::SlotState::disabledButton);
    // A disabled button does nothing.
    QTest::mouseClick(developmentList(*view)->viewport(), Qt::LeftButton, {},
                      buttonRect(*view, rowOfId(*view, second)).center());
    QVERIFY(!confirmation(*view));

    // Waits for the request to have been read as well as for the run, so the keys can be checked.
    WAIT_FOR(world_->agent->runsOf("remove-inventory").size() == 1 &&
             !FakeAgentScenario::requestOf(world_->agent->runsOf("remove-inventory")[0]).isEmpty());
    const QJsonObject request = FakeAgentScenario::requestOf(world_->agent->runsOf("remove-inventory")[0]);
    // The request carries only the kind and id, none of the record's display texts.
    QCOMPARE(request.keys(), QStringList({"id", "kind"}));
    QCOMPARE(request["kind"].toString(), QString("sdk"));
    QCOMPARE(request["id"].toString(), QString("ndk;23.1"));
    world_->agent->release("go");
    WAIT_FOR(!inventory().inventory().removingId);
    // A successful removal drops the row from the list and frees the other buttons again.
    QCOMPARE(rowOfId(*view, first), -1);  // applied to the list
    QCOMPARE(slot(*view, second), dev::SlotState::button);
    QVERIFY(!failureAlert(*view));
  }

  void failedRemovalShowsTheAlert() {
    // One emulator, last modified 90 days before the fixed time.
    Probe::setInvEmulators(inventory(), {emulator("Old", static_cast<int64_t>(kNow) - 90 * kDay)}, 6'000'000'000);
    complete();
    auto view = makeView();
    // The emulator's path comes from its name alone, so a second emulator("Old", 0) gives the same
    // row id and the same wipe record.
    const InventoryRemoval wipe = dev::wipeRemoval(emulator("Old", 0));
    const struct {
      std::string line;
      QString message;
    } cases[] = {
        {removedLine(wipe, false, "The emulator is running."), "The emulator is running."},
        {removedLine(wipe, false), "The tool refused."},
        {nlohmann::json{{"type", "error"}, {"message", "engine broke"}}.dump(), "engine broke"},
    };
    // Each case scripts a fresh failing run: a refusal with its own message, a refusal with no
    // error that shows the generic text, and an agent error line whose message is shown.
    for (const auto& c : cases) {
      world_->agent->script("remove-inventory", {"read-stdin", "line " + c.line});
      click(*view, "emulator:" + emulator("Old", 0).path + ":data");
      QVERIFY(confirmation(*view));
      QCOMPARE(confirmation(*view)->text(), QString("Wipe “Old”?"));
      velloran_test::buttonNamed(confirmation(*view), "Wipe")->click();
      WAIT_FOR(failureAlert(*view) != nullptr);
      // The alert can appear before the run ends, so the test also waits for removingId to clear.
      WAIT_FOR(!inventory().inventory().removingId);  // the run ends after its failure arrived
      QCOMPARE(failureAlert(*view)->text(), QString("Couldn't remove that"));
      QCOMPARE(failureAlert(*view)->informativeText(), c.message);
      QCOMPARE(failureAlert(*view)->buttons().size(), 1);
      QCOMPARE(failureAlert(*view)->buttons()[0]->text(), QString("OK"));
      failureAlert(*view)->buttons()[0]->click();
      QTRY_VERIFY(!failureAlert(*view));
      // Dismissing the alert clears removalError, and a failed wipe leaves the inventory as it
      // was.
      QVERIFY(!inventory().inventory().removalError);
      QCOMPARE(inventory().inventory().emulators.size(), size_t(1));  // the inventory stays as it was
    }

    // Demonstration mode removes nothing from the real inventory: the same alert says so, and
    // the emulator stays.
    qputenv("VELLORAN_MOCK", "1");
    // The scope guard unsets VELLORAN_MOCK even if a failed check returns early from the slot.
    const auto endDemonstration = qScopeGuard([] { qunsetenv("VELLORAN_MOCK"); });
    click(*view, "emulator:" + emulator("Old", 0).path + ":data");
    velloran_test::buttonNamed(confirmation(*view), "Wipe")->click();
    // In demonstration mode the alert comes with no agent run, and it carries AgentClient's fixed
    // demonstration text.
    WAIT_FOR(failureAlert(*view) != nullptr && !inventory().inventory().removingId);
    QCOMPARE(failureAlert(*view)->text(), QString("Couldn't remove that"));
    QCOMPARE(failureAlert(*view)->informativeText(), QString(AgentClient::kDemonstrationRemovesNothing));
    QCOMPARE(inventory().inventory().emulators.size(), size_t(1));
    QCOMPARE(slot(*view, "emulator:" + emulator("Old", 0).path + ":data"), dev::SlotState::button);

    const auto runs = world_->agent->runsOf("remove-inventory");
    // Only the three loop cases reached the agent, each as an avd-wipe of "Old".
    QCOMPARE(runs.size(), 3);  // none from the demonstration
    for (const QJsonObject& run : runs) {
      QCOMPARE(FakeAgentScenario::requestOf(run)["kind"].toString(), QString("avd-wipe"));
      QCOMPARE(FakeAgentScenario::requestOf(run)["id"].toString(), QString("Old"));
    }
  }

  // Names are text, never markup: an emulator named like markup is named as it is in the
  // confirmation, and so is a file the tool's refusal names, with the rest of its words.
  void namesWithMarkupShowAsText() {
    // An emulator name that reads like markup.
    const AvdDevice device = emulator("a<br>b", static_cast<int64_t>(kNow) - 90 * kDay);
    Probe::setInvEmulators(inventory(), {device}, 6'000'000'000);
    complete();
    auto view = makeView();
    const QString refusal = "<i></i>report<!-- is open in the emulator; close it and try again.";
    // The refusal holds markup-like fragments around the words, to check they are shown as they
    // are.
    world_->agent->script("remove-inventory", {"read-stdin", "line " + removedLine(dev::wipeRemoval(device), false,
                                                                                   refusal.toStdString())});
    click(*view, "emulator:" + device.path + ":data");
    QMessageBox* box = confirmation(*view);
    QVERIFY(box);
    // The box is plain text and no label renders markup, so the name appears literally inside the
    // curly quotes.
    QCOMPARE(box->textFormat(), Qt::PlainText);
    for (QLabel* label : box->findChildren<QLabel*>())
      QVERIFY2(!velloran_test::showsAsMarkup(label), qPrintable(label->text()));
    QCOMPARE(velloran_test::shownText(box->findChild<QLabel*>("qt_msgbox_label")), QString("Wipe “a<br>b”?"));

    velloran_test::buttonNamed(box, "Wipe")->click();
    WAIT_FOR(failureAlert(*view) != nullptr && !inventory().inventory().removingId);
    QMessageBox* failure = failureAlert(*view);
    QCOMPARE(failure->textFormat(), Qt::PlainText);
    auto* message = failure->findChild<QLabel*>("qt_msgbox_informativelabel");
    QVERIFY(message && !velloran_test::showsAsMarkup(message));
    // The refusal is shown exactly as the agent sent it.
    QCOMPARE(velloran_test::shownText(message), refusal);
    failure->buttons()[0]->click();
    QTRY_VERIFY(!failureAlert(*view));
  }
};

int runDevelopmentFrameTest(int argc, char** argv) {
  DevelopmentFrameTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "development_frame_test.moc"

// The review sheet in its three phases: what it shows for a given state, and what its
// buttons and keys do to the clean flow.

#include <QJsonArray>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include "agent_lines.hpp"
#include "drawn.hpp"
#include "kit.hpp"
#include "review_sheet.hpp"
#include "views_fixture.hpp"

using namespace velloran;
using namespace velloran_test;
using namespace velloran_test::agent_lines;

namespace {

// Builds one selected-looking item whose name is the text after the last slash, so "/c/a" gives
// "a"; with no slash, rfind yields npos and npos + 1 wraps to 0, giving the whole path. The
// evidence's third field carries `regenerates`, which the sheet uses to tell rebuildable data from
// the user's own files.
Item item(const std::string& category, const std::string& path, uint64_t size, bool regenerates) {
  Item i;
  i.path = path;
  i.name = path.substr(path.rfind('/') + 1);
  i.sizeBytes = size;
  i.category = category;
  i.risk = "safe";
  i.evidence = Evidence{"Safe because " + category, "After: " + category, regenerates};
  return i;
}

// Adds up the items' sizes before they are moved into the result, because after the move `items`
// would be empty; for the caches below that gives 300'000 + 200'000 = 500'000 bytes.
CategoryResult category(const std::string& key, const std::string& name, std::vector<Item> items) {
  CategoryResult c;
  c.category = key;
  c.displayName = name;
  c.risk = "safe";
  for (const Item& i : items) c.totalBytes += i.sizeBytes;
  c.items = std::move(items);
  return c;
}

// Caches regenerate; the six large files do not, and their evidence is the agent's, which
// speaks of the Trash; the logs are never selected.
std::vector<CategoryResult> results() {
  // Six files of 1'000'000 bytes each, so selecting all six counts as 6 MB in decimal units.
  std::vector<Item> files;
  for (int n = 1; n <= 6; ++n) {
    files.push_back(item("large_file", "/f/file" + std::to_string(n), 1'000'000, false));
    // Replaces the "Safe because …" evidence that item() wrote; these are the exact lines
    // groupLinesSayWhatWillHappen expects, and the second one mentions the Trash so permanent mode
    // has a line to rewrite.
    files.back().evidence = Evidence{"This is your file — surfaced only because of its size",
                                     "Moved to Trash so you can recover it if needed", false};
  }
  // Three groups in a fixed order: caches (regenerate), large files (do not), and a 10-byte log
  // that no test selects, so "group:logs" is never shown.
  return {category("user_cache", "User Caches",
                   {item("user_cache", "/c/a", 300'000, true), item("user_cache", "/c/b", 200'000, true)}),
          category("large_file", "Large Files", files), category("logs", "Logs", {item("logs", "/l/x", 10, true)})};
}

QString textOf(QWidget* root, const QString& name) {
  QWidget* w = shown(root, name);
  if (!w) return QStringLiteral("<none>");
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* s = qobject_cast<ui::SymbolLabel*>(w)) return s->label()->text();
  if (auto* b = qobject_cast<QPushButton*>(w)) return b->text();
  return QStringLiteral("<?>");
}

}  // namespace

// Each test gets a fresh ViewsWorld with the fake agent, and builds a ReviewSheet on its state
// only after putting that state into the phase under test.
class ReviewSheetTest : public QObject {
  Q_OBJECT

  std::unique_ptr<ViewsWorld> world_;
  // Valid only between init() and cleanup(), which create and destroy the world that owns the
  // state.
  AppState& state() { return *world_->state; }

  // Loads the categories first so the selected paths name items that exist, then starts the
  // review; the sheets in these tests are built only after this call, so they open in the
  // reviewing phase.
  void select(const std::set<std::string>& paths) {
    AppStateProbe::setCategories(state(), results());
    AppStateProbe::setSelection(state(), paths);
    state().beginReview();
  }

 private slots:
  // The directory is static so it lives for the whole run; pointing XDG_CONFIG_HOME at it keeps
  // settings written by the tests out of the real configuration.
  void initTestCase() {
    static QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    // A fixed English locale makes sizes format with a dot, as in "6.2 MB" and "2.48 GB", whatever
    // the machine's locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  }
  // Each test starts with a new world, so agent scripts, selection and clean phase never carry
  // over between tests.
  void init() { world_ = std::make_unique<ViewsWorld>(VELLORAN_FAKE_AGENT_PATH); }
  // Destroys the world after each test, before the next init() builds another.
  void cleanup() { world_.reset(); }

  // Permanent mode wins over everything else; otherwise the footer depends on how many selected
  // items regenerate: all of them (the caches), none ("/f/file1"), or some ("/c/a" with
  // "/f/file2").
  void footerFollowsTheSelection_data() {
    QTest::addColumn<bool>("permanent");
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("action");
    QTest::newRow("permanent") << true << QStringList{"/c/a", "/f/file1"}
                               << "Deleted permanently — this can't be undone"
                               << "Delete Permanently";
    QTest::newRow("all scratch") << false << QStringList{"/c/a", "/c/b"}
                                 << "Deleted directly — apps and tools rebuild all of it"
                                 << "Clean";
    QTest::newRow("none scratch") << false << QStringList{"/f/file1"}
                                  << "Items move to Trash and can be restored until you empty it"
                                  << "Move to Trash";
    QTest::newRow("mixed") << false << QStringList{"/c/a", "/f/file2"}
                           << "Rebuildable data is deleted; your files go to the Trash"
                           << "Clean";
  }
  // Checks the footer text, the primary button's wording, and that the permanent warning and the
  // deletion-mode line take turns being shown.
  void footerFollowsTheSelection() {
    QFETCH(bool, permanent);
    QFETCH(QStringList, paths);
    QFETCH(QString, text);
    QFETCH(QString, action);
    // The mode is set before the review begins and before the sheet is built, so the sheet reads
    // it while it builds.
    state().setPermanentDelete(permanent);
    std::set<std::string> selected;
    for (const QString& p : paths) selected.insert(p.toStdString());
    select(selected);
    ReviewSheet sheet(state());
    QCOMPARE(textOf(&sheet, "footer"), text);
    QCOMPARE(textOf(&sheet, "primaryButton"), action);
    QCOMPARE(shown(&sheet, "permanentWarning") != nullptr, permanent);
    QCOMPARE(shown(&sheet, "deletionMode") == nullptr, permanent);
    if (permanent) {
      const auto* symbol = shown<ui::SymbolLabel>(&sheet, "footer")->findChild<ui::SymbolView*>();
      // The footer's symbol must resolve to the system red for the symbol's own palette, not just
      // to some red.
      QCOMPARE(symbol->color(), ui::resolve(ui::Tint(SystemColor::red), symbol->palette()));
    }
  }

  // Every line of a group says what will happen in the mode chosen: deleting permanently, no
  // line promises the Trash.
  void groupLinesSayWhatWillHappen_data() {
    // Caches keep their two evidence lines in both modes and only gain "Deleted directly" when not
    // permanent; large files lose the Trash promise when permanent.
    QTest::addColumn<bool>("permanent");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QStringList>("lines");
    const QString yours = "This is your file — surfaced only because of its size";
    QTest::newRow("caches") << false << "user_cache"
                            << QStringList{"Safe because user_cache", "After: user_cache", "Deleted directly"};
    QTest::newRow("large files") << false << "large_file"
                                 << QStringList{yours, "Moved to Trash so you can recover it if needed",
                                                "Moves to the Trash"};
    QTest::newRow("caches, permanently") << true << "user_cache"
                                         << QStringList{"Safe because user_cache", "After: user_cache"};
    QTest::newRow("large files, permanently")
        << true << "large_file" << QStringList{yours, "Deleted permanently — it can't be recovered"};
  }
  void groupLinesSayWhatWillHappen() {
    QFETCH(bool, permanent);
    QFETCH(QString, group);
    QFETCH(QStringList, lines);
    state().setPermanentDelete(permanent);
    // One cache and two files are selected so both groups are present in every row.
    select({"/c/a", "/f/file1", "/f/file2"});
    ReviewSheet sheet(state());
    QWidget* shownGroup = shown(&sheet, "group:" + group);
    QVERIFY(shownGroup);
    QStringList texts;
    // Only labels visible within the sheet count, so a hidden deletion-mode line does not appear
    // in the list.
    for (auto* label : shownGroup->findChildren<ui::SymbolLabel*>())
      if (label->isVisibleTo(&sheet)) texts << label->label()->text();
    QCOMPARE(texts, lines);
  }

  // The after-effect text is rewritten only in permanent mode and only when it speaks of the
  // Trash. "Trashcan Pro" contains the letters "trash" without being about the Trash, so it must
  // pass through unchanged.
  void afterEffectLine_data() {
    QTest::addColumn<QString>("afterEffect");
    QTest::addColumn<bool>("permanent");
    QTest::addColumn<QString>("line");
    const QString trash = "Moved to Trash so you can recover it if needed";
    const QString reinstall = "You'd need to re-download it to reinstall";
    QTest::newRow("to the Trash") << trash << false << trash;
    QTest::newRow("to the Trash, permanently") << trash << true << "Deleted permanently — it can't be recovered";
    QTest::newRow("other words, permanently") << reinstall << true << reinstall;
    QTest::newRow("a word that holds \"trash\"")
        << "Trashcan Pro will start fresh" << true << "Trashcan Pro will start fresh";
  }
  void afterEffectLine() {
    QFETCH(QString, afterEffect);
    QFETCH(bool, permanent);
    QFETCH(QString, line);
    // Called statically with `regenerates` false, so only the text and the mode decide the line.
    QCOMPARE(ReviewSheet::afterEffectLine(Evidence{"safe", afterEffect.toStdString(), false}, permanent), line);
  }

  // "/c/b" (200'000) plus six files (6'000'000) is 6'200'000 bytes, shown as "6.2 MB across 7
  // items". The file group lists five rows in path order and sums up the sixth as "and 1 more".
  void groupsShowFiveRowsThenTheRest() {
    select({"/c/b", "/f/file1", "/f/file2", "/f/file3", "/f/file4", "/f/file5", "/f/file6"});
    ReviewSheet sheet(state());
    QCOMPARE(textOf(&sheet, "summary"), QStringLiteral("6.2 MB across 7 items"));
    QWidget* cache = shown(&sheet, "group:user_cache");
    QWidget* files = shown(&sheet, "group:large_file");
    QVERIFY(cache && files);
    QVERIFY(!shown(&sheet, "group:logs"));  // nothing of it is selected
    QCOMPARE(textOf(cache, "groupCount"), QStringLiteral("1 item · 200 KB"));
    QCOMPARE(textOf(cache, "deletionMode"), QStringLiteral("Deleted directly"));
    QCOMPARE(cache->findChildren<ui::ElidedLabel*>("itemName").size(), 1);
    QVERIFY(!shown(cache, "moreLine"));
    QCOMPARE(textOf(files, "groupCount"), QStringLiteral("6 items · 6 MB"));
    QCOMPARE(textOf(files, "deletionMode"), QStringLiteral("Moves to the Trash"));
    const auto names = files->findChildren<ui::ElidedLabel*>("itemName");
    QCOMPARE(names.size(), 5);
    QCOMPARE(names.front()->accessibleName(), QStringLiteral("file1"));
    QCOMPARE(textOf(files, "moreLine"), QStringLiteral("and 1 more"));
    // Saves a picture of the sheet under this name once its texts have been checked.
    keepShot(&sheet, "review-reviewing");

    // Five selected: five rows and no extra line.
    AppStateProbe::setSelection(state(), {"/f/file1", "/f/file2", "/f/file3", "/f/file4", "/f/file5"});
    // Looked up again after the selection changes, because the sheet may rebuild the group in
    // place of the old widget.
    files = shown(&sheet, "group:large_file");
    QCOMPARE(files->findChildren<ui::ElidedLabel*>("itemName").size(), 5);
    QVERIFY(!shown(files, "moreLine"));
    QCOMPARE(textOf(&sheet, "summary"), QStringLiteral("5 MB across 5 items"));
  }

  // Only saves a picture of a permanent review; it asserts nothing.
  void permanentReviewShot() {
    state().setPermanentDelete(true);
    select({"/c/a", "/f/file1", "/f/file2"});
    ReviewSheet sheet(state());
    sheet.show();
    keepShot(&sheet, "review-permanent");
  }

  // Escape leaves a review; Return starts the clean; nothing dismisses the sheet while the clean
  // runs; Return after it finishes is Done.
  void reviewingKeys() {
    select({"/c/a"});
    {
      ReviewSheet sheet(state());
      sheet.show();
      QTest::keyClick(&sheet, Qt::Key_Escape);
      // Escape during the review clears the phase entirely, which is why beginReview() is called
      // again below.
      QVERIFY(!state().cleanPhase());
    }
    // Return starts the clean, and the primary button is off at once.
    world_->agent->script("delete", {"read-stdin", "wait-for go", "line " + deleteResult("/c/a", true, 300'000),
                                     "line " + deleteFinished(300'000, 1, 0)});
    // The "wait-for go" step holds the delete until release("go"), which keeps the clean in its
    // Working phase long enough to press keys at it; the status answer supplies disk figures for
    // afterwards.
    world_->agent->script("status", FakeAgentScenario::lines({statusLine(true, DiskInfo{1000, 500, 500})}));
    state().beginReview();
    ReviewSheet sheet(state());
    sheet.show();
    QPushButton* primary = shown<QPushButton>(&sheet, "primaryButton");
    QTest::keyClick(&sheet, Qt::Key_Return);
    // The button is checked straight after the key press, without waiting, so a second Return can
    // never start a second clean.
    QVERIFY(!primary->isEnabled());
    QVERIFY(state().cleanPhase()->is<CleanPhase::Working>());
    QCOMPARE(textOf(&sheet, "progressText"), QStringLiteral("Cleaning 0 of 1…"));
    keepShot(&sheet, "review-working");
    // While it runs neither key does anything, nor does closing the window.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    QTest::keyClick(&sheet, Qt::Key_Return);
    // close() returning false means the window refused to close while the clean is running.
    QVERIFY(!sheet.close());
    QVERIFY(state().cleanPhase()->is<CleanPhase::Working>());
    WAIT_FOR(world_->agent->runsOf("delete").size() == 1);
    world_->agent->release("go");
    WAIT_FOR(state().cleanPhase()->is<CleanPhase::Finished>());
    QVERIFY(shown(&sheet, "headline"));
    QTest::keyClick(&sheet, Qt::Key_Return);  // Done
    QVERIFY(!state().cleanPhase());
  }

  // A clean of zero items still gets a progress bar with maximum 1, since a QProgressBar whose
  // range is 0 to 0 shows a busy indicator instead of progress.
  void workingOfNothing() {
    state().setCleanPhase(CleanPhase::working(0, 0));
    ReviewSheet sheet(state());
    auto* bar = shown<QProgressBar>(&sheet, "progress");
    QCOMPARE(bar->maximum(), 1);
    QCOMPARE(bar->value(), 0);
    QCOMPARE(textOf(&sheet, "progressText"), QStringLiteral("Cleaning 0 of 0…"));
  }

  // Sizes are decimal: 2'480'343'613 bytes reads "2.48 GB", 1'000 reads "1 KB" and 1'500'000 reads
  // "1.5 MB". The Empty Trash button shows the Trash's own 2'000'000 bytes as "2 MB", not what
  // this clean moved.
  void finishedTexts_data() {
    QTest::addColumn<qulonglong>("freed");
    QTest::addColumn<qulonglong>("trashed");
    QTest::addColumn<int>("failed");
    QTest::addColumn<bool>("readableTrash");
    QTest::addColumn<QString>("headline");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("emptyButton");
    QTest::addColumn<QString>("failedText");
    QTest::newRow("freed only") << 2'480'343'613ull << 0ull << 0 << true << "Freed 2.48 GB"
                                << "<none>"
                                << "<none>"
                                << "<none>";
    QTest::newRow("nothing") << 0ull << 0ull << 0 << true << "Freed Zero KB"
                             << "<none>"
                             << "<none>"
                             << "<none>";
    QTest::newRow("moved only") << 0ull << 1'500'000ull << 0 << true << "Moved 1.5 MB to the Trash"
                                << "That space comes back when the Trash is emptied."
                                << "Empty Trash (2 MB)…"
                                << "<none>";
    // When something was both freed and trashed, the trashed amount moves into the note, whose
    // size uses a non-breaking space.
    QTest::newRow("both") << 1'000ull << 1'500'000ull << 2 << true << "Freed 1 KB"
                          << "Also moved 1.5\u00A0MB to the Trash. That space comes back when the Trash is emptied."
                          << "Empty Trash (2 MB)…"
                          << "2 items couldn't be cleaned";
    QTest::newRow("one failure") << 1'000ull << 0ull << 1 << true << "Freed 1 KB"
                                 << "<none>"
                                 << "<none>"
                                 << "1 item couldn't be cleaned";
    // An unreadable Trash gets no button, only advice to empty it by hand.
    QTest::newRow("unreadable trash") << 0ull << 1'500'000ull << 0 << false << "Moved 1.5 MB to the Trash"
                                      << "Empty the Trash in Finder to get that space back."
                                      << "<none>"
                                      << "<none>";
  }
  void finishedTexts() {
    QFETCH(qulonglong, freed);
    QFETCH(qulonglong, trashed);
    QFETCH(int, failed);
    QFETCH(bool, readableTrash);
    QFETCH(QString, headline);
    QFETCH(QString, note);
    QFETCH(QString, emptyButton);
    QFETCH(QString, failedText);
    // 53'687'091 free bytes reads "53.7 MB"; the other disk fields do not appear in these texts.
    AppStateProbe::setDisk(state(), DiskInfo{500'000'000'000, 53'687'091, 0});
    state().setTrash(TrashInfo{readableTrash, 2'000'000, {"/t/1", "/t/2"}});
    state().setCleanPhase(CleanPhase::finished(
        freed, trashed, failed, failed ? std::optional<std::string>("Operation not permitted") : std::nullopt));
    ReviewSheet sheet(state());
    QCOMPARE(textOf(&sheet, "headline"), headline);
    QCOMPARE(textOf(&sheet, "freeSpace"), QStringLiteral("This Mac has 53.7 MB free"));
    QCOMPARE(textOf(&sheet, "trashNote"), note);
    QCOMPARE(textOf(&sheet, "emptyTrashButton"), emptyButton);
    // The Trash symbol appears only when nothing was freed and something was moved; every other
    // outcome shows the checkmark seal.
    QVERIFY(velloran_test::drawsSymbol(shown<ui::SymbolView>(&sheet, "outcomeSymbol"),
                                       freed == 0 && trashed > 0 ? "trash.circle.fill" : "checkmark.seal.fill"));
    // Only failures show the count and the agent's reason; the picture is taken in the fullest
    // case, the "both" row.
    if (failed) {
      QCOMPARE(textOf(&sheet, "failedLabel"), failedText);
      QCOMPARE(textOf(&sheet, "failReason"), QStringLiteral("Operation not permitted"));
      sheet.show();
      keepShot(&sheet, "review-finished");
    } else {
      QVERIFY(!shown(&sheet, "failedLabel"));
    }
  }

  // Without disk or Trash information, the free-space line and the button are left out and the
  // note falls back to emptying the Trash by hand; Escape on a finished sheet clears the phase.
  void finishedWithoutDiskOrTrash() {
    state().setCleanPhase(CleanPhase::finished(0, 10, 0, std::nullopt));
    ReviewSheet sheet(state());
    QVERIFY(!shown(&sheet, "freeSpace"));
    QVERIFY(!shown(&sheet, "emptyTrashButton"));
    QCOMPARE(textOf(&sheet, "trashNote"), QStringLiteral("Empty the Trash in Finder to get that space back."));
    QTest::keyClick(&sheet, Qt::Key_Escape);
    QVERIFY(!state().cleanPhase());
  }

  // Emptying the Trash asks first. Cancel is the default, so Return keeps everything, and only the
  // explicit button runs a delete.
  void emptyTrashAsksFirst() {
    state().setTrash(TrashInfo{true, 2'000'000, {"/t/1", "/t/2"}});
    state().setCleanPhase(CleanPhase::finished(0, 1'500'000, 0, std::nullopt));
    ReviewSheet sheet(state());
    sheet.show();
    // Cancel keeps the outcome and deletes nothing.
    shown<QPushButton>(&sheet, "emptyTrashButton")->click();
    QMessageBox* box = sheet.findChild<QMessageBox*>(QStringLiteral("emptyTrashConfirmation"));
    QVERIFY(box);
    QCOMPARE(box->text(), QStringLiteral("Permanently delete everything in the Trash?"));
    QCOMPARE(box->informativeText(),
             QStringLiteral(
                 "2\u00A0MB in 2 items, including anything you put in the Trash yourself. This can't be undone."));
    keepShot(box, "review-empty-trash-confirmation");
    // Return keeps the Trash: what cannot be undone takes a deliberate click.
    QCOMPARE(static_cast<QAbstractButton*>(box->defaultButton()), buttonNamed(box, "Cancel"));
    QTest::keyClick(box, Qt::Key_Return);
    WAIT_FOR(!sheet.findChild<QMessageBox*>(QStringLiteral("emptyTrashConfirmation")));
    QVERIFY(state().cleanPhase()->is<CleanPhase::Finished>());
    QCOMPARE(world_->agent->runsOf("delete").size(), 0);

    // "Empty Trash" empties exactly the Trash's paths.
    std::vector<std::string> steps{"read-stdin"};
    // The run opens with "read-stdin" so the agent consumes the request before it answers, and the
    // request is what the final check inspects.
    for (const std::string& line : FakeAgentScenario::lines(
             {deleteResult("/t/1", true, 1), deleteResult("/t/2", true, 1), deleteFinished(2, 2, 0)})) {
      steps.push_back(line);
    }
    world_->agent->script("delete", steps);
    shown<QPushButton>(&sheet, "emptyTrashButton")->click();
    box = sheet.findChild<QMessageBox*>(QStringLiteral("emptyTrashConfirmation"));
    QVERIFY(box);
    QVERIFY(buttonNamed(box, "Empty Trash"));
    buttonNamed(box, "Empty Trash")->click();
    QVERIFY(state().cleanPhase()->is<CleanPhase::Working>());
    WAIT_FOR(world_->agent->runsOf("delete").size() == 1);
    WAIT_FOR(state().cleanPhase()->is<CleanPhase::Finished>());
    // The request is read only after the agent marks the run completed, by which point the
    // recorded run holds everything it sent.
    WAIT_FOR(world_->agent->runsOf("delete").front()["completed"].toBool());
    QCOMPARE(FakeAgentScenario::requestOf(world_->agent->runsOf("delete").front())["paths"].toArray(),
             QJsonArray({"/t/1", "/t/2"}));
  }
};

// Returns qExec's result, which is non-zero when any test in this class failed.
int runReviewSheetTest(int argc, char** argv) {
  ReviewSheetTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "review_sheet_test.moc"

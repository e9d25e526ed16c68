// The history page: its placeholder while nothing was cleaned, a header per clean (newest
// first) with its items in their recorded order, and the dates in the locale's clock.

#include <QListView>
#include <QRegularExpression>
#include <QtTest>

#include "found.hpp"
#include "history_view.hpp"
#include "kit.hpp"
#include "shown_text.hpp"
#include "views_fixture.hpp"

using namespace velloran;
using namespace velloran_test;

// Each test slot gets a fresh ViewsWorld from init and loses it in cleanup, so no history set by
// one slot reaches the next.
class HistoryViewTest : public QObject {
  Q_OBJECT

  std::unique_ptr<ViewsWorld> world_;
  AppState& state() { return *world_->state; }

 private slots:
  // Sizes and dates are compared as US English text, so the default locale is fixed once before
  // any slot runs.
  void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
  // The world is built with the fake agent's path, so no real agent runs.
  void init() { world_ = std::make_unique<ViewsWorld>(VELLORAN_FAKE_AGENT_PATH); }
  void cleanup() { world_.reset(); }

  void historyPage() {
    HistoryView view(state());
    auto* placeholder = velloran_test::named<ui::ContentUnavailableView>(&view, "historyPlaceholder");
    QVERIFY(placeholder->isVisibleTo(&view));
    QCOMPARE(velloran_test::labelText(placeholder, "placeholderTitle"), QString("Nothing cleaned yet"));

    HistorySession older{"A",
                         HistoryDate::fromSecondsSince1970(1'700'000'000),
                         2'480'343'613,
                         true,
                         {{"Caches", "/c", "User caches", 2'000'000'000}, {"Logs", "/l", "Logs", 1}}};
    HistorySession newer{"B",
                         HistoryDate::fromSecondsSince1970(1'700'100'000),
                         1'500'000'000,
                         false,
                         {{"x.dmg", "/x.dmg", "Explored", 1'500'000'000}}};
    // The sessions are handed over newest first; the model is expected to keep that order rather
    // than sort them itself.
    AppStateProbe::setHistory(state(), {newer, older});
    // Setting a non-empty history hides the placeholder on the existing view at once, with no
    // rebuild of the view.
    QVERIFY(!placeholder->isVisibleTo(&view));
    // A header per clean, newest first, then its items in their recorded order.
    const HistoryModel* model = velloran_test::modelOf<HistoryModel>(&view, "historyList");
    // Five rows: one header for each of the two sessions, plus one item for "B" and two items for
    // "A".
    QCOMPARE(model->rowCount(), 5);
    QStringList outcomes, names, sizes;
    for (int row = 0; row < model->rowCount(); ++row) {
      const QStringList texts = model->texts(row);
      if (model->kindAt(row) == HistoryModel::RowKind::header) {
        // On a header row, text 1 is the outcome line; text 0 is not checked here.
        outcomes << texts.value(1);
      } else {
        names << texts.value(0) + "/" + texts.value(1);
        sizes << texts.value(2);
      }
    }
    // "B" has the false flag and reads "Moved … to the Trash"; "A" has the true flag and reads
    // "Deleted". Each uses its own recorded total, so 2,480,343,613 bytes shows as 2.48 GB.
    QCOMPARE(outcomes, QStringList({"Moved 1.5 GB to the Trash", "Deleted 2.48 GB"}));
    QCOMPARE(names, QStringList({"x.dmg/Explored", "Caches/User caches", "Logs/Logs"}));
    // "A"'s items add up to 2,000,000,001 bytes, not its 2.48 GB total, so the rows must show each
    // item's recorded size.
    QCOMPARE(sizes, QStringList({"1.5 GB", "2 GB", "1 byte"}));  // recorded sizes, never added up
    QCOMPARE(velloran_test::labelText(placeholder, "placeholderDescription"),
             QString("Every clean is recorded here — what was removed, when, and how much space it took."));
    AppStateProbe::setHistory(state(), {});
    QVERIFY(placeholder->isVisibleTo(&view) &&
            !velloran_test::named<QListView>(&view, "historyList")->isVisibleTo(&view));
    QCOMPARE(model->rowCount(), 0);
    AppStateProbe::setHistory(state(), {newer, older});
    const QString date = HistoryView::dateText(older);
    // 1,700,000,000 seconds after 1970 falls in mid-November 2023 in every time zone, so only the
    // month and year are checked.
    QVERIFY2(date.contains("Nov") && date.contains("2023"), qPrintable(date));
    // The day-period marker follows the locale's clock.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const bool marked = HistoryView::dateText(older).contains(QRegularExpression("[AP]M$"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    const bool markedIn24Hours = HistoryView::dateText(older).contains(QRegularExpression("[AP]M$"));
    QLocale::setDefault(before);
    QVERIFY(marked);
    QVERIFY(!markedIn24Hours);
  }
};

// Called from the views test program's main, which adds the returned failure count to the others.
int runHistoryViewTest(int argc, char** argv) {
  HistoryViewTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "history_view_test.moc"

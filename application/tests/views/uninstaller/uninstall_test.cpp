// The uninstaller page and its sheet, offscreen: search and the three-month rule at a fixed
// time, the ticks and the selection bar, sending applications to uninstall through the fake
// agent, the review's grouping, its running-application gate and Escape on every screen.
// Screenshots of the list and the review are kept for a person to look at.

#include <QAbstractAnimation>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QToolTip>
#include <QtTest>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "agent_lines.hpp"
#include "app_list_model.hpp"
#include "app_row_delegate.hpp"
#include "app_state.hpp"
#include "defaults.hpp"
#include "disclosure_clip.hpp"
#include "drawn.hpp"
#include "fake_agent_scenario.hpp"
#include "fake_platform.hpp"
#include "kit.hpp"
#include "settled.hpp"
#include "shown_text.hpp"
#include "state_services.hpp"
#include "style.hpp"
#include "uninstall_list_rules.hpp"
#include "uninstall_sheet.hpp"
#include "uninstall_sheet_rules.hpp"
#include "uninstall_view.hpp"
#include "uninstaller_parts.hpp"
#include "views_fixture.hpp"

using namespace velloran;
using namespace velloran_test::agent_lines;
using velloran_test::appListView;
using velloran_test::appModel;
using velloran_test::deselectAllButton;
using velloran_test::FakeAgentScenario;
using velloran_test::loadingView;
using velloran_test::searchField;
using velloran_test::selectionBar;
using velloran_test::selectionText;
using velloran_test::sheetScreen;
using velloran_test::shownReview;
using velloran_test::uninstallSelectedButton;
using velloran_test::uninstallSheet;
namespace rules = velloran::uninstall_list;

// Waits up to twenty seconds, well beyond the default QTRY timeout, because these conditions wait
// on runs of the separate fake agent program rather than on in-process events.
#define WAIT_FOR(condition) QTRY_VERIFY_WITH_TIMEOUT(condition, 20000)

namespace {

// The fixed "now", in seconds, that init() gives the rig's clock before the state is made, so
// every age and every "3+ months" decision in these tests comes out the same on each run.
constexpr double kNow = 1'700'000'000.0;
constexpr uint64_t kDaySeconds = 86'400;
// Ninety days of seconds: 90 × 86,400 = 7,776,000. An app last used exactly this long ago is not
// stale; one used a second earlier is.
constexpr uint64_t kStale = 7'776'000;

// Every app gets the path "/Applications/<name>.app". For example, "Recent" becomes
// "/Applications/Recent.app". The selection sets and the agent's argument lists below are compared
// against these paths.
InstalledApp app(const std::string& name, const std::string& bundleId, std::optional<uint64_t> lastUsed,
                 std::optional<uint64_t> size) {
  return InstalledApp{name, bundleId, "/Applications/" + name + ".app", lastUsed, size};
}

// Keeps the order of the apps, so QCOMPARE against a QStringList checks both membership and order.
QStringList names(const std::vector<InstalledApp>& apps) {
  QStringList out;
  for (const InstalledApp& a : apps) out << QString::fromStdString(a.name);
  return out;
}

// The review as a person finds their way in it: its buttons and notes by their names.
QPushButton* reviewButton(QWidget* review, const char* name) {
  // Finds the button by object name. It returns null when no child has that name.
  return review->findChild<QPushButton*>(QString::fromLatin1(name));
}
QWidget* reviewNote(QWidget* review, const char* name) {
  return review->findChild<QWidget*>(QString::fromLatin1(name));
}
// The "Quit …" buttons of the running applications, in plan order.
QList<QPushButton*> quitButtons(QWidget* review) { return review->findChildren<QPushButton*>("quitButton"); }
// The title rows of the plans and the footprints under them, in plan order.
QList<QWidget*> planRows(QWidget* review) { return review->findChildren<QWidget*>("planLabel"); }
// Finds the clips as plain widgets by their object name and then casts them. This relies on every
// child named "footprint" being a DisclosureClip.
QList<DisclosureClip*> footprints(QWidget* review) {
  QList<DisclosureClip*> out;
  for (QWidget* clip : review->findChildren<QWidget*>("footprint")) out << static_cast<DisclosureClip*>(clip);
  return out;
}
// The plan whose arrow says it is open (its place in plan order), or -1.
int openPlan(QWidget* review) {
  // Reads the open state from the arrow symbol each title row draws, not from any model, so it
  // checks what a person would see.
  const QList<QWidget*> rows = planRows(review);
  int open = -1;
  for (int i = 0; i < rows.size(); ++i) {
    if (!velloran_test::drawsSymbol(rows[i]->findChild<ui::SymbolView*>("disclosureArrow"), "chevron.down")) continue;
    // Returning -2 rather than an index makes any comparison with 0, 1 or -1 fail when two arrows
    // point down at once.
    if (open != -1) return -2;  // two open plans: never
    open = i;
  }
  return open;
}
// Opens or closes a plan from its title row, as the keyboard does.
void togglePlan(QWidget* review, int plan) { QTest::keyClick(planRows(review).at(plan), Qt::Key_Space); }
// True while any footprint clip is still animating. SteppedAnimations::settle uses this to know
// when to stop stepping frames, and the motion test uses it to assert that motion started or
// ended.
bool footprintMoving(QWidget* review) {
  const QList<DisclosureClip*> clips = footprints(review);
  return std::any_of(clips.begin(), clips.end(), [](const DisclosureClip* clip) { return clip->animating(); });
}

// kNow in whole seconds, for the lastUsed values of the fixtures. In kApps, "Safari Helper" is
// kStale + 1 seconds old and so is stale, while "Boundary" is exactly kStale old and is not.
// "Zebra" and "Busy" are 400 days old. "Twin" reuses Zebra's bundle identifier, so both of them
// show their bundle names.
const uint64_t kNowSeconds = static_cast<uint64_t>(kNow);
// Old and stale (two with the same date), recent, never used, and old but running.
const std::vector<InstalledApp> kApps{
    app("Safari Helper", "com.example.helper", kNowSeconds - kStale - 1, 2'000'000),
    app("Zebra", "com.example.zebra", kNowSeconds - 400 * kDaySeconds, 150'000'000),
    app("Recent", "com.example.recent", kNowSeconds - 2 * kDaySeconds, 10'000'000),
    app("Boundary", "com.example.boundary", kNowSeconds - kStale, std::nullopt),
    app("Never", "com.example.never", std::nullopt, std::nullopt),
    app("Busy", "com.example.busy", kNowSeconds - 400 * kDaySeconds, 5'000'000),
    app("Twin", "com.example.zebra", kNowSeconds - 3 * kDaySeconds, std::nullopt),
};

// The plan's total is the sum of its entry sizes. For example, entries of 1,000,000 and
// 2,000,000,000 give 2,001,000,000. The review's "N items · size" line is read from these totals.
UninstallPlan plan(const InstalledApp& a, std::vector<FootprintEntry> entries) {
  uint64_t total = 0;
  for (const FootprintEntry& e : entries) total += e.sizeBytes;
  return UninstallPlan{a, std::move(entries), total};
}

// By default there are no dropped apps and no reason. Tests that check the dropped-app note pass
// names, and optionally a reason that replaces the note's default help text.
UninstallStep reviewStep(std::vector<UninstallPlan> plans, std::vector<std::string> dropped = {},
                         std::optional<std::string> reason = std::nullopt) {
  return UninstallStep::of(UninstallStep::Review{std::move(plans), std::move(dropped), std::move(reason)});
}

// Every text of the labels in a widget, for "is this sentence shown" checks.
QStringList shownTexts(QWidget* root) {
  // isVisibleTo(root) counts labels that would show once root is shown. This lets tests read
  // sheets that are never put on screen, while still leaving out labels hidden within them.
  QStringList out;
  for (QLabel* l : root->findChildren<QLabel*>())
    if (l->isVisibleTo(root)) out << l->text();
  // For elided labels the accessible name is read rather than the drawn text, so a name shortened
  // to fit still matches the whole string.
  for (ui::ElidedLabel* l : root->findChildren<ui::ElidedLabel*>())  // names that give way to figures
    if (l->isVisibleTo(root)) out << l->accessibleName();
  return out;
}

}  // namespace

// Each test slot gets a fresh rig, fake agent, sounds and AppState from init(). Views and sheets
// are local to each slot and observe state_. cleanup() drops the state and flushes pending
// deletions before the next slot starts.
class UninstallTest : public QObject {
  Q_OBJECT

 private:
  // Supplies the temporary home, the settable clock, the fake set of running apps and the services
  // AppState is built from. Tests launch and quit apps through it, and they can make it refuse a
  // quit.
  std::unique_ptr<velloran_test::StateServices> rig_;
  // Runs the fake agent program built at VELLORAN_FAKE_AGENT_PATH. Tests script its output per
  // command or per run, hold it with "wait-for" labels until release() is called, and read back
  // each run's arguments and completion through runsOf().
  std::unique_ptr<FakeAgentScenario> agent_;
  // Held for the whole of each test and released in cleanup() only after the state and deferred
  // deletions are gone.
  std::unique_ptr<velloran_test::ScopedSounds> sounds_;
  // The single state that both the page and the sheet read from. Setting its uninstall step opens,
  // changes or closes the sheet.
  std::unique_ptr<AppState> state_;

  // Built from the rig's services, so it shares the fake clock, home and agent settings that
  // init() prepared.
  void makeState() { state_ = std::make_unique<AppState>(rig_->services()); }

  // The view gets the same running-apps fake and clock as the state, so launching or quitting in
  // the rig changes the stale section at once. The fixed 720 × 520 size keeps row geometry and
  // screenshots the same from run to run.
  std::unique_ptr<UninstallView> makeView() {
    auto view = std::make_unique<UninstallView>(*state_, rig_->runningApps, rig_->clock);
    view->resize(720, 520);
    return view;
  }

  // Clicks the checkbox of the row showing this application.
  static void tick(UninstallView& view, const std::string& name) {
    // Header rows have no app (appAt returns null) and are skipped. The first row with a matching
    // name is clicked at the centre of the delegate's checkbox rectangle, computed from that row's
    // visual rectangle.
    for (int row = 0; row < appModel(view)->rowCount(); ++row) {
      const InstalledApp* a = appModel(view)->appAt(row);
      if (!a || a->name != name) continue;
      const QRect r = appListView(view)->visualRect(appModel(view)->index(row));
      QTest::mouseClick(appListView(view)->viewport(), Qt::LeftButton, {}, AppRowDelegate::checkRect(r).center());
      return;
    }
    QFAIL(qPrintable(QString("no row for %1").arg(QString::fromStdString(name))));
  }

  // The list as "header text" and app names, row by row.
  static QStringList rows(const AppListModel& model) {
    // Header rows are wrapped in brackets. That keeps a section title such as "[All apps]" apart
    // from an app that happened to have the same name.
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row) {
      const QModelIndex i = model.index(row);
      out << (model.appAt(row) ? i.data().toString() : "[" + i.data().toString() + "]");
    }
    return out;
  }

  // Every row of the list within its width: no sideways scrolling, the button and the column
  // of size and last use in view and clear of the name, and the name shortened where (and only
  // where) it does not fit.
  static void expectRowsInView(UninstallView& view, const std::function<bool(const InstalledApp&)>& isLong) {
    // A horizontal scroll bar maximum of 0 means the list cannot scroll sideways at all.
    QListView* list = appListView(view);
    QCOMPARE(list->horizontalScrollBar()->maximum(), 0);
    const int width = list->viewport()->width();
    // QRect::right() is inclusive, so a rectangle is fully in view when right() < width.
    const auto inView = [width](const QRect& r) { return r.left() >= 0 && r.right() < width; };
    // Measures with the same font the delegate uses to draw names, so the width check matches what
    // is actually painted.
    const QFontMetrics nameMetrics(ui::font(ui::TextStyle::body, QFont::Medium));
    for (int row = 0; row < appModel(view)->rowCount(); ++row) {
      const InstalledApp* shown = appModel(view)->appAt(row);
      if (!shown) continue;
      const QModelIndex index = appModel(view)->index(row);
      const QString name = QString::fromStdString(shown->name);
      const QRect r = list->visualRect(index);
      QVERIFY2(inView(r), qPrintable(QStringLiteral("%1: %2 points wide in %3").arg(name).arg(r.width()).arg(width)));
      // Each row is checked twice. When not hovered, the right side holds the size and last-use
      // column; when hovered, it holds the uninstall button. The name area has to end before
      // whichever of the two is there.
      for (const bool hovering : {false, true}) {
        const QRect right = hovering ? AppRowDelegate::uninstallRect(r) : AppRowDelegate::columnRect(r);
        const QRect text = AppRowDelegate::textRect(r, hovering);
        QVERIFY2(inView(right), qPrintable(name));
        QVERIFY2(text.right() < right.left(), qPrintable(name));
        const QString drawn = AppRowDelegate::shownName(index, r, hovering);
        QVERIFY2(nameMetrics.horizontalAdvance(drawn) <= text.width(), qPrintable(drawn));
        // A name ends in an ellipsis (U+2026) only if it is one of the long names. When it does,
        // the text before the ellipsis must be the start of the full name, so shortening only cuts
        // the end.
        QCOMPARE(drawn.endsWith(QChar(0x2026)), isLong(*shown));
        if (isLong(*shown)) QVERIFY(name.startsWith(drawn.chopped(1)));
      }
    }
  }

  // VELLORAN_VIEW_SHOTS_DIR comes from the build. grab() renders the widget even when it is not on
  // screen, and the path is logged so a person can find the file.
  static void saveShot(QWidget& widget, const QString& name) {
    QDir().mkpath(VELLORAN_VIEW_SHOTS_DIR);
    const QString path = QString(VELLORAN_VIEW_SHOTS_DIR) + "/" + name;
    QVERIFY(widget.grab().save(path, "PNG"));
    qInfo("screenshot: %s", qPrintable(path));
  }

 private slots:
  // Runs once before all slots. It keeps the user's settings out, clears two environment variables
  // so the shell the tests run in cannot change the app's behaviour, and fixes the locale, style
  // and palette. This keeps texts such as "1.5 GB" and all geometry the same on every machine.
  void initTestCase() {
    velloran_test::keepSettingsAway();
    qunsetenv("VELLORAN_MOCK");
    qunsetenv("VELLORAN_SHOT_UNINSTALL_REVIEW");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QApplication::setPalette(ui::palette(ui::Theme::light));
    UninstallSheet::setAnimationsEnabled(false);  // the one test of the motion switches it on
  }

  // The clock is set to kNow before makeState() runs, so the state never sees a real time. Each
  // check fails the slot early if the temporary home or the fake agent could not be set up.
  void init() {
    rig_ = std::make_unique<velloran_test::StateServices>();
    QVERIFY(rig_->home.isValid());
    agent_ = std::make_unique<FakeAgentScenario>(VELLORAN_FAKE_AGENT_PATH);
    QVERIFY(agent_->isValid());
    rig_->clock.now = kNow;
    sounds_ = std::make_unique<velloran_test::ScopedSounds>();
    makeState();
  }

  // The state goes first. Delivering DeferredDelete events then destroys widgets that were
  // scheduled with deleteLater during the slot, before the sounds are released and before the next
  // slot starts.
  void cleanup() {
    state_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    sounds_.reset();
  }

  // ---- The page's rules

  void searchMatchesNameOrBundleIdIgnoringCase() {
    const struct {
      QString search;
      QStringList expected;
    } cases[] = {
        {"", names(kApps)},
        {"ZEB", {"Zebra", "Twin"}},  // Twin shares the bundle identifier
        {"example.zebra", {"Zebra", "Twin"}},
        {"helper", {"Safari Helper"}},
        {" ", {"Safari Helper"}},  // spaces are searched for, not trimmed away
        {"nothing", {}},
    };
    for (const auto& c : cases) QCOMPARE(names(rules::filtered(kApps, c.search)), c.expected);
  }

  // The callback records every identifier it is asked about. Stale here means Zebra (400 days) and
  // Safari Helper (90 days plus one second). Busy is also 400 days old but counts as running.
  // Boundary (exactly 90 days), Recent, Twin and Never (no record) are not stale.
  void staleMeansOlderThanNinetyDaysAndNotRunning() {
    std::set<std::string> asked;
    const auto isRunning = [&](const std::string& id) {
      asked.insert(id);
      return id == "com.example.busy";
    };
    // Oldest first; exactly 90 days is not stale, one second more is; running never is.
    QCOMPARE(names(rules::staleApps(kApps, kNow, isRunning)), (QStringList{"Zebra", "Safari Helper"}));
    // Only applications old enough were asked about.
    QCOMPARE(asked, (std::set<std::string>{"com.example.helper", "com.example.zebra", "com.example.busy"}));

    // Equal dates keep the list's order.
    const std::vector<InstalledApp> same{app("B", "b", 100, 1), app("A", "a", 100, 1), app("C", "c", 50, 1)};
    // B and A share a date and are both newer than C. So C comes first, and B stays ahead of A as
    // in the input: the sort must be stable.
    QCOMPARE(names(rules::staleApps(same, kNow, [](const std::string&) { return false; })),
             (QStringList{"C", "B", "A"}));
  }

  // Sizes use decimal units: 1,500,000,000 bytes reads "1.5 GB" and 10,000,000 reads "10 MB". When
  // no app has a size, the size part is left out. Counts take the singular form for exactly one.
  void countsAndTitles() {
    const auto noSizes = std::vector<InstalledApp>{app("A", "a", 1, std::nullopt), app("B", "b", 1, std::nullopt)};
    QCOMPARE(rules::staleHeaderText(noSizes), QString("Not opened in 3+ months · 2 items"));
    QCOMPARE(rules::staleHeaderText({app("A", "a", 1, 1'500'000'000)}),
             QString("Not opened in 3+ months · 1 item · 1.5 GB"));
    QCOMPARE(rules::selectionText({app("A", "a", 1, 10'000'000)}), QString("1 app selected · 10 MB"));
    const auto three = std::vector<InstalledApp>{app("A", "a", 1, std::nullopt), app("B", "b", 1, std::nullopt),
                                                 app("C", "c", 1, std::nullopt)};
    QCOMPARE(rules::selectionText(three), QString("3 apps selected"));
    QCOMPARE(rules::uninstallTitle(1), QString("Uninstall 1 App…"));
    QCOMPARE(rules::uninstallTitle(1234), QString("Uninstall 1234 Apps…"));
  }

  // "com.x.Tool" and "COM.X.TOOL" count as one identifier, so the identifier comparison ignores
  // case. When shared, the subtitle puts the bundle's file name before the identifier. Otherwise
  // it is the identifier alone.
  void copiesOfOneAppAreToldApartByTheirBundleName() {
    const std::vector<InstalledApp> copies{InstalledApp{"Tool", "com.x.Tool", "/Applications/Tool.app", {}, {}},
                                           InstalledApp{"Tool", "COM.X.TOOL", "/Applications/Tool 2.app", {}, {}},
                                           InstalledApp{"Solo", "com.x.solo", "/Applications/Solo.app", {}, {}}};
    QVERIFY(rules::sharesBundleId(copies, copies[1]));
    QCOMPARE(rules::subtitle(copies[1], true), QString("Tool 2.app · COM.X.TOOL"));
    QVERIFY(!rules::sharesBundleId(copies, copies[2]));
    QCOMPARE(rules::subtitle(copies[2], false), QString("com.x.solo"));
  }

  // One hour before kNow reads "Opened today". With no record there is a fixed sentence. Only the
  // start of the 400-day text is checked.
  void lastUseLine() {
    QCOMPARE(rules::lastUsedText(app("A", "a", kNowSeconds - 3600, 1), kNow), QString("Opened today"));
    QCOMPARE(rules::lastUsedText(app("A", "a", std::nullopt, 1), kNow), QString("No usage record"));
    QVERIFY(rules::lastUsedText(app("A", "a", kNowSeconds - 400 * kDaySeconds, 1), kNow).startsWith("Opened 1 year"));
  }

  // ---- The page

  void emptyListShowsOnlyTheReadingIndicatorAndLoadsOnShow() {
    // The fake agent answers the "apps" command with the whole fixture list as soon as it is run.
    agent_->script("apps", FakeAgentScenario::lines({appList(kApps)}));
    auto view = makeView();
    // Before show(), nothing is visible on screen, so visibility is judged relative to the view
    // itself.
    QVERIFY(loadingView(*view)->isVisibleTo(view.get()) || !appListView(*view)->isVisibleTo(view.get()));
    view->show();
    QVERIFY(loadingView(*view)->isVisible());
    QVERIFY(!searchField(*view)->isVisible() && !selectionBar(*view)->isVisible());
    QVERIFY(shownTexts(loadingView(*view)).contains(QString("Reading /Applications…")));
    // The list arrives only after show() has started the read. The view then swaps the reading
    // indicator for the list and search field, and the agent must have been run exactly once.
    WAIT_FOR(state_->installedApps().size() == kApps.size());
    QTRY_VERIFY(appListView(*view)->isVisible() && searchField(*view)->isVisible());
    QCOMPARE(agent_->runsOf("apps").size(), 1);
  }

  void staleSectionThenAllAppsAndFlatWhileSearching() {
    // While Busy runs, the stale header counts 2 items, 150 MB + 2 MB = 152 MB, and Busy stays
    // under "All apps". Stale apps appear only in their own section, oldest first. That gives 2
    // headers + 7 apps = 9 rows.
    rig_->runningApps.launch("com.example.busy");
    AppStateProbe::setInstalledApps(*state_, kApps);
    auto view = makeView();
    view->show();
    QCOMPARE(rows(*appModel(*view)),
             (QStringList{"[Not opened in 3+ months · 2 items · 152 MB]", "Zebra", "Safari Helper", "[All apps]",
                          "Recent", "Boundary", "Never", "Busy", "Twin"}));
    // Busy quits: it is stale again at once.
    rig_->runningApps.quit("com.example.busy");
    // Quitting Busy rebuilds the list without a new read: 3 items, 152 MB + 5 MB = 157 MB.
    QCOMPARE(rows(*appModel(*view)).first(), QString("[Not opened in 3+ months · 3 items · 157 MB]"));
    // A search drops the sections, even for matching stale applications.
    QTest::keyClicks(searchField(*view), "ZEBRA");
    QCOMPARE(rows(*appModel(*view)), (QStringList{"Zebra", "Twin"}));
    searchField(*view)->clear();
    QCOMPARE(rows(*appModel(*view)).size(), 9);
    // The copies that share an identifier show their bundle names.
    QCOMPARE(appModel(*view)->index(1).data(AppListModel::SubtitleRole).toString(),
             QString("Zebra.app · com.example.zebra"));
  }

  // The selection bar appears with the first tick and holds the count, the total size and the
  // button title.
  void ticksDriveTheSelectionBar() {
    AppStateProbe::setInstalledApps(*state_, kApps);
    auto view = makeView();
    view->show();
    QVERIFY(!selectionBar(*view)->isVisible());
    tick(*view, "Recent");
    QVERIFY(selectionBar(*view)->isVisible());
    QCOMPARE(selectionText(*view)->text(), QString("1 app selected · 10 MB"));
    QCOMPARE(uninstallSelectedButton(*view)->text(), QString("Uninstall 1 App…"));
    QCOMPARE(uninstallSelectedButton(*view)->toolTip(),
             QString("Review everything these apps own before anything moves"));

    // "Select all" of the stale header keeps the earlier tick.
    const QRect header = appListView(*view)->visualRect(appModel(*view)->index(0));
    // Row 0 is the stale header. With nothing running here it covers Zebra, Safari Helper and
    // Busy. These are added to Recent's tick, which gives 10 + 150 + 2 + 5 = 167 MB. Selections
    // are kept by path.
    QTest::mouseClick(appListView(*view)->viewport(), Qt::LeftButton, {},
                      AppRowDelegate::selectAllRect(header).center());
    QCOMPARE(appModel(*view)->selection(),
             (std::set<std::string>{"/Applications/Recent.app", "/Applications/Zebra.app",
                                    "/Applications/Safari Helper.app", "/Applications/Busy.app"}));
    QCOMPARE(selectionText(*view)->text(), QString("4 apps selected · 167 MB"));

    // A search that hides ticked applications keeps counting them.
    QTest::keyClicks(searchField(*view), "no such app");
    // A search with no match shows no rows at all, not even headers, yet the button still counts
    // the 4 hidden ticks.
    QCOMPARE(appModel(*view)->rowCount(), 0);
    QCOMPARE(uninstallSelectedButton(*view)->text(), QString("Uninstall 4 Apps…"));

    // Unticking, then Deselect All.
    searchField(*view)->clear();
    // Clicking an already ticked row removes it: 167 − 10 = 157 MB.
    tick(*view, "Recent");
    QCOMPARE(selectionText(*view)->text(), QString("3 apps selected · 157 MB"));
    QTest::mouseClick(deselectAllButton(*view), Qt::LeftButton);
    QVERIFY(appModel(*view)->selection().empty());
    QVERIFY(!selectionBar(*view)->isVisible());
  }

  // Replacing the installed list without Recent drops Recent's path from the selection. Never has
  // no size, so the bar shows no size part.
  void uninstalledAppsLoseTheirTicks() {
    AppStateProbe::setInstalledApps(*state_, kApps);
    auto view = makeView();
    view->show();
    tick(*view, "Recent");
    tick(*view, "Never");
    std::vector<InstalledApp> left = kApps;
    std::erase_if(left, [](const InstalledApp& a) { return a.name == "Recent"; });
    AppStateProbe::setInstalledApps(*state_, left);
    QCOMPARE(appModel(*view)->selection(), (std::set<std::string>{"/Applications/Never.app"}));
    QCOMPARE(selectionText(*view)->text(), QString("1 app selected"));
  }

  // "wait-for go" keeps the plan run waiting so the loading screen can be checked. Never is ticked
  // before Recent, but the Loading step and the agent's arguments follow list order, where Recent
  // comes first.
  void severalTickedAppsGoToUninstallInListOrder() {
    AppStateProbe::setInstalledApps(*state_, kApps);
    agent_->script("uninstall-plan", {"wait-for go"});
    auto view = makeView();
    view->show();
    tick(*view, "Never");
    tick(*view, "Recent");
    QTest::mouseClick(uninstallSelectedButton(*view), Qt::LeftButton);
    const auto* loading = state_->uninstallStep() ? state_->uninstallStep()->get<UninstallStep::Loading>() : nullptr;
    QVERIFY(loading);
    QCOMPARE(names(loading->apps), (QStringList{"Recent", "Never"}));
    QVERIFY(uninstallSheet(*view));
    QCOMPARE(sheetScreen(*uninstallSheet(*view)), QString("loading"));
    QVERIFY(shownTexts(uninstallSheet(*view)).contains(QString("Finding everything 2 apps own…")));
    // The ticks stay.
    QCOMPARE(appModel(*view)->selection().size(), std::size_t(2));
    WAIT_FOR(agent_->runsOf("uninstall-plan").size() == 1);
    QCOMPARE(agent_->runsOf("uninstall-plan")[0]["args"].toArray(),
             (QJsonArray{"uninstall-plan", "/Applications/Recent.app", "/Applications/Never.app"}));
    // Escape while planning closes the sheet for good.
    QTest::keyClick(uninstallSheet(*view), Qt::Key_Escape);
    QVERIFY(!state_->uninstallStep());
    agent_->release("go");
    WAIT_FOR(agent_->runsOf("uninstall-plan")[0]["completed"].toBool());
    WAIT_UNTIL_SETTLED();
    QVERIFY(!state_->uninstallStep());
    QTRY_VERIFY(!uninstallSheet(*view));
  }

  // The agent's plan run is held on a label that this test never releases, so the sheet stays on
  // its loading screen until the step is cleared by hand.
  void rowButtonAndMenuUninstallOneApp() {
    AppStateProbe::setInstalledApps(*state_, kApps);
    agent_->script("uninstall-plan", {"wait-for never"});
    auto view = makeView();
    view->show();
    int row = 0;
    while (!appModel(*view)->appAt(row) || appModel(*view)->appAt(row)->name != "Recent") ++row;
    const QModelIndex index = appModel(*view)->index(row);
    // The row's button is there only under the pointer.
    QStyleOptionViewItem option;
    option.rect = appListView(*view)->visualRect(index);
    // The delegate is driven directly with a hand-built option, so hovering can be switched on and
    // off without moving a real pointer.
    const QPoint button = AppRowDelegate::uninstallRect(option.rect).center();
    auto* delegate = static_cast<AppRowDelegate*>(appListView(*view)->itemDelegate());
    QMouseEvent release(QEvent::MouseButtonRelease, button, appListView(*view)->viewport()->mapToGlobal(button),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    // Without State_MouseOver, a release at the button's place is not handled and starts nothing.
    // With it, the same event starts Loading for Recent alone.
    QVERIFY(!delegate->editorEvent(&release, appModel(*view), option, index));
    QVERIFY(!state_->uninstallStep());
    option.state |= QStyle::State_MouseOver;
    QVERIFY(delegate->editorEvent(&release, appModel(*view), option, index));
    const auto* loading = state_->uninstallStep()->get<UninstallStep::Loading>();
    QVERIFY(loading);
    QCOMPARE(names(loading->apps), QStringList{"Recent"});
    // For a single app the sheet names it and uses the singular verb, "Recent owns".
    QVERIFY(shownTexts(uninstallSheet(*view)).contains(QString("Finding everything Recent owns…")));
    state_->setUninstallStep(std::nullopt);
    QTRY_VERIFY(!uninstallSheet(*view));
  }

  // ---- The sheet

  void footprintGroupsLargestFirstKeepingEntryOrder() {
    // Groups are ordered by total size. Caches holds 1,000,000,000 + 1,500,000,000 = 2,500,000,000
    // bytes, Preferences 10,000,000 and "caches" 10. Within a group, entries keep their given
    // order, and kinds that differ only in case form separate groups.
    const UninstallPlan p = plan(app("A", "a", {}, {}), {{"/prefs/1", 4'000'000, "Preferences"},
                                                         {"/cache/small", 1'000'000'000, "Caches"},
                                                         {"/prefs/2", 6'000'000, "Preferences"},
                                                         {"/cache/big", 1'500'000'000, "Caches"},
                                                         {"/cache/odd", 10, "caches"}});
    const auto groups = footprintGroups(p);
    QCOMPARE(groups.size(), std::size_t(3));
    QCOMPARE(groups[0].kind, std::string("Caches"));
    QCOMPARE(groups[0].entries[0].path, std::string("/cache/small"));  // the agent's order, not size
    QCOMPARE(groups[0].totalBytes, uint64_t(2'500'000'000));
    QCOMPARE(groups[1].kind, std::string("Preferences"));
    QCOMPARE(groups[2].kind, std::string("caches"));  // case makes another kind
  }

  // Nothing is launched in the rig, so nothing is running, the uninstall is not blocked and the
  // Trash note shows. The sheet is never shown, and visibility is checked with isVisibleTo.
  void reviewOfTwoPlans() {
    const InstalledApp a = app("Alpha", "com.a", {}, {});
    const InstalledApp b = app("Beta", "com.b", {}, {});
    state_->setUninstallStep(reviewStep(
        {plan(a, {{"/Applications/Alpha.app", 1'000'000, "App"}, {"/support/alpha", 2'000'000'000, "Support"}}),
         plan(b, {{"/Applications/Beta.app", 500, "App"}})},
        {"Gamma", "Delta"}));
    UninstallSheet sheet(*state_, rig_->runningApps);
    ReviewPlans* review = shownReview(sheet);
    QVERIFY(review);
    const QStringList texts = shownTexts(review);
    QVERIFY(texts.contains("Uninstall 2 apps"));
    // Three entries over both plans, 1,000,000 + 2,000,000,000 + 500 bytes, are summed into one
    // line and rounded to "2 GB". The kind "Support" is shown in capitals.
    QVERIFY(texts.contains("3 items · 2 GB"));
    QVERIFY(texts.contains("SUPPORT"));
    QCOMPARE(reviewButton(review, "uninstallButton")->text(), QString("Uninstall 2 Apps"));
    auto* dropped = qobject_cast<ui::SymbolLabel*>(reviewNote(review, "droppedNote"));
    QVERIFY(dropped);
    // Dropped names are joined with "and". With no reason given, the note's help text is the
    // default sentence.
    QCOMPARE(dropped->label()->text(), QString("No uninstall plan for Gamma and Delta — left untouched"));
    QCOMPARE(dropped->toolTip(), QString("The engine returned no plan for this app."));
    QVERIFY(reviewNote(review, "trashNote")->isVisibleTo(review));

    // The first plan starts open; opening the second closes it; clicking the open one closes it.
    const QList<DisclosureClip*> clips = footprints(review);
    QCOMPARE(clips.size(), 2);
    // The first plan starts open. Opening another closes it, so at most one plan is open at a
    // time, and toggling the open plan leaves none open.
    QCOMPARE(openPlan(review), 0);
    QVERIFY(clips[0]->isVisibleTo(review));
    QVERIFY(!clips[1]->isVisibleTo(review));
    togglePlan(review, 1);
    QCOMPARE(openPlan(review), 1);
    QVERIFY(!clips[0]->isVisibleTo(review) && clips[1]->isVisibleTo(review));
    togglePlan(review, 1);
    QCOMPARE(openPlan(review), -1);
    QVERIFY(!clips[1]->isVisibleTo(review));

    // Every path is shown whole, wrapping where it must, and carries itself as help.
    const auto paths = review->findChildren<QLabel*>(QStringLiteral("footprintPath"));
    QCOMPARE(paths.size(), 3);
    for (QLabel* label : paths) {
      QVERIFY(label->wordWrap());
      QCOMPARE(velloran_test::withoutBreaks(label->text()), label->toolTip());
    }
  }

  // The RAII struct switches animations off again when the slot returns early from a failed check,
  // so later slots keep the setting that initTestCase() chose.
  void planDisclosureEases() {
    struct AnimationsOn {
      AnimationsOn() { UninstallSheet::setAnimationsEnabled(true); }
      ~AnimationsOn() { UninstallSheet::setAnimationsEnabled(false); }
    } on;
    // The motion advances only when the test moves the clock, one frame at a time: it is the
    // same on a busy machine as on an idle one.
    struct SteppedAnimations final : QAnimationDriver {
      // install() makes this driver the source of time for animations in this thread, and
      // uninstall() in the destructor gives time back to the default driver.
      SteppedAnimations() { install(); }
      ~SteppedAnimations() override { uninstall(); }
      // Animations read their time from elapsed(), so they advance only by the 16 ms that each
      // frame() adds.
      qint64 elapsed() const override { return now; }
      // Time counts from the moment something starts moving, as with the system's driver.
      void start() override {
        now = 0;
        QAnimationDriver::start();
      }
      void frame() {
        now += 16;
        advance();
        settleWindows();
      }
      // Frames until nothing moves any more (a bounded number: a motion that never ends fails).
      void settle(ReviewPlans* review) {
        // The loop stops after 1000 frames, which is 16 seconds of animation time. An animation
        // that never ends then leaves footprintMoving() true and fails the next check, instead of
        // hanging the test.
        for (int i = 0; footprintMoving(review) && i < 1000; ++i) frame();
      }
      qint64 now = 0;
    } clock;
    const InstalledApp a = app("Alpha", "com.a", {}, {});
    const InstalledApp b = app("Beta", "com.b", {}, {});
    state_->setUninstallStep(
        reviewStep({plan(a, {{"/Applications/Alpha.app", 1'000'000, "App"}, {"/support/alpha", 2'000, "Support"}}),
                    plan(b, {{"/Applications/Beta.app", 500, "App"}, {"/caches/beta", 300, "Caches"}})},
                   {}));
    UninstallSheet sheet(*state_, rig_->runningApps);
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    ReviewPlans* review = shownReview(sheet);
    QWidget* clipA = footprints(review).at(0);
    QWidget* clipB = footprints(review).at(1);
    // The clip's first direct child is its content. An open clip at rest is exactly as tall as its
    // content.
    const auto content = [](QWidget* clip) { return clip->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly); };
    // The first plan opens without motion, at its full height.
    QVERIFY(!footprintMoving(review));
    QVERIFY(clipA->height() > 0);
    QCOMPARE(clipA->height(), content(clipA)->height());

    // The heights the second plan passes through while it opens.
    std::vector<int> heights;
    struct Recorder : QObject {
      std::vector<int>* heights;
      // Records the clip's height on every resize of the second clip. Returning false lets the
      // resize go on to the widget as usual.
      bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) heights->push_back(static_cast<QWidget*>(watched)->height());
        return false;
      }
    } recorder;
    recorder.heights = &heights;
    clipB->installEventFilter(&recorder);

    // Opening the second plan marks it open at once, while the first plan's clip is still closing
    // and stays visible until its motion ends.
    togglePlan(review, 1);
    // The choice is made at once; the footprints follow it smoothly.
    QCOMPARE(openPlan(review), 1);
    QVERIFY(footprintMoving(review));
    QVERIFY(clipA->isVisibleTo(review));  // still closing
    QVERIFY(clipB->isVisibleTo(review));
    clock.settle(review);
    QVERIFY(!footprintMoving(review));
    clipB->removeEventFilter(&recorder);
    QVERIFY(!clipA->isVisibleTo(review));
    QVERIFY(clipB->height() > 0);
    QCOMPARE(clipB->height(), content(clipB)->height());
    QVERIFY(!heights.empty());
    // The recorded heights never shrink and include at least one value between zero and the final
    // height, so the clip grew step by step rather than in one jump.
    QVERIFY2(std::is_sorted(heights.begin(), heights.end()), "an opening footprint only grows");
    QVERIFY2(std::any_of(heights.begin(), heights.end(), [&](int h) { return h > 0 && h < clipB->height(); }),
             "the footprint opened in one jump");

    // Closing halfway through opening turns back from where it is.
    togglePlan(review, 0);
    // Three frames, 48 ms, stop the opening of the first plan partway, with its height between
    // zero and full.
    for (int i = 0; i < 3; ++i) clock.frame();
    const int partway = clipA->height();
    QVERIFY2(partway > 0 && partway < content(clipA)->height(), qPrintable(QString::number(partway)));
    // Toggling again reverses the motion. The next frame's height is no greater than the height
    // just read, so the close starts from the current height and not from full height.
    togglePlan(review, 0);
    QCOMPARE(openPlan(review), -1);
    QVERIFY(footprintMoving(review) && clipA->isVisibleTo(review));
    clock.frame();
    QVERIFY2(clipA->height() <= partway, "closing starts from where the opening stood");
    clock.settle(review);
    QVERIFY(!footprintMoving(review));
    QVERIFY(!clipA->isVisibleTo(review));
    QVERIFY(!clipB->isVisibleTo(review));

    // Switched off, a toggle lands at once.
    UninstallSheet::setAnimationsEnabled(false);
    togglePlan(review, 1);
    QVERIFY(!footprintMoving(review));
    QVERIFY(clipB->isVisibleTo(review));
  }

  // With one plan, the title names the app, the button reads plain "Uninstall", and there are no
  // title rows or clips to open. The given reason replaces the note's default help text.
  void onePlanHasNoDisclosureAndTellsTheReason() {
    const InstalledApp a = app("Alpha", "com.a", {}, {});
    state_->setUninstallStep(reviewStep({plan(a, {{"/Applications/Alpha.app", 1, "App"}})}, {"Beta"},
                                        std::string("no installed app at /Applications/Beta.app")));
    UninstallSheet sheet(*state_, rig_->runningApps);
    ReviewPlans* review = shownReview(sheet);
    QVERIFY(shownTexts(review).contains("Uninstall Alpha"));
    QVERIFY(shownTexts(review).contains("1 item · 1 byte"));
    QCOMPARE(reviewButton(review, "uninstallButton")->text(), QString("Uninstall"));
    QVERIFY(footprints(review).isEmpty());
    QVERIFY(planRows(review).isEmpty());
    QCOMPARE(reviewNote(review, "droppedNote")->toolTip(), QString("no installed app at /Applications/Beta.app"));
  }

  void aRunningPlannedAppBlocksUntilItQuits() {
    const InstalledApp a = app("Alpha", "com.a", {}, {});
    const InstalledApp b = app("Beta", "com.b", {}, {});
    // Two launches of one identifier. The gate stays closed until both instances have quit.
    rig_->runningApps.launch("com.b");
    rig_->runningApps.launch("com.b");  // two instances: Quit asks both
    state_->setUninstallStep(reviewStep({plan(a, {{a.path, 1, "App"}}), plan(b, {{b.path, 1, "App"}})}));
    UninstallSheet sheet(*state_, rig_->runningApps);
    ReviewPlans* review = shownReview(sheet);
    QPushButton* uninstall = reviewButton(review, "uninstallButton");
    QVERIFY(!uninstall->isEnabled());
    QVERIFY(!reviewNote(review, "trashNote")->isVisibleTo(review));
    QVERIFY(shownTexts(review).contains("Beta is running"));
    QVERIFY(!shownTexts(review).contains("Alpha is running"));
    QCOMPARE(quitButtons(review).size(), 1);
    QCOMPARE(quitButtons(review)[0]->text(), QString("Quit Beta"));

    // A refused quit leaves the gate in place.
    rig_->runningApps.refuseQuit = true;
    QTest::mouseClick(quitButtons(review)[0], Qt::LeftButton);
    QCOMPARE(rig_->runningApps.quitRequests, std::vector<std::string>{"com.b"});
    QVERIFY(!uninstall->isEnabled());

    // Quitting by any means opens it; launching again closes it.
    rig_->runningApps.quit("com.b");
    rig_->runningApps.quit("com.b");
    // Once no planned app runs, the button is enabled, the Trash note returns and the Quit buttons
    // are removed. Launching Alpha, another planned app, closes the gate again.
    QVERIFY(uninstall->isEnabled());
    QVERIFY(reviewNote(review, "trashNote")->isVisibleTo(review));
    QVERIFY(quitButtons(review).isEmpty());
    rig_->runningApps.launch("com.a");
    QVERIFY(!uninstall->isEnabled());
    QVERIFY(shownTexts(review).contains("Alpha is running"));
  }

  // The two "delete" runs are scripted by run number. Run 1 removes the bundle and waits for "go",
  // so the working screen can be checked. Run 2 reports the support folder as refused with
  // "denied".
  void reviewToOutcomeThroughTheFakeAgentAndEscapePerScreen() {
    const InstalledApp a = app("Alpha", "com.a", {}, 1000);
    AppStateProbe::setInstalledApps(*state_, {a});
    // The application first, then its data.
    agent_->scriptRun(
        "delete", 1, {"wait-for go", "line " + deleteResult(a.path, true, 1000), "line " + deleteFinished(1000, 1, 0)});
    agent_->scriptRun(
        "delete", 2,
        {"line " + deleteResult("/support/alpha", false, 0, std::string("denied")), "line " + deleteFinished(0, 0, 1)});
    auto view = makeView();
    view->show();
    // The view is shown before the step is set, so the sheet opened here is the view's own sheet
    // and can be compared by pointer later.
    state_->setUninstallStep(reviewStep({plan(a, {{a.path, 1000, "App"}, {"/support/alpha", 5, "Support"}})}));
    UninstallSheet* sheet = uninstallSheet(*view);
    QVERIFY(sheet && sheetScreen(*sheet) == "review");

    // Return is the uninstall button's; the removal starts and Escape is refused while it runs.
    QVERIFY(reviewButton(shownReview(*sheet), "uninstallButton")->isDefault());
    QTest::mouseClick(reviewButton(shownReview(*sheet), "uninstallButton"), Qt::LeftButton);
    QCOMPARE(sheetScreen(*sheet), QString("working"));
    // The plan has two entries, so progress starts at "0 of 2". No button is visible while the
    // removal runs.
    QVERIFY2(shownTexts(sheet).contains(QString("Removing 0 of 2…")), qPrintable(shownTexts(sheet).join('|')));
    for (QPushButton* b : sheet->findChildren<QPushButton*>()) QVERIFY(!b->isVisibleTo(sheet));
    QTest::keyClick(sheet, Qt::Key_Escape);
    // Escape during the removal leaves both the step and the same sheet in place.
    QVERIFY(state_->uninstallStep() && uninstallSheet(*view) == sheet);
    agent_->release("go");
    WAIT_FOR(sheetScreen(*sheet) == "finished");
    const QStringList texts = shownTexts(sheet);
    // The bundle went: the application is uninstalled, and the item that stayed is named with
    // the agent's reason.
    QVERIFY(texts.contains("Alpha uninstalled"));
    // 1000 bytes reads "1 KB", with a no-break space between number and unit. A refused item is
    // named by its last path component followed by the agent's reason.
    QVERIFY(texts.contains("Moved 1\u00A0KB to the Trash — empty it to get the space back"));
    QVERIFY2(texts.contains("1 item couldn't be removed"), qPrintable(texts.join('|')));
    QVERIFY(texts.contains("alpha — denied"));
    QVERIFY(velloran_test::drawsSymbol(sheet->findChild<ui::SymbolView*>("outcomeSymbol"), "checkmark.seal.fill"));
    // The removed application left the list (and the page shows the reading indicator).
    QVERIFY(state_->installedApps().empty());
    QTest::keyClick(sheet, Qt::Key_Escape);
    QVERIFY(!state_->uninstallStep());
    QTRY_VERIFY(!uninstallSheet(*view));
  }

  void cancelDoneAndEscapeCloseTheSheet() {
    const InstalledApp a = app("Alpha", "com.a", {}, {});
    AppStateProbe::setInstalledApps(*state_, {a});
    auto view = makeView();
    view->show();
    // Cancel on the review.
    state_->setUninstallStep(reviewStep({plan(a, {{a.path, 1, "App"}})}));
    QTest::mouseClick(reviewButton(shownReview(*uninstallSheet(*view)), "cancelButton"), Qt::LeftButton);
    QVERIFY(!state_->uninstallStep());
    QTRY_VERIFY(!uninstallSheet(*view));
    // Escape on the review.
    state_->setUninstallStep(reviewStep({plan(a, {{a.path, 1, "App"}})}));
    QTest::keyClick(uninstallSheet(*view), Qt::Key_Escape);
    QVERIFY(!state_->uninstallStep());
    QTRY_VERIFY(!uninstallSheet(*view));
    // Done on the outcome; no orange line without failures.
    state_->setUninstallStep(UninstallStep::of(UninstallStep::Finished{"2 apps", 0, 0}));
    QVERIFY(shownTexts(uninstallSheet(*view)).contains("2 apps uninstalled"));
    QVERIFY(!shownTexts(uninstallSheet(*view)).join('|').contains("couldn't be removed"));
    // Takes the first push button in the sheet as the finished screen's Done button.
    QPushButton* done = uninstallSheet(*view)->findChild<QPushButton*>();
    QCOMPARE(done->text(), QString("Done"));
    QTest::mouseClick(done, Qt::LeftButton);
    QVERIFY(!state_->uninstallStep());
    // Progress with nothing to do.
    state_->setUninstallStep(UninstallStep::of(UninstallStep::Working{0, 0}));
    QVERIFY(shownTexts(uninstallSheet(*view)).contains(QString("Removing 0 of 0…")));
    state_->setUninstallStep(std::nullopt);
    QTRY_VERIFY(!uninstallSheet(*view));
  }

  // The headline says an application was uninstalled only when its bundle went; the paths
  // that stayed are named with the agent's reason, a few of them.
  void outcomeTexts_data() {
    QTest::addColumn<QStringList>("uninstalled");
    QTest::addColumn<QStringList>("kept");
    QTest::addColumn<int>("failed");
    QTest::addColumn<bool>("all");
    QTest::addColumn<QString>("headline");
    QTest::addColumn<QString>("keptLine");
    QTest::addColumn<QString>("keptDataLine");
    QTest::addColumn<QString>("failedLine");
    QTest::addColumn<QStringList>("failures");
    const QStringList none;
    const QString itsData = "The app and its data stayed where they were.";
    const QString theirData = "The apps and their data stayed where they were.";
    // Empty strings mean the line is not shown at all.
    QTest::newRow("one gone") << QStringList{"Foo"} << none << 0 << true << "Foo uninstalled"
                              << ""
                              << ""
                              << "" << none;
    QTest::newRow("two gone") << QStringList{"A", "B"} << none << 0 << true << "2 apps uninstalled"
                              << ""
                              << ""
                              << "" << none;
    QTest::newRow("bundle stayed") << none << QStringList{"Foo"} << 1 << false << "Foo wasn't uninstalled"
                                   << "" << itsData << "1 item couldn't be removed"
                                   << QStringList{"Foo.app — Permission denied"};
    QTest::newRow("none of two") << none << QStringList{"A", "B"} << 2 << false << "A and B weren't uninstalled"
                                 << "" << theirData << "2 items couldn't be removed"
                                 << QStringList{"Foo.app — Permission denied", "x.plist"};
    QTest::newRow("one of two") << QStringList{"A"} << QStringList{"B"} << 1 << false << "A uninstalled"
                                << "B wasn't uninstalled" << itsData << "1 item couldn't be removed"
                                << QStringList{"Foo.app — Permission denied"};
    // Of five failures, three are listed and the rest are counted as "and 2 more". A failure
    // without a reason shows only its file name. A path ending in "/" shows its last folder,
    // "Caches".
    QTest::newRow("one of three") << QStringList{"A"} << QStringList{"B", "C"} << 5 << false << "A uninstalled"
                                  << "B and C weren't uninstalled" << theirData << "5 items couldn't be removed"
                                  << QStringList{"Foo.app — Permission denied", "x.plist", "Caches — Busy",
                                                 "and 2 more"};
  }

  // Builds the Finished step the same way for every row.
  void outcomeTexts() {
    QFETCH(QStringList, uninstalled);
    QFETCH(QStringList, kept);
    QFETCH(int, failed);
    QFETCH(bool, all);
    QFETCH(QString, headline);
    QFETCH(QString, keptLine);
    QFETCH(QString, keptDataLine);
    QFETCH(QString, failedLine);
    QFETCH(QStringList, failures);
    const std::vector<UninstallFailure> refused{{"/Applications/Foo.app", "Permission denied"},
                                                {"/h/Library/Preferences/x.plist", std::nullopt},
                                                {"/h/Library/Caches/", "Busy"},
                                                {"/h/a", "no"},
                                                {"/h/b", "no"}};
    UninstallStep::Finished finished;
    // The summary is the one name when there is a single app, for example "Foo". Otherwise it is
    // the count, for example "3 apps" for one removed plus two kept.
    finished.summary = uninstalled.size() + kept.size() == 1
                           ? (uninstalled + kept)[0].toStdString()
                           : std::to_string(uninstalled.size() + kept.size()) + " apps";
    finished.failed = failed;
    for (const QString& n : uninstalled) finished.uninstalledNames.push_back(n.toStdString());
    for (const QString& n : kept) finished.keptNames.push_back(n.toStdString());
    // Takes the first `failed` entries of the five refusals, so the failures list matches the
    // failed count.
    finished.failures.assign(refused.begin(), refused.begin() + failed);
    const UninstallOutcomeText text = uninstallOutcomeText(finished);
    QCOMPARE(text.allUninstalled, all);
    QCOMPARE(text.headline, headline);
    QCOMPARE(text.keptLine, keptLine);
    QCOMPARE(text.keptDataLine, keptDataLine);
    QCOMPARE(text.failedLine, failedLine);
    QCOMPARE(text.failures, failures);
  }

  // Nothing removed: no word of the Trash, a warning instead of the tick; a plan that could not
  // be made is said in the sheet, never as a failed scan.
  void failedAndUnplannedOutcomesShowInTheSheet() {
    const InstalledApp a = app("Alpha", "com.a", {}, 1000);
    auto view = makeView();
    view->show();
    // Nothing removed, Alpha kept, and two failures, one with a reason and one without. This gives
    // the warning symbol and no line about the Trash.
    UninstallStep::Finished finished{"Alpha", 0, 2, {}, {"Alpha"}, {{a.path, "Operation not permitted"}, {"/h/x", {}}}};
    state_->setUninstallStep(UninstallStep::of(finished));
    UninstallSheet* sheet = uninstallSheet(*view);
    QVERIFY(sheet && sheetScreen(*sheet) == "finished");
    QStringList texts = shownTexts(sheet);
    QVERIFY2(texts.contains("Alpha wasn't uninstalled"), qPrintable(texts.join('|')));
    QVERIFY(texts.contains("The app and its data stayed where they were."));
    QVERIFY(!texts.join('|').contains("Moved"));
    QVERIFY(texts.contains("Alpha.app — Operation not permitted"));
    QVERIFY(velloran_test::drawsSymbol(sheet->findChild<ui::SymbolView*>("outcomeSymbol"),
                                       "exclamationmark.triangle.fill"));
    // adjustSize() lets the sheet take its own size before the grab. Processing events after the
    // palette change lets the widgets repaint before the dark grab. The light palette is put back
    // for the slots that follow.
    sheet->adjustSize();
    saveShot(*sheet, "uninstall-failed.png");
    QApplication::setPalette(ui::palette(ui::Theme::dark));
    QCoreApplication::processEvents();
    saveShot(*sheet, "uninstall-failed-dark.png");
    QApplication::setPalette(ui::palette(ui::Theme::light));

    // A plan that could not be made gets its own screen. The reason and "Nothing was removed." are
    // shown as one sentence, and no scan error is set on the state.
    state_->setUninstallStep(UninstallStep::of(UninstallStep::Unplanned{{"Alpha"}, "no installed app at " + a.path}));
    QCOMPARE(sheetScreen(*sheet), QString("unplanned"));
    texts = shownTexts(sheet);
    QVERIFY2(texts.contains("No uninstall plan for Alpha"), qPrintable(texts.join('|')));
    QVERIFY(texts.contains("no installed app at /Applications/Alpha.app Nothing was removed."));
    QVERIFY(!state_->scanError());
    // Picks the visible "doneButton" among possibly several, since the finished screen's own Done
    // button can still exist here.
    QPushButton* done = nullptr;  // the finished screen's button may still await its deletion
    for (QPushButton* b : sheet->findChildren<QPushButton*>("doneButton")) {
      if (b->isVisibleTo(sheet)) done = b;
    }
    QVERIFY(done && done->isDefault());
    QTest::mouseClick(done, Qt::LeftButton);
    QVERIFY(!state_->uninstallStep());
  }

  // The sheet lies within its window, centred on it: a short window takes height from the list
  // of paths, which scrolls, and a tall one gives it back; the sheet follows the window as it
  // changes size and moves.
  void sheetStaysWithinItsWindow() {
    // Thirty 1 MB entries give a list of paths taller than a 400-point window, so the list must
    // shrink and scroll for the sheet to fit.
    const InstalledApp a = app("Alpha", "com.a", {}, {});
    std::vector<FootprintEntry> entries;
    for (int i = 0; i < 30; ++i) entries.push_back({"/support/alpha/file" + std::to_string(i), 1'000'000, "Support"});
    auto view = makeView();
    view->resize(720, 400);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    state_->setUninstallStep(reviewStep({plan(a, entries)}, {"Gamma"}));
    UninstallSheet* sheet = uninstallSheet(*view);
    QVERIFY(sheet && shownReview(*sheet));
    QTRY_VERIFY(sheet->isVisible());
    // Returns an empty string when all is well. Otherwise it names each fault: the sheet leaving
    // the window, being more than one point off centre, or either button leaving the window.
    const auto faults = [&] {
      QStringList out;
      const QRect window = view->geometry();
      if (!window.contains(sheet->frameGeometry())) out << "the sheet reaches out of the window";
      if (std::abs(sheet->frameGeometry().center().x() - window.center().x()) > 1) out << "the sheet is off centre";
      for (QPushButton* button :
           {reviewButton(shownReview(*sheet), "cancelButton"), reviewButton(shownReview(*sheet), "uninstallButton")}) {
        if (!window.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())))
          out << button->text() + " is outside the window";
      }
      return out.join("; ");
    };
    QTRY_COMPARE(faults(), QString());
    auto* scroll = qobject_cast<QScrollArea*>(shownReview(*sheet)->findChild<QScrollArea*>());
    QVERIFY(scroll);
    // In the short window the list is under 320 points tall and scrolls. In an 800-point window it
    // grows to 320 and stops there. Back at 400 points it returns to the same height as before.
    const int shortList = scroll->height();
    QVERIFY2(shortList < 320, qPrintable(QString::number(shortList)));
    QVERIFY(scroll->verticalScrollBar()->maximum() > 0);

    view->resize(720, 800);
    QTRY_COMPARE(faults(), QString());
    QTRY_COMPARE(scroll->height(), 320);
    // Moving the window must carry the sheet along, so the same checks run again after the move.
    view->move(view->pos() + QPoint(40, 30));
    QTRY_COMPARE(faults(), QString());
    view->resize(720, 400);
    QTRY_COMPARE(faults(), QString());
    QCOMPARE(scroll->height(), shortList);
  }

  // Names are text, never markup: an application's name from its bundle is shown as it is in
  // every line of the review and of the outcome.
  void namesWithMarkupShowAsText() {
    // Names, the dropped name and the reason all carry tags, a line break and a comment opener.
    // Beta runs, so its name appears in the running line and on its Quit button too.
    const InstalledApp a = app("a<br>b", "com.a", {}, {});
    const InstalledApp b = app("<i></i>report<!--", "com.b", {}, {});
    rig_->runningApps.launch("com.b");
    state_->setUninstallStep(reviewStep({plan(a, {{a.path, 1, "App"}}), plan(b, {{b.path, 2, "App"}})},
                                        {"<b>Gamma</b>"}, std::string("no app at <i>/Applications/Gamma.app")));
    UninstallSheet sheet(*state_, rig_->runningApps);
    // Every visible label must be plain text. Its text as shown, read through shownText, has to
    // contain each expected line literally.
    const auto expectText = [&](const QStringList& lines) {
      QStringList shown;
      for (QLabel* label : sheet.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&sheet)) continue;
        QVERIFY2(!velloran_test::showsAsMarkup(label), qPrintable(label->text()));
        shown << velloran_test::shownText(label);
      }
      for (const QString& line : lines) QVERIFY2(shown.contains(line), qPrintable(line + " in " + shown.join('|')));
    };
    expectText({"a<br>b", "<i></i>report<!--", "<i></i>report<!-- is running",
                "No uninstall plan for <b>Gamma</b> — left untouched"});
    // Stops here after a failure so that at(0) is never called on an empty list of Quit buttons.
    if (QTest::currentTestFailed()) return;
    QCOMPARE(quitButtons(shownReview(sheet)).at(0)->text(), QString("Quit <i></i>report<!--"));

    UninstallStep::Finished finished;
    finished.summary = "2 apps";
    finished.failed = 1;
    finished.uninstalledNames = {a.name};
    finished.keptNames = {b.name};
    finished.failures = {UninstallFailure{"/Applications/<b>Beta.app", std::string("<i>busy")}};
    state_->setUninstallStep(UninstallStep::of(finished));
    // The review's labels are scheduled for deletion when the step changes. Deleting them now
    // keeps findChildren to the outcome's labels.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The failure's path is shortened to its last component, "<b>Beta.app", which still shows as
    // literal text.
    expectText({"a<br>b uninstalled", "<i></i>report<!-- wasn't uninstalled", "<b>Beta.app — <i>busy"});
  }

  // ---- Long names

  // Names without a space, longer than any row. The list is rebuilt in a wide window (as a
  // search, a launch or a quit rebuild it), the window is narrowed, and two long names are
  // ticked, so that the selection bar takes room from the list, which then scrolls up and down:
  // it never scrolls sideways. Every row keeps its button and its column of size and last use
  // in view and shortens what does not fit; the hover text and the accessible name give the
  // name whole.
  void longNamesAreShortenedNeverScrolledTo() {
    // The first long app is 200 days old and 6.3 GB in size. The second has no record and no size.
    // Neither has a space, so wrapping cannot help and only an ellipsis can shorten them.
    const std::string longName =
        "BroadcastVideoTranscodingAndArchivingUtilityForProfessionalNewsroomsEnterpriseEdition";
    const std::string otherLongName =
        "DeviceComplianceReportingAgentForDistributedWorkgroupsAndRemoteOfficesHelperTool";
    const auto isLong = [&](const InstalledApp& a) { return a.name == longName || a.name == otherLongName; };
    std::vector<InstalledApp> apps = kApps;
    apps.push_back(app(longName, "com.example.broadcastvideotranscodingandarchivingutility.enterprise",
                       kNowSeconds - 200 * kDaySeconds, 6'300'000'000));
    apps.push_back(app(otherLongName, "com.example.devicecompliancereportingagent.helper", std::nullopt, std::nullopt));
    AppStateProbe::setInstalledApps(*state_, apps);
    auto view = makeView();
    view->resize(1100, view->height());
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    QListView* list = appListView(*view);
    // The height at which the list just holds every row.
    int rowsHeight = 0;
    for (int row = 0; row < appModel(*view)->rowCount(); ++row)
      rowsHeight += list->visualRect(appModel(*view)->index(row)).height();
    // Window height minus viewport height is what the window spends outside the list. Adding the
    // rows' total height gives the window height at which the list holds every row with no scroll
    // bar.
    const int fitting = view->height() - list->viewport()->height() + rowsHeight;
    // Typing and clearing a search rebuilds the list while the window is still wide, before the
    // window is narrowed.
    QTest::keyClicks(searchField(*view), "x");
    searchField(*view)->clear();
    QCoreApplication::processEvents();
    view->resize(720, fitting);
    // The view is resized to 720 points wide, and the checks wait until the list itself has that
    // width.
    QTRY_COMPARE(list->width(), 720);
    QCoreApplication::processEvents();
    expectRowsInView(*view, isLong);
    if (QTest::currentTestFailed()) return;
    tick(*view, longName);
    tick(*view, otherLongName);
    // Only the first long app has a size, so the total is just its 6,300,000,000 bytes, shown as
    // "6.3 GB". The selection bar that now appears takes height, so a vertical scroll bar has to
    // appear.
    QCOMPARE(selectionText(*view)->text(), QString("2 apps selected · 6.3 GB"));
    QTRY_VERIFY(list->verticalScrollBar()->isVisible());
    QCoreApplication::processEvents();
    expectRowsInView(*view, isLong);
    if (QTest::currentTestFailed()) return;

    QWidget* viewport = list->viewport();
    QAccessibleInterface* accessibleList = QAccessible::queryAccessibleInterface(list);
    QVERIFY(accessibleList);
    for (int row = 0; row < appModel(*view)->rowCount(); ++row) {
      const InstalledApp* shown = appModel(*view)->appAt(row);
      if (!shown) continue;
      const QString name = QString::fromStdString(shown->name);
      // Scrolls each row into view before its accessible items and tooltip are read.
      list->scrollTo(appModel(*view)->index(row));
      const QRect r = list->visualRect(appModel(*view)->index(row));
      // The accessible name is the name whole.
      bool named = false;
      // Looks through the list's accessible children for one whose name is the whole app name.
      for (int child = 0; child < accessibleList->childCount(); ++child) {
        if (QAccessibleInterface* item = accessibleList->child(child))
          named = named || item->text(QAccessible::Name) == name;
      }
      QVERIFY2(named, qPrintable(name));

      // Hovering the name: a shortened one shows whole, one that fits needs no hover text.
      const QPoint at = AppRowDelegate::textRect(r, false).topLeft() + QPoint(4, 6);
      QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
      QApplication::sendEvent(viewport, &help);
      // A shortened name shows a tooltip with the whole name as one of its lines. A name that fits
      // shows no tooltip.
      if (isLong(*shown)) {
        QTRY_VERIFY(QToolTip::isVisible());
        QVERIFY2(QToolTip::text().split('\n').contains(name), qPrintable(QToolTip::text()));
      } else {
        QTRY_VERIFY2(!QToolTip::isVisible(), qPrintable(QToolTip::text()));
      }
    }
    // Hides the tooltip so it does not carry over into later slots.
    QToolTip::hideText();
  }

  // ---- Screenshots

  void screenshots() {
    // Recent is ticked so the saved list shows the selection bar.
    AppStateProbe::setInstalledApps(*state_, kApps);
    auto view = makeView();
    view->show();
    tick(*view, "Recent");
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    saveShot(*view, "uninstall-list.png");

    // The review shows Zebra and Recent. Recent is running, so the saved review also shows the
    // running line and the Quit button. A long cache path shows wrapping, and Gamma gets the
    // dropped note.
    const InstalledApp a = kApps[1];
    const InstalledApp b = kApps[2];
    rig_->runningApps.launch(b.bundleId);
    state_->setUninstallStep(reviewStep(
        {plan(a, {{a.path, 150'000'000, "App"},
                  {"/Users/me/Library/Caches/com.example.zebra/a/very/long/path/that/does/not/fit/in/one/row",
                   2'000'000'000, "Caches"},
                  {"/Users/me/Library/Preferences/com.example.zebra.plist", 4'000, "Preferences"}}),
         plan(b, {{b.path, 10'000'000, "App"}})},
        {"Gamma"}));
    QVERIFY(uninstallSheet(*view));
    // The sheet takes its own size before it is grabbed.
    uninstallSheet(*view)->adjustSize();
    saveShot(*uninstallSheet(*view), "uninstall-review.png");
  }
};

// Runs every private slot of a fresh UninstallTest with the given command-line arguments. qExec
// returns 0 only when all of them pass.
int runUninstallTest(int argc, char** argv) {
  UninstallTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "uninstall_test.moc"

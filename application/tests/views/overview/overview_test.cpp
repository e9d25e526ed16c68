// The overview page and its storage bar, offscreen: what they show for a given state, the
// bar's width arithmetic, hover shared through the state, and renderings in light and dark.

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <memory>
#include <utility>

#include "app_state.hpp"
#include "category_row.hpp"
#include "default_keys.hpp"
#include "defaults.hpp"
#include "fake_platform.hpp"
#include "found.hpp"
#include "kit.hpp"
#include "overview_view.hpp"
#include "shown_text.hpp"
#include "storage_bar.hpp"
#include "system_settings.hpp"

#include "views_fixture.hpp"

using namespace velloran;
using namespace velloran::views;
using Probe = velloran::AppStateProbe;

namespace {

// Decimal gigabyte, matching the 1000-based sizes the views print ("2.48 GB" for 2,480,343,613
// bytes).
constexpr uint64_t GB = 1'000'000'000;

// Builds a bare item for tests. Its category key is left empty here and filled in by category().
Item item(const std::string& path, uint64_t size, const std::string& name = "Item") {
  Item i;
  i.path = path;
  i.name = name;
  i.sizeBytes = size;
  return i;
}

// Stamps every item with the category key and sums their sizes into totalBytes. Preselected
// categories get risk "low" and the others "medium".
CategoryResult category(const std::string& key, const std::string& name, bool preselected, std::vector<Item> items,
                        const std::string& summary = "A summary.") {
  CategoryResult c;
  c.category = key;
  c.displayName = name;
  c.summary = summary;
  c.risk = preselected ? "low" : "medium";
  c.preselected = preselected;
  for (Item& i : items) {
    i.category = key;
    c.totalBytes += i.sizeBytes;
  }
  c.items = std::move(items);
  return c;
}

// A believable scan of a 500 GB Mac for the renderings.
std::vector<CategoryResult> demonstrationCategories() {
  return {
      category("user_cache", "App Caches", true,
               {item("/u/c/chrome", 6'400'000'000, "Google Chrome"), item("/u/c/spotify", 2'100'000'000, "Spotify"),
                item("/u/c/slack", 900'000'000, "Slack"), item("/u/c/figma", 400'000'000, "Figma")}),
      category("logs", "Logs", true, {item("/u/l/a", 350'000'000, "System logs")}),
      category("build_artifact", "Build Artifacts", false,
               {item("/p/a/node_modules", 4'200'000'000, "web-shop"), item("/p/b/target", 3'800'000'000, "engine")}),
      category("dev_tools", "Developer Tools", true, {item("/d/derived", 12'300'000'000, "Xcode")}),
      category("large_file", "Large Files", false, {item("/u/dl/big.dmg", 5'600'000'000, "Downloads")},
               "Files over 500 MB you haven't opened in months."),
  };
}

// Creates the screenshot folder on every call, so a grab can be saved without setting it up first.
QString shotsDir() {
  QDir().mkpath(VELLORAN_VIEW_SHOTS_DIR);
  return VELLORAN_VIEW_SHOTS_DIR;
}

void moveMouse(QWidget* widget, QPointF at) {
  // The move is sent straight to the widget with no buttons held, so hover can be tested without a
  // real pointer or window system.
  QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &move);
}

// The page's parts shown, top to bottom, by the names the page gives them.
QStringList shownParts(const QWidget& view) {
  // Each pair is an object name the page uses and the short label the test expectations use,
  // listed in the page's top-to-bottom order.
  const std::pair<const char*, const char*> parts[] = {{"accessBanner", "access"},      {"scanFailed", "failed"},
                                                       {"stoppedBanner", "stopped"},    {"headlineBlock", "headline"},
                                                       {"storageBarBlock", "bar"},      {"safeSection", "safe"},
                                                       {"yourCallSection", "yourCall"}, {"emptyState", "empty"}};
  QStringList shown;
  for (const auto& [name, part] : parts)
    if (!velloran_test::named<QWidget>(&view, name)->isHidden()) shown << part;
  return shown;
}
// The headline's lines as they read.
QString headline(const QWidget& view) {
  return velloran_test::shownText(velloran_test::named<QLabel>(&view, "headline"));
}
QString subheadline(const QWidget& view) { return velloran_test::named<QLabel>(&view, "subheadline")->text(); }

// A category's row, or null when the page shows none for it.
CategoryRow* rowOf(const QWidget& view, const std::string& key) {
  // Rows are named "categoryRow:" plus the category key. The search is recursive and returns null
  // when no such row exists.
  return view.findChild<CategoryRow*>(QStringLiteral("categoryRow:") + QString::fromStdString(key));
}
QString secondLine(const CategoryRow* row) {
  return velloran_test::named<ui::ElidedLabel>(row, "categoryDetail")->accessibleName();
}
QString selectionNoteText(const CategoryRow* row) { return velloran_test::named<QLabel>(row, "selectionNote")->text(); }

// The bar's legend as it reads: the texts it shows, in order.
QString legendText(const QWidget& bar) {
  // Hidden labels are skipped, so the result reads like the legend a person sees, for example
  // "Logs 200 bytes" while a category is hovered.
  QStringList parts;
  for (const char* name : {"legendName", "legendSeparator", "legendHint", "legendDetail"}) {
    const auto* label = velloran_test::named<QLabel>(&bar, name);
    if (!label->isHidden()) parts << label->text();
  }
  return parts.join(' ');
}
// The free space beside it; empty without a volume figure.
QString freeText(const QWidget& bar) {
  // The free label is hidden until a disk figure arrives; hidden counts as empty text.
  const auto* free = velloran_test::named<QLabel>(&bar, "storageBarFree");
  return free->isHidden() ? QString() : free->text();
}
bool noteShown(const QWidget& bar) { return !velloran_test::named<QLabel>(&bar, "storageBarNote")->isHidden(); }
StorageBar* storageBar(const QWidget& view) { return velloran_test::named<StorageBar>(&view, "storageBar"); }

}  // namespace

// Builds a real AppState from fake services in each test, so a test controls running apps,
// activation, volume figures and time.
class ViewsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> home_;
  std::unique_ptr<platform::Defaults> defaults_;
  std::unique_ptr<velloran_test::FakeRunningApps> runningApps_;
  std::unique_ptr<velloran_test::FakeActivation> activation_;
  std::unique_ptr<velloran_test::FakeVolumeInfo> volumes_;
  std::unique_ptr<velloran_test::FakeClock> clock_;
  // Declared last, so it is destroyed before the fakes it refers to.
  std::unique_ptr<AppState> state_;

  // AppState holds the services it is given, so the fakes must outlive it. cleanup resets state_
  // first for that reason.
  void makeState() {
    state_ =
        std::make_unique<AppState>(AppState::Services{*defaults_, *runningApps_, *activation_, *volumes_, *clock_});
  }

 private slots:
  void initTestCase() {
    // Static, so the directory stays for the whole run; XDG_CONFIG_HOME points into it so no
    // settings write reaches the user's real config.
    static QTemporaryDir config;  // nothing may reach the real settings location
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Fusion style and a fixed light palette make the renderings look the same on every machine.
    QApplication::setStyle("Fusion");
    QApplication::setPalette(ui::palette(ui::Theme::light));
    // With animations off, the bar takes its final widths at once and tests can read them right
    // away.
    StorageBar::setAnimationsEnabled(false);
  }

  void init() {
    home_ = std::make_unique<QTemporaryDir>();
    QVERIFY(home_->isValid());
    qputenv("HOME", home_->path().toUtf8());
    // Points the agent at a file that is never created in the fresh home.
    qputenv("VELLORAN_AGENT", home_->filePath("no-agent").toUtf8());  // no test reaches a real agent
    qunsetenv("VELLORAN_MOCK");
    // Keeps this test's settings inside the temporary home.
    velloran_test::settingsIn(home_->path());
    defaults_ = std::make_unique<platform::Defaults>();
    runningApps_ = std::make_unique<velloran_test::FakeRunningApps>();
    activation_ = std::make_unique<velloran_test::FakeActivation>();
    volumes_ = std::make_unique<velloran_test::FakeVolumeInfo>();
    clock_ = std::make_unique<velloran_test::FakeClock>();
    makeState();
  }

  void cleanup() {
    state_.reset();
    // Widgets queued with deleteLater are destroyed here, before the next test builds a new state.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // screenshots switches to the dark palette, so the light one is put back after every test.
    QApplication::setPalette(ui::palette(ui::Theme::light));
  }

  // ---- Storage bar

  void barWidthArithmetic() {
    // Disk figures as total, free and used: 1000 bytes with 400 free and 600 in use.
    const DiskInfo disk{1000, 400, 600};
    struct Case {
      const char* name;
      std::vector<Segment> segments;
      std::optional<DiskInfo> disk;
      double width;
      BarWidths expected;
    };
    // Expected widths are the in-use width, then one (selected, rest) pair per segment, then the
    // free width.
    const Case cases[] = {
        // avail = 1001 − 1 = 1000, so a byte is a pixel; in use = 600 − 0.
        {"no categories", {}, disk, 1001, {600, {}, 400}},
        // n = 1: avail = 1002 − 2 = 1000; in use 600 − 150; free what is left.
        {"one category", {{"logs", SystemColor::orange, 100, 50}}, disk, 1002, {450, {{100, 50}}, 400}},
        // A byte is 3 wide, a zero piece none, a zero category still takes its gap.
        {"tiny and empty",
         {{"a", SystemColor::teal, 1, 0}, {"b", SystemColor::cyan, 0, 0}},
         disk,
         1003,
         {599, {{3, 0}, {0, 0}}, 398}},
        // Used not above the reclaimable total: no in-use piece.
        {"used within reclaimable", {{"a", SystemColor::teal, 300, 400}}, disk, 1002, {0, {{300, 400}}, 300}},
        // Narrower than 100 + n + 1: pieces scale to 100 and the row is cut at the end.
        {"narrow", {{"a", SystemColor::teal, 100, 0}}, disk, 50, {50, {{10, 0}}, 0}},
        // No volume figure: divisor 1, no in-use piece, the first piece fills the bar at most.
        {"no disk",
         {{"a", SystemColor::teal, 0, 5}, {"b", SystemColor::cyan, 7, 0}},
         std::nullopt,
         203,
         {0, {{0, 200}, {200, 0}}, 0}},
        // A total below 2 counts as no volume figure.
        {"total of one byte", {{"a", SystemColor::teal, 1, 0}}, DiskInfo{1, 0, 1}, 102, {0, {{100, 0}}, 0}},
        // Figures near the top of the byte range neither wrap nor overflow.
        {"huge figures",
         {{"a", SystemColor::teal, std::numeric_limits<uint64_t>::max(), std::numeric_limits<uint64_t>::max()}},
         std::nullopt,
         102,
         {0, {{100, 100}}, 0}},
    };
    // QVERIFY2 names the failing case, since one loop checks every case.
    for (const Case& c : cases) {
      const BarWidths got = storageBarWidths(c.segments, c.disk, c.width);
      QVERIFY2(got == c.expected, c.name);
    }
  }

  void segmentsSortBySizeAndClampSelection() {
    // Totals are mystery 50, logs 40 and temp 40, so the expected order below puts mystery first.
    Probe::setCategories(*state_, {category("logs", "Logs", true, {item("/l/1", 10), item("/l/2", 30)}),
                                   category("mystery", "Mystery", false, {item("/m/1", 50)}),
                                   category("temp_files", "Temp", true, {item("/t/1", 40)})});
    // "/elsewhere" matches no item, so it adds nothing to any segment.
    Probe::setSelection(*state_, {"/l/2", "/t/1", "/elsewhere"});
    // Each segment holds its key, its color, the selected bytes, then the unselected bytes. Logs
    // has only /l/2 (30) selected, leaving 10.
    const std::vector<Segment> expected{{"mystery", SystemColor::gray, 0, 50},
                                        {"logs", SystemColor::orange, 30, 10},
                                        {"temp_files", SystemColor::mint, 40, 0}};
    QVERIFY(storageSegments(*state_) == expected);

    // A category whose selected items add up to more than its total shows it all selected.
    auto inflated = category("logs", "Logs", true, {item("/l/1", 10), item("/l/2", 30)});
    // 30 selected bytes against a total forced to 20 is clamped to 20 selected and 0 rest.
    inflated.totalBytes = 20;
    Probe::setCategories(*state_, {inflated});
    const std::vector<Segment> clamped{{"logs", SystemColor::orange, 20, 0}};
    QVERIFY(storageSegments(*state_) == clamped);
  }

  // Before any disk figure arrives, the bar shows only the default legend: no free text, no note,
  // no link and no tooltip.
  void legendFreeSpaceAndPurgeableNote() {
    StorageBar bar(*state_);
    QCOMPARE(legendText(bar), QString("In use · Colored segments can be reclaimed"));
    QCOMPARE(freeText(bar), QString());
    QVERIFY(!noteShown(bar));
    QVERIFY(!bar.findChild<QPushButton*>("storageBarLink"));
    QVERIFY(bar.findChild<QWidget*>("storageBarCanvas")->toolTip().isEmpty());

    struct Case {
      int64_t importantUsage, available;
      bool note;
    };
    // The note depends on importantUsage minus available. 2 GB − 1 GB = 1 GB shows the note; one
    // byte less, 999,999,999 bytes, does not.
    for (const Case& c : {Case{2 * GB, 1 * GB, true}, Case{2 * GB - 1, 1 * GB, false}}) {
      volumes_->capacities = platform::VolumeCapacities{c.importantUsage, c.available};
      Probe::setDisk(*state_, DiskInfo{500 * GB, 120 * GB, 380 * GB});
      QCOMPARE(freeText(bar), QString("120 GB free of 500 GB"));
      QCOMPARE(noteShown(bar), c.note);
    }
    // 3.5 GB − 1 GB gives 2.5 GB purgeable, and the note adds it to the 120 GB free to report
    // 122.5 GB.
    volumes_->capacities = platform::VolumeCapacities{int64_t{3'500'000'000}, int64_t{1 * GB}};
    Probe::setDisk(*state_, DiskInfo{500 * GB, 120 * GB, 380 * GB});
    QCOMPARE(
        bar.findChild<QLabel*>("storageBarNote")->text(),
        QString(
            "System Settings shows 122.5\u00A0GB available — it counts 2.5\u00A0GB of purgeable data as free; macOS "
            "clears that only when the disk is nearly full."));
  }

  void hoverDimsAndNamesTheCategory() {
    Probe::setDisk(*state_, DiskInfo{1000, 400, 600});
    Probe::setCategories(*state_, {category("logs", "Logs", true, {item("/l/1", 200)}),
                                   category("temp_files", "Temp", true, {item("/t/1", 100)})});
    int opened = 0;
    // The bar is built with a callback that counts how often the space map is asked to open.
    StorageBar bar(*state_, [&] { ++opened; });
    bar.resize(1003, 80);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    auto* canvas = bar.findChild<QWidget*>("storageBarCanvas");
    // A width of 1003 with two categories leaves 1000 px, so each byte is one pixel.
    QCOMPARE(canvas->width(), 1003);
    QCOMPARE(canvas->toolTip(), QString("Open the space map"));

    // In use is 300 wide, then a gap: the "logs" pair spans 301 to 501.
    moveMouse(canvas, {350, 10});
    QCOMPARE(state_->hoveredCategory(), std::optional<std::string>("logs"));
    QCOMPARE(legendText(bar), QString("Logs 200 bytes"));
    moveMouse(canvas, {100, 10});  // over the in-use piece
    QCOMPARE(state_->hoveredCategory(), std::nullopt);
    QCOMPARE(legendText(bar), QString("In use · Colored segments can be reclaimed"));

    // A hovered key without a category leaves the legend as it is.
    state_->setHoveredCategory("gone");
    QCOMPARE(legendText(bar), QString("In use · Colored segments can be reclaimed"));
    state_->setHoveredCategory(std::nullopt);

    // Leaving, hiding or destroying the bar clears what it set.
    moveMouse(canvas, {520, 10});
    QCOMPARE(state_->hoveredCategory(), std::optional<std::string>("temp_files"));
    // Hiding the bar, not moving the mouse away, is what clears the hovered category here.
    bar.hide();
    QCOMPARE(state_->hoveredCategory(), std::nullopt);

    QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(10, 10));
    bar.findChild<QPushButton*>("storageBarLink")->click();
    // One call comes from the canvas click and one from the link button.
    QCOMPARE(opened, 2);
  }

  // ---- Overview page

  void partsShownPerPhase() {
    using Cats = std::vector<CategoryResult>;
    const Cats some{category("logs", "Logs", true, {item("/l/1", 10)})};
    // A single category that is not preselected, so it goes to the "your call" section rather than
    // the safe one.
    const Cats reviewOnly{category("large_file", "Large Files", false, {item("/f/1", 10)})};
    struct Case {
      const char* name;
      Phase phase;
      std::optional<std::string> error;
      Cats categories;
      QStringList parts;
    };
    const Case cases[] = {
        {"scanning", Phase::scanning(2, 9), std::nullopt, some, {"headline", "bar", "safe"}},
        {"scanning, error, nothing yet", Phase::scanning(2, 9), "boom", {}, {"headline", "bar"}},
        {"scanning, error, partial", Phase::scanning(2, 9), "boom", some, {"stopped", "headline", "bar", "safe"}},
        {"idle, error, nothing", Phase::idle(), "boom", {}, {"headline", "bar"}},
        {"idle with results", Phase::idle(), std::nullopt, reviewOnly, {"headline", "bar", "yourCall"}},
        {"ready, nothing found", Phase::ready(), std::nullopt, {}, {"headline", "bar", "empty"}},
        {"ready, failed", Phase::ready(), "The agent couldn't start.", {}, {"failed"}},
        {"ready, stopped early", Phase::ready(), "boom", some, {"stopped", "headline", "bar", "safe"}},
    };
    // One view is reused across all cases, so every case also checks the change from the case
    // before it.
    OverviewView view(*state_, *defaults_, {}, {});
    for (const Case& c : cases) {
      Probe::setCategories(*state_, c.categories);
      Probe::setPhase(*state_, c.phase);
      Probe::setScanError(*state_, c.error);
      QVERIFY2(shownParts(view) == c.parts, (QString(c.name) + ": " + shownParts(view).join(",")).toUtf8());
    }
    // The access banner stands above everything, the failed state included.
    Probe::setCategories(*state_, {});
    Probe::setFullDiskAccess(*state_, false);
    QCOMPARE(shownParts(view), (QStringList{"access", "failed"}));
  }

  void headlineTexts() {
    OverviewView view(*state_, *defaults_, {}, {});
    Probe::setPhase(*state_, Phase::ready());
    // With no results the size reads "Zero KB", not "0 bytes".
    QCOMPARE(headline(view), QString("Reclaim up to Zero KB of this Mac"));
    QCOMPARE(subheadline(view), QString("Select what to clean; the bar below previews the result"));

    Probe::setCategories(*state_, {category("logs", "Logs", true, {item("/l/1", 1'500'000'000), item("/l/2", 500'000)}),
                                   category("large_file", "Large", false, {item("/f/1", 2'000'000'000)})});
    // 1.5 GB + 0.5 MB + 2 GB is 3,500,500,000 bytes, which rounds to 3.5 GB.
    QCOMPARE(headline(view), QString("Reclaim up to 3.5 GB of this Mac"));
    // The size counts items still in the results; the count is of selected paths.
    Probe::setSelection(*state_, {"/l/1", "/cleaned/already"});
    QCOMPARE(subheadline(view), QString("1.5 GB across 2 items is selected — shown solid in the bar below"));
    Probe::setSelection(*state_, {"/l/1"});
    QCOMPARE(subheadline(view), QString("1.5 GB across 1 items is selected — shown solid in the bar below"));

    Probe::setPhase(*state_, Phase::scanning(3, 9));
    QCOMPARE(headline(view), QString("Looking through your Mac"));
    // While scanning, the subheadline gives areas done out of areas total and the size found so
    // far.
    QCOMPARE(subheadline(view), QString("3 of 9 areas checked · 3.5 GB found so far"));
    // The scanning line has no singular form either.
    Probe::setPhase(*state_, Phase::scanning(1, 1));
    QCOMPARE(subheadline(view), QString("1 of 1 areas checked · 3.5 GB found so far"));
  }

  void accessBanner() {
    OverviewView view(*state_, *defaults_, {}, {});
    // This system has no privacy settings to open: the button stays, disabled, and says why.
    const auto openButton = [&view] {
      for (QPushButton* b : view.findChildren<QPushButton*>())
        if (b->text() == "Open System Settings") return b;
      return static_cast<QPushButton*>(nullptr);
    };
    // The view was built without a settings opener, so the button starts disabled and its tooltip
    // explains why.
    QVERIFY(!openButton()->isEnabled());
    QCOMPARE(openButton()->toolTip(), QString::fromLatin1(platform::kNoFullDiskAccessSettings));
    int settingsOpened = 0;
    view.setOpenSystemSettings([&] { ++settingsOpened; });
    QVERIFY(openButton()->isEnabled());
    // Full disk access is granted by default here, so skipped protected folders alone don't show
    // the banner.
    Probe::setScanSkippedProtected(*state_, true);
    QVERIFY(!shownParts(view).contains("access"));  // access granted hides it whatever was skipped
    Probe::setFullDiskAccess(*state_, false);
    QVERIFY(shownParts(view).contains("access"));
    const auto button = [&](const QString& text) -> QPushButton* {
      for (QPushButton* b : view.findChildren<QPushButton*>())
        if (b->text() == text && !b->isHidden()) return b;
      return nullptr;
    };
    QVERIFY(button("Scan Them Anyway"));
    QVERIFY(button("Open System Settings"));
    button("Open System Settings")->click();
    QCOMPARE(settingsOpened, 1);
    // Opening settings only runs the callback; no scan starts, so the phase stays idle.
    QVERIFY(state_->phase().is<Phase::Idle>());

    Probe::setScanSkippedProtected(*state_, false);
    QVERIFY(!button("Scan Them Anyway"));
    Probe::setScanSkippedProtected(*state_, true);
    button("Scan Them Anyway")->click();
    // The choice is saved as a default before the rescan starts.
    QCOMPARE(defaults_->boolean(DefaultKeys::allowProtectedScan), std::optional<bool>(true));
    QCOMPARE(headline(view), QString("Looking through your Mac"));  // the rescan began at once
  }

  void selectionNotes() {
    const QString none = QString::fromUtf8(" · none selected");
    // Arguments are total items, then selected items.
    QCOMPARE(selectionNote(3, 3), QString("all 3 selected"));
    QCOMPARE(selectionNote(3, 2), QString("2 of 3 selected"));
    QCOMPARE(selectionNote(1, 0), "1 item" + none);
    // The none-selected form groups digits by the locale; the all-selected form below prints the
    // bare count.
    QCOMPARE(selectionNote(1234, 0), "1,234 items" + none);
    QCOMPARE(selectionNote(0, 0), "0 items" + none);
    QCOMPARE(selectionNote(1234, 1234), QString("all 1234 selected"));
    QCOMPARE(selectionNote(1, 1), QString("all 1 selected"));  // a single item has no form of its own once selected
  }

  void rowsOpenHoverAndFollowTheSelection() {
    std::vector<std::string> opened;
    OverviewView view(*state_, *defaults_, [&](const std::string& key) { opened.push_back(key); }, {});
    auto empty = category("logs", "Logs", true, {}, "Diagnostic logs apps leave behind.");
    Probe::setCategories(
        *state_,
        {category("user_cache", "App Caches", true, {item("/c/1", 300, "Chrome"), item("/c/2", 200, "Slack")}), empty});
    Probe::setPhase(*state_, Phase::ready());
    view.resize(800, 700);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    CategoryRow* caches = rowOf(view, "user_cache");
    QVERIFY(caches);
    // A category with items shows their names joined with "and". One with no items falls back to
    // its summary.
    QCOMPARE(secondLine(caches), QString("Chrome and Slack"));
    QCOMPARE(secondLine(rowOf(view, "logs")), QString("Diagnostic logs apps leave behind."));
    QCOMPARE(selectionNoteText(caches), QString("2 items · none selected"));
    Probe::setSelection(*state_, {"/c/2"});
    QCOMPARE(selectionNoteText(caches), QString("1 of 2 selected"));
    QCOMPARE(selectionNoteText(rowOf(view, "logs")), QString("0 items · none selected"));

    // A click opens the category's detail through the callback given to the view.
    QTest::mouseClick(caches, Qt::LeftButton, {}, QPoint(20, 10));
    QCOMPARE(opened, std::vector<std::string>{"user_cache"});

    // Hover sets and clears the shared category; the bar's legend follows it.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), caches->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(caches, &enter);
    QCOMPARE(state_->hoveredCategory(), std::optional<std::string>("user_cache"));
    QCOMPARE(legendText(*storageBar(view)), QString("App Caches 500 bytes"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(caches, &leave);
    QCOMPARE(state_->hoveredCategory(), std::nullopt);

    // A hovered row that goes away with its category takes the hover with it.
    QApplication::sendEvent(caches, &enter);
    // QPointer clears itself when the row is destroyed, so the test can see the row is really gone
    // after deferred deletion.
    QPointer<CategoryRow> gone = caches;
    Probe::setCategories(*state_, {empty});
    // The hover is cleared as soon as the categories change, before the row's deferred deletion
    // runs.
    QCOMPARE(state_->hoveredCategory(), std::nullopt);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(gone.isNull());

    // Dividers: one fewer than rows in a card.
    Probe::setCategories(
        *state_, {category("user_cache", "A", true, {item("/1", 3)}), category("logs", "B", true, {item("/2", 2)}),
                  category("temp_files", "C", true, {item("/3", 1)})});
    // Direct children of the card are its 3 rows plus the dividers between them, so 2 remain after
    // taking away the rows.
    QCOMPARE(rowOf(view, "user_cache")
                     ->parentWidget()
                     ->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)
                     .size() -
                 3,
             qsizetype{2});
  }

  // ---- Renderings for a person to look at

  void screenshots() {
    // 46 GB − 41 GB leaves 5 GB purgeable, so the renderings include the purgeable note.
    volumes_->capacities = platform::VolumeCapacities{int64_t{46'000'000'000}, int64_t{41'000'000'000}};
    for (const ui::Theme theme : {ui::Theme::light, ui::Theme::dark}) {
      QApplication::setPalette(ui::palette(theme));
      // A new state for each theme, so hover, phase and error changes from the previous pass don't
      // carry over.
      makeState();
      Probe::setDisk(*state_, DiskInfo{500 * GB, 41 * GB, 459 * GB});
      Probe::setFullDiskAccess(*state_, false);
      Probe::setScanSkippedProtected(*state_, true);
      Probe::setCategories(*state_, demonstrationCategories());
      Probe::setSelection(*state_, {"/u/c/chrome", "/u/c/spotify", "/u/l/a", "/d/derived", "/p/b/target"});
      Probe::setPhase(*state_, Phase::ready());
      const QString suffix = theme == ui::Theme::light ? "light" : "dark";
      {
        OverviewView view(*state_, *defaults_, {}, [] {});
        view.resize(900, 900);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(view.grab().save(shotsDir() + "/overview-" + suffix + ".png"));
        state_->setHoveredCategory("build_artifact");
        QVERIFY(storageBar(view)->grab().save(shotsDir() + "/storage-bar-hover-" + suffix + ".png"));
        state_->setHoveredCategory(std::nullopt);
      }
      {
        OverviewView view(*state_, *defaults_, {}, [] {});
        // The phase and access change after the view is built, so the rendering shows the view's
        // update from ready to scanning.
        Probe::setPhase(*state_, Phase::scanning(4, 9));
        Probe::setFullDiskAccess(*state_, true);
        view.resize(900, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(view.grab().save(shotsDir() + "/overview-scanning-" + suffix + ".png"));
        // Clearing the results and setting an error in the ready phase turns the same view into
        // its failed state.
        Probe::setCategories(*state_, {});
        Probe::setScanError(*state_, "The agent stopped answering.");
        Probe::setPhase(*state_, Phase::ready());
        QVERIFY(view.grab().save(shotsDir() + "/overview-failed-" + suffix + ".png"));
      }
    }
  }
};

// Called from the views test program's main, which adds the returned failure count to the others.
int runOverviewTest(int argc, char** argv) {
  ViewsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "overview_test.moc"

// Every page, sheet and confirmation at the smallest main window (900 × 600), in both
// appearances, with the demonstration data and the sample answers of the fake agent, whose
// names run long: every figure on screen (sizes, counts, shares), whether a label or painted by
// a list, can be read whole and lies inside what can be seen of it, and a size inside a
// sentence never parts at a line's end. The confirmations, at a roomy window too, name what
// they remove whole, however long and without a space. The space map says what each bucket
// holds whole. The uninstaller, at both sizes, keeps every row within the list and its review
// within the window. Offscreen, with a fresh home and settings file per screen, keeping a
// picture of each for a person to look at; once more under Xvfb for the pictures of the sheets,
// the confirmations and the uninstaller with its review. After a switch of appearance, either
// way, the parts once found drawn otherwise draw as a fresh start in that appearance does.

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "app_list_model.hpp"
#include "app_row_delegate.hpp"
#include "app_state.hpp"
#include "category_style.hpp"
#include "default_keys.hpp"
#include "defaults.hpp"
#include "development_model.hpp"
#include "development_parts.hpp"
#include "development_sections.hpp"
#include "development_view.hpp"
#include "explore_view.hpp"
#include "explorer_parts.hpp"
#include "fake_agent_scenario.hpp"
#include "fake_platform.hpp"
#include "figure_checks.hpp"
#include "main_window.hpp"
#include "review_sheet.hpp"
#include "route.hpp"
#include "sample_answers.hpp"
#include "settings_view.hpp"
#include "settled.hpp"
#include "space_map_view.hpp"
#include "state_objects.hpp"
#include "state_probes.hpp"
#include "state_services.hpp"
#include "style.hpp"
#include "uninstall_sheet.hpp"
#include "uninstall_view.hpp"
#include "uninstaller_parts.hpp"
#include "updater.hpp"
#include "window_parts.hpp"

using namespace velloran;
using velloran_test::FakeAgentScenario;
using velloran_test::PaintedFigures;
namespace answers = velloran_test::sample_answers;

#define WAIT_FOR(condition) QTRY_VERIFY_WITH_TIMEOUT(condition, 20000)

namespace {

const QSize kSmallest(900, 600);
const QSize kRoomy(1280, 800);

// Names without a space, longer than any line of a confirmation.
const QString kLongName = QStringLiteral("com.example.this.is.an.extremely.long.bundle.identifier.cache");
const QString kLongAppName = QStringLiteral("ExtremelyLongApplicationNameWithoutAnySpaceAtAllForTesting");

// One screen's world: a home with two recorded cleans, the fake agent's sample answers, the
// demonstration scan, and the main window at `size` in the chosen appearance (the window
// applies the stored one when it first shows).
struct World : velloran_test::StateServices {
  std::unique_ptr<FakeAgentScenario> agent;
  std::unique_ptr<StateObjects> objects;
  AppState* state = nullptr;  // objects->app()
  std::unique_ptr<MainWindow> window;

  World(QSize size, bool dark) {
    qputenv("VELLORAN_MOCK", "1");
    defaults.setText(QString::fromLatin1(DefaultKeys::appearance),
                     dark ? QStringLiteral("dark") : QStringLiteral("light"));
    const QString support = home.filePath("Library/Application Support/Velloran");
    QDir().mkpath(support);
    QFile history(support + "/history.json");
    if (history.open(QIODevice::WriteOnly)) history.write(answers::historyJson(QDateTime::currentSecsSinceEpoch()));
    history.close();
    agent = std::make_unique<FakeAgentScenario>(VELLORAN_FAKE_AGENT_PATH);
    answers::scriptAll(*agent, QDateTime::currentSecsSinceEpoch());
    clock.now = static_cast<double>(QDateTime::currentSecsSinceEpoch());
    objects = std::make_unique<StateObjects>(services());
    state = &objects->app();
    window = std::make_unique<MainWindow>(*objects, defaults, [] {});
    window->resize(size);
    window->show();
  }
  ~World() {
    window.reset();
    state = nullptr;
    objects.reset();
    qunsetenv("VELLORAN_MOCK");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

// Shows the page of the main window the row names, once its content is in; the texts besides
// the figures that have to be read whole are added to `wholeTexts`.
void openPage(World& world, const QString& page, QStringList& wholeTexts) {
  AppState& state = *world.state;
  ExplorerState& explorer = world.objects->explorer();
  MainWindow& window = *world.window;
  if (page == "map") {
    window.setRoute(Route::map());
    WAIT_FOR(world.objects->spaceMap().map().complete);
    // What each bucket holds, and how many of its folders could not be read, read whole:
    // where the row is narrow they wrap.
    for (const SpaceBucket& bucket : world.objects->spaceMap().map().buckets) {
      if (bucket.sizeBytes == 0) continue;
      wholeTexts << QString::fromStdString(bucket.detail);
      if (const qsizetype n = static_cast<qsizetype>(bucket.unreadable.size()); n > 0)
        wholeTexts << QStringLiteral("· at least, %1 folder%2 couldn't be read").arg(n).arg(n == 1 ? "" : "s");
    }
    QVERIFY(!wholeTexts.isEmpty());
  } else if (page == "explore") {
    window.setRoute(Route::explore());
    WAIT_FOR(explorer.listing().path && !explorer.listing().loading);
  } else if (page == "explore unbrowsable") {
    // A folder the agent could not read after a first child came in: the page says so, and
    // its footer states no count and no total.
    window.setRoute(Route::explore());
    WAIT_FOR(explorer.listing().path && !explorer.listing().loading);
    BrowseEntry part;
    part.path = QDir::homePath().toStdString() + "/Library/Locked/part";
    part.kind = "directory";
    part.sizeBytes = part.apparentBytes = 3'000'000;
    ExplorerStateProbe::setBrowse(explorer, QDir::homePath().toStdString() + "/Library/Locked", {part}, {});
    ExplorerStateProbe::setBrowseError(
        explorer, "cannot browse " + QDir::homePath().toStdString() + "/Library/Locked: Permission denied");
    auto* shownExplorer = qobject_cast<ExploreView*>(velloran_test::shownPage(window));
    QVERIFY(shownExplorer);
    WAIT_FOR(velloran_test::exploreContent(*shownExplorer) == "exploreError");
  } else if (page.startsWith("explore:")) {
    window.setRoute(Route::explore());
    explorer.browse(QDir::homePath().toStdString() + "/" + page.mid(8).toStdString());
    WAIT_FOR(!explorer.listing().loading && !explorer.listing().entries.empty());
  } else if (page == "development") {
    window.setRoute(Route::development());
    WAIT_FOR(world.objects->inventory().inventory().complete);
  } else if (page == "history") {
    window.setRoute(Route::history());
    QVERIFY(!state.history().empty());
  } else if (page == "uninstall") {
    window.setRoute(Route::uninstall());
    WAIT_FOR(!state.installedApps().empty());
  } else if (page.startsWith("category:")) {
    window.setRoute(Route::category(page.mid(9).toStdString()));
  }
}

// Opens the sheet the row names over the main window, once its content is in, and gives it
// in `shown`: the review after Select Everything (deleting permanently too), its outcome, the
// terms, the uninstall review of two applications with a long path among their leftovers,
// and its outcome with paths that stayed. Any other name leaves `shown` as it is.
void openSheet(World& world, const QString& sheet, QWidget** shown) {
  AppState& state = *world.state;
  MainWindow& window = *world.window;
  if (sheet.startsWith("review")) {
    if (sheet.endsWith("permanently")) state.setPermanentDelete(true);
    state.selectEverything();
    state.beginReview();
    WAIT_FOR(velloran_test::presentedSheet(window) && velloran_test::presentedSheet(window)->isVisible());
    *shown = velloran_test::presentedSheet(window);
  } else if (sheet == "cleaned") {
    state.beginReview();
    state.setTrash(TrashInfo{true, 3'650'000'000, std::vector<std::string>(41)});
    state.setCleanPhase(CleanPhase::finished(17'340'000'000, 1'250'000'000, 2,
                                             std::string("Some files are in use by another app. Quit it and try "
                                                         "again.")));
    WAIT_FOR(velloran_test::presentedSheet(window) && velloran_test::presentedSheet(window)->isVisible());
    *shown = velloran_test::presentedSheet(window);
  } else if (sheet == "terms") {
    window.setShowAgreement(true);
    WAIT_FOR(velloran_test::presentedSheet(window) && velloran_test::presentedSheet(window)->isVisible());
    *shown = velloran_test::presentedSheet(window);
  } else if (sheet.startsWith("uninstall ")) {
    window.setRoute(Route::uninstall());
    WAIT_FOR(!state.installedApps().empty());
    auto* page = qobject_cast<UninstallView*>(velloran_test::shownPage(window));
    QVERIFY(page);
    const auto& apps = state.installedApps();
    state.requestUninstall({apps.begin(), apps.begin() + 2});
    WAIT_FOR(state.uninstallStep() && state.uninstallStep()->is<UninstallStep::Review>());
    if (sheet.endsWith("finished")) {
      UninstallStep::Finished outcome;
      outcome.summary = "2 apps";
      outcome.freed = 21'840'000'000;
      outcome.failed = 2;
      outcome.uninstalledNames = {apps[0].name, apps[1].name};
      outcome.failures = {
          UninstallFailure{std::string("/Users/demo/Library/Containers/") + answers::kLongAppBundle,
                           "Permission denied"},
          UninstallFailure{std::string("/Users/demo/Library/Logs/") + answers::kLongAppName, "Permission denied"}};
      state.setUninstallStep(UninstallStep::of(std::move(outcome)));
    }
    WAIT_FOR(velloran_test::uninstallSheet(*page) && velloran_test::uninstallSheet(*page)->isVisible());
    *shown = velloran_test::uninstallSheet(*page);
  }
}

// Every figure fault of the window, painted or labelled; `checked` counts the figures seen.
QStringList faultsOf(QWidget* window, int* checked) {
  PaintedFigures painted;
  painted.paint(window);
  *checked = static_cast<int>(painted.count());
  for (QWidget* w : window->findChildren<QWidget*>())
    if (velloran_test::isFigure(w) && w->isVisibleTo(window)) ++*checked;
  return velloran_test::figureLabelFaults(window) + painted.faults(window) + velloran_test::brokenSizeFaults(window);
}

// Keeps a picture of `shown` over the main window where it stands, for a person to look at;
// under a display its name says so.
void keepShot(QWidget* window, QWidget* shown, const QString& name) {
  QDir().mkpath(QStringLiteral(VELLORAN_VIEW_SHOTS_DIR));
  QPixmap picture = window->grab();
  {
    QPainter painter(&picture);
    painter.drawPixmap(shown->geometry().topLeft() - window->geometry().topLeft(), shown->grab());
  }
  const QString platform =
      QGuiApplication::platformName() == QLatin1String("xcb") ? QStringLiteral("-xvfb") : QString();
  picture.save(QStringLiteral(VELLORAN_VIEW_SHOTS_DIR "/") + name + platform + QStringLiteral(".png"), "PNG");
}

// Where the text (a few words) is not read whole in `window`: no label on screen shows it, or
// the one that does is too narrow for it on one line, or too short for its wrapped lines, or
// lies outside what can be seen.
QStringList wholeTextFaults(QWidget* window, const QString& text) {
  QStringList faults;
  bool shown = false;
  for (QLabel* label : window->findChildren<QLabel*>()) {
    if (!label->isVisibleTo(window) || label->window() != window || label->text() != text) continue;
    shown = true;
    const QString what = QStringLiteral("\"%1\"").arg(text);
    if (label->wordWrap()) {
      if (label->height() < label->heightForWidth(label->width()))
        faults << what + QStringLiteral(" has fewer lines than its text needs");
    } else if (label->contentsRect().width() < label->fontMetrics().horizontalAdvance(text)) {
      faults << what + QStringLiteral(" is cut at %1 points on one line").arg(label->contentsRect().width());
    }
    const QString outside = velloran_test::outsideVisibleArea(label, label->rect(), window);
    if (!outside.isEmpty()) faults << what + QStringLiteral(" ") + outside;
  }
  if (!shown) faults << QStringLiteral("\"%1\" is not shown whole").arg(text);
  return faults;
}

// Where the uninstaller's list fails to show each row within its width: the list scrolls
// sideways, a row is wider than what can be seen of it, a row's button or its column of size
// and last use reaches out of view or over the name, or a name that does not fit is not
// shortened.
QStringList appListFaults(UninstallView* page) {
  QStringList faults;
  QListView* list = velloran_test::appListView(*page);
  QWidget* viewport = list->viewport();
  if (list->horizontalScrollBar()->isVisible() || list->horizontalScrollBar()->maximum() > 0)
    faults << QStringLiteral("the list scrolls sideways by %1 points").arg(list->horizontalScrollBar()->maximum());
  const AppListModel* model = velloran_test::appModel(*page);
  const auto inView = [viewport](const QRect& r) { return r.left() >= 0 && r.right() < viewport->width(); };
  const QFontMetrics nameMetrics(ui::font(ui::TextStyle::body, QFont::Medium));
  for (int row = 0; row < model->rowCount(); ++row) {
    const InstalledApp* app = model->appAt(row);
    if (!app) continue;
    const QModelIndex index = model->index(row);
    const QRect r = list->visualRect(index);
    const QString name = QString::fromStdString(app->name);
    if (!inView(r))
      faults << QStringLiteral("the row of %1 is %2 points wide in a list of %3")
                    .arg(name)
                    .arg(r.width())
                    .arg(viewport->width());
    for (const bool hovering : {false, true}) {
      const QRect right = hovering ? AppRowDelegate::uninstallRect(r) : AppRowDelegate::columnRect(r);
      const QRect text = AppRowDelegate::textRect(r, hovering);
      if (!inView(right))
        faults << QStringLiteral("the %1 of %2 lies outside the list")
                      .arg(hovering ? QStringLiteral("button") : QStringLiteral("size column"), name);
      if (text.right() >= right.left())
        faults << QStringLiteral("the name of %1 runs into its %2").arg(name, hovering ? "button" : "size column");
      const QString shown = AppRowDelegate::shownName(index, r, hovering);
      if (nameMetrics.horizontalAdvance(shown) > text.width())
        faults << QStringLiteral("\"%1\" is wider than its place").arg(shown);
      if (nameMetrics.horizontalAdvance(name) > text.width() && !shown.endsWith(QChar(0x2026)))
        faults << QStringLiteral("%1 does not fit but is not shortened").arg(name);
    }
  }
  return faults;
}

// Where the sheet does not lie within the window it is attached to, with its buttons.
QStringList sheetFaults(QWidget* sheet, QWidget* window) {
  QStringList faults;
  const QRect inside = window->geometry();
  const auto text = [](const QRect& r) {
    return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
  };
  if (!inside.contains(sheet->frameGeometry()))
    faults
        << QStringLiteral("the sheet %1 is not within the window %2").arg(text(sheet->frameGeometry()), text(inside));
  for (QPushButton* button : sheet->findChildren<QPushButton*>()) {
    if (!button->isVisibleTo(sheet)) continue;
    const QRect at(button->mapToGlobal(QPoint(0, 0)), button->size());
    if (!inside.contains(at))
      faults << QStringLiteral("\"%1\" %2 is not within the window %3").arg(button->text(), text(at), text(inside));
  }
  return faults;
}

}  // namespace

class LayoutTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<World> world_;

  // Checks the window once its content is in, and says what cannot be read.
  void expectEveryFigureWhole(QWidget* window) {
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // pages left behind
    QCoreApplication::processEvents();
    int checked = 0;
    const QStringList faults = faultsOf(window, &checked);
    QVERIFY2(checked > 0, "no figure on screen to check");
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
  }

  // A fresh start in the appearance, the window at `size` once the scan is in.
  void start(QSize size, bool dark) {
    world_.reset();
    QApplication::setPalette(ui::palette(dark ? ui::Theme::dark : ui::Theme::light));
    SpaceMapView::setAnimationsEnabled(false);
    world_ = std::make_unique<World>(size, dark);
    QVERIFY(QTest::qWaitForWindowExposed(world_->window.get()));
    WAIT_FOR(world_->state->phase().is<Phase::Ready>() && !world_->state->categories().empty());
    QCOMPARE(world_->window->size(), size);
    // The appearance the window applied is the one asked for.
    QCOMPARE(QApplication::palette().color(QPalette::Window).lightness() < 128, dark);
  }

  // How the parts named `part` of the screen draw themselves, into `drawn`, once each is shown:
  // on the explorer the location button has the keyboard's focus, as after choosing a place
  // from its menu. With `switchTo`, the other appearance is chosen in the Settings window
  // first, which is then closed, as a person does with Ctrl+,. A picture of the screen is kept.
  void drawParts(const QString& screen, const QString& part, std::optional<bool> switchTo, QList<QImage>* drawn) {
    MainWindow& window = *world_->window;
    Updater updater(world_->defaults);
    SettingsView settings(*world_->state, world_->objects->inventory(), world_->defaults, updater);
    QWidget* root = &window;
    if (screen == "settings") {
      root = &settings;
      settings.show();
    } else {
      openSheet(*world_, screen, &root);
      if (QTest::currentTestFailed()) return;
    }
    if (root == &window) {
      QStringList wholeTexts;
      openPage(*world_, screen, wholeTexts);
      if (QTest::currentTestFailed()) return;
    }
    // Every part named so is on screen.
    const auto parts = [root, &part] {
      QList<QWidget*> named = root->findChildren<QWidget*>(part);
      if (root->objectName() == part) named << root;
      return named;
    };
    const auto allShown = [&parts] {
      const QList<QWidget*> named = parts();
      return !named.isEmpty() && std::all_of(named.begin(), named.end(), [](QWidget* w) { return w->isVisible(); });
    };
    WAIT_FOR(allShown());
    QToolButton* location = window.findChild<QToolButton*>(QStringLiteral("exploreLocation"));
    if (screen.startsWith("explore")) {
      window.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&window));
      location->setFocus(Qt::OtherFocusReason);
    }
    if (switchTo) {
      settings.show();
      QVERIFY(QTest::qWaitForWindowExposed(&settings));
      velloran_test::named<QPushButton>(&settings, *switchTo ? "appearance-dark" : "appearance-light")->click();
      if (root != &settings) {
        settings.close();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
      }
    }
    // What a new look asks for (layouts, a breadcrumb replaced) is done.
    settleWindows();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    WAIT_FOR(allShown());
    if (screen.startsWith("explore")) QVERIFY(location->hasFocus());
    // The screen after the switch, and the fresh start to set beside it.
    keepShot(root == &settings ? root : &window, root,
             QStringLiteral("switch-") +
                 QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("[ :/]"), "-") +
                 (switchTo ? QString() : QStringLiteral("-fresh")));
    for (QWidget* shown : parts()) *drawn << shown->grab().toImage();
  }

 private slots:
  void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

  // The data tag names the appearance first, and the roomy size where a row asks for it.
  void init() {
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    start(tag.contains(QLatin1String("1280x800")) ? kRoomy : kSmallest, tag.startsWith(QLatin1String("dark")));
  }

  void cleanup() { world_.reset(); }

  void pages_data() {
    QTest::addColumn<QString>("page");
    for (const char* appearance : {"light", "dark"}) {
      QStringList pages{"overview",    "map",     "explore",  "explore:Projects", "explore unbrowsable",
                        "development", "history", "uninstall"};
      for (const auto& [key, spec] : CategorySpec::all())
        pages << QStringLiteral("category:") + QString::fromStdString(key);
      for (const QString& page : pages)
        QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(appearance, page))) << page;
    }
  }

  // Each page of the main window.
  void pages() {
    QFETCH(QString, page);
    MainWindow& window = *world_->window;
    QStringList wholeTexts;  // besides the figures
    openPage(*world_, page, wholeTexts);
    if (QTest::currentTestFailed()) return;
    expectEveryFigureWhole(&window);
    QStringList faults;
    for (const QString& text : wholeTexts) faults += wholeTextFaults(&window, text);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    keepShot(
        &window, &window,
        QStringLiteral("page-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-').replace(':', '-'));
  }

  void sheets_data() {
    QTest::addColumn<QString>("sheet");
    for (const char* appearance : {"light", "dark"}) {
      for (const char* sheet :
           {"review everything", "review permanently", "cleaned", "uninstall review", "uninstall finished"})
        QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(appearance, sheet))) << QString::fromLatin1(sheet);
    }
  }

  // The sheets over the window.
  void sheets() {
    QFETCH(QString, sheet);
    MainWindow& window = *world_->window;
    QWidget* shown = nullptr;
    openSheet(*world_, sheet, &shown);
    QVERIFY(shown);
    expectEveryFigureWhole(shown);
    keepShot(&window, shown, QStringLiteral("sheet-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
  }

  void confirmations_data() {
    QTest::addColumn<QString>("confirmation");
    for (const char* appearance : {"light", "dark"}) {
      for (const char* size : {"900x600", "1280x800"}) {
        for (const char* confirmation : {"explore", "explore long name", "development", "development long name",
                                         "empty trash", "uninstall long name"})
          QTest::newRow(qPrintable(QStringLiteral("%1 %2 %3").arg(appearance, size, confirmation)))
              << QString::fromLatin1(confirmation);
      }
    }
  }

  // The confirmations over the window: the explorer's "Move to Trash?" of its largest entry, a
  // removal of the development page, the review's "Empty Trash" of a large Trash, and the same
  // with names that have no space (a cache folder, an emulator, an application and its
  // leftovers). Their sizes never part at a line's end, their messages are not squeezed into a
  // column of short lines under a short title, and every name is read whole, wrapping where
  // it must.
  void confirmations() {
    QFETCH(QString, confirmation);
    AppState& state = *world_->state;
    MainWindow& window = *world_->window;
    const bool longName = confirmation.endsWith(QLatin1String("long name"));
    QStringList names;  // what must be read whole
    QWidget* shown = nullptr;
    QMessageBox* box = nullptr;
    if (confirmation.startsWith("explore")) {
      window.setRoute(Route::explore());
      ExplorerState& explorer = world_->objects->explorer();
      WAIT_FOR(explorer.listing().path && !explorer.listing().loading && !explorer.listing().entries.empty());
      auto* page = qobject_cast<ExploreView*>(velloran_test::shownPage(window));
      QVERIFY(page);
      BrowseEntry entry = velloran_test::shownEntries(*page).front();
      if (longName) {
        entry.path = QDir::homePath().toStdString() + "/Library/Caches/" + kLongName.toStdString();
        entry.sizeBytes = 6'000'000;
        names << kLongName;
      }
      page->askToTrash(entry);
      box = velloran_test::trashConfirmation(*page);
    } else if (confirmation.startsWith("development")) {
      window.setRoute(Route::development());
      WAIT_FOR(world_->objects->inventory().inventory().complete);
      auto* page = qobject_cast<views::DevelopmentView*>(velloran_test::shownPage(window));
      QVERIFY(page);
      if (longName) {
        AvdDevice device;
        device.name = kLongName.toStdString();
        page->requestRemoval(views::development::emulatorRemoval(device));
        names << kLongName;
      } else {
        const views::DevelopmentModel* model = velloran_test::developmentModel(*page);
        for (int row = 0; row < model->rowCount() && !velloran_test::confirmation(*page); ++row)
          if (const auto* dev = model->rowAt(row); dev && dev->removal) page->requestRemoval(*dev->removal);
      }
      box = velloran_test::confirmation(*page);
    } else if (confirmation == "empty trash") {
      state.beginReview();
      state.setTrash(TrashInfo{true, 10'520'000'000, std::vector<std::string>(1'234)});
      state.setCleanPhase(CleanPhase::finished(0, 10'520'000'000, 0, std::nullopt));
      WAIT_FOR(velloran_test::presentedSheet(window) && velloran_test::presentedSheet(window)->isVisible());
      auto* sheet = qobject_cast<ReviewSheet*>(velloran_test::presentedSheet(window));
      QVERIFY(sheet);
      auto* empty = sheet->findChild<QPushButton*>("emptyTrashButton");
      QVERIFY(empty);
      empty->click();
      box = sheet->findChild<QMessageBox*>(QStringLiteral("emptyTrashConfirmation"));
    } else {
      // The uninstall's confirmation is its review: the application and every path it leaves.
      window.setRoute(Route::uninstall());
      auto* page = qobject_cast<UninstallView*>(velloran_test::shownPage(window));
      QVERIFY(page);
      const QString cache = QDir::homePath() + QStringLiteral("/Library/Caches/") + kLongName;
      const QString bundle = QStringLiteral("/Applications/") + kLongAppName + QStringLiteral(".app");
      const InstalledApp app{kLongAppName.toStdString(), kLongName.toStdString(), bundle.toStdString(), {}, {}};
      state.setUninstallStep(
          UninstallStep::of(UninstallStep::Review{{UninstallPlan{app,
                                                                 {{bundle.toStdString(), 1'200'000'000, "Application"},
                                                                  {cache.toStdString(), 6'000'000, "Caches"}},
                                                                 1'206'000'000}},
                                                  {},
                                                  std::nullopt}));
      WAIT_FOR(velloran_test::uninstallSheet(*page) && velloran_test::uninstallSheet(*page)->isVisible());
      shown = velloran_test::uninstallSheet(*page);
      names << kLongAppName << bundle << cache;
    }
    if (box) {
      WAIT_FOR(box->isVisible());
      shown = box;
    }
    QVERIFY(shown);
    QVERIFY(QTest::qWaitForWindowExposed(shown));
    QCoreApplication::processEvents();
    QStringList faults = velloran_test::brokenSizeFaults(shown) + velloran_test::figureLabelFaults(shown);
    for (const QString& name : names) faults += velloran_test::wholeNameFaults(shown, name);
    if (box) {
      auto* message = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
      QVERIFY(message);
      // A line of the message holds some thirty characters or more.
      if (message->contentsRect().width() < 30 * message->fontMetrics().averageCharWidth())
        faults << QStringLiteral("\"%1\" is squeezed into lines %2 points wide")
                      .arg(message->text())
                      .arg(message->contentsRect().width());
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    keepShot(&window, shown,
             QStringLiteral("confirmation-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
    if (box) box->reject();
  }

  void uninstaller_data() {
    QTest::addColumn<bool>("unused");
    for (const char* appearance : {"light", "dark"}) {
      for (const char* size : {"900x600", "1280x800"})
        QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(appearance, size))) << true;
    }
  }

  // The uninstaller with two applications ticked whose names, without a space, are longer than
  // any row: the list never scrolls sideways, the two names are shortened, and every row keeps
  // its button and its column of size and last use in view. Then their review: the sheet and
  // its buttons lie within the window, also once the roomy window is made the smallest.
  void uninstaller() {
    AppState& state = *world_->state;
    MainWindow& window = *world_->window;
    window.setRoute(Route::uninstall());
    WAIT_FOR(!state.installedApps().empty());
    auto* page = qobject_cast<UninstallView*>(velloran_test::shownPage(window));
    QVERIFY(page);
    std::vector<InstalledApp> longOnes;
    for (const InstalledApp& app : state.installedApps())
      if (app.name.size() >= 70 && app.name.find(' ') == std::string::npos) longOnes.push_back(app);
    QCOMPARE(longOnes.size(), size_t{2});
    AppListModel* model = velloran_test::appModel(*page);
    for (int row = 0; row < model->rowCount(); ++row) {
      const InstalledApp* app = model->appAt(row);
      if (app && std::find(longOnes.begin(), longOnes.end(), *app) != longOnes.end()) {
        velloran_test::appListView(*page)->scrollTo(model->index(row));
        const QRect r = velloran_test::appListView(*page)->visualRect(model->index(row));
        QTest::mouseClick(velloran_test::appListView(*page)->viewport(), Qt::LeftButton, {},
                          AppRowDelegate::checkRect(r).center());
      }
    }
    QVERIFY(velloran_test::selectionBar(*page)->isVisible());
    QVERIFY(velloran_test::selectionText(*page)->text().startsWith(QLatin1String("2 apps selected")));
    QCOMPARE(velloran_test::uninstallSelectedButton(*page)->text(), QStringLiteral("Uninstall 2 Apps…"));
    // The keyboard on a ticked long row: it shows its button there.
    velloran_test::appListView(*page)->setFocus();
    for (int row = 0; row < model->rowCount(); ++row)
      if (const InstalledApp* app = model->appAt(row); app && app->name == longOnes.front().name)
        velloran_test::appListView(*page)->setCurrentIndex(model->index(row));
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    int figures = 0;
    QStringList faults = appListFaults(page) + faultsOf(&window, &figures);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
    keepShot(&window, &window, QStringLiteral("uninstall-long-names-") + tag);

    state.requestUninstall(longOnes);
    WAIT_FOR(state.uninstallStep() && state.uninstallStep()->is<UninstallStep::Review>());
    WAIT_FOR(velloran_test::uninstallSheet(*page) && velloran_test::uninstallSheet(*page)->isVisible());
    UninstallSheet* sheet = velloran_test::uninstallSheet(*page);
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    QTRY_VERIFY2_WITH_TIMEOUT(sheetFaults(sheet, &window).isEmpty(),
                              qPrintable(sheetFaults(sheet, &window).join(QLatin1Char('\n'))), 20000);
    // The one planned is named whole where its plan opens, the other where the sheet says it
    // has no plan.
    faults.clear();
    for (const InstalledApp& app : longOnes)
      faults += velloran_test::wholeNameFaults(sheet, QString::fromStdString(app.name));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    keepShot(&window, sheet, QStringLiteral("uninstall-review-long-names-") + tag);
    if (window.size() != kSmallest) {
      // The roomy window made the smallest with the sheet open: the sheet is placed again.
      window.resize(kSmallest);
      WAIT_FOR(window.size() == kSmallest);
      QTRY_VERIFY2_WITH_TIMEOUT(sheetFaults(sheet, &window).isEmpty(),
                                qPrintable(sheetFaults(sheet, &window).join(QLatin1Char('\n'))), 20000);
      faults = appListFaults(page);
      QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
      keepShot(&window, sheet, QStringLiteral("uninstall-review-long-names-") + tag + QStringLiteral("-shrunk"));
    }
  }

  void settings_data() {
    QTest::addColumn<bool>("unused");
    QTest::newRow("light") << true;
    QTest::newRow("dark") << true;
  }

  // The settings window's Cleaning tab with its protected paths, one of them long, and their count.
  void settings() {
    Updater updater(world_->defaults);
    world_->state->setProtectedPaths(
        {"/Users/demo/Library/Application Support/Some Vendor/Some Very Long Product "
         "Name/Caches/com.somevendor.someverylongproductname",
         "/Users/demo/Projects"});
    SettingsView view(*world_->state, world_->objects->inventory(), world_->defaults, updater);
    view.show();
    velloran_test::named<QTabWidget>(&view, "settingsTabs")->setCurrentIndex(1);
    expectEveryFigureWhole(&view);
  }

  // The parts found drawn otherwise after a switch of appearance than at a fresh start, each
  // named by the screen it is on and its own name, with the appearance switched from first.
  void appearanceSwitch_data() {
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QString>("part");
    const std::pair<const char*, const char*> parts[] = {
        // The breadcrumb's links, the location button with the keyboard's focus and the sort
        // button, two levels down: buttons with a style sheet of their own.
        {"explore:Projects/acme-platform", "exploreCrumb"},
        {"explore:Projects/acme-platform", "exploreLocation"},
        {"explore:Projects/acme-platform", "exploreSort"},
        // Links in the blue of links, with a chevron in it.
        {"overview", "storageBarLink"},
        {"development", "measureAgainButton"},
        {"development", "diagnosticsButton"},
        // Links whose style sheet names the palette's link colour.
        {"category:build_artifact", "selectStaleLink"},
        {"terms", "openInBrowserButton"},
        // The applications' symbol where the system has no icon for them.
        {"uninstall review", "uninstallSheet"},
        // The chosen segment of the picker the switch is made with.
        {"settings", "appearancePicker"},
    };
    for (const char* from : {"light", "dark"}) {
      for (const auto& [screen, part] : parts)
        QTest::newRow(qPrintable(QStringLiteral("%1 to %2 %3 %4")
                                     .arg(from, from == std::string_view("light") ? "dark" : "light", screen, part)))
            << QString::fromLatin1(screen) << QString::fromLatin1(part);
    }
  }

  // Shown in one appearance, then the other chosen in Settings: the part draws itself as a
  // fresh start in that appearance draws it, pixel for pixel.
  void appearanceSwitch() {
    QFETCH(QString, screen);
    QFETCH(QString, part);
    const bool toDark = QString::fromLatin1(QTest::currentDataTag()).startsWith(QLatin1String("light"));
    QList<QImage> switched;
    drawParts(screen, part, toDark, &switched);
    if (QTest::currentTestFailed()) return;
    start(kSmallest, toDark);
    if (QTest::currentTestFailed()) return;
    QList<QImage> fresh;
    drawParts(screen, part, std::nullopt, &fresh);
    if (QTest::currentTestFailed()) return;
    QVERIFY2(!fresh.isEmpty(), qPrintable(part + QStringLiteral(" is not shown")));
    QCOMPARE(switched.size(), fresh.size());
    QStringList faults;
    for (qsizetype i = 0; i < fresh.size(); ++i) {
      const QImage a = switched[i].convertToFormat(QImage::Format_RGB32);
      const QImage b = fresh[i].convertToFormat(QImage::Format_RGB32);
      if (a.size() != b.size()) {
        faults << QStringLiteral("%1 %2 is %3x%4 after the switch, %5x%6 at a fresh start")
                      .arg(part)
                      .arg(i)
                      .arg(a.width())
                      .arg(a.height())
                      .arg(b.width())
                      .arg(b.height());
        continue;
      }
      int differing = 0;
      QPoint first;
      for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
          if (a.pixel(x, y) != b.pixel(x, y) && differing++ == 0) first = QPoint(x, y);
      if (differing > 0)
        faults << QStringLiteral(
                      "%1 %2 differs in %3 pixels, first at (%4,%5): %6 after the switch, %7 at a fresh start")
                      .arg(part)
                      .arg(i)
                      .arg(differing)
                      .arg(first.x())
                      .arg(first.y())
                      .arg(a.pixelColor(first).name(), b.pixelColor(first).name());
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
  }
};

QTEST_MAIN(LayoutTest)
#include "layout_test.moc"

// Screenshot mode's rules (the size, the delay, the window to capture, the log's number and
// list texts) as tables, and its hooks into the state and the windows offscreen: the screen
// overrides, the appearance, the finished-clean imitation, the window order and the attached
// sheet. The real program, offscreen, quits with status 0 once its picture is written and with
// status 1 and a line saying why when it cannot be. The whole capture of every screen runs in
// the screens suite.

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>

#include "app_state.hpp"
#include "other_user.hpp"
#include "program_sandbox.hpp"
#include "screenshot_harness.hpp"
#include "style.hpp"
#include "support_folder.hpp"
#include "views_fixture.hpp"

using namespace velloran;
namespace Shot = velloran::ScreenshotHarness;

Q_DECLARE_METATYPE(velloran::Route)
Q_DECLARE_METATYPE(std::optional<QSizeF>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Environment variables of one test, put back afterwards.
class ScopedEnv {
 public:
  ~ScopedEnv() {
    for (const QByteArray& name : names_) qunsetenv(name.constData());
  }
  void set(const char* name, const QByteArray& value) {
    qputenv(name, value);
    names_ << name;
  }

 private:
  QList<QByteArray> names_;
};

Item item(const std::string& path, uint64_t size) {
  Item i;
  i.path = path;
  i.name = path;
  i.sizeBytes = size;
  return i;
}

// The argument that makes this program a run of screenshot mode without any window.
constexpr const char* kCaptureWithoutAWindow = "--capture-without-a-window";

// What applyStateOverrides asked of the main window.
struct Calls {
  std::vector<Route> routes;
  int reviews = 0;
  std::vector<std::string> browsed;
};

}  // namespace

class HarnessTest : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() {
    QList<QPointer<QWidget>> windows;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->parentWidget()) windows << w;
    }
    for (const QPointer<QWidget>& w : windows) delete w.data();
    QApplication::setPalette(ui::palette(ui::Theme::light));
  }

  void size_data() {
    QTest::addColumn<QString>("raw");
    QTest::addColumn<std::optional<QSizeF>>("expected");
    const std::optional<QSizeF> none;
    QTest::newRow("width x height") << "1280x800" << std::optional(QSizeF(1280, 800));
    QTest::newRow("upper-case X") << "1280X800" << std::optional(QSizeF(1280, 800));
    QTest::newRow("three numbers") << "1280x800x2" << none;
    QTest::newRow("one number") << "1280" << none;
    QTest::newRow("empty") << "" << none;
    QTest::newRow("empty pieces dropped") << "x1280xx800x" << std::optional(QSizeF(1280, 800));
    QTest::newRow("words dropped") << "1280xabcx800" << std::optional(QSizeF(1280, 800));
    QTest::newRow("fractions") << "1280.5x800.25" << std::optional(QSizeF(1280.5, 800.25));
    QTest::newRow("a blank is not a number") << " 1280x800" << none;
    QTest::newRow("infinite is not a size") << "infx800" << none;
    QTest::newRow("other separators") << "1280*800" << none;
  }

  void size() {
    QFETCH(QString, raw);
    QFETCH(std::optional<QSizeF>, expected);
    QCOMPARE(Shot::parseSize(raw), expected);
  }

  void delay_data() {
    QTest::addColumn<std::optional<QString>>("raw");
    QTest::addColumn<double>("seconds");
    QTest::newRow("absent") << std::optional<QString>() << 2.5;
    QTest::newRow("not a number") << std::optional<QString>("abc") << 2.5;
    QTest::newRow("empty") << std::optional<QString>("") << 2.5;
    QTest::newRow("zero captures at once") << std::optional<QString>("0") << 0.0;
    QTest::newRow("decimal") << std::optional<QString>("1.25") << 1.25;
    QTest::newRow("exponent") << std::optional<QString>("1e1") << 10.0;
    QTest::newRow("negative is no wait") << std::optional<QString>("-3") << 0.0;
    QTest::newRow("infinite") << std::optional<QString>("inf") << 2.5;
    QTest::newRow("not a number at all") << std::optional<QString>("nan") << 2.5;
    QTest::newRow("trailing text") << std::optional<QString>("2s") << 2.5;
  }

  void delay() {
    QFETCH(std::optional<QString>, raw);
    QFETCH(double, seconds);
    QCOMPARE(Shot::delaySeconds(raw), seconds);
  }

  void windowChoice_data() {
    QTest::addColumn<QList<QSizeF>>("windows");
    QTest::addColumn<bool>("settingsRule");
    QTest::addColumn<int>("chosen");  // -1: none
    const QSizeF main(1280, 800), settings(480, 300);
    QTest::newRow("nothing visible") << QList<QSizeF>{} << false << -1;
    QTest::newRow("nothing visible, settings rule") << QList<QSizeF>{} << true << -1;
    QTest::newRow("the first") << QList<QSizeF>{main, settings} << false << 0;
    QTest::newRow("settings: the narrowest") << QList<QSizeF>{main, settings} << true << 1;
    QTest::newRow("settings: equally narrow, the earlier")
        << QList<QSizeF>{main, settings, QSizeF(480, 900)} << true << 1;
    QTest::newRow("settings: too narrow does not count") << QList<QSizeF>{main, QSizeF(199, 600)} << true << 0;
    QTest::newRow("settings: too low does not count") << QList<QSizeF>{main, QSizeF(480, 199)} << true << 0;
    QTest::newRow("settings: 200 by 200 counts") << QList<QSizeF>{main, QSizeF(200, 200)} << true << 1;
    QTest::newRow("settings: none large enough, the first")
        << QList<QSizeF>{QSizeF(100, 100), QSizeF(50, 50)} << true << 0;
  }

  void windowChoice() {
    QFETCH(QList<QSizeF>, windows);
    QFETCH(bool, settingsRule);
    QFETCH(int, chosen);
    const std::optional<size_t> result = Shot::chooseWindow({windows.begin(), windows.end()}, settingsRule);
    QCOMPARE(result.has_value() ? int(*result) : -1, chosen);
  }

  void logTexts() {
    QCOMPARE(Shot::numberText(1280), QString("1280.0"));
    QCOMPARE(Shot::numberText(0), QString("0.0"));
    QCOMPARE(Shot::numberText(-24), QString("-24.0"));
    QCOMPARE(Shot::numberText(1280.5), QString("1280.5"));
    QCOMPARE(Shot::numberText(0.1), QString("0.1"));
    QCOMPARE(Shot::windowEntryText("Overview", QSizeF(1280, 800)), QString("Overview@(1280.0, 800.0)"));
    QCOMPARE(Shot::quotedListText({}), QString("[]"));
    QCOMPARE(Shot::quotedListText({"Overview@(1280.0, 800.0)", "Settings@(480.0, 300.0)"}),
             QString("[\"Overview@(1280.0, 800.0)\", \"Settings@(480.0, 300.0)\"]"));
    QCOMPARE(Shot::quotedListText({"a \"b\" \\ c\n"}), QString("[\"a \\\"b\\\" \\\\ c\\n\"]"));
    QCOMPARE(Shot::frameText(QRectF(0, 24, 1280, 800)), QString("(0.0, 24.0, 1280.0, 800.0)"));
  }

  void selectedBytes() {
    CategoryResult caches{"user_cache", "App Caches", "", "low", true, 0, {item("/a", 10), item("/b", 20)}};
    CategoryResult logs{"logs", "Logs", "", "low", true, 0, {item("/c", 400)}};
    QCOMPARE(Shot::selectedBytes({caches, logs}, {"/a", "/c", "/elsewhere"}), uint64_t(410));
    QCOMPARE(Shot::selectedBytes({caches, logs}, {}), uint64_t(0));
  }

  void screens_data() {
    QTest::addColumn<QString>("screen");  // "-": VELLORAN_SHOT_SCREEN absent
    QTest::addColumn<QList<Route>>("routes");
    QTest::addColumn<int>("reviews");
    QTest::addColumn<QString>("browsed");  // below the home folder; "-": none

    QTest::newRow("absent") << "-" << QList<Route>{} << 0 << "-";
    QTest::newRow("review") << "review" << QList<Route>{} << 1 << "-";
    QTest::newRow("cleaned") << "cleaned" << QList<Route>{} << 1 << "-";
    QTest::newRow("map") << "map" << QList<Route>{Route::map()} << 0 << "-";
    QTest::newRow("explore") << "explore" << QList<Route>{Route::explore()} << 0 << "-";
    QTest::newRow("explore a folder") << "explore:Library/Caches" << QList<Route>{Route::explore()} << 0
                                      << "/Library/Caches";
    QTest::newRow("development") << "development" << QList<Route>{Route::development()} << 0 << "-";
    QTest::newRow("history") << "history" << QList<Route>{Route::history()} << 0 << "-";
    QTest::newRow("uninstall") << "uninstall" << QList<Route>{Route::uninstall()} << 0 << "-";
    QTest::newRow("category") << "category:user_cache" << QList<Route>{Route::category("user_cache")} << 0 << "-";
    QTest::newRow("category without a key") << "category:" << QList<Route>{Route::category("")} << 0 << "-";
    QTest::newRow("overview is the default page") << "overview" << QList<Route>{} << 0 << "-";
    QTest::newRow("case counts") << "Map" << QList<Route>{} << 0 << "-";
  }

  void screens() {
    QFETCH(QString, screen);
    QFETCH(QList<Route>, routes);
    QFETCH(int, reviews);
    QFETCH(QString, browsed);
    velloran_test::ViewsWorld world(VELLORAN_FAKE_AGENT_PATH);
    ScopedEnv env;
    env.set("VELLORAN_SHOT", world.home.filePath("shot.png").toUtf8());
    if (screen != "-") env.set("VELLORAN_SHOT_SCREEN", screen.toUtf8());
    Calls calls;
    Shot::applyStateOverrides(
        *world.state, [&](Route r) { calls.routes.push_back(r); }, [&] { ++calls.reviews; },
        [&](const std::string& p) { calls.browsed.push_back(p); });
    QCOMPARE(QList<Route>(calls.routes.begin(), calls.routes.end()), routes);
    QCOMPARE(calls.reviews, reviews);
    const std::vector<std::string> expectedBrowse =
        browsed == "-" ? std::vector<std::string>{} : std::vector{platform::homeFolder() + browsed.toStdString()};
    QCOMPARE(calls.browsed, expectedBrowse);
  }

  // Without VELLORAN_SHOT the mode changes nothing, whatever else is set.
  void withoutShotNothingHappens() {
    velloran_test::ViewsWorld world(VELLORAN_FAKE_AGENT_PATH);
    ScopedEnv env;
    env.set("VELLORAN_SHOT_SCREEN", "cleaned");
    env.set("VELLORAN_SHOT_APPEARANCE", "dark");
    Calls calls;
    Shot::applyStateOverrides(
        *world.state, [&](Route r) { calls.routes.push_back(r); }, [&] { ++calls.reviews; },
        [&](const std::string& p) { calls.browsed.push_back(p); });
    Shot::captureIfRequested();  // returns at once, arming nothing that would end the process
    QVERIFY(calls.routes.empty());
    QCOMPARE(calls.reviews, 0);
    QCOMPARE(ui::themeOf(QGuiApplication::palette()), ui::Theme::light);
    QCoreApplication::processEvents();
    QVERIFY(!world.state->cleanPhase().has_value());
  }

  void appearance_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("dark");  // from a light start
    QTest::newRow("dark") << "dark" << true;
    QTest::newRow("light") << "light" << false;
    QTest::newRow("other values change nothing") << "Dark" << false;
  }

  void appearance() {
    QFETCH(QString, value);
    QFETCH(bool, dark);
    velloran_test::ViewsWorld world(VELLORAN_FAKE_AGENT_PATH);
    ScopedEnv env;
    env.set("VELLORAN_SHOT", world.home.filePath("shot.png").toUtf8());
    env.set("VELLORAN_SHOT_APPEARANCE", value.toUtf8());
    Shot::applyStateOverrides(
        *world.state, [](Route) {}, [] {}, [](const std::string&) {});
    QCOMPARE(ui::themeOf(QGuiApplication::palette()), dark ? ui::Theme::dark : ui::Theme::light);
    // The run's own appearance wins over the user's.
    QApplication::setPalette(ui::palette(ui::Theme::dark));
    Shot::applyStateOverrides(
        *world.state, [](Route) {}, [] {}, [](const std::string&) {});
    if (value == "light") QCOMPARE(ui::themeOf(QGuiApplication::palette()), ui::Theme::light);
  }

  // The review sheet's states as a finished clean goes through them; nothing is deleted.
  void cleanedImitation_data() {
    QTest::addColumn<bool>("selected");
    QTest::newRow("with a selection") << true;
    QTest::newRow("nothing selected") << false;
  }

  void cleanedImitation() {
    QFETCH(bool, selected);
    velloran_test::ViewsWorld world(VELLORAN_FAKE_AGENT_PATH);
    ScopedEnv env;
    env.set("VELLORAN_SHOT", world.home.filePath("shot.png").toUtf8());
    env.set("VELLORAN_SHOT_SCREEN", "cleaned");
    AppState& state = *world.state;
    AppStateProbe::setCategories(
        state, {{"user_cache", "App Caches", "", "low", true, 1'500, {item("/a", 1'000), item("/b", 500)}}});
    if (selected) AppStateProbe::setSelection(state, {"/a", "/b"});
    std::vector<std::optional<CleanPhase>> phases;
    connect(&state, &AppState::cleanPhaseChanged, this, [&] { phases.push_back(state.cleanPhase()); });
    Shot::applyStateOverrides(
        state, [](Route) {}, [&] { state.beginReview(); }, [](const std::string&) {});

    if (selected) {
      QCOMPARE(state.cleanPhase(), std::optional(CleanPhase::reviewing()));
    } else {
      QVERIFY(!state.cleanPhase().has_value());
    }
    const int total = selected ? 2 : 0;
    QTRY_COMPARE_WITH_TIMEOUT(state.cleanPhase(), std::optional(CleanPhase::working(0, total)), 3'000);
    QVERIFY(!state.trash().has_value());
    const uint64_t freed = selected ? 1'500 : 0;
    QTRY_COMPARE_WITH_TIMEOUT(
        state.cleanPhase(),
        std::optional(CleanPhase::finished(freed, 1'250'000'000, 2,
                                           "Some files are in use by another app. Quit it and try again.")),
        3'000);
    QVERIFY(state.trash().has_value());
    QCOMPARE(state.trash()->readable, true);
    QCOMPARE(state.trash()->bytes, freed + 2'400'000'000);
    QCOMPARE(state.trash()->paths, std::vector<std::string>(41));
    QCOMPARE(phases.size(), size_t(selected ? 3 : 2));
    QCOMPARE(world.agent->runsOf("delete").size(), 0);
  }

  // Where the picture goes: the run says what became of it, and a picture that could not be
  // written fails the run. "No rights": a folder of root's that the program, run as another
  // user, may not write in (as root, which writes anywhere, it runs as user 65534). "No window":
  // the capture of a run whose windows have all gone (the program always shows its main
  // window, so this program plays it: the harness alone, with no window ever shown).
  void pictureWritten_data() {
    QTest::addColumn<QString>("place");  // below the test's folder
    QTest::addColumn<bool>("unwritableFolder");
    QTest::addColumn<bool>("windowShown");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("line");  // after the path
    QTest::newRow("writable") << "pictures/map.png" << false << true << 0 << QString();
    QTest::newRow("replaces an older picture") << "pictures/old.png" << false << true << 0 << QString();
    QTest::newRow("missing folder") << "no-such-folder/map.png" << false << true << 1 << ": No such file or directory";
    QTest::newRow("below a file") << "pictures/old.png/map.png" << false << true << 1 << ": Not a directory";
    QTest::newRow("no rights") << "locked/map.png" << true << true << 1 << ": Permission denied";
    QTest::newRow("a folder") << "pictures" << false << true << 1 << ": Is a directory";
    QTest::newRow("a folder, no rights") << "locked" << true << true << 1 << ": Is a directory";
    QTest::newRow("no window") << "pictures/map.png" << false << false << 1 << ": no window is on screen";
  }

  void pictureWritten() {
    QFETCH(QString, place);
    QFETCH(bool, unwritableFolder);
    QFETCH(bool, windowShown);
    QFETCH(int, status);
    QFETCH(QString, line);
    namespace other_user = velloran_test::other_user;
    velloran_test::ProgramSandbox sandbox;
    QVERIFY(sandbox.isValid());
    const QString home = sandbox.filePath("home");
    const QString scripts = sandbox.filePath("agent");  // no answers: the demonstration needs none
    const QString pictures = sandbox.filePath("pictures");
    const QString locked = sandbox.filePath("locked");
    for (const QString& folder : {home, scripts, pictures, locked}) QVERIFY(QDir().mkpath(folder));
    QFile old(pictures + "/old.png");
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("not a picture") > 0);
    old.close();
    QString program = windowShown ? QStringLiteral(VELLORAN_APP_PATH) : QCoreApplication::applicationFilePath();
    QString agent = QStringLiteral(VELLORAN_FAKE_AGENT_PATH);
    const bool asOtherUser = unwritableFolder && other_user::neededHere();
    if (unwritableFolder) {
      // Root's folder, which others may read and enter but not write in.
      QVERIFY(::chmod(locked.toUtf8().constData(), 0555) == 0);
    }
    if (asOtherUser) {
      // The other user reaches the program's own places, and owns its home and runtime folders.
      QVERIFY(::chmod(QFileInfo(home).absolutePath().toUtf8().constData(), 0755) == 0);
      for (const QString& own : {home, sandbox.filePath("runtime"), scripts})
        QVERIFY(::chown(own.toUtf8().constData(), other_user::kId, other_user::kId) == 0);
      // It may not enter the build folder (a checkout under /root, or in a folder of mode
      // 0700): the program runs from a copy beside its places, with the agent it would find.
      // In demonstration mode it needs nothing else of the build.
      const std::string copies = sandbox.filePath("program").toStdString();
      program = QString::fromStdString(other_user::copyProgram(program.toStdString(), copies).string());
      agent = QString::fromStdString(other_user::copyProgram(agent.toStdString(), copies).string());
      // The temporary folder itself may lie where that user cannot go.
      for (const auto& [path, mode] :
           {std::pair{program, X_OK}, std::pair{agent, X_OK}, std::pair{home, W_OK | X_OK}, std::pair{locked, X_OK}}) {
        if (const auto refusal = other_user::refusal(path.toStdString(), mode)) QSKIP(refusal->c_str());
      }
    }
    const QString output = sandbox.filePath(place);
    // A row that names a folder the test made ("a folder"); every other place holds nothing yet.
    const bool placeIsFolder = QFileInfo(output).isDir();
    QProcessEnvironment env = sandbox.environment(home, agent, scripts);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("VELLORAN_MOCK", "1");
    env.insert("VELLORAN_SHOT", output);
    env.insert("VELLORAN_SHOT_DELAY", "0");

    velloran_test::ProgramRun run(program, env, home);
    QProcess& app = run.process;
    if (!windowShown) app.setArguments({QString::fromLatin1(kCaptureWithoutAWindow)});
    if (asOtherUser) {
      app.setChildProcessModifier([] {
        if (!other_user::become()) ::_exit(3);
      });
    }
    QSignalSpy ended(&app, &QProcess::finished);
    app.start();
    QVERIFY2(app.waitForStarted(), qPrintable(app.errorString()));
    QTRY_VERIFY2_WITH_TIMEOUT(ended.count() == 1, "the program is still running after its capture", 30000);
    const QString err = QString::fromUtf8(app.readAllStandardError());
    QStringList shotLines;
    for (const QString& l : err.split(QLatin1Char('\n')))
      if (l.startsWith(QLatin1String("[shot] "))) shotLines << l.mid(7);
    const QByteArray context = ("\n--- standard error ---\n" + err).toUtf8();
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QVERIFY2(app.exitCode() == status, qPrintable(QStringLiteral("exit status %1").arg(app.exitCode()) + context));
    QVERIFY2(shotLines.contains("delay elapsed, capturing"), context);
    if (status == 0) {
      QVERIFY2(shotLines.contains("wrote " + output), context);
      QVERIFY2(!QImage(output).isNull(), "no picture was written");
    } else {
      QVERIFY2(shotLines.contains("could not write " + output + line), context);
      QVERIFY2(!shotLines.contains("wrote " + output), context);
      // Nothing was written anywhere: a folder named as the picture is still the folder it was,
      // and any other place still holds nothing.
      if (placeIsFolder) {
        QVERIFY(QFileInfo(output).isDir());
      } else {
        QVERIFY(!QFileInfo::exists(output));
      }
      QCOMPARE(QDir(locked).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), QStringList());
      QCOMPARE(QDir(pictures).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
               QStringList{"old.png"});
      QFile kept(pictures + "/old.png");
      QVERIFY(kept.open(QIODevice::ReadOnly));
      QCOMPARE(kept.readAll(), QByteArray("not a picture"));
    }
  }

  // The window list follows the order in which windows first appeared; a window-modal dialog
  // over a window is its sheet.
  void windowsAndSheets() {
    ScopedEnv env;
    env.set("VELLORAN_SHOT", "unused.png");
    Shot::watchWindows();
    auto* settings = new QWidget;  // made first, shown second
    settings->setWindowTitle("Settings");
    auto* main = new QWidget;
    main->setWindowTitle("Overview");
    main->resize(900, 600);
    main->show();
    settings->show();
    auto* popup = new QWidget(nullptr, Qt::Popup);
    popup->show();
    auto* hidden = new QWidget;
    hidden->setWindowTitle("Hidden");

    QCOMPARE(Shot::visibleWindows(), (std::vector<QWidget*>{main, settings}));
    QCOMPARE(Shot::attachedSheet(main), nullptr);

    auto* modeless = new QDialog(main);
    modeless->show();
    QCOMPARE(Shot::attachedSheet(main), nullptr);
    auto* sheet = new QDialog(main);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
    QCOMPARE(Shot::attachedSheet(main), static_cast<QWidget*>(sheet));
    QCOMPARE(Shot::attachedSheet(settings), nullptr);
    sheet->hide();
    QCOMPARE(Shot::attachedSheet(main), nullptr);
    delete hidden;
  }
};

// Started with kCaptureWithoutAWindow alone, this program is the screenshot mode of a run
// whose windows have all gone: the harness's capture, and its status, with no window shown.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc == 2 && std::strcmp(argv[1], kCaptureWithoutAWindow) == 0) {
    Shot::watchWindows();
    Shot::captureIfRequested();
    return QApplication::exec();
  }
  QApplication::setAttribute(Qt::AA_Use96Dpi, true);
  HarnessTest test;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}

#include "harness_test.moc"

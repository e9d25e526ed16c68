// The explorer page, offscreen: the order of its rows, the breadcrumb, the volumes it offers,
// the Move to Trash message and its guard, the hover texts of a row's parts, the content and
// footer states, and a folder streaming in through the fake agent. Under Xvfb it also keeps
// pictures of three folders of the demonstration data.

#include <QApplication>
#include <QCollator>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "agent_lines.hpp"
#include "app_files.hpp"
#include "app_state.hpp"
#include "explore_view.hpp"
#include "explorer_parts.hpp"
#include "explorer_row_delegate.hpp"
#include "kit.hpp"
#include "settled.hpp"
#include "shown_text.hpp"
#include "views_fixture.hpp"
#include "whitelist_store.hpp"

using namespace velloran;
using namespace velloran_test;
using velloran::explore::Crumb;
using velloran::explore::SortMode;

namespace {

constexpr uint64_t MiB = 1'048'576;

BrowseEntry entry(const std::string& path, uint64_t size, const std::string& kind = "directory") {
  BrowseEntry e;
  e.path = path;
  e.kind = kind;
  e.sizeBytes = e.apparentBytes = size;
  return e;
}

std::string entryLine(const BrowseEntry& e) {
  nlohmann::json j = {{"type", "browse_entry"},
                      {"path", e.path},
                      {"kind", e.kind},
                      {"size_bytes", e.sizeBytes},
                      {"apparent_bytes", e.apparentBytes},
                      {"cleanable", e.cleanable}};
  if (e.protectedReason) j["protected"] = *e.protectedReason;
  return j.dump();
}

std::string finishedLine(uint64_t total, int64_t count) {
  return nlohmann::json{
      {"type", "browse_finished"}, {"total_bytes", total}, {"entry_count", count}, {"from_cache", false}}
      .dump();
}

QStringList names(const std::vector<BrowseEntry>& entries) {
  QStringList out;
  for (const BrowseEntry& e : entries) out << QString::fromStdString(explore::lastPathComponent(e.path));
  return out;
}

// The order the page must show `entries` in: by size, largest first, or by the Finder's name
// order; equal ones keep the order they arrived in.
std::vector<BrowseEntry> expectedOrder(std::vector<BrowseEntry> entries, SortMode mode) {
  if (mode == SortMode::size) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const BrowseEntry& a, const BrowseEntry& b) { return a.sizeBytes > b.sizeBytes; });
    return entries;
  }
  const QCollator collator = explore::finderCollator();
  std::stable_sort(entries.begin(), entries.end(), [&](const BrowseEntry& a, const BrowseEntry& b) {
    return collator.compare(QString::fromStdString(explore::lastPathComponent(a.path)),
                            QString::fromStdString(explore::lastPathComponent(b.path))) < 0;
  });
  return entries;
}

// The rows the list draws chosen or hovered: anything but the list's own background at a row's
// leading edge.
QList<int> highlightedRows(ExploreView& page) {
  QListView* list = exploreList(page);
  const QImage shot = list->viewport()->grab().toImage();
  const QColor background = list->palette().color(QPalette::Base);
  QList<int> out;
  for (int row = 0; row < exploreModel(page)->entryCount(); ++row) {
    const QRect rect = list->visualRect(exploreModel(page)->index(row, 0));
    const QPoint at(rect.left() + 6, rect.center().y());
    if (QColor(shot.pixel(at * shot.devicePixelRatio())) != background) out << row;
  }
  return out;
}

QStringList labels(const std::vector<Crumb>& trail) {
  QStringList out;
  for (const Crumb& c : trail) out << c.label + "=" + QString::fromStdString(c.path);
  return out;
}

platform::MountedVolume mounted(const std::string& path, std::optional<std::string> name, std::optional<bool> local,
                                std::optional<bool> browsable, bool readable = true) {
  return {path, readable, std::move(name), local, browsable};
}

}  // namespace

class ExploreTest : public QObject {
  Q_OBJECT

  std::unique_ptr<ViewsWorld> world_;
  AppState& state() { return *world_->state; }
  ExplorerState& explorer() { return world_->explorer(); }
  std::string home() const { return world_->home.path().toStdString(); }

  // A page over a listed folder, as the state holds it after a browse.
  std::unique_ptr<ExploreView> pageOn(const std::string& folder, std::vector<BrowseEntry> entries,
                                      std::vector<BrowseFile> files = {}) {
    uint64_t total = 0;
    for (const BrowseEntry& e : entries) total += e.sizeBytes;
    ExplorerStateProbe::setBrowsePath(explorer(), folder);
    ExplorerStateProbe::setBrowseEntries(explorer(), std::move(entries));
    ExplorerStateProbe::setBrowseTopFiles(explorer(), std::move(files));
    ExplorerStateProbe::setBrowseTotalBytes(explorer(), total);
    ExplorerStateProbe::setBrowseLoading(explorer(), false);
    auto page = std::make_unique<ExploreView>(state(), explorer());
    page->resize(900, 600);
    return page;
  }

 private slots:
  void initTestCase() {
    static QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QApplication::setStyle("Fusion");
    QApplication::setPalette(ui::palette(ui::Theme::light));
  }
  void init() { world_ = std::make_unique<ViewsWorld>(VELLORAN_FAKE_AGENT_PATH); }
  void cleanup() {
    world_.reset();
    qunsetenv("VELLORAN_MOCK");
  }

  void sortsBySizeAndByFinderName() {
    auto page = pageOn("/f", {entry("/f/file10", 5), entry("/f/File9", 7), entry("/f/b", 5), entry("/f/a", 9),
                              entry("/f/FILE10", 5), entry("/f/file2", 1)});
    QCOMPARE(tickedSort(*page), QString("By Size"));
    // Largest first; the three of 5 bytes in the order they arrived.
    QCOMPARE(names(shownEntries(*page)), (QStringList{"a", "File9", "file10", "b", "FILE10", "file2"}));
    page->setSortMode(SortMode::name);
    // Digits by value, case ignored; "file10" and "FILE10" are equal and keep their order.
    QCOMPARE(names(shownEntries(*page)), (QStringList{"a", "b", "file2", "File9", "file10", "FILE10"}));
    QCOMPARE(shownEntries(*page).size(), expectedOrder(explorer().listing().entries, SortMode::name).size());
    QCOMPARE(names(expectedOrder(explorer().listing().entries, SortMode::name)), names(shownEntries(*page)));
    // The menu shows the choice.
    QStringList checked;
    for (QAction* a : named<QToolButton>(page.get(), "exploreSort")->menu()->actions())
      if (a->isChecked()) checked << a->text();
    QCOMPARE(checked, QStringList{"By Name"});
    page->setSortMode(SortMode::size);
    QCOMPARE(names(shownEntries(*page)).first(), QString("a"));
  }

  void breadcrumbForHomeVolumesAndElsewhere() {
    const std::string h = "/Users/me";
    QVERIFY(explore::crumbTrail(std::nullopt, h).empty());
    QCOMPARE(labels(explore::crumbTrail(h, h)), QStringList{"Home=/Users/me"});
    QCOMPARE(labels(explore::crumbTrail(h + "/Library/Caches/x", h)),
             (QStringList{"Home=/Users/me", "Library=/Users/me/Library", "Caches=/Users/me/Library/Caches",
                          "x=/Users/me/Library/Caches/x"}));
    QCOMPARE(labels(explore::crumbTrail("/Volumes/Backup", h)),
             (QStringList{"/=/", "Volumes=/Volumes", "Backup=/Volumes/Backup"}));
    QCOMPARE(labels(explore::crumbTrail("/", h)), QStringList{"/=/"});
    QCOMPARE(labels(explore::crumbTrail("/opt/tools/", h)), (QStringList{"/=/", "opt=/opt", "tools=/opt/tools/"}));
    // A folder beside home with home's name as a prefix is not inside it.
    QCOMPARE(labels(explore::crumbTrail("/Users/meadow", h)),
             (QStringList{"/=/", "Users=/Users", "meadow=/Users/meadow"}));

    // On the page: links for all but the last crumb, which is plain semibold text.
    auto page = pageOn(home() + "/Library/Caches/x", {entry(home() + "/Library/Caches/x/a", 1)});
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    QStringList links;
    for (QPushButton* b : named<QWidget>(page.get(), "exploreCrumbs")->findChildren<QPushButton*>("exploreCrumb"))
      links << b->text();
    QCOMPARE(links, (QStringList{"Home", "Library", "Caches"}));
    auto* current = named<QWidget>(page.get(), "exploreCrumbs")->findChild<ui::ElidedLabel*>("exploreCurrentCrumb");
    QVERIFY(current);
    QCOMPARE(current->accessibleName(), QString("x"));
    QCOMPARE(current->font().weight(), QFont::DemiBold);
    QCOMPARE(named<QWidget>(page.get(), "exploreCrumbs")->findChildren<ui::SymbolView*>().size(),
             3);  // chevrons before all but the first

    // A crumb goes there.
    world_->agent->script("browse", {"line " + finishedLine(0, 0)});
    named<QWidget>(page.get(), "exploreCrumbs")->findChildren<QPushButton*>("exploreCrumb").at(1)->click();
    QCOMPARE(explorer().listing().path, std::optional<std::string>(home() + "/Library"));
    WAIT_FOR(!explorer().listing().loading);
  }

  void locationMenuOffersLocalBrowsableVolumes() {
    const std::vector<platform::MountedVolume> list{
        mounted("/", std::string("Macintosh HD"), true, true),
        mounted("/Volumes/Backup", std::string("Backup"), true, true),
        mounted("/Volumes/Share", std::string("Share"), false, true),      // a network volume
        mounted("/Volumes/Hidden", std::string("Recovery"), true, false),  // not browsable
        mounted("/Volumes/Odd", std::string("Odd"), std::nullopt, true),   // unknown counts as false
        mounted("/Volumes/Gone", std::string("Gone"), true, true, false),  // values unreadable
        mounted("/Volumes/Untitled", std::nullopt, true, true),            // no name: the last component
    };
    const std::vector<explore::Volume> expected{
        {"Macintosh HD", "/"}, {"Backup", "/Volumes/Backup"}, {"Untitled", "/Volumes/Untitled"}};
    QVERIFY(explore::volumesFrom(list) == expected);
    QVERIFY(explore::volumesFrom(std::nullopt).empty());

    world_->volumes.mounted = list;
    auto page = pageOn("/", {});
    QVERIFY(page->mountedVolumes() == expected);
    emit locationMenu(*page)->aboutToShow();
    QStringList items;
    for (QAction* a : locationMenu(*page)->actions()) items << (a->isSeparator() ? QString("-") : a->text());
    QCOMPARE(items, (QStringList{"Home", "-", "Macintosh HD", "Backup", "Untitled"}));
    // Read anew each time: without volumes only Home and the divider stay.
    world_->volumes.mounted.reset();
    emit locationMenu(*page)->aboutToShow();
    QCOMPARE(locationMenu(*page)->actions().size(), 2);
    QCOMPARE(named<QToolButton>(page.get(), "exploreLocation")->toolTip(), QString("Browse another volume"));
    QCOMPARE(named<QToolButton>(page.get(), "exploreSort")->toolTip(), QString("Sort order"));
  }

  void trashMessageAndDownloadedModels() {
    QTemporaryDir dir;
    const std::string hub = dir.path().toStdString() + "/.cache/huggingface/hub";
    const auto makeModels = [&](const std::string& folder, const QStringList& children) {
      QDir().mkpath(QString::fromStdString(folder));
      for (const QString& c : children) QDir().mkpath(QString::fromStdString(folder) + "/" + c);
    };
    makeModels(hub, {"models--org--name", "models--b--x", "models--a--b--c", "models--z--last", "models--c--y",
                     "datasets--ignored", ".locks"});
    makeModels(dir.path().toStdString() + "/three/.cache/huggingface/hub",
               {"models--q--one", "models--p--two", "models--r--three"});
    makeModels(dir.path().toStdString() + "/none/.cache/huggingface/hub", {"version.txt"});

    struct Case {
      const char* name;
      BrowseEntry entry;
      QString message;
    };
    const QString tail = "Recoverable from the Trash until you empty it.";
    const QString models = " Apps re-download what they still use — nothing trained locally lives here. ";
    const Case cases[] = {
        {"plain", entry("/Users/me/Movies", 2'500'000'000), "Movies — 2.5\u00A0GB. " + tail},
        {"the cache folder itself", entry(dir.path().toStdString() + "/.cache/huggingface", 1'000'000),
         "huggingface — 1\u00A0MB. " + tail},
        {"one model", entry(hub + "/models--a--b--c", 5'000'000'000),
         "models--a--b--c — 5\u00A0GB. Holds downloaded AI models: a/b/c." + models + tail},
        {"five models", entry(hub, 9'000'000'000),
         "hub — 9\u00A0GB. Holds downloaded AI models: a/b/c, b/x, c/y and 2 more." + models + tail},
        {"three models", entry(dir.path().toStdString() + "/three/.cache/huggingface/hub", 3'000),
         "hub — 3\u00A0KB. Holds downloaded AI models: p/two, q/one, r/three." + models + tail},
        {"no models", entry(dir.path().toStdString() + "/none/.cache/huggingface/hub", 0),
         "hub — Zero\u00A0KB. Hugging Face download cache — apps re-fetch anything they still need. " + tail},
        {"unreadable folder", entry("/nowhere/.cache/huggingface/hub", 0),
         "hub — Zero\u00A0KB. Hugging Face download cache — apps re-fetch anything they still need. " + tail},
        {"a file inside", entry(hub + "/version.txt", 10, "file"),
         "version.txt — 10\u00A0bytes. Hugging Face download cache — apps re-fetch anything they still need. " + tail},
        // A long name without a space may wrap anywhere: it is never cut at the alert's edge.
        {"a long name",
         entry("/Users/me/Library/Caches/com.example.this.is.an.extremely.long.bundle.identifier.cache", 6'000'000),
         ui::wholeName("com.example.this.is.an.extremely.long.bundle.identifier.cache") + " — 6\u00A0MB. " + tail},
    };
    for (const Case& c : cases) QVERIFY2(explore::trashMessage(c.entry) == c.message, c.name);
    QCOMPARE(*explore::downloadedModels(entry(hub + "/models--org--name", 1)), std::vector<std::string>{"org/name"});
    QVERIFY(!explore::downloadedModels(entry("/Users/me/.cache/huggingface", 1)));
  }

  void protectedEntriesCannotBeTrashed() {
    BrowseEntry guarded = entry("/f/models", 100);
    guarded.protectedReason = "machine-learning model store";
    guarded.cleanable = true;
    BrowseEntry file = entry("/f/notes.txt", 50, "file");
    BrowseEntry package = entry("/f/Tool.app", 40, "package");
    auto page = pageOn("/f", {guarded, file, package});
    QCOMPARE(explore::badge(guarded, {})->label, QString("Protected"));

    const auto actionsOf = [&](int row) {
      std::unique_ptr<QMenu> menu(page->contextMenuFor(row, page.get()));
      QStringList out;
      for (QAction* a : menu->actions())
        out << (a->isSeparator() ? QString("-") : a->text() + (a->isEnabled() ? "" : " (off)"));
      return out;
    };
    QCOMPARE(actionsOf(0), (QStringList{"Open", "Reveal in Finder", "-", "Move to Trash… (off)", "Never Clean This"}));
    QCOMPARE(actionsOf(1), (QStringList{"Reveal in Finder", "-", "Move to Trash…", "Never Clean This"}));
    QCOMPARE(actionsOf(2), (QStringList{"Reveal in Finder", "-", "Move to Trash…", "Never Clean This"}));

    // Even asked directly, a protected entry gets no confirmation.
    page->askToTrash(guarded);
    QVERIFY(!trashConfirmation(*page));

    // Never Clean This stays available and puts the path on the whitelist.
    std::unique_ptr<QMenu> menu(page->contextMenuFor(0, page.get()));
    menu->actions().last()->trigger();
    QCOMPARE(state().protectedPaths(), std::vector<std::string>{"/f/models"});
    QCOMPARE(WhitelistStore::load(), std::vector<std::string>{"/f/models"});

    // Reveal goes to the workspace with the entry's path.
    std::vector<std::string> revealed;
    page->reveal = [&](const std::string& p) { revealed.push_back(p); };
    std::unique_ptr<QMenu> fileMenu(page->contextMenuFor(1, page.get()));
    fileMenu->actions().first()->trigger();
    QCOMPARE(revealed, std::vector<std::string>{"/f/notes.txt"});
  }

  // The agent marks protected the rows that removal refuses by their path alone (the home
  // folder's own standard folders, the system's folders): as they arrive, their Move to Trash
  // is there but off, and they wear the orange "Protected" badge with the agent's reason.
  void rowsRemovalRefusesByPathAreProtected() {
    struct Row {
      std::string path;
      std::optional<std::string> reason;
    };
    struct Case {
      std::string folder;
      std::vector<Row> rows;
    };
    const Case cases[] = {
        {home(),
         {{home() + "/Library", "user data root"},
          {home() + "/Documents", "user data root"},
          {home() + "/Music", "user data root"},
          {home() + "/Projects", std::nullopt}}},
        {"/", {{"/usr", "system directory"}, {"/srv", std::nullopt}}},
    };
    for (const Case& c : cases) {
      std::vector<std::string> lines;
      uint64_t size = 1'000;
      for (const Row& r : c.rows) {
        BrowseEntry e = entry(r.path, size += 1'000);
        e.protectedReason = r.reason;
        lines.push_back(entryLine(e));
      }
      lines.push_back(finishedLine(size, int64_t(c.rows.size())));
      world_->agent->script("browse", FakeAgentScenario::lines(lines));
      explorer().browse(c.folder);
      ExploreView page(state(), explorer());
      page.resize(900, 600);
      page.show();
      QVERIFY(QTest::qWaitForWindowExposed(&page));
      WAIT_FOR(!explorer().listing().loading && exploreModel(page)->entryCount() == int(c.rows.size()));
      auto* delegate = qobject_cast<ExplorerRowDelegate*>(exploreList(page)->itemDelegate());
      for (int row = 0; row < exploreModel(page)->entryCount(); ++row) {
        const BrowseEntry& shown = *exploreModel(page)->entryAt(row);
        const auto wanted =
            std::find_if(c.rows.begin(), c.rows.end(), [&](const Row& r) { return r.path == shown.path; });
        QVERIFY(wanted != c.rows.end());
        const char* name = wanted->path.c_str();
        std::unique_ptr<QMenu> menu(page.contextMenuFor(row, &page));
        QStringList actions;
        for (QAction* a : menu->actions())
          actions << (a->isSeparator() ? QString("-") : a->text() + (a->isEnabled() ? "" : " (off)"));
        const QString move = wanted->reason ? "Move to Trash… (off)" : "Move to Trash…";
        QVERIFY2(actions == (QStringList{"Open", "Reveal in Finder", "-", move, "Never Clean This"}), name);
        // The badge, as the row draws it and as its help reads.
        QStyleOptionViewItem option;
        option.rect = exploreList(page)->visualRect(exploreModel(page)->index(row, 0));
        option.palette = exploreList(page)->palette();
        const QRect badge = delegate->entryLayout(option, shown).badge;
        QCOMPARE(badge.isValid(), wanted->reason.has_value());
        if (!wanted->reason) continue;
        const auto drawn = explore::badge(shown, state().protectedPaths());
        QVERIFY2(drawn && drawn->label == "Protected" && drawn->tint == SystemColor::orange, name);
        QCOMPARE(delegate->helpAt(option, exploreModel(page)->index(row, 0), badge.center()),
                 "Velloran refuses to delete this — " + QString::fromStdString(*wanted->reason) + ".");
        // Even asked directly, no confirmation.
        page.askToTrash(shown);
        QVERIFY2(!trashConfirmation(page), name);
      }
    }
  }

  // The Trash folder, a folder that holds it and what already lies in the Trash offer no Move
  // to Trash (the agent refuses each), by the mouse, the Menu key or Shift+F10.
  void theTrashIsNeverOffered() {
    const std::string trash = home() + "/.Trash";
    const std::string parent = QFileInfo(QString::fromStdString(home())).absolutePath().toStdString();
    const auto actionsOf = [](ExploreView& page, int row) {
      std::unique_ptr<QMenu> menu(page.contextMenuFor(row, &page));
      QStringList out;
      for (QAction* a : menu->actions()) out << (a->isSeparator() ? QString("-") : a->text());
      return out;
    };
    const QStringList withMove{"Open", "Reveal in Finder", "-", "Move to Trash…", "Never Clean This"};
    const QStringList withoutMove{"Open", "Reveal in Finder", "-", "Never Clean This"};
    struct Case {
      const char* name;
      std::string folder;
      BrowseEntry row;
      QStringList actions;
    };
    const Case cases[] = {
        {"the Trash in the home folder", home(), entry(trash, 30'000'000), withoutMove},
        {"its neighbour", home(), entry(home() + "/.Trashes", 30'000'000), withMove},
        {"a folder inside the Trash", trash, entry(trash + "/old-project", 20'000'000), withoutMove},
        {"a file inside the Trash",
         trash,
         entry(trash + "/report.pdf", 1'000, "file"),
         {"Reveal in Finder", "-", "Never Clean This"}},
        {"deeper inside the Trash", trash + "/old-project", entry(trash + "/old-project/src", 5'000), withoutMove},
        {"the home folder in its parent", parent, entry(home(), 90'000'000), withoutMove},
        {"another folder beside the home folder", parent, entry(parent + "/elsewhere", 1'000), withMove},
    };
    for (const Case& c : cases) {
      auto page = pageOn(c.folder, {c.row});
      QVERIFY2(actionsOf(*page, 0) == c.actions, c.name);
      // The keys open the same menu on the keyboard's row.
      page->show();
      QVERIFY(QTest::qWaitForWindowExposed(page.get()));
      QListView* list = exploreList(*page);
      list->setFocus(Qt::TabFocusReason);
      QCOMPARE(list->currentIndex().row(), 0);
      for (const auto& [key, modifiers] :
           {std::pair{Qt::Key_Menu, Qt::NoModifier}, std::pair{Qt::Key_F10, Qt::ShiftModifier}}) {
        QTest::keyClick(list, key, modifiers);
        WAIT_FOR(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QStringList shown;
        for (QAction* a : menu->actions()) shown << (a->isSeparator() ? QString("-") : a->text());
        menu->close();
        WAIT_FOR(!QApplication::activePopupWidget());
        QVERIFY2(shown == c.actions, c.name);
      }
      // Even asked directly, none of them gets a confirmation.
      page->askToTrash(c.row);
      QVERIFY2(static_cast<bool>(trashConfirmation(*page)) == c.actions.contains("Move to Trash…"), c.name);
      if (QMessageBox* box = trashConfirmation(*page)) box->reject();
    }
    QVERIFY(world_->agent->runsOf("delete").isEmpty());
  }

  // The rule behind it: the path is the Trash folder, holds it or lies in it, by components as
  // written and once more through links above them; a link to the Trash is only a link.
  void touchesTheTrashRule() {
    struct Case {
      const char* name;
      std::string path;
      bool touches;
    };
    const std::string trash = "/Users/me/.Trash";
    const Case written[] = {
        {"the Trash", "/Users/me/.Trash", true},
        {"a trailing slash", "/Users/me/.Trash/", true},
        {"a repeated slash", "/Users//me/.Trash", true},
        {"a dot", "/Users/me/./.Trash", true},
        {"the home folder", "/Users/me", true},
        {"the folder of the home folders", "/Users", true},
        {"the root", "/", true},
        {"inside the Trash", "/Users/me/.Trash/old", true},
        {"deep inside the Trash", "/Users/me/.Trash/old/src/main.c", true},
        {"a name that only begins the same", "/Users/me/.Trashes", false},
        {"inside a name that only begins the same", "/Users/me/.Trashes/old", false},
        {"beside the Trash", "/Users/me/Desktop", false},
        {"another home folder", "/Users/you", false},
        {"a relative path", "Users/me/.Trash", false},
        {"no path", "", false},
    };
    for (const Case& c : written) QVERIFY2(explore::touchesTheTrash(c.path, trash) == c.touches, c.name);

    // Through links: a home folder reached by another way, and a link that leads to the Trash.
    QTemporaryDir place;
    const std::string root = place.path().toStdString();
    QVERIFY(QDir().mkpath(place.filePath("real/me/.Trash")) && QDir().mkpath(place.filePath("real/me/Desktop")));
    QVERIFY(QFile::link(place.filePath("real"), place.filePath("linked")));
    QVERIFY(QFile::link(place.filePath("real/me/.Trash"), place.filePath("real/me/Desktop/trash")));
    const std::string home = root + "/linked/me";
    const Case linked[] = {
        {"the Trash by the other way", root + "/real/me/.Trash", true},
        {"the home folder by the other way", root + "/real/me", true},
        {"a link to the Trash", root + "/real/me/Desktop/trash", false},
        {"inside the Trash by the other way", root + "/real/me/.Trash/old", true},
        {"inside the Trash through a link to it", root + "/real/me/Desktop/trash/old", true},
        {"beside the Trash by the other way", root + "/real/me/Desktop", false},
    };
    for (const Case& c : linked) QVERIFY2(explore::touchesTheTrash(c.path, home + "/.Trash") == c.touches, c.name);
  }

  // The explorer's "Never Clean This" is the category page's: the folder and every chosen item
  // inside it leave the selection and the results at once (the next Clean must not remove
  // what was just protected), and a whitelist that cannot take the path says so in an alert.
  void neverCleanThisTakesTheFolderOutOfTheClean() {
    const auto item = [](const std::string& path, uint64_t size) {
      Item i;
      i.path = path;
      i.name = explore::lastPathComponent(path);
      i.sizeBytes = size;
      return i;
    };
    CategoryResult builds;
    builds.category = "build_artifact";
    builds.items = {item("/p/acme/node_modules", 30), item("/p/acme-platform/target", 20), item("/p/acme/.next", 5)};
    builds.totalBytes = 55;
    AppStateProbe::setCategories(state(), {builds});
    AppStateProbe::setSelection(state(), {"/p/acme/node_modules", "/p/acme-platform/target", "/p/acme/.next"});
    auto page = pageOn("/p", {entry("/p/acme", 100), entry("/p/acme-platform", 50)});

    std::unique_ptr<QMenu> menu(page->contextMenuFor(0, page.get()));
    menu->actions().last()->trigger();
    QCOMPARE(WhitelistStore::load(), std::vector<std::string>{"/p/acme"});
    QCOMPARE(state().protectedPaths(), std::vector<std::string>{"/p/acme"});
    QCOMPARE(state().selection(), std::set<std::string>{"/p/acme-platform/target"});  // a sibling stays
    QCOMPARE(state().categories().size(), size_t{1});
    QCOMPARE(state().categories()[0].items.size(), size_t{1});
    QCOMPARE(state().categories()[0].totalBytes, uint64_t{20});
    QVERIFY(!page->findChild<QMessageBox*>("neverCleanFailure"));

    // A whitelist file that cannot be read is never rewritten: nothing changes, and the page
    // says why, as the category page does.
    QVERIFY(AppFiles::writeAtomically(AppFiles::whitelistFile(), "# list\n/p/\xff\n"));
    menu.reset(page->contextMenuFor(1, page.get()));
    menu->actions().last()->trigger();
    QMessageBox* alert = page->findChild<QMessageBox*>("neverCleanFailure");
    QVERIFY(alert && alert->isVisible());
    QVERIFY2(alert->text().contains("whitelist.conf"), qPrintable(alert->text()));
    QCOMPARE(alert->textFormat(), Qt::PlainText);  // it names a file by its path
    QVERIFY(!showsAsMarkup(alert->findChild<QLabel*>("qt_msgbox_label")));
    QCOMPARE(state().selection(), std::set<std::string>{"/p/acme-platform/target"});
    QCOMPARE(state().protectedPaths(), std::vector<std::string>{"/p/acme"});
  }

  // After "Never Clean This" the row says what is now true: the scan leaves the folder out, so
  // it is no longer "In Clean"; a sibling whose name only begins the same still is.
  void neverCleanThisRowIsNoLongerInClean() {
    BrowseEntry kept = entry("/h/Library/Caches/com.a", 100);
    kept.handledBy = "user_cache";
    BrowseEntry sibling = entry("/h/Library/Caches/com.a.helper", 50);
    sibling.handledBy = "user_cache";
    auto page = pageOn("/h/Library/Caches", {kept, sibling});
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    auto* delegate = qobject_cast<ExplorerRowDelegate*>(exploreList(*page)->itemDelegate());
    QVERIFY(delegate);
    const auto badgeHelp = [&](int row, const BrowseEntry& e) {
      QStyleOptionViewItem option;
      option.rect = exploreList(*page)->visualRect(exploreModel(*page)->index(row, 0));
      option.palette = exploreList(*page)->palette();
      const QRect badge = delegate->entryLayout(option, e).badge;
      return badge.isValid() ? delegate->helpAt(option, exploreModel(*page)->index(row, 0), badge.center()) : QString();
    };
    const QString inClean(
        "Velloran's Clean already covers this, with full safety evidence — select it from the sidebar category "
        "instead of deleting by hand.");
    QCOMPARE(badgeHelp(0, kept), inClean);
    QCOMPARE(explore::badge(kept, {})->label, QString("In Clean"));

    std::unique_ptr<QMenu> menu(page->contextMenuFor(0, page.get()));
    menu->actions().last()->trigger();
    QCOMPARE(state().protectedPaths(), std::vector<std::string>{kept.path});
    QCOMPARE(badgeHelp(0, kept), QString());  // no badge at all
    QVERIFY(!explore::badge(kept, state().protectedPaths()));
    QCOMPARE(badgeHelp(1, sibling), inClean);
    // Below the folder kept out of cleaning, nothing is in the Clean either.
    BrowseEntry inside = entry(kept.path + "/fsCachedData", 10);
    inside.handledBy = "user_cache";
    QVERIFY(!explore::badge(inside, state().protectedPaths()));
  }

  void confirmationMovesToTrashOrNothing() {
    auto page = pageOn("/f", {entry("/f/big", 2'000'000'000)});
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));

    page->askToTrash(explorer().listing().entries[0]);
    QMessageBox* box = trashConfirmation(*page);
    QVERIFY(box && box->isVisible());
    QCOMPARE(box->text(), QString("Move to Trash?"));
    QCOMPARE(box->informativeText(), QString("big — 2\u00A0GB. Recoverable from the Trash until you empty it."));
    buttonNamed(box, "Cancel")->click();
    WAIT_FOR(!trashConfirmation(*page));
    WAIT_UNTIL_SETTLED();
    QVERIFY(world_->agent->runsOf("delete").isEmpty());

    // Confirmed: the state moves it; a refusal shows in the footer in place of the count.
    world_->agent->writeFile("delete-failures", {"/f/big\tbig is in use"});
    world_->agent->script("delete", {"answer-delete"});
    page->askToTrash(explorer().listing().entries[0]);
    buttonNamed(trashConfirmation(*page), "Move to Trash")->click();
    QVERIFY(!trashConfirmation(*page));
    WAIT_FOR(explorer().listing().actionError.has_value());
    QCOMPARE(*explorer().listing().actionError, std::string("big is in use"));
    WAIT_FOR(named<QWidget>(page.get(), "exploreFooterError")->isVisible());
    QCOMPARE(named<ui::ElidedLabel>(page.get(), "exploreFooterErrorText")->accessibleName(), QString("big is in use"));
    QVERIFY(!named<QLabel>(page.get(), "exploreFooterSummary")->isVisible());
  }

  // A name from the disk is text, never markup: one that looks like markup is shown as it is,
  // with the rest of the message after it, and a long one keeps its break opportunities.
  // (A file's name holds no slash, so no closing tag.)
  void namesWithMarkupShowAsText_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("a line break") << "a<br>b";
    QTest::newRow("a comment that would hide the rest") << "<i><b>report<!--";
    QTest::newRow("long, without a space") << "<b>quarterly-report-for-the-whole-department-final.pdf";
  }

  void namesWithMarkupShowAsText() {
    QFETCH(QString, name);
    auto page = pageOn("/f", {entry("/f/" + name.toStdString(), 2'000'000'000, "file")});
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    page->askToTrash(explorer().listing().entries[0]);
    QMessageBox* box = trashConfirmation(*page);
    QVERIFY(box && box->isVisible());
    QCOMPARE(box->textFormat(), Qt::PlainText);
    auto* title = box->findChild<QLabel*>("qt_msgbox_label");
    auto* message = box->findChild<QLabel*>("qt_msgbox_informativelabel");
    QVERIFY(title && message);
    QCOMPARE(shownText(title), QString("Move to Trash?"));
    QVERIFY(!showsAsMarkup(message));
    QCOMPARE(withoutBreaks(shownText(message)), name + " — 2\u00A0GB. Recoverable from the Trash until you empty it.");
    QCOMPARE(message->text().contains(QChar(0x200B)), name.size() > 40);  // where a long name may wrap
    buttonNamed(box, "Cancel")->click();
    WAIT_FOR(!trashConfirmation(*page));
  }

  // At the smallest window the page is about 660 points wide: a deep folder keeps its own name
  // in sight at the end of the breadcrumb, and the wheel scrolls the crumbs sideways.
  void deepFolderStaysInSight() {
    const std::string deep = home() +
                             "/Library/Application Support/Some Vendor/Some Long Product Name/Caches/"
                             "com.somevendor.someproduct/Data/Store/current-folder";
    auto page = pageOn(deep, {entry(deep + "/a", 1)});
    page->resize(660, 600);
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    QScrollArea* crumbs = named<QScrollArea>(page.get(), "exploreCrumbScroll");
    const auto inSight = [&] {
      ui::ElidedLabel* current = currentCrumb(*page);
      if (!current) return false;
      const QRect at(current->mapTo(crumbs->viewport(), QPoint(0, 0)), current->size());
      return crumbs->viewport()->rect().contains(at);
    };
    QTRY_VERIFY(inSight());
    QCOMPARE(currentCrumb(*page)->accessibleName(), QString("current-folder"));
    QVERIFY(!currentCrumb(*page)->isElided());
    QScrollBar* bar = crumbs->horizontalScrollBar();
    QVERIFY(bar->maximum() > 0);  // the trail is longer than the bar

    // The wheel, turned up, goes back along the trail; turned down, forward again.
    const auto turn = [&](int delta) {
      const QPointF at(crumbs->viewport()->rect().center());
      QWheelEvent wheel(at, crumbs->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(crumbs->viewport(), &wheel);
    };
    const int end = bar->value();
    turn(120);
    QVERIFY(bar->value() < end);
    turn(-240);
    QCOMPARE(bar->value(), end);

    // A folder whose own name is wider than the bar: shortened in the middle, still in sight.
    const std::string longName = home() + "/" + std::string(200, 'x') + "-end";
    ExplorerStateProbe::setBrowsePath(explorer(), longName);
    QTRY_VERIFY(currentCrumb(*page) && currentCrumb(*page)->accessibleName().endsWith("-end"));
    QTRY_VERIFY(inSight());
    QVERIFY(currentCrumb(*page)->isElided());
    QVERIFY(currentCrumb(*page)->displayedText().endsWith("-end"));
  }

  // A failed move to the Trash: one line in the footer, shortened, the whole text on hover.
  void failedMoveStaysOnOneLine() {
    auto page = pageOn("/f", {entry("/f/big", 2'000'000'000)});
    page->resize(660, 600);
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    const std::string error =
        "The operation couldn't be completed because the item \"big\" is in use by another application that has "
        "it open for writing; quit that application and try again";
    ExplorerStateProbe::setBrowseActionError(explorer(), error);
    WAIT_FOR(named<QWidget>(page.get(), "exploreFooterError")->isVisible());
    ui::ElidedLabel* text = named<ui::ElidedLabel>(page.get(), "exploreFooterErrorText");
    QCOMPARE(text->accessibleName(), QString::fromStdString(error));
    QVERIFY(text->isElided());
    QVERIFY(text->height() < 2 * text->fontMetrics().lineSpacing());
    QCOMPARE(named<QWidget>(page.get(), "exploreFooterError")->toolTip(), QString::fromStdString(error));
    // Wholly inside the footer, and the footer inside the page.
    QWidget* footer = page->findChild<QWidget*>("exploreFooter");
    QVERIFY(footer->rect().contains(QRect(text->mapTo(footer, QPoint(0, 0)), text->size())));
    QCOMPARE(footer->mapTo(page.get(), QPoint(0, footer->height())).y(), page->height());
  }

  void hoverTextsBelongToTheirPart() {
    BrowseEntry sparse = entry("/f/disk.img", 5 * MiB);
    sparse.kind = "file";
    sparse.apparentBytes = 5 * MiB + MiB + 1;  // just above the slack
    sparse.partial = true;
    sparse.cleanable = true;
    BrowseEntry exact = entry("/f/vm", 5 * MiB);
    exact.apparentBytes = 6 * MiB;  // exactly the slack: not sparse
    BrowseEntry big = entry("/f/big", 100 * MiB);
    big.apparentBytes = 110 * MiB;
    QVERIFY(explore::isSparse(sparse));
    QVERIFY(!explore::isSparse(exact));
    QVERIFY(!explore::isSparse(big));

    auto page = pageOn("/f", {sparse, exact}, {{"/f/deep/file.bin", 3}});
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    auto* delegate = qobject_cast<ExplorerRowDelegate*>(exploreList(*page)->itemDelegate());
    QVERIFY(delegate);
    QStyleOptionViewItem option;
    option.rect = exploreList(*page)->visualRect(exploreModel(*page)->index(0, 0));
    option.palette = exploreList(*page)->palette();
    const QModelIndex first = exploreModel(*page)->index(0, 0);
    const auto layout = delegate->entryLayout(option, sparse);
    QCOMPARE(delegate->helpAt(option, first, layout.badge.center()),
             QString("Build output or a dependency cache — a toolchain rebuilds this on demand. Deleting costs one "
                     "slower rebuild, nothing else."));
    QCOMPARE(delegate->helpAt(option, first, layout.sparse.center()),
             QString("Contains sparse data (disk images, VM volumes): programs see 6.3 MB, but only 5.2 MB is "
                     "actually occupied on disk — deleting frees the smaller figure."));
    QCOMPARE(delegate->helpAt(option, first, layout.shareBar.center()), QString("50.0% of this folder"));
    QCOMPARE(delegate->helpAt(option, first, layout.size.center()),
             QString("Some folders inside couldn't be read, so the real size is larger. Full Disk Access lets Velloran "
                     "measure all of it."));
    QCOMPARE(delegate->helpAt(option, first, layout.icon.center()), QString());
    QVERIFY(!layout.chevron.isValid());  // a file has no chevron

    // The second row: no badge, no sparse line, no help on its size; a folder's chevron.
    QStyleOptionViewItem second = option;
    second.rect = exploreList(*page)->visualRect(exploreModel(*page)->index(1, 0));
    const auto plain = delegate->entryLayout(second, exact);
    QVERIFY(!plain.badge.isValid() && !plain.sparse.isValid() && plain.chevron.isValid());
    QCOMPARE(delegate->helpAt(second, exploreModel(*page)->index(1, 0), plain.size.center()), QString());

    // A largest file: its whole path on the path text.
    const int fileRow = 3;
    QCOMPARE(exploreModel(*page)->kindAt(2), ExplorerModel::RowKind::filesHeader);
    QStyleOptionViewItem fileOption = option;
    fileOption.rect = exploreList(*page)->visualRect(exploreModel(*page)->index(fileRow, 0));
    QCOMPARE(delegate->helpAt(fileOption, exploreModel(*page)->index(fileRow, 0),
                              delegate->filePathRect(fileOption).center()),
             QString("/f/deep/file.bin"));

    // Shares: a total of 0 reads 0.0%.
    QCOMPARE(explore::shareHelp(explore::share(exact, 0)), QString("0.0% of this folder"));
    QCOMPARE(explore::share(entry("/f/half", 100), 200), 0.5);
    QCOMPARE(explore::share(entry("/f/all", 200), 200), 1.0);
    QCOMPARE(explore::shareHelp(0.125), QString("12.5% of this folder"));
    QCOMPARE(explore::sizeText(sparse), QString("≥ 5.2 MB"));
  }

  void contentAndFooterStates() {
    auto page = pageOn("/f", {});
    // An empty folder, loaded: an empty list and "0 items · Zero KB".
    QCOMPARE(exploreContent(*page), QString("exploreList"));
    QCOMPARE(named<QLabel>(page.get(), "exploreFooterSummary")->text(), QString("0 items · Zero KB"));

    ExplorerStateProbe::setBrowseLoading(explorer(), true);
    QTRY_COMPARE(exploreContent(*page), QString("exploreProgress"));
    QVERIFY(named<QWidget>(page.get(), "exploreFooterProgress")->isVisibleTo(page.get()) &&
            !named<QLabel>(page.get(), "exploreFooterSummary")->isVisibleTo(page.get()));
    ExplorerStateProbe::setBrowseError(explorer(), "cannot browse /f: Permission denied");
    QTRY_COMPARE(exploreContent(*page), QString("exploreError"));
    QCOMPARE(
        velloran_test::labelText(named<ui::ContentUnavailableView>(page.get(), "exploreError"), "placeholderTitle"),
        QString("Can't browse here"));
    QCOMPARE(velloran_test::labelText(named<ui::ContentUnavailableView>(page.get(), "exploreError"),
                                      "placeholderDescription"),
             QString("cannot browse /f: Permission denied"));
    // A folder that could not be browsed has no count, no total and nothing still being sized.
    QVERIFY(!named<QLabel>(page.get(), "exploreFooterSummary")->isVisibleTo(page.get()) &&
            !named<QWidget>(page.get(), "exploreFooterProgress")->isVisibleTo(page.get()) &&
            !named<QWidget>(page.get(), "exploreFooterError")->isVisibleTo(page.get()));
    ExplorerStateProbe::setBrowseActionError(explorer(), "Couldn't move x to the Trash");
    QTRY_VERIFY(named<QWidget>(page.get(), "exploreFooterError")->isVisibleTo(page.get()) &&
                !named<QWidget>(page.get(), "exploreFooterProgress")->isVisibleTo(page.get()));

    // Counts: one item, grouped thousands, a partial entry's mark.
    std::vector<BrowseEntry> many;
    for (int i = 0; i < 1234; ++i) many.push_back(entry("/g/" + std::to_string(i), 1000));
    QCOMPARE(explore::footerSummary(many, 1'234'000), QString("1,234 items · 1.2 MB"));
    QCOMPARE(explore::footerSummary({entry("/g/a", 1)}, 1), QString("1 item · 1 byte"));
    many[7].partial = true;
    QCOMPARE(explore::footerSummary(many, 1'234'000), QString("1,234 items · ≥ 1.2 MB"));

    // Twelve largest files show five; paths inside the folder lose its prefix.
    std::vector<BrowseFile> files;
    for (int i = 0; i < 12; ++i) files.push_back({"/g/sub/f" + std::to_string(i), uint64_t(100 - i)});
    auto full = pageOn("/g", {entry("/g/a", 1)}, files);
    QCOMPARE(exploreModel(*full)->rowCount(), 1 + 1 + 5);
    QCOMPARE(explore::relativeFilePath("/g/sub/f0", std::string("/g")), QString("sub/f0"));
    QCOMPARE(explore::relativeFilePath("/x/f", std::string("/")), QString("/x/f"));  // nothing begins with "//"
    QCOMPARE(explore::relativeFilePath("/gg/f", std::string("/g")), QString("/gg/f"));
  }

  // A folder the agent could not read after a first child came in: the page says it could not
  // browse it, and the footer, as tall as ever, states neither that child's count nor its size.
  void aFolderThatCouldNotBeBrowsedStatesNoTotal() {
    const std::string folder = home() + "/Library/Locked";
    world_->agent->script(
        "browse", FakeAgentScenario::lines({entryLine(entry(folder + "/part", 3'000'000)),
                                            R"({"type":"error","message":"cannot browse: Permission denied"})"}));
    auto readable = pageOn(home(), {entry(home() + "/Library", 5'000)});
    readable->show();
    QVERIFY(QTest::qWaitForWindowExposed(readable.get()));
    const int footerHeight = named<QWidget>(readable.get(), "exploreFooter")->height();
    readable.reset();

    explorer().browse(folder);
    ExploreView page(state(), explorer());
    page.resize(900, 600);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    WAIT_FOR(!explorer().listing().loading);
    QCOMPARE(explorer().listing().entries.size(), size_t{1});
    WAIT_FOR(exploreContent(page) == "exploreError");
    WAIT_UNTIL_SETTLED();
    QWidget* footer = named<QWidget>(&page, "exploreFooter");
    for (QWidget* part : footer->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      QVERIFY2(!part->isVisible(), qPrintable(part->objectName()));
    QCOMPARE(footer->height(), footerHeight);
  }

  // A folder just opened shows no row chosen, however it was opened: no focus ring on a row the
  // old listing had chosen, nor on the first row when the keyboard comes back to the list (the
  // list gives way to "Sizing…" meanwhile, and a menu that closes hands the keyboard back).
  void aFolderJustOpenedHasNoRowChosen_data() {
    QTest::addColumn<QString>("start");  // below the home folder
    QTest::addColumn<QString>("way");
    QTest::newRow(".Trash clicked in the home folder") << QString() << "click";
    QTest::newRow(".Trash by Return") << QString() << "return";
    QTest::newRow(".Trash by Open in its menu") << QString() << "open";
    QTest::newRow("the Home crumb") << QString("/Music") << "crumb";
    QTest::newRow("Home in the location menu") << QString("/Music") << "home";
    QTest::newRow("Home in the location menu, at home") << QString() << "home";
  }

  void aFolderJustOpenedHasNoRowChosen() {
    QFETCH(QString, start);
    QFETCH(QString, way);
    const std::string first = home() + start.toStdString();
    const std::string trash = home() + "/.Trash";
    const std::string opened = way == "click" || way == "return" || way == "open" ? trash : home();
    world_->agent->scriptRun(
        "browse", 1,
        FakeAgentScenario::lines({entryLine(entry(first + "/Albums", 9'000)), entryLine(entry(trash, 6'000)),
                                  entryLine(entry(first + "/notes.txt", 3'000, "file")), finishedLine(18'000, 3)}));
    // The new folder waits a moment, as a real one does, so the list gives way to "Sizing…".
    std::vector<std::string> next{"wait-for go"};
    for (const char* name : {"a.dmg", "b.zip", "c.pkg"})
      next.push_back("line " + entryLine(entry(opened + "/" + name, 1'000, "file")));
    next.push_back("line " + finishedLine(3'000, 3));
    world_->agent->scriptRun("browse", 2, next);

    explorer().browse(first);
    ExploreView page(state(), explorer());
    page.resize(900, 600);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    WAIT_FOR(!explorer().listing().loading && exploreModel(page)->entryCount() == 3);
    QListView* list = exploreList(page);
    // The file row is chosen in the old listing, by a click.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(exploreModel(page)->index(2, 0)).center());
    QVERIFY(list->hasFocus());
    QCOMPARE(highlightedRows(page), QList<int>{2});

    const QModelIndex trashRow = exploreModel(page)->index(1, 0);
    // Clicks the item of that text in the menu that `open` opens, as a person would.
    const auto chooseInMenu = [&page](const QString& text, const std::function<void()>& open) {
      QTimer::singleShot(0, [text] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        for (QAction* a : menu->actions())
          if (a->text() == text) QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
      });
      open();
      // The window is active again once the menu has gone, as a window manager makes it.
      WAIT_FOR(!QApplication::activePopupWidget());
      page.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&page));
    };
    if (way == "click") {
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(trashRow).center());
    } else if (way == "return") {
      list->setCurrentIndex(trashRow);
      QTest::keyClick(list, Qt::Key_Return);
    } else if (way == "open") {
      list->setCurrentIndex(trashRow);
      chooseInMenu("Open", [&] { QTest::keyClick(list, Qt::Key_Menu); });
    } else if (way == "crumb") {
      named<QWidget>(&page, "exploreCrumbs")->findChildren<QPushButton*>("exploreCrumb").at(0)->click();
    } else {
      chooseInMenu("Home", [&] { QTest::mouseClick(named<QToolButton>(&page, "exploreLocation"), Qt::LeftButton); });
    }
    WAIT_FOR(explorer().listing().path == std::optional<std::string>(opened));
    WAIT_FOR(exploreContent(page) == "exploreProgress");
    world_->agent->release("go");
    WAIT_FOR(!explorer().listing().loading && exploreModel(page)->entryCount() == 3);
    WAIT_UNTIL_SETTLED();
    QCOMPARE(exploreModel(page)->entryAt(0)->path, opened + "/a.dmg");
    QVERIFY(list->hasFocus());
    QVERIFY(!list->currentIndex().isValid());
    QCOMPARE(highlightedRows(page), QList<int>{});
    // A Tab into the list still puts the keyboard on its first row.
    named<QToolButton>(&page, "exploreSort")->setFocus(Qt::TabFocusReason);
    list->setFocus(Qt::TabFocusReason);
    QCOMPARE(list->currentIndex().row(), 0);
    QCOMPARE(highlightedRows(page), QList<int>{0});
  }

  void firstShowingBrowsesHomeAndFoldersOpenOnClick() {
    world_->agent->script("browse", FakeAgentScenario::lines({entryLine(entry(home() + "/Projects", 500)),
                                                              entryLine(entry(home() + "/notes.txt", 900, "file")),
                                                              finishedLine(1400, 2)}));
    ExploreView page(state(), explorer());
    page.resize(900, 600);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    WAIT_FOR(explorer().listing().path == std::optional<std::string>(home()));
    QCOMPARE(labels(page.crumbTrail()), QStringList{"Home=" + QString::fromStdString(home())});
    WAIT_FOR(!explorer().listing().loading);
    WAIT_FOR(named<QLabel>(&page, "exploreFooterSummary")->text() == "2 items · 1 KB");
    QCOMPARE(names(shownEntries(page)), (QStringList{"notes.txt", "Projects"}));

    // A click on a file does nothing; on a folder it opens it.
    QTest::mouseClick(exploreList(page)->viewport(), Qt::LeftButton, {},
                      exploreList(page)->visualRect(exploreModel(page)->index(0, 0)).center());
    QCOMPARE(explorer().listing().path, std::optional<std::string>(home()));
    world_->agent->script("browse", {"line " + finishedLine(0, 0)});
    QTest::mouseClick(exploreList(page)->viewport(), Qt::LeftButton, {},
                      exploreList(page)->visualRect(exploreModel(page)->index(1, 0)).center());
    QCOMPARE(explorer().listing().path, std::optional<std::string>(home() + "/Projects"));
    WAIT_FOR(!explorer().listing().loading);
    QCOMPARE(exploreModel(page)->entryCount(), 0);
  }

  // What the application removes elsewhere leaves the explorer: back on the page (made anew, as
  // the window does on a return, or never left when the clean runs from the toolbar over it),
  // its folder is listed again in the order the user chose, without the rows that went, and the
  // footer counts what is left. A removal that removed nothing, or nothing at all, lists
  // nothing again.
  void aRemovalElsewhereListsTheFolderAgain_data() {
    QTest::addColumn<QString>("removal");
    QTest::addColumn<bool>("pageStays");  // the page stays on screen meanwhile
    QTest::addColumn<int>("listings");    // of the folder, the first one included
    QTest::newRow("a clean, then Empty Trash") << "clean" << false << 2;
    // Listed again at once after each of the two.
    QTest::newRow("a clean over the page, then Empty Trash") << "clean" << true << 3;
    QTest::newRow("an uninstall") << "uninstall" << false << 2;
    QTest::newRow("a developer-tool removal") << "inventory" << false << 2;
    QTest::newRow("a clean that removed nothing") << "refused clean" << false << 1;
    QTest::newRow("nothing") << "none" << false << 1;
  }

  void aRemovalElsewhereListsTheFolderAgain() {
    QFETCH(QString, removal);
    QFETCH(bool, pageStays);
    QFETCH(int, listings);
    const bool removes = listings > 1;
    const std::string trash = home() + "/.Trash";
    const std::vector<std::pair<std::string, uint64_t>> installers{{trash + "/Xcode.xip", 30'000'000},
                                                                   {trash + "/Docker.dmg", 20'000'000},
                                                                   {trash + "/zoom.pkg", 10'000'000},
                                                                   {trash + "/Slack.dmg", 6'100'000}};
    std::vector<std::string> before;
    std::vector<std::string> inTrash;  // and the cleaned file after them
    for (const auto& [path, size] : installers) {
      before.push_back(entryLine(entry(path, size, "file")));
      inTrash.push_back(path);
    }
    before.push_back(finishedLine(66'100'000, 4));
    world_->agent->scriptRun("browse", 1, FakeAgentScenario::lines(before));
    // What the Trash holds afterwards: two files that came in meanwhile, the larger one last by name.
    world_->agent->script("browse",
                          FakeAgentScenario::lines({entryLine(entry(trash + "/b-report.pdf", 3'000'000, "file")),
                                                    entryLine(entry(trash + "/a-notes.txt", 1'000, "file")),
                                                    finishedLine(3'001'000, 2)}));

    explorer().browse(trash);
    auto page = std::make_unique<ExploreView>(state(), explorer());
    page->resize(900, 600);
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    WAIT_FOR(!explorer().listing().loading && exploreModel(*page)->entryCount() == 4);
    QCOMPARE(named<QLabel>(page.get(), "exploreFooterSummary")->text(), QString("4 items · 66.1 MB"));
    page->setSortMode(SortMode::name);
    if (!pageStays) page.reset();  // another page takes the window

    if (removal == "clean" || removal == "refused clean") {
      const std::string setup = home() + "/Downloads/Setup.dmg";
      Item item;
      item.path = setup;
      item.name = "Setup.dmg";
      item.sizeBytes = 5'000'000;
      CategoryResult installersCategory;
      installersCategory.category = "installer";
      installersCategory.displayName = "Installers";
      installersCategory.items = {item};
      installersCategory.totalBytes = item.sizeBytes;
      AppStateProbe::setCategories(state(), {installersCategory});
      AppStateProbe::setSelection(state(), {setup});
      if (removal == "refused clean") world_->agent->writeFile("delete-failures", {setup + "\tSetup.dmg is in use"});
      world_->agent->writeFile("size-freed", {"5000000"});
      world_->agent->script("delete", {"answer-delete"});
      world_->agent->script("status", {"line " + agent_lines::statusLine(true, std::nullopt)});
      inTrash.push_back(trash + "/Setup.dmg");
      world_->agent->script("trash", {"line " + agent_lines::trashStatus(true, 71'100'000, inTrash)});
      state().confirmClean();
      WAIT_FOR(state().cleanPhase() && state().cleanPhase()->is<CleanPhase::Finished>());
      if (removal == "clean") {
        QVERIFY(state().trash() && state().trash()->paths.size() == 5);
        state().emptyTrash();
        WAIT_FOR(state().cleanPhase() && state().cleanPhase()->is<CleanPhase::Finished>());
        QCOMPARE(world_->agent->runsOf("delete").size(), 2);
      }
      state().setCleanPhase(std::nullopt);
    } else if (removal == "uninstall") {
      const InstalledApp app{"Zoom", "us.zoom.xos", "/Applications/zoom.us.app", std::nullopt, std::nullopt};
      UninstallPlan plan{app, {{app.path, 9'000'000, "app"}}, 9'000'000};
      world_->agent->script("delete", {"answer-delete"});
      state().setUninstallStep(UninstallStep::of(UninstallStep::Review{{plan}, {}, std::nullopt}));
      state().confirmUninstall();
      WAIT_FOR(state().uninstallStep() && state().uninstallStep()->is<UninstallStep::Finished>());
      state().setUninstallStep(std::nullopt);
    } else if (removal == "inventory") {
      const std::string avd = home() + "/.android/avd/Pixel_7.avd";
      world_->agent->script(
          "remove-inventory",
          {"line " + nlohmann::json{{"type", "inventory_removed"}, {"kind", "avd"}, {"id", avd}, {"ok", true}}.dump()});
      world_->inventory().removeInventoryItem({"avd", avd, "Pixel 7", "avdmanager", std::nullopt, "Delete"});
      WAIT_FOR(!world_->inventory().inventory().removingId);
      QVERIFY(!world_->inventory().inventory().removalError);
    }
    // A page on screen lists its folder again at once; one that is not waits until it shows.
    if (pageStays) WAIT_FOR(!explorer().listing().outdated);
    WAIT_UNTIL_SETTLED();
    QCOMPARE(explorer().listing().outdated, removes && !pageStays);

    if (!pageStays) {
      page = std::make_unique<ExploreView>(state(), explorer());
      page->resize(900, 600);
      page->show();
      QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    }
    WAIT_FOR(!explorer().listing().outdated);
    WAIT_UNTIL_SETTLED();
    WAIT_FOR(!explorer().listing().loading);
    QCOMPARE(explorer().listing().path, std::optional<std::string>(trash));
    QCOMPARE(tickedSort(*page), QString("By Name"));
    const QList<QJsonObject> browses = world_->agent->runsOf("browse");
    QCOMPARE(browses.size(), listings);
    for (const QJsonObject& run : browses)
      QCOMPARE(run["args"].toArray().last().toString(), QString::fromStdString(trash));
    if (removes) {
      WAIT_FOR(exploreModel(*page)->entryCount() == 2);
      QCOMPARE(names(shownEntries(*page)), (QStringList{"a-notes.txt", "b-report.pdf"}));
      WAIT_FOR(named<QLabel>(page.get(), "exploreFooterSummary")->isVisibleTo(page.get()));
      QCOMPARE(named<QLabel>(page.get(), "exploreFooterSummary")->text(), QString("2 items · 3 MB"));
    } else {
      WAIT_FOR(exploreModel(*page)->entryCount() == 4);
      QCOMPARE(names(shownEntries(*page)), (QStringList{"Docker.dmg", "Slack.dmg", "Xcode.xip", "zoom.pkg"}));
      QCOMPARE(named<QLabel>(page.get(), "exploreFooterSummary")->text(), QString("4 items · 66.1 MB"));
    }
    // Shown once more with nothing removed since, the page lists nothing again.
    page->hide();
    page->show();
    WAIT_UNTIL_SETTLED();
    QCOMPARE(world_->agent->runsOf("browse").size(), browses.size());
  }

  // Entries arrive in several batches and one path twice: the rows stay in order throughout.
  void streamingKeepsTheOrder() {
    std::vector<std::string> steps;
    for (int i = 0; i < 40; ++i) {
      steps.push_back("line " + entryLine(entry("/s/e" + std::to_string(i), uint64_t((i * 37) % 11))));
      if (i % 10 == 9) steps.push_back("wait-for batch" + std::to_string(i / 10));
    }
    steps.push_back("line " + entryLine(entry("/s/e3", 1000)));  // reported again, now the largest
    steps.push_back("line " + finishedLine(0, 40));
    world_->agent->script("browse", steps);
    ExploreView page(state(), explorer());
    page.resize(900, 600);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    explorer().browse("/s");
    for (int batch = 0; batch < 4; ++batch) {
      WAIT_FOR(exploreModel(page)->entryCount() == 10 * (batch + 1));
      QCOMPARE(names(shownEntries(page)), names(expectedOrder(explorer().listing().entries, SortMode::size)));
      world_->agent->release("batch" + QString::number(batch));
    }
    WAIT_FOR(!explorer().listing().loading);
    WAIT_FOR(named<QLabel>(&page, "exploreFooterSummary")->isVisibleTo(&page));
    QCOMPARE(exploreModel(page)->entryCount(), 40);
    QCOMPARE(names(shownEntries(page)), names(expectedOrder(explorer().listing().entries, SortMode::size)));
    QCOMPARE(names(shownEntries(page)).first(), QString("e3"));
    page.setSortMode(SortMode::name);
    QCOMPARE(names(shownEntries(page)), names(expectedOrder(explorer().listing().entries, SortMode::name)));
  }

  // A folder of a hundred thousand children streams through the flow into the page's model:
  // every row is there once, in order, and the running total is exact, as for a small folder.
  void hundredThousandEntriesStreamIn() {
    constexpr int kCount = 100'000;
    const std::string line = R"({"type":"browse_entry","path":"/big/entry-{n}","kind":"file","size_bytes":{n},)"
                             R"("apparent_bytes":{n},"cleanable":false})";
    world_->agent->script("browse",
                          {"repeat " + std::to_string(kCount) + " " + line,
                           // Two paths reported again: they are replaced where they stand.
                           "line " + entryLine(entry("/big/entry-5", 7'000'000, "file")),
                           "line " + entryLine(entry("/big/entry-99999", 1, "file")),
                           R"(line {"type":"browse_files","top":[{"path":"/big/entry-5","size_bytes":7000000}]})"});
    ExploreView page(state(), explorer());
    page.resize(900, 600);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    explorer().browse("/big");
    QTRY_VERIFY_WITH_TIMEOUT(!explorer().listing().loading, 120000);
    WAIT_FOR(named<QLabel>(&page, "exploreFooterSummary")->isVisibleTo(&page));

    const auto& entries = explorer().listing().entries;
    QCOMPARE(entries.size(), size_t(kCount));
    for (int i = 0; i < kCount; i += 9'973) QCOMPARE(entries[size_t(i)].path, "/big/entry-" + std::to_string(i));
    QCOMPARE(entries[5].sizeBytes, uint64_t(7'000'000));
    // 0 + 1 + … + 99,999, with entry 5 now 7,000,000 and entry 99,999 now 1.
    const uint64_t expected = uint64_t(kCount - 1) * kCount / 2 - 5 + 7'000'000 - 99'999 + 1;
    QCOMPARE(explorer().listing().totalBytes, expected);
    QCOMPARE(named<QLabel>(&page, "exploreFooterSummary")->text(), "100,000 items · " + Format::fileSize(expected));

    // The model takes the entries in slices of its own after the state has them all: wait for
    // it to catch up. It then holds every entry once, in the page's order, then the
    // largest-files section.
    QTRY_COMPARE_WITH_TIMEOUT(exploreModel(page)->entryCount(), kCount, 120000);
    QCOMPARE(exploreModel(page)->rowCount(), kCount + 2);
    const std::vector<BrowseEntry> shown = shownEntries(page);
    const std::vector<BrowseEntry> bySize = expectedOrder(entries, SortMode::size);
    QVERIFY(shown == bySize);
    QCOMPARE(shown.front().path, std::string("/big/entry-5"));
    QCOMPARE(shown[1].path, std::string("/big/entry-99998"));
    // Equal sizes (1 byte) keep their arrival order: entry 1 came before entry 99,999.
    QCOMPARE(shown[kCount - 3].path, std::string("/big/entry-1"));
    QCOMPARE(shown[kCount - 2].path, std::string("/big/entry-99999"));
    QCOMPARE(shown.back().path, std::string("/big/entry-0"));
    page.setSortMode(SortMode::name);
    QVERIFY(shownEntries(page) == expectedOrder(entries, SortMode::name));
    QCOMPARE(shownEntries(page)[2].path, std::string("/big/entry-2"));
  }

  // Pictures of the home folder, Projects and .cache from the demonstration data, in a real
  // window under Xvfb, for a person to look at.
  void screenshotsUnderXvfb() {
    if (QGuiApplication::platformName() != "xcb") QSKIP("needs a display (runs under xvfb-run)");
    qputenv("VELLORAN_MOCK", "1");
    for (const char* appearance : {"light", "dark"}) {
      QApplication::setPalette(ui::palette(QString(appearance) == "dark" ? ui::Theme::dark : ui::Theme::light));
      for (const auto& [folder, name] :
           {std::pair{std::string(), "home"}, std::pair{std::string("/Projects"), "projects"},
            std::pair{std::string("/.cache"), "cache"}}) {
        explorer().browse(home() + folder);
        ExploreView page(state(), explorer());
        page.resize(900, 620);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        WAIT_FOR(exploreModel(page)->entryCount() > 0);
        keepShot(&page, QString("explore-%1-%2").arg(name, appearance));
      }
    }
    QApplication::setPalette(ui::palette(ui::Theme::light));
  }
};

int runExploreTest(int argc, char** argv) {
  ExploreTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "explore_test.moc"

// The category page and its item table, offscreen: sorting by the column headers, what the
// "Clean" cell and the second line of a row show (and how they follow a program quitting),
// the stale hint and the "Select Stale" menu, the footer, the row actions, the empty state,
// and renderings in light and dark.

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <utility>

#include "app_files.hpp"
#include "app_state.hpp"
#include "category_detail_rules.hpp"
#include "category_detail_view.hpp"
#include "category_item_delegate.hpp"
#include "category_item_model.hpp"
#include "drawn.hpp"
#include "found.hpp"
#include "kit.hpp"
#include "shown_text.hpp"
#include "whitelist_store.hpp"

#include "views_fixture.hpp"

using namespace velloran;
using velloran_test::ViewsWorld;
using Probe = velloran::AppStateProbe;
using category_detail::CleanCell;

namespace {

constexpr double kDay = 86'400.0;

Item item(const std::string& path, uint64_t size, const std::string& name = "Item") {
  Item i;
  i.path = path;
  i.name = name;
  i.description = name;
  i.sizeBytes = size;
  i.risk = "low";
  return i;
}

Item usedAgo(Item i, double now, double days) {
  i.lastUsedEpoch = static_cast<uint64_t>(now - days * kDay);
  return i;
}

Item heldBy(Item i, const std::string& holder, std::optional<std::string> bundleId) {
  i.heldBy = ItemOwner{holder, std::move(bundleId), bundleId ? "app" : "system"};
  return i;
}

CategoryResult category(const std::string& key, std::vector<Item> items, const std::string& risk = "low") {
  CategoryResult c;
  c.category = key;
  c.displayName = "User caches";
  c.summary = "Caches that applications rebuild on their own.";
  c.risk = risk;
  c.preselected = true;
  for (Item& i : items) {
    i.category = key;
    c.totalBytes += i.sizeBytes;
  }
  c.items = std::move(items);
  return c;
}

std::vector<std::string> shownPaths(const CategoryItemModel& model) {
  std::vector<std::string> paths;
  for (int row = 0; row < model.rowCount(); ++row) paths.push_back(model.itemAt(row)->path);
  return paths;
}

int rowOf(const CategoryItemModel& model, const std::string& path) {
  for (int row = 0; row < model.rowCount(); ++row)
    if (model.itemAt(row)->path == path) return row;
  return -1;
}

void clickHeader(QTableView* table, int column) {
  QHeaderView* header = table->horizontalHeader();
  const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

void clickCell(QTableView* table, int row, int column) {
  const QRect cell = table->visualRect(table->model()->index(row, column));
  QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
}

QAction* actionNamed(QMenu* menu, const QString& text) {
  for (QAction* a : menu->actions())
    if (a->text() == text) return a;
  return nullptr;
}

// The page's parts as a person finds them, by the names the page gives them.
QTableView* itemTable(const QWidget& page) { return velloran_test::named<QTableView>(&page, "categoryItemTable"); }
CategoryItemModel* itemModel(const QWidget& page) {
  return velloran_test::modelOf<CategoryItemModel>(&page, "categoryItemTable");
}
QPushButton* button(const QWidget& page, const char* name) { return velloran_test::named<QPushButton>(&page, name); }
QString labelText(const QWidget& page, const char* name) { return velloran_test::named<QLabel>(&page, name)->text(); }
// The stale hint's sentence; empty while the hint is not shown.
QString insightText(const QWidget& page) {
  const auto* hint = velloran_test::named<QWidget>(&page, "staleInsight");
  return hint->isVisibleTo(&page) ? labelText(page, "staleInsightText") : QString();
}
// The "All clean here" panel in place of the header, table and footer.
bool showsEmptyState(const QWidget& page) {
  return velloran_test::named<QWidget>(&page, "emptyState")->isVisibleTo(&page) &&
         !velloran_test::named<QWidget>(&page, "categoryContent")->isVisibleTo(&page);
}
// The column and direction the table's header shows it is sorted by.
std::pair<int, Qt::SortOrder> sortShown(QTableView* table) {
  return {table->horizontalHeader()->sortIndicatorSection(), table->horizontalHeader()->sortIndicatorOrder()};
}

}  // namespace

class CategoryDetailTest : public QObject {
  Q_OBJECT

  std::unique_ptr<ViewsWorld> world_;

  AppState& state() { return *world_->state; }
  double now() const { return world_->clock.now; }

  std::unique_ptr<CategoryDetailView> shownPage(const std::string& key = "user_cache") {
    auto page = std::make_unique<CategoryDetailView>(state(), key);
    page->resize(820, 560);
    page->show();
    if (!QTest::qWaitForWindowExposed(page.get())) qWarning("the page was not exposed");
    return page;
  }

 private slots:
  void initTestCase() {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QApplication::setStyle("Fusion");
    QApplication::setPalette(ui::palette(ui::Theme::light));
  }

  void init() { world_ = std::make_unique<ViewsWorld>(VELLORAN_FAKE_AGENT_PATH); }

  void cleanup() {
    world_.reset();
    QApplication::setPalette(ui::palette(ui::Theme::light));
  }

  // Size, largest first, at the start; a header click sorts by that column ascending and a
  // second click reverses it; equal keys keep the scan's order both ways; "Clean" and the
  // reveal column do not sort.
  void sortingIsStableAndFollowsTheHeaders() {
    Probe::setCategories(state(), {category("user_cache", {
                                                              usedAgo(item("/a", 10, "beta"), now(), 5),
                                                              item("/b", 30, "Alpha"),
                                                              usedAgo(item("/c", 10, "gamma"), now(), 5),
                                                              usedAgo(item("/d", 30, "item 10"), now(), 50),
                                                              item("/e", 10, "item 9"),
                                                          })});
    auto page = shownPage();
    CategoryItemModel* model = itemModel(*page);
    QTableView* table = itemTable(*page);
    using V = std::vector<std::string>;
    QCOMPARE(shownPaths(*model), (V{"/b", "/d", "/a", "/c", "/e"}));

    clickHeader(table, CategoryItemModel::size);  // the key already: reverses
    QCOMPARE(sortShown(table), std::pair(int(CategoryItemModel::size), Qt::AscendingOrder));
    QCOMPARE(shownPaths(*model), (V{"/a", "/c", "/e", "/b", "/d"}));

    // No last use sorts as time 0, before every dated item.
    clickHeader(table, CategoryItemModel::lastUsed);
    QCOMPARE(sortShown(table), std::pair(int(CategoryItemModel::lastUsed), Qt::AscendingOrder));
    QCOMPARE(shownPaths(*model), (V{"/b", "/e", "/d", "/a", "/c"}));
    clickHeader(table, CategoryItemModel::lastUsed);
    QCOMPARE(shownPaths(*model), (V{"/a", "/c", "/d", "/b", "/e"}));

    // Names ignore case and compare numbers by value.
    clickHeader(table, CategoryItemModel::name);
    QCOMPARE(shownPaths(*model), (V{"/b", "/a", "/c", "/e", "/d"}));
    clickHeader(table, CategoryItemModel::name);
    QCOMPARE(shownPaths(*model), (V{"/d", "/e", "/c", "/a", "/b"}));

    for (const int column : {int(CategoryItemModel::clean), int(CategoryItemModel::reveal)}) {
      clickHeader(table, column);
      QCOMPARE(sortShown(table), std::pair(int(CategoryItemModel::name), Qt::DescendingOrder));
      QCOMPARE(shownPaths(*model), (V{"/d", "/e", "/c", "/a", "/b"}));
      QCOMPARE(table->horizontalHeader()->sortIndicatorSection(), int(CategoryItemModel::name));
    }

    // New results keep the page's order.
    Probe::setCategories(state(), {category("user_cache", {item("/x", 1, "b"), item("/y", 2, "a")})});
    QCOMPARE(shownPaths(*model), (V{"/x", "/y"}));
  }

  // A category of thousands of items: batches that extend it keep their keys, sorting is
  // stable throughout, and each batch is one reset of the table, not a signal per row.
  void largeCategoriesGrowAndSortAsWholes() {
    std::vector<Item> items;
    for (int i = 0; i < 6000; ++i)
      items.push_back(item("/big/" + std::to_string(i), 1000 + (i % 7), "n" + std::to_string(i % 13)));
    Probe::setCategories(state(), {category("user_cache", std::vector<Item>(items.begin(), items.begin() + 3000))});
    auto page = shownPage();
    CategoryItemModel* model = itemModel(*page);
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(model, &QAbstractItemModel::rowsInserted);
    Probe::setCategories(state(), {category("user_cache", items)});
    QCOMPARE(model->rowCount(), 6000);
    QCOMPARE(resets.count(), 1);
    QCOMPARE(inserts.count(), 0);
    const auto sortedBySize = [&](bool descending) {
      for (int row = 1; row < model->rowCount(); ++row) {
        const Item* a = model->itemAt(row - 1);
        const Item* b = model->itemAt(row);
        if (a->sizeBytes == b->sizeBytes) {
          if (std::stoi(a->path.substr(5)) > std::stoi(b->path.substr(5))) return false;
        } else if ((a->sizeBytes < b->sizeBytes) == descending) {
          return false;
        }
      }
      return true;
    };
    QVERIFY(sortedBySize(true));
    clickHeader(itemTable(*page), CategoryItemModel::size);
    QVERIFY(sortedBySize(false));
  }

  // The "Clean" cell and the second line of a row, first matching rule first; a row held by
  // an application unlocks when it quits, a program without a bundle stays held.
  void cleanCellAndExplanatoryLineRules() {
    const QString home = QDir::homePath();
    Item escalated = item("/u/esc", 5, "Risky");
    escalated.risk = "high";
    escalated.evidence.afterEffect = "You sign in again.";
    Item tooled = item(home.toStdString() + "/.gradle/caches/8.4", 6, "8.4");
    tooled.toolchain = "Gradle";
    tooled.risk = "high";
    Item owned = item("/u/owned", 7, "DerivedData");
    owned.owner = ItemOwner{"Xcode", std::nullopt, "developer_tool"};
    owned.description = "Build products Xcode makes again.";
    Item sameName = item("/u/same", 8, "Xcode");
    sameName.owner = ItemOwner{"Xcode", std::nullopt, "developer_tool"};
    Item appOwned = item("/u/app", 9, "Slack");
    appOwned.owner = ItemOwner{"Other", std::nullopt, "app"};
    Item locked = heldBy(item("/u/locked", 10, "System"), "Slack", std::string("com.slack"));
    locked.needsElevation = true;

    Probe::setCategories(
        state(),
        {category("user_cache", {
                                    locked,
                                    heldBy(item("/u/slack", 11, "Slack cache"), "Slack", std::string("com.slack")),
                                    heldBy(item("/u/daemon", 12, "Daemon"), "syncd", std::nullopt),
                                    heldBy(item("/u/quit", 13, "Mail"), "Mail", std::string("com.mail")),
                                    escalated,
                                    tooled,
                                    owned,
                                    sameName,
                                    appOwned,
                                })});
    world_->runningApps.launch("com.slack");
    auto page = shownPage();
    CategoryItemModel* model = itemModel(*page);
    const auto cell = [&](const std::string& path, int role, int column = CategoryItemModel::name) {
      return model->index(rowOf(*model, path), column).data(role);
    };
    using Tint = category_detail::ExplanatoryLine::Tint;
    struct Case {
      const char* path;
      CleanCell clean;
      QString hover;
      QString line;
      Tint tint;
      QString tag;
    };
    const QString slackHover =
        "Slack is running — its cache can't be pulled out from under it. Quit Slack and this row unlocks on the spot.";
    const Case cases[] = {
        {"/u/locked", CleanCell::locked, "Owned by the system — needs administrator rights (coming soon)",
         "Slack is running — quit it to clean this", Tint::orange, ""},
        {"/u/slack", CleanCell::held, slackHover, "Slack is running — quit it to clean this", Tint::orange, ""},
        {"/u/daemon", CleanCell::held,
         "syncd is running and writes here — deleting under it corrupts what it is writing. Stop it, then rescan.",
         "syncd is running — stop it and rescan to clean this", Tint::orange, ""},
        {"/u/quit", CleanCell::checkbox, "", "", Tint::secondary, ""},  // Mail is not running
        {"/u/esc", CleanCell::checkbox, "", "You sign in again.", Tint::orange, ""},
        {tooled.path.c_str(), CleanCell::checkbox, "", "~/.gradle/caches", Tint::secondary, "Gradle"},
        {"/u/owned", CleanCell::checkbox, "", "Build products Xcode makes again.", Tint::secondary, "Xcode"},
        {"/u/same", CleanCell::checkbox, "", "", Tint::secondary, ""},
        {"/u/app", CleanCell::checkbox, "", "", Tint::secondary, ""},
    };
    for (const Case& c : cases) {
      const QByteArray what = QByteArray("row ") + c.path;
      QVERIFY2(cell(c.path, CategoryItemModel::CleanCellRole).toInt() == int(c.clean), what);
      QVERIFY2(cell(c.path, Qt::ToolTipRole, CategoryItemModel::clean).toString() == c.hover, what);
      QVERIFY2(cell(c.path, CategoryItemModel::LineRole).toString() == c.line, what);
      if (!c.line.isEmpty()) QVERIFY2(cell(c.path, CategoryItemModel::LineTintRole).toInt() == int(c.tint), what);
      QVERIFY2(cell(c.path, CategoryItemModel::TagRole).toString() == c.tag, what);
    }
    QCOMPARE(cell("/u/quit", Qt::ToolTipRole, CategoryItemModel::reveal).toString(), QString("Reveal in Finder"));
    QCOMPARE(cell(tooled.path, CategoryItemModel::LineElideRole).toInt(), int(Qt::ElideMiddle));
    // An escalated item is only escalated in a category that is not itself high-risk.
    QVERIFY(!category_detail::isEscalated(escalated, std::string("high")));
    QVERIFY(category_detail::isEscalated(escalated, std::nullopt));

    // Clicking the cell: the lock and a held row choose nothing, a live checkbox toggles.
    QTableView* table = itemTable(*page);
    for (const char* path : {"/u/locked", "/u/slack", "/u/daemon"}) {
      clickCell(table, rowOf(*model, path), CategoryItemModel::clean);
      QVERIFY2(state().selection().empty(), path);
    }
    clickCell(table, rowOf(*model, "/u/quit"), CategoryItemModel::clean);
    QCOMPARE(state().selection(), std::set<std::string>{"/u/quit"});
    QVERIFY(cell("/u/quit", CategoryItemModel::CheckedRole, CategoryItemModel::clean).toBool());
    clickCell(table, rowOf(*model, "/u/quit"), CategoryItemModel::clean);
    QVERIFY(state().selection().empty());

    // Slack quits: its row unlocks and its line falls back to the description rule; the
    // locked row keeps its lock; the program without a bundle stays held.
    world_->runningApps.quit("com.slack");
    QCOMPARE(cell("/u/slack", CategoryItemModel::CleanCellRole).toInt(), int(CleanCell::checkbox));
    QCOMPARE(cell("/u/slack", CategoryItemModel::LineRole).toString(), QString());
    QCOMPARE(cell("/u/slack", Qt::ToolTipRole, CategoryItemModel::clean).toString(), QString());
    QCOMPARE(cell("/u/locked", CategoryItemModel::CleanCellRole).toInt(), int(CleanCell::locked));
    QCOMPARE(cell("/u/locked", CategoryItemModel::LineRole).toString(), QString());
    QCOMPARE(cell("/u/daemon", CategoryItemModel::CleanCellRole).toInt(), int(CleanCell::held));
    clickCell(table, rowOf(*model, "/u/slack"), CategoryItemModel::clean);
    QCOMPARE(state().selection(), std::set<std::string>{"/u/slack"});

    // The last-use column.
    QCOMPARE(category_detail::lastUsedText(item("/n", 1), now()), QString("—"));
    QCOMPARE(category_detail::lastUsedText(usedAgo(item("/n", 1), now(), 0.5), now()), QString("Today"));
  }

  // The second line of a row is drawn whole to its bottom: its underscores show
  // ("Installer: Xcode_15.4.xip" never reads as "Xcode 15.4.xip").
  void explanatoryLineKeepsItsUnderscores() {
    Item underscored = item("/u/x", 5, "ab");
    underscored.description = "__________";
    Item plain = item("/u/y", 4, "ba");
    plain.description = "ba";  // a name of the same letters and no second line
    Probe::setCategories(state(), {category("user_cache", {underscored, plain})});
    auto page = shownPage();
    QTableView* table = itemTable(*page);
    QStyleOptionViewItem option;
    option.initFrom(table->viewport());
    option.widget = nullptr;  // no list around it: no focus ring
    option.rect = QRect(0, 0, 300, CategoryItemDelegate::rowHeight());
    option.palette = ui::palette(ui::Theme::light);
    const QColor paper = option.palette.color(QPalette::Base);
    const auto ink = [&](const QImage& picture) {
      int n = 0;
      for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
          if (ui::contrastRatio(picture.pixelColor(x, y), paper) > 1.5) ++n;
      return n;
    };
    const auto cellInk = [&](int row) {
      QImage image(option.rect.size(), QImage::Format_ARGB32);
      image.fill(paper);
      QPainter painter(&image);
      table->itemDelegate()->paint(&painter, option, itemModel(*page)->index(row, CategoryItemModel::name));
      painter.end();
      return ink(image);
    };
    // The same line with room to spare.
    QImage whole(300, 40, QImage::Format_ARGB32);
    whole.fill(paper);
    {
      QPainter painter(&whole);
      painter.setFont(ui::font(ui::TextStyle::caption));
      painter.setPen(ui::labelColor(ui::LabelStyle::secondary, option.palette));
      painter.drawText(QPoint(6, 20), QString::fromStdString(underscored.description));
    }
    const int expected = ink(whole);
    QVERIFY(expected > 0);
    const int line = cellInk(rowOf(*itemModel(*page), "/u/x")) - cellInk(rowOf(*itemModel(*page), "/u/y"));
    QVERIFY2(line >= expected / 2, qPrintable(QStringLiteral("%1 of %2").arg(line).arg(expected)));  // none when cut
  }

  // Two items of one name (what one uninstalled app leaves in two places) are told apart by
  // their folders, in their second line and in the name's hover text.
  void itemsOfOneNameAreToldApart() {
    const std::string home = QDir::homePath().toStdString();
    Item support = item(home + "/Library/Application Support/Oldeditor", 8, "Oldvendor Oldeditor");
    Item containers = item(home + "/Library/Containers/com.oldvendor.oldeditor", 7, "Oldvendor Oldeditor");
    Item other = item("/r/docker", 9, "Docker Desktop");
    for (Item* i : {&support, &containers, &other}) i->description = "Left behind by an uninstalled app";
    Probe::setCategories(state(), {category("app_remnant", {support, containers, other})});
    auto page = shownPage("app_remnant");
    CategoryItemModel* model = itemModel(*page);
    const auto cell = [&](const std::string& path, int role) {
      return model->index(rowOf(*model, path), CategoryItemModel::name).data(role).toString();
    };
    QCOMPARE(cell(support.path, CategoryItemModel::LineRole), QString("~/Library/Application Support"));
    QCOMPARE(cell(containers.path, CategoryItemModel::LineRole), QString("~/Library/Containers"));
    QCOMPARE(cell(support.path, Qt::ToolTipRole), QString::fromStdString(support.path));
    QCOMPARE(cell(containers.path, Qt::ToolTipRole), QString::fromStdString(containers.path));
    QCOMPARE(cell(other.path, CategoryItemModel::LineRole), QString("Left behind by an uninstalled app"));
    QCOMPARE(cell(other.path, Qt::ToolTipRole), QString());
    // Once one of them is gone, the other is alone with its name again.
    Probe::setCategories(state(), {category("app_remnant", {support, other})});
    QCOMPARE(cell(support.path, CategoryItemModel::LineRole), QString("Left behind by an uninstalled app"));
    QCOMPARE(cell(support.path, Qt::ToolTipRole), QString());
  }

  // The stale hint from 25,000,000 bytes unused for a month; the three menu entries, an
  // empty one disabled with its bare label; held items counted but not selected.
  void staleHintAndMenu() {
    const double n = now();
    const auto stale = [&](const std::string& path, uint64_t size, double days) {
      return usedAgo(item(path, size), n, days);
    };
    Item oldLocked = stale("/s/locked", 900'000'000, 400);
    oldLocked.needsElevation = true;
    Item exact = item("/s/exact", 700'000'000);
    exact.lastUsedEpoch = static_cast<uint64_t>(n - 30 * kDay);  // exactly a month: not stale
    Probe::setCategories(state(),
                         {category("user_cache", {
                                                     stale("/s/a", 20'000'000, 40),
                                                     heldBy(stale("/s/held", 5'000'000, 100), "syncd", std::nullopt),
                                                     oldLocked,
                                                     item("/s/undated", 800'000'000),
                                                     exact,
                                                 })});
    auto page = shownPage();
    QCOMPARE(insightText(*page), QString("25 MB hasn't been touched in over a month"));
    QMenu* menu = velloran_test::named<QToolButton>(page.get(), "selectStaleButton")->menu();
    const QList<QAction*> options = menu->actions();
    QCOMPARE(options.size(), 3);
    QCOMPARE(options[0]->text(), QString("Unused for 1+ month — 2 items, 25 MB"));
    QVERIFY(options[0]->isEnabled());
    QCOMPARE(options[1]->text(), QString("Unused for 3+ months — 1 item, 5 MB"));
    QVERIFY(options[1]->isEnabled());
    QCOMPARE(options[2]->text(), QString("Unused for 6+ months"));
    QVERIFY(!options[2]->isEnabled());
    QCOMPARE(velloran_test::named<QToolButton>(page.get(), "selectStaleButton")->text(), QString("Select Stale"));

    // "Select it" takes only what nothing holds.
    button(*page, "selectStaleLink")->click();
    QCOMPARE(state().selection(), std::set<std::string>{"/s/a"});
    Probe::setSelection(state(), {});
    options[0]->trigger();
    QCOMPARE(state().selection(), std::set<std::string>{"/s/a"});

    // One byte under the threshold hides the hint.
    Probe::setCategories(state(), {category("user_cache", {stale("/s/a", 24'999'999, 40), stale("/s/b", 1, 10)})});
    QCOMPARE(insightText(*page), QString());
    QVERIFY(!button(*page, "selectStaleLink")->isVisibleTo(page.get()));
  }

  // Select All takes what may be chosen, so the button keeps its title when something is
  // locked; the footer counts with and without grouping.
  void footerSelectAllAndSummary() {
    Item locked = item("/f/locked", 5);
    locked.needsElevation = true;
    Probe::setCategories(state(), {category("user_cache", {item("/f/a", 1'000'000), locked})});
    auto page = shownPage();
    QCOMPARE(button(*page, "selectAllButton")->text(), QString("Select All"));
    QCOMPARE(labelText(*page, "selectionSummary"), QString("Nothing selected"));
    button(*page, "selectAllButton")->click();
    QCOMPARE(state().selection(), std::set<std::string>{"/f/a"});
    QCOMPARE(button(*page, "selectAllButton")->text(), QString("Select All"));
    QCOMPARE(labelText(*page, "selectionSummary"), QString("1 of 2 items · 1 MB"));

    Probe::setCategories(state(), {category("user_cache", {item("/f/a", 1'000'000)})});
    QCOMPARE(labelText(*page, "categoryCount"), QString("1 item"));
    QCOMPARE(button(*page, "selectAllButton")->text(), QString("Deselect All"));
    QCOMPARE(labelText(*page, "selectionSummary"), QString("1 of 1 item · 1 MB"));
    button(*page, "selectAllButton")->click();
    QVERIFY(state().selection().empty());

    std::vector<Item> many;
    std::set<std::string> chosen;
    for (int i = 0; i < 1234; ++i) {
      many.push_back(item("/m/" + std::to_string(i), 1000));
      if (i < 1000) chosen.insert(many.back().path);
    }
    Probe::setCategories(state(), {category("user_cache", many)});
    Probe::setSelection(state(), chosen);
    QCOMPARE(labelText(*page, "categoryCount"), QString("1,234 items"));
    QCOMPARE(labelText(*page, "categoryTotal"), QString("1.2 MB"));
    QCOMPARE(labelText(*page, "selectionSummary"), QString("1000 of 1,234 items · 1 MB"));
  }

  // The row's actions: reveal and copy hand over the path; "Never Clean This" writes the
  // whitelist once, mirrors it in the state and takes the item out; the last one leaves the
  // page on its empty state.
  void rowActionsAndNeverClean() {
    Probe::setCategories(
        state(), {category("user_cache", {item("/n/a", 20), item("/n/b", 10)}), category("logs", {item("/n/log", 5)})});
    Probe::setSelection(state(), {"/n/a", "/n/b"});
    auto page = shownPage();
    QStringList revealed;
    page->reveal = [&](const QString& path) { revealed << path; };
    CategoryItemModel* model = itemModel(*page);

    clickCell(itemTable(*page), rowOf(*model, "/n/b"), CategoryItemModel::reveal);
    QCOMPARE(revealed, QStringList{"/n/b"});
    std::unique_ptr<QMenu> menu(page->contextMenuFor(rowOf(*model, "/n/a"), page.get()));
    QStringList titles;
    for (QAction* a : menu->actions()) titles << (a->isSeparator() ? QString("—") : a->text());
    QCOMPARE(titles, (QStringList{"Reveal in Finder", "Copy Path", "—", "Never Clean This"}));
    actionNamed(menu.get(), "Reveal in Finder")->trigger();
    QCOMPARE(revealed, (QStringList{"/n/b", "/n/a"}));
    actionNamed(menu.get(), "Copy Path")->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("/n/a"));

    // "/n/a" is on the whitelist already: no second line, and it still leaves the results.
    QVERIFY(WhitelistStore::add("/n/a"));
    actionNamed(menu.get(), "Never Clean This")->trigger();
    QFile file(AppFiles::whitelistFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString(file.readAll()).count("/n/a"), 1);
    QCOMPARE(state().protectedPaths(), (std::vector<std::string>{"/n/a"}));
    QCOMPARE(state().selection(), std::set<std::string>{"/n/b"});
    QCOMPARE(shownPaths(*model), (std::vector<std::string>{"/n/b"}));
    QCOMPARE(labelText(*page, "categoryTotal"), QString("10 bytes"));

    // The last item: the page says all is clean, the other category stays.
    menu.reset(page->contextMenuFor(0, page.get()));
    actionNamed(menu.get(), "Never Clean This")->trigger();
    QCOMPARE(WhitelistStore::load(), (std::vector<std::string>{"/n/a", "/n/b"}));
    QCOMPARE(state().protectedPaths(), (std::vector<std::string>{"/n/a", "/n/b"}));
    QVERIFY(state().selection().empty());
    QVERIFY(showsEmptyState(*page));
    QCOMPARE(model->rowCount(), 0);
    QVERIFY(state().category("logs"));

    // A new scan that brings the category back shows the table again.
    Probe::setCategories(state(), {category("user_cache", {item("/n/c", 1)})});
    QVERIFY(!showsEmptyState(*page));
    QCOMPARE(model->rowCount(), 1);
  }

  // A key the results do not hold: only the panel, with its own texts.
  void missingCategoryShowsOnlyThePanel() {
    Probe::setCategories(state(), {category("logs", {item("/l", 1)})});
    auto page = shownPage("user_cache");
    QVERIFY(showsEmptyState(*page));
    QVERIFY(!itemTable(*page)->isVisibleTo(page.get()));
    auto* panel = page->findChild<ui::ContentUnavailableView*>();
    QVERIFY(panel);
    QCOMPARE(velloran_test::labelText(panel, "placeholderTitle"), QString("All clean here"));
    QVERIFY(velloran_test::drawsSymbol(panel->findChild<ui::SymbolView*>("placeholderSymbol"), "checkmark.seal"));
    QCOMPARE(velloran_test::labelText(panel, "placeholderDescription"),
             QString("Everything in this category has been cleaned or nothing was found."));
  }

  // A believable category in both appearances, kept for a person to look at.
  void renderings() {
    const double n = now();
    Item tooled =
        usedAgo(item(QDir::homePath().toStdString() + "/.gradle/caches/modules-2", 2'300'000'000, "modules-2"), n, 120);
    tooled.toolchain = "Gradle 8.4";
    Item locked = usedAgo(item("/Library/Caches/com.apple.iconservices", 410'000'000, "Icon Services"), n, 3);
    locked.needsElevation = true;
    locked.description = "System icon cache";
    Item risky = usedAgo(item("/u/Library/Caches/com.tinyspeck.slackmacgap", 912'000'000, "Slack"), n, 0.2);
    risky = heldBy(risky, "Slack", std::string("com.tinyspeck.slackmacgap"));
    Item escalated = usedAgo(item("/u/Library/Caches/Google/Chrome", 1'480'000'000, "Google Chrome"), n, 45);
    escalated.risk = "high";
    escalated.evidence.afterEffect = "Sites load slower once and you may need to sign in again";
    Item spotify = usedAgo(item("/u/Library/Caches/com.spotify.client", 700'000'000, "Spotify"), n, 200);
    spotify.description = "Offline song cache";
    Item derived = item("/u/Library/Developer/Xcode/DerivedData", 6'400'000'000, "DerivedData");
    derived.owner = ItemOwner{"Xcode", std::nullopt, "developer_tool"};
    derived.description = "Build products Xcode makes again";
    Probe::setCategories(state(), {category("user_cache", {tooled, locked, risky, escalated, spotify, derived})});
    world_->runningApps.launch("com.tinyspeck.slackmacgap");
    Probe::setSelection(state(), {derived.path, spotify.path});
    for (const ui::Theme theme : {ui::Theme::light, ui::Theme::dark}) {
      QApplication::setPalette(ui::palette(theme));
      auto page = shownPage();
      velloran_test::keepShot(page.get(), QString("category-detail-") + (theme == ui::Theme::light ? "light" : "dark"));
    }
  }
};

int runCategoryDetailTest(int argc, char** argv) {
  CategoryDetailTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "category_detail_test.moc"

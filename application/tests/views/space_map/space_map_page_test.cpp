// The space map page, offscreen: hovering and clicking the rings, the readout in the hole, the
// reclaimable section's states, and when showing the page measures.

#include <QImage>
#include <QMouseEvent>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "drawn.hpp"
#include "settled.hpp"
#include "shown_text.hpp"
#include "space_map_fixture.hpp"

class SpaceMapPageTest : public SpaceMapFixture {
  Q_OBJECT

 private slots:
  void hoverFollowsThePointerAndExplainsTheArc() {
    SpaceMapView::setAnimationsEnabled(false);
    Probe::setCategories(state(), pageResults());
    Probe::setPhase(state(), Phase::ready());
    SpaceMapView view(state(), spaceMap(), {}, {});
    view.resize(900, 1100);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    space_map::RingMap* map = ringsOf(view);
    QCOMPARE(reclaimableState(view), QString("map"));
    const QStringList summary{"Reclaimable", Format::fileSize(2734), "Nothing selected yet"};
    QCOMPARE(readoutTexts(view), summary);

    struct Case {
      const char* id;
      const char* category;
      QStringList readout;
    };
    const Case cases[] = {
        {"category:logs", "logs", {"Logs", Format::fileSize(1234), "1,234 items · click to open"}},
        {"category:temp_files", "temp_files", {"Temp", "500 bytes", "1 item · click to open"}},
        {"/c/big", "user_cache", {"Big cache", "600 bytes", "Chrome", "/c/big", "Click to select"}},
        {"/c/root",
         "user_cache",
         {"Root cache", "300 bytes", "Rebuilt on the next launch.", "/c/root", "Click to select"}},
        // The remainder's count is written without digit grouping.
        {"remainder:logs", "logs", {"1234 smaller items", Format::fileSize(1234), "Logs · click to open"}},
    };
    for (const Case& c : cases) {
      moveTo(map, middleOf(map, c.id));
      QCOMPARE(state().hoveredCategory(), std::optional<std::string>(c.category));
      QCOMPARE(readoutTexts(view), c.readout);
    }

    // The hole, the band between the rings and a gap between categories explain nothing.
    const QRectF sq = map->square();
    const double gapAngle = map->slices()[0].endDegrees + 0.5;  // after the first category
    for (const QPointF at : {sq.center(), sq.topLeft() + pointAt(30, 0.645, sq.width()),
                             sq.topLeft() + pointAt(gapAngle, 0.5, sq.width())}) {
      moveTo(map, middleOf(map, "category:logs"));
      moveTo(map, at.toPoint());
      QCOMPARE(state().hoveredCategory(), std::nullopt);
      QCOMPARE(readoutTexts(view), summary);
    }
    // Beyond the square (the map is wider than tall), and leaving the map, clear the hover.
    moveTo(map, middleOf(map, "/c/big"));
    moveTo(map, QPoint(2, map->height() / 2));
    QCOMPARE(state().hoveredCategory(), std::nullopt);
    QCOMPARE(readoutTexts(view), summary);
    moveTo(map, middleOf(map, "/c/big"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(map, &leave);
    QCOMPARE(state().hoveredCategory(), std::nullopt);
    QCOMPARE(readoutTexts(view), summary);

    // Another view's hover dims every other category's arcs to a quarter.
    const QPoint temp = middleOf(map, "category:temp_files");
    const QPoint logs = middleOf(map, "category:logs");
    const QImage before = map->grab().toImage();
    state().setHoveredCategory("logs");
    const QImage after = map->grab().toImage();
    const QColor background = view.palette().color(QPalette::Window);
    const auto distance = [&](const QColor& c) {
      return std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
             std::abs(c.blue() - background.blue());
    };
    const qreal ratio = map->devicePixelRatioF();
    const auto at = [&](const QImage& image, QPoint p) { return image.pixelColor((QPointF(p) * ratio).toPoint()); };
    QVERIFY(distance(at(after, temp)) < distance(at(before, temp)) / 2);
    QCOMPARE(at(after, logs), at(before, logs));
    state().setHoveredCategory(std::nullopt);
  }

  void readoutSummaryFigures() {
    Probe::setCategories(state(), pageResults());
    Probe::setPhase(state(), Phase::ready());
    SpaceMapView view(state(), spaceMap(), {}, {});
    Probe::setSelection(state(), {"/c/big", "/l/7", "/gone"});
    QCOMPARE(readoutTexts(view), (QStringList{"Reclaimable", Format::fileSize(2734), "601 bytes selected to clean"}));
    struct Case {
      int64_t purgeable;
      bool line;
    };
    for (const Case& c : {Case{999'999'999, false}, Case{1'000'000'000, true}}) {
      world_->volumes.capacities = platform::VolumeCapacities{int64_t{20 * GB} + c.purgeable, int64_t{20 * GB}};
      Probe::setDisk(state(), DiskInfo{500 * GB, 100 * GB, 400 * GB});
      QStringList expected{"Reclaimable", Format::fileSize(2734), "601 bytes selected to clean",
                           "100 GB free of 500 GB"};
      if (c.line) expected << "System Settings: 101 GB — it adds purgeable space";
      QCOMPARE(readoutTexts(view), expected);
    }
  }

  void clicksToggleItemsAndOpenCategories() {
    SpaceMapView::setAnimationsEnabled(false);
    Probe::setCategories(state(), pageResults());
    Probe::setPhase(state(), Phase::ready());
    std::vector<std::string> opened;
    SpaceMapView view(state(), spaceMap(), [&](const std::string& key) { opened.push_back(key); }, {});
    view.resize(900, 1100);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    space_map::RingMap* map = ringsOf(view);
    const auto click = [&](const std::string& id) { QTest::mouseClick(map, Qt::LeftButton, {}, middleOf(map, id)); };

    click("category:logs");
    click("remainder:logs");  // opens the category exactly like its arc
    click("category:temp_files");
    QTest::mouseClick(map, Qt::LeftButton, {}, map->square().center().toPoint());  // the hole: nothing
    QCOMPARE(opened, (std::vector<std::string>{"logs", "logs", "temp_files"}));

    click("/c/big");
    QCOMPARE(state().selection(), std::set<std::string>{"/c/big"});
    moveTo(map, middleOf(map, "/c/big"));
    QCOMPARE(readoutTexts(view).last(), QString("Click to deselect"));
    click("/c/big");
    QVERIFY(state().selection().empty());

    // An item that needs administrator rights is never added by a click; one selected some
    // other way can still be taken out.
    click("/c/root");
    QVERIFY(state().selection().empty());
    Probe::setSelection(state(), {"/c/root"});
    click("/c/root");
    QVERIFY(state().selection().empty());

    // A program holds this one: the state refuses it and the arc stays pale.
    click("/c/held");
    QVERIFY(state().selection().empty());
    QCOMPARE(opened.size(), size_t{3});
  }

  void reclaimableSectionStates() {
    SpaceMapView view(state(), spaceMap(), {}, {});
    QCOMPARE(reclaimableState(view), QString("empty"));
    auto* empty = view.findChild<ui::ContentUnavailableView*>();
    QCOMPARE(velloran_test::labelText(empty, "placeholderTitle"), QString("Nothing to map yet"));
    QCOMPARE(velloran_test::labelText(empty, "placeholderDescription"),
             QString("Scan to see where your reclaimable space goes."));
    QVERIFY(velloran_test::drawsSymbol(empty->findChild<ui::SymbolView*>("placeholderSymbol"), "chart.pie"));
    QPushButton* scan = empty->findChild<QPushButton*>();
    QCOMPARE(scan->text(), QString("Scan Now"));
    scan->click();
    QVERIFY(state().phase().is<Phase::Scanning>());
    QCOMPARE(reclaimableState(view), QString("mapping"));
    Probe::setCategories(state(), {category("logs", {item("/l", 0)})});  // nothing with bytes yet
    QCOMPARE(reclaimableState(view), QString("mapping"));
    Probe::setCategories(state(), {category("logs", {item("/l", 10)})});
    QCOMPARE(reclaimableState(view), QString("map"));
    Probe::setCategories(state(), {});
    Probe::setPhase(state(), Phase::ready());
    QCOMPARE(reclaimableState(view), QString("empty"));
  }

  void showingThePageMeasuresOnlyWhenNothingIsThere() {
    const auto runs = [&] { return world_->agent->runsOf("space-map").size(); };
    {
      SpaceMapView view(state(), spaceMap(), {}, {});
      view.show();
      WAIT_FOR(runs() == 1 && !spaceMap().map().loading);
    }
    // A measurement under way, or buckets already there: showing the page starts nothing.
    SpaceMapStateProbe::setSpaceMapLoading(spaceMap(), true);
    {
      SpaceMapView view(state(), spaceMap(), {}, {});
      view.show();
      WAIT_UNTIL_SETTLED();
    }
    SpaceMapStateProbe::setSpaceMapLoading(spaceMap(), false);
    SpaceMapStateProbe::setSpaceBuckets(spaceMap(), {bucket("media", "Media", 10, {})});
    {
      SpaceMapView view(state(), spaceMap(), {}, {});
      view.show();
      WAIT_UNTIL_SETTLED();
    }
    QCOMPARE(runs(), qsizetype{1});
  }

  // However long an item's name and explanation, the readout stays in the hole: at most two
  // lines of each, the second ending in an ellipsis when the text goes on, every line inside
  // the circle, and the size whole.
  void readoutStaysInTheHole() {
    SpaceMapView::setAnimationsEnabled(false);
    std::vector<Item> items{item("/c/long", 900, "Adobe Photoshop Lightroom Classic Migration Assistant Helper Caches"),
                            item("/c/short", 100, "npm")};
    items[0].owner =
        ItemOwner{"Adobe Photoshop Lightroom Classic Migration Assistant Helper Service Agent", std::nullopt, "app"};
    items[1].evidence.safeBecause = "_cacache — npm";
    Probe::setCategories(state(), {category("user_cache", items, std::nullopt, "App Caches")});
    Probe::setPhase(state(), Phase::ready());
    SpaceMapView view(state(), spaceMap(), {}, {});
    view.resize(900, 1100);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    space_map::RingMap* map = ringsOf(view);
    const std::pair<const char*, QString> hovered[] = {{"/c/long", QString::fromStdString(items[0].name)},
                                                       {"/c/short", QString::fromStdString(items[1].name)},
                                                       {"category:user_cache", QString("App Caches")}};
    for (const auto& [id, name] : hovered) {
      moveTo(map, middleOf(map, id));
      QCOMPARE(state().hoveredCategory(), std::optional<std::string>("user_cache"));
      QCOMPARE(readoutTexts(*map).first(), name);  // the readout tells the arc under the pointer
      const std::vector<space_map::ReadoutLine> lines = drawnLines(*map);
      QVERIFY(!lines.empty());
      std::map<int, int> perText;
      const QPointF c = map->square().center();
      const double r = map->holeRadius();
      for (const space_map::ReadoutLine& line : lines) {
        ++perText[line.source];
        for (const QPointF corner : {QPointF(line.rect.topLeft()), QPointF(line.rect.topRight()),
                                     QPointF(line.rect.bottomLeft()), QPointF(line.rect.bottomRight())}) {
          const double d = std::hypot(corner.x() - c.x(), corner.y() - c.y());
          QVERIFY2(d <= r, qPrintable(QStringLiteral("%1: \"%2\" reaches %3 of %4").arg(id, line.text).arg(d).arg(r)));
        }
      }
      for (const auto& [source, count] : perText) QVERIFY2(count <= 2, id);
      // The size is whole; shortened texts end in an ellipsis.
      const QStringList texts = readoutTexts(*map);
      for (const space_map::ReadoutLine& line : lines) {
        const QString whole = texts.at(line.source);
        if (line.text.endsWith(QChar(0x2026))) QVERIFY(!whole.endsWith(QChar(0x2026)));
        if (whole.endsWith(QLatin1String("bytes"))) QCOMPARE(line.text, whole);
      }
    }
    // The long name does not fit on two lines of the hole: its second line ends in an ellipsis.
    moveTo(map, middleOf(map, "/c/long"));
    const std::vector<space_map::ReadoutLine> lines = drawnLines(*map);
    QVERIFY(std::any_of(lines.begin(), lines.end(), [](const space_map::ReadoutLine& l) {
      return l.source == 0 && l.text.endsWith(QChar(0x2026));
    }));
  }

  void narrowWindowShrinksTheSquare() {
    Probe::setCategories(state(), pageResults());
    Probe::setPhase(state(), Phase::ready());
    SpaceMapView view(state(), spaceMap(), {}, {});
    view.resize(430, 900);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    space_map::RingMap* map = ringsOf(view);
    QCOMPARE(map->height(), 440);
    QVERIFY2(map->width() < 440, qPrintable(QString::number(map->width())));
    QCOMPARE(map->square().width(), double(map->width()));
    // The readout shrinks with it: no line wider than 92 % of the smaller hole.
    const std::vector<space_map::ReadoutLine> lines = drawnLines(*map);
    QVERIFY(!lines.empty());
    for (const space_map::ReadoutLine& line : lines)
      QVERIFY2(line.rect.width() <= int(map->width() * 0.42 * 0.92) + 2, qPrintable(line.text));
  }
};

int runSpaceMapPageTest(int argc, char** argv) {
  SpaceMapPageTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "space_map_page_test.moc"

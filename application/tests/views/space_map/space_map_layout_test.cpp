// The space map's rings, offscreen: the layout of categories, items and remainders, their
// colours and selected shares, the hit test, and the drawn outline against the hit test.

#include <QPainterPath>
#include <QtMath>

#include <cmath>

#include "space_map_fixture.hpp"

class SpaceMapLayoutTest : public SpaceMapFixture {
  Q_OBJECT

 private slots:
  void layoutOfCategoriesOnTheInnerRing() {
    struct Expected {
      std::string id;
      double start, end;
    };
    struct Case {
      const char* name;
      std::vector<CategoryResult> categories;
      std::vector<Expected> inner;  // the category slices, in order
    };
    const Case cases[] = {
        {"no categories", {}, {}},
        {"only empty categories", {category("logs", {}), category("temp_files", {item("/t", 0)})}, {}},
        // One category takes the whole circle, without a gap.
        {"one category", {category("logs", {item("/l", 5)})}, {{"category:logs", -90, 270}}},
        // Equal totals keep their arrival order; each pays one degree of gap.
        {"two equal",
         {category("logs", {item("/l", 7)}), category("temp_files", {item("/t", 7)})},
         {{"category:logs", -90, 89}, {"category:temp_files", 90, 269}}},
        // Largest first; the tiny one is floored to 2 degrees before every arc shrinks to fit.
        {"1000 and 1",
         {category("temp_files", {item("/t", 1)}), category("logs", {item("/l", 1000)}), category("zero", {})},
         {{"category:logs", -90, -90 + 358 * (358.0 * 1000 / 1001) / (358.0 * 1000 / 1001 + 2)},
          {"category:temp_files", -89 + 358 * (358.0 * 1000 / 1001) / (358.0 * 1000 / 1001 + 2), 269}}},
    };
    for (const Case& c : cases) {
      Probe::setCategories(state(), c.categories);
      const std::vector<Slice> slices = sliceLayout(state());
      std::vector<const Slice*> inner;
      for (const Slice& s : slices)
        if (s.category()) inner.push_back(&s);
      QVERIFY2(inner.size() == c.inner.size(), c.name);
      for (size_t n = 0; n < inner.size(); ++n) {
        const QString message = QString(c.name) + ": " + describe(*inner[n]);
        QVERIFY2(inner[n]->id == c.inner[n].id, qPrintable(message));
        QVERIFY2(near(inner[n]->startDegrees, c.inner[n].start), qPrintable(message));
        QVERIFY2(near(inner[n]->endDegrees, c.inner[n].end), qPrintable(message));
        QVERIFY2(inner[n]->ring == kInnerRing, qPrintable(message));
      }
    }
    // The figures the two-category case is known by.
    Probe::setCategories(state(), {category("logs", {item("/l", 1000)}), category("temp_files", {item("/t", 1)})});
    const auto slices = sliceLayout(state());
    QVERIFY(near(slices[0].endDegrees, 266.009, 0.001));
    QVERIFY(near(slices[2].startDegrees, 267.009, 0.001));
  }

  void layoutOfItemsAndRemainders() {
    struct Expected {
      std::string id;
      double start, end;
      uint64_t bytes;
      bool alternate;
    };
    struct Case {
      const char* name;
      std::vector<CategoryResult> categories;
      std::vector<Expected> outer;            // the first category's outer slices, in order
      std::optional<int64_t> remainderCount;  // of the first category
    };
    std::vector<Case> cases;
    // One category: its items fill the outer ring from straight up, largest first, alternating.
    cases.push_back({"one category",
                     {category("logs", {item("/a", 1), item("/b", 3)})},
                     {{"/b", -90, 180, 3, true}, {"/a", 180, 270, 1, false}},
                     std::nullopt});
    // 30 equal items in a 179-degree arc: 24 slices, then the last 6 in one remainder.
    {
      std::vector<Expected> outer;
      const double arc = 179.0 / 30;
      for (int n = 0; n < 24; ++n)
        outer.push_back({"/i" + std::to_string(n), -90 + n * arc, -90 + (n + 1) * arc, 10, n % 2 == 0});
      outer.push_back({"remainder:logs", -90 + 24 * arc, 89, 60, false});
      cases.push_back({"30 items, 24 shown",
                       {category("logs", equalItems("/i", 30, 10)), category("temp_files", {item("/t", 300)})},
                       outer,
                       6});
    }
    // The largest item's arc is below 1.5 degrees: everything folds into one arc.
    cases.push_back(
        {"all folded", {category("logs", equalItems("/i", 300, 1))}, {{"remainder:logs", -90, 270, 300, false}}, 300});
    // Items short of the total: the remainder runs from the last item to the category's end.
    cases.push_back({"items short of the total",
                     {category("logs", {item("/big", 100), item("/tiny", 0)}, 400)},
                     {{"/big", -90, 0, 100, true}},
                     std::nullopt});
    cases.push_back({"remainder to the end",
                     {category("logs", {item("/big", 100), equalItems("/s", 1, 1)[0]}, 400)},
                     {{"/big", -90, 0, 100, true}, {"remainder:logs", 0, 270, 1, false}},
                     1});
    // Items adding up to more than the total: the remainder ends where it starts.
    cases.push_back(
        {"items beyond the total",
         {category("logs", {item("/big", 300), item("/big2", 200), item("/s", 1)}, 400)},
         {{"/big", -90, 180, 300, true}, {"/big2", 180, 360, 200, false}, {"remainder:logs", 360, 360, 1, false}},
         1});
    for (const Case& c : cases) {
      Probe::setCategories(state(), c.categories);
      const std::vector<Slice> slices = sliceLayout(state());
      std::vector<const Slice*> outer;
      for (const Slice& s : slices) {
        if (s.categoryKey != c.categories.front().category || s.category()) continue;
        outer.push_back(&s);
      }
      const QString all = QString(c.name) + ":\n" + describe(slices);
      QVERIFY2(outer.size() == c.outer.size(), qPrintable(all));
      for (size_t n = 0; n < outer.size(); ++n) {
        const Slice& s = *outer[n];
        const Expected& e = c.outer[n];
        QVERIFY2(s.id == e.id && near(s.startDegrees, e.start) && near(s.endDegrees, e.end) && s.bytes == e.bytes &&
                     s.alternate == e.alternate && s.ring == kOuterRing && s.endDegrees >= s.startDegrees,
                 qPrintable(all));
      }
      const Slice* remainder = outer.empty() || !outer.back()->remainder() ? nullptr : outer.back();
      QVERIFY2(c.remainderCount.has_value() == (remainder != nullptr), qPrintable(all));
      if (remainder) {
        QCOMPARE(remainder->remainder()->count, *c.remainderCount);
        QCOMPARE(remainder->remainder()->displayName, c.categories.front().displayName);
      }
      // Drawing order: each category slice, then its item slices, then its remainder.
      for (size_t n = 1; n < slices.size(); ++n) {
        if (slices[n].category())
          QVERIFY(!slices[n - 1].category() || slices[n - 1].categoryKey != slices[n].categoryKey);
        if (slices[n - 1].remainder()) QVERIFY(slices[n].category());
      }
    }
  }

  void layoutColoursAndSelectedShares() {
    Probe::setCategories(
        state(), {category("user_cache", {item("/c/a", 60), item("/c/b", 40)}), category("mystery", {item("/m", 30)}),
                  category("logs", {item("/l/a", 10), item("/l/b", 10)}, 5)});
    Probe::setSelection(state(), {"/c/b", "/l/a", "/l/b", "/not/in/results"});
    const std::vector<Slice> slices = sliceLayout(state());
    const auto find = [&](const std::string& id) -> const Slice& {
      for (const Slice& s : slices)
        if (s.id == id) return s;
      qFatal("no slice %s", id.c_str());
    };
    QCOMPARE(find("category:user_cache").color, SystemColor::teal);
    QCOMPARE(find("/c/a").color, SystemColor::teal);
    QCOMPARE(find("category:mystery").color, SystemColor::gray);  // a key without a style
    QCOMPARE(find("category:user_cache").selectedFraction, 0.4);
    QCOMPARE(find("/c/b").selectedFraction, 1.0);
    QCOMPARE(find("/c/a").selectedFraction, 0.0);
    QCOMPARE(find("category:mystery").selectedFraction, 0.0);
    // Selected items worth more than their category's total count as all of it, not more.
    QCOMPARE(find("category:logs").selectedFraction, 1.0);
    QCOMPARE(find("category:user_cache").bytes, uint64_t{100});
    QVERIFY(find("/c/a").item() && find("/c/a").item()->path == "/c/a");
    QCOMPARE(find("/c/a").categoryKey, std::string("user_cache"));
    QVERIFY(find("category:mystery").category() && find("category:mystery").category()->totalBytes == 30);

    // A remainder's share is its folded selected bytes over its folded bytes.
    Probe::setCategories(state(), {category("logs", equalItems("/f", 400, 1))});
    Probe::setSelection(state(), {"/f0", "/f1", "/f2", "/f3"});
    const auto folded = sliceLayout(state());
    QCOMPARE(folded.size(), size_t{2});
    QCOMPARE(folded[1].selectedFraction, 0.01);
    QCOMPARE(folded[0].selectedFraction, 0.01);
  }

  void hitTestFindsTheSliceUnderThePoint() {
    // Two equal categories: logs from -90 to 89 (right half), temp_files from 90 to 269 (left).
    Probe::setCategories(state(), {category("logs", {item("/l/a", 30), item("/l/b", 10)}, 80),
                                   category("temp_files", {item("/t/a", 80)})});
    const std::vector<Slice> slices = sliceLayout(state());
    const double side = 400;
    struct Case {
      const char* name;
      QPointF point;
      const char* expected;  // slice id, or null for nothing
    };
    const Case cases[] = {
        {"centre", {200, 200}, nullptr},
        // Straight up (angle -90) at the rings' bounds, all of which are inclusive.
        {"hole", {200, 200 - 0.41 * 200}, nullptr},
        {"straight up in the inner ring", {200, 200 - 0.5 * 200}, "category:logs"},
        {"inner ring's outer edge", {200, 200 - 0.63 * 200}, "category:logs"},
        {"between the rings", {200, 200 - 0.64 * 200}, nullptr},
        {"outer ring's inner edge", {200, 200 - 0.66 * 200}, "/l/a"},
        {"outer edge", {200, 200 - 0.94 * 200}, "/l/a"},
        {"beyond the rings", {200, 200 - 0.95 * 200}, nullptr},
        {"left of up is late in the circle", pointAt(-100, 0.5, side), "category:temp_files"},
        {"gap between the categories", pointAt(89.5, 0.5, side), nullptr},
        {"second item", pointAt(-10, 0.8, side), "/l/b"},
        // logs' items cover its arc up to -0.5 degrees and fold nothing: the rest of its outer
        // ring is empty.
        {"outer ring with no item", pointAt(60, 0.8, side), nullptr},
        {"second category's item", pointAt(180, 0.9, side), "/t/a"},
    };
    for (const Case& c : cases) {
      const Slice* hit = hitTest(c.point, side, slices);
      const QString got = hit ? QString::fromStdString(hit->id) : QStringLiteral("nothing");
      QVERIFY2((hit == nullptr) == (c.expected == nullptr) && (!hit || hit->id == c.expected),
               qPrintable(QString(c.name) + ": " + got));
    }
    QVERIFY(!hitTest({0, 0}, 0, slices));  // a square of no size finds nothing

    // On an angle two arcs share, the earlier one wins: straight down between two halves.
    Probe::setCategories(state(), {category("logs", {item("/a", 1), item("/b", 1)})});
    const std::vector<Slice> halves = sliceLayout(state());
    QCOMPARE(halves[1].endDegrees, 90.0);
    QCOMPARE(halves[2].startDegrees, 90.0);
    QCOMPARE(hitTest({200, 200 + 0.8 * 200}, side, halves)->id, std::string("/a"));
  }

  // The outline drawn for each slice covers exactly the points the hit test gives it.
  void outlineAgreesWithTheHitTest() {
    Probe::setCategories(state(), demonstrationCategories());
    for (const bool single : {false, true}) {
      if (single) Probe::setCategories(state(), {category("logs", {item("/a", 5), item("/b", 3), item("/c", 1)})});
      const std::vector<Slice> slices = sliceLayout(state());
      const double side = 300;
      std::vector<QPainterPath> paths;
      for (const Slice& s : slices)
        paths.push_back(
            ArcSegment{s.startDegrees, s.endDegrees, s.ring.lower, s.ring.upper}.path(QRectF(0, 0, side, side)));
      int checked = 0;
      for (double y = 1.5; y < side; y += 3) {
        for (double x = 1.5; x < side; x += 3) {
          const QPointF point(x, y);
          const double r = side / 2;
          const double fraction = std::hypot(x - r, y - r) / r;
          double angle = qRadiansToDegrees(std::atan2(y - r, x - r));
          if (angle < -90) angle += 360;
          // Points within half a pixel of an edge may fall either way.
          const auto nearEdge = [&](const Slice& s) {
            const double slack = qRadiansToDegrees(0.5 / (fraction * r + 1e-9));
            return std::abs(fraction - s.ring.lower) * r < 0.5 || std::abs(fraction - s.ring.upper) * r < 0.5 ||
                   std::abs(angle - s.startDegrees) < slack || std::abs(angle - s.endDegrees) < slack ||
                   std::abs(angle + 360 - s.endDegrees) < slack || std::abs(angle - 360 - s.startDegrees) < slack;
          };
          const Slice* hit = hitTest(point, side, slices);
          for (size_t n = 0; n < slices.size(); ++n) {
            if (nearEdge(slices[n])) continue;
            const bool inside = paths[n].contains(point);
            const bool hitHere = hit == &slices[n];
            // A later slice may only cover points an earlier one of the same ring already has.
            if (hitHere || !inside) {
              QVERIFY2(inside == hitHere, qPrintable(QString("%1 at (%2, %3), angle %4, fraction %5")
                                                         .arg(describe(slices[n]))
                                                         .arg(x)
                                                         .arg(y)
                                                         .arg(angle)
                                                         .arg(fraction)));
            }
            ++checked;
          }
        }
      }
      QVERIFY(checked > 1000);
    }
  }

  void arcSegmentRunsClockwise() {
    // From straight up to 3 o'clock: the upper-right quarter, not the other three.
    const QPainterPath quarter = ArcSegment{-90, 0, 0.5, 1}.path(QRectF(0, 0, 200, 200));
    QVERIFY(quarter.contains(pointAt(-45, 0.75, 200)));
    QVERIFY(!quarter.contains(pointAt(-135, 0.75, 200)));
    QVERIFY(!quarter.contains(pointAt(45, 0.75, 200)));
    QVERIFY(!quarter.contains(pointAt(-45, 0.4, 200)));  // the hole stays open
    // A rectangle wider than tall: the ring is centred and its radius half the height.
    const QPainterPath wide = ArcSegment{-90, 270, 0.5, 1}.path(QRectF(0, 0, 400, 200));
    QVERIFY(wide.contains(QPointF(200 + 90, 100)));
    QVERIFY(!wide.contains(QPointF(200, 100)));
    QVERIFY(!wide.contains(QPointF(200 + 110, 100)));
    QVERIFY(near(wide.boundingRect().width(), 200, 0.5));
  }
};

int runSpaceMapLayoutTest(int argc, char** argv) {
  SpaceMapLayoutTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "space_map_layout_test.moc"

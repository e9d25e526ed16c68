// The space map page, offscreen: the ring layout and its hit test, the drawn outline against
// the hit test, the disk breakdown's figures and rows; and, under Xvfb, pictures of both in
// light and dark for a person to look at.

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QtMath>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <map>

#include "disk_breakdown_view.hpp"
#include "kit.hpp"
#include "settled.hpp"
#include "space_map_view.hpp"
#include "views_fixture.hpp"

using namespace velloran;
using namespace velloran::space_map;
using namespace velloran_test;
using Probe = velloran::AppStateProbe;

namespace {

constexpr uint64_t GB = 1'000'000'000;

Item item(const std::string& path, uint64_t size, const std::string& name = "Item") {
  Item i;
  i.path = path;
  i.name = name;
  i.sizeBytes = size;
  return i;
}

// A category whose total is the sum of its items, unless `total` says otherwise.
CategoryResult category(const std::string& key, std::vector<Item> items, std::optional<uint64_t> total = std::nullopt,
                        const std::string& name = "") {
  CategoryResult c;
  c.category = key;
  c.displayName = name.empty() ? key : name;
  c.risk = "low";
  for (Item& i : items) {
    i.category = key;
    c.totalBytes += i.sizeBytes;
  }
  if (total) c.totalBytes = *total;
  c.items = std::move(items);
  return c;
}

std::vector<Item> equalItems(const std::string& prefix, int count, uint64_t size) {
  std::vector<Item> items;
  for (int n = 0; n < count; ++n) items.push_back(item(prefix + std::to_string(n), size));
  return items;
}

bool near(double a, double b, double tolerance = 1e-9) { return std::abs(a - b) <= tolerance; }

// One slice as a line, for failure messages.
QString describe(const Slice& s) {
  return QString("%1 [%2, %3] ring %4-%5 sel %6 alt %7 bytes %8")
      .arg(QString::fromStdString(s.id))
      .arg(s.startDegrees, 0, 'f', 4)
      .arg(s.endDegrees, 0, 'f', 4)
      .arg(s.ring.lower)
      .arg(s.ring.upper)
      .arg(s.selectedFraction)
      .arg(s.alternate)
      .arg(static_cast<qulonglong>(s.bytes));
}

QString describe(const std::vector<Slice>& slices) {
  QStringList lines;
  for (const Slice& s : slices) lines << describe(s);
  return lines.join('\n');
}

// The point at an angle (degrees, clockwise from 3 o'clock) and a radius fraction in a square.
QPointF pointAt(double degrees, double fraction, double side) {
  const double r = side / 2;
  return {r + fraction * r * std::cos(qDegreesToRadians(degrees)),
          r + fraction * r * std::sin(qDegreesToRadians(degrees))};
}

SpaceBucket bucket(const std::string& key, const std::string& name, uint64_t size, std::vector<std::string> roots,
                   std::vector<std::string> unreadable = {}, const std::string& detail = "Detail") {
  return SpaceBucket{key, name, detail, std::move(roots), size, std::move(unreadable)};
}

// A believable Mac: a scan's categories and a space-map measurement of a 500 GB volume.
std::vector<CategoryResult> demonstrationCategories() {
  std::vector<Item> caches{item("/Users/me/Library/Caches/com.google.Chrome", 6'400'000'000, "Google Chrome"),
                           item("/Users/me/Library/Caches/com.spotify.client", 2'100'000'000, "Spotify"),
                           item("/Users/me/Library/Caches/com.tinyspeck.slackmacgap", 900'000'000, "Slack"),
                           item("/Users/me/Library/Caches/com.figma.Desktop", 400'000'000, "Figma")};
  for (int n = 0; n < 40; ++n)
    caches.push_back(item("/Users/me/Library/Caches/small." + std::to_string(n), 9'000'000 + n * 100'000, "Small"));
  return {
      category("user_cache", caches, std::nullopt, "App Caches"),
      category("dev_tools", {item("/Users/me/Library/Developer/Xcode/DerivedData", 12'300'000'000, "Xcode")},
               std::nullopt, "Developer Tools"),
      category("build_artifact",
               {item("/Users/me/Projects/web-shop/node_modules", 4'200'000'000, "web-shop"),
                item("/Users/me/Projects/engine/target", 3'800'000'000, "engine")},
               std::nullopt, "Build Artifacts"),
      category("large_file", {item("/Users/me/Downloads/Xcode_15.xip", 5'600'000'000, "Downloads")}, std::nullopt,
               "Large Files"),
      category("logs", {item("/Users/me/Library/Logs/DiagnosticReports", 350'000'000, "System logs")}, std::nullopt,
               "Logs"),
  };
}

std::vector<SpaceBucket> demonstrationBuckets() {
  return {
      bucket("app_data", "App data", 61 * GB, {"/Users/me/Library"}, {"/Users/me/Library/Mail"},
             "Caches, containers and support files"),
      bucket("applications", "Applications", 38 * GB, {"/Applications"}, {}, "Installed apps"),
      bucket("projects", "Projects", 54 * GB, {"/Users/me/Projects", "/Users/me/Developer"}, {},
             "Source code and build output"),
      bucket("media", "Photos, music and movies", 92 * GB,
             {"/Users/me/Pictures", "/Users/me/Music", "/Users/me/Movies"},
             {"/Users/me/Pictures/Photos Library.photoslibrary", "/Users/me/Music/Music"}, "Libraries"),
      bucket("downloads", "Downloads", 21 * GB, {"/Users/me/Downloads"}, {}, "~/Downloads"),
      bucket("documents", "Documents", 9 * GB, {"/Users/me/Documents"}, {}, "~/Documents and Desktop"),
      bucket("tool_caches", "Developer tool caches", 17 * GB, {"/Users/me/.gradle"}, {}, "Gradle, npm, Cargo"),
      bucket("other_users", "Other accounts", 0, {"/Users/guest"}, {}, "Not measured"),
  };
}

// A point in the middle of the slice, in the map's coordinates.
QPoint middleOf(space_map::RingMap* map, const std::string& id) {
  for (const Slice& s : map->slices()) {
    if (s.id != id) continue;
    const QRectF sq = map->square();
    return (sq.topLeft() + pointAt((s.startDegrees + s.endDegrees) / 2, (s.ring.lower + s.ring.upper) / 2, sq.width()))
        .toPoint();
  }
  qFatal("no slice %s", id.c_str());
}

void moveTo(QWidget* widget, QPoint at) {
  QMouseEvent move(QEvent::MouseMove, QPointF(at), widget->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(widget, &move);
}

// Three categories: logs with 1,234 one-byte items (all folded into one remainder), app
// caches with an owned item, one that needs administrator rights and one a program holds,
// and temporary files with a single item.
std::vector<CategoryResult> pageResults() {
  std::vector<Item> caches{item("/c/big", 600, "Big cache"), item("/c/root", 300, "Root cache"),
                           item("/c/held", 100, "Held cache")};
  caches[0].owner = ItemOwner{"Chrome", std::string("com.google.Chrome"), "app"};
  caches[1].needsElevation = true;
  caches[1].evidence.safeBecause = "Rebuilt on the next launch.";
  caches[2].heldBy = ItemOwner{"Slack helper", std::nullopt, "app"};
  return {category("logs", equalItems("/l/", 1234, 1), std::nullopt, "Logs"),
          category("user_cache", caches, std::nullopt, "App Caches"),
          category("temp_files", {item("/t/one", 500, "One temp")}, std::nullopt, "Temp")};
}

}  // namespace

class SpaceMapTest : public QObject {
  Q_OBJECT

  std::unique_ptr<ViewsWorld> world_;
  AppState& state() { return *world_->state; }
  SpaceMapState& spaceMap() { return world_->spaceMap(); }

 private slots:
  void initTestCase() {
    static QTemporaryDir config;  // nothing may reach the real settings location
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QApplication::setStyle("Fusion");
    QApplication::setPalette(ui::palette(ui::Theme::light));
  }

  void init() { world_ = std::make_unique<ViewsWorld>(VELLORAN_FAKE_AGENT_PATH); }

  void cleanup() {
    world_.reset();
    QApplication::setPalette(ui::palette(ui::Theme::light));
  }

  // ---- Ring layout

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

  // ---- Disk breakdown

  void breakdownFigures() {
    DiskBreakdownView view(state(), spaceMap(), {});
    QCOMPARE(view.subtitle(), QString("Measuring…"));
    QCOMPARE(view.share(5), QString());
    QCOMPARE(view.width(5, 100), 0.0);
    QCOMPARE(view.body(), QString("measuring"));

    SpaceMapStateProbe::setSpaceVolume(spaceMap(), 1000, 200, 800);
    QCOMPARE(view.subtitle(), QString("800 bytes used of 1 KB · 200 bytes free"));
    struct Share {
      uint64_t bytes;
      const char* text;
    };
    for (const Share& c : {Share{0, "<1%"}, Share{4, "<1%"}, Share{7, "<1%"}, Share{8, "1%"}, Share{20, "3%"},
                           Share{19, "2%"}, Share{800, "100%"}, Share{1600, "200%"}})
      QCOMPARE(view.share(c.bytes), QString(c.text));
    QCOMPARE(view.width(250, 80), 20.0);  // to the whole volume, not the used space

    // Buckets: without bytes left out, largest first, ties in arrival order.
    SpaceMapStateProbe::setSpaceBuckets(spaceMap(), {bucket("media", "M", 10, {}), bucket("zero", "Z", 0, {}),
                                                     bucket("apps", "A", 30, {}), bucket("docs", "D", 10, {})});
    std::vector<std::string> keys;
    for (const SpaceBucket& b : view.buckets()) keys.push_back(b.key);
    QCOMPARE(keys, (std::vector<std::string>{"apps", "media", "docs"}));
    QCOMPARE(view.body(), QString("buckets"));
    QVERIFY(!view.row("zero"));
  }

  void breakdownReclaimableBytes() {
    Probe::setCategories(state(), {category("user_cache", {item("/a/b", 1), item("/a/b/c", 2), item("/a/bc", 4)}),
                                   category("logs", {item("/x/y/z", 8), item("/a/b/d", 16), item("/q", 32)})});
    DiskBreakdownView view(state(), spaceMap(), {});
    struct Case {
      std::vector<std::string> roots;
      uint64_t expected;
    };
    const Case cases[] = {
        {{"/a/b"}, 1 + 2 + 16},            // the root itself and below it; not /a/bc
        {{"/a/b/"}, 2 + 16},               // written with a slash: only what lies below
        {{"/a/b", "/a"}, 1 + 2 + 4 + 16},  // each item once, whatever roots cover it
        {{"/x", "/q"}, 8 + 32},
        {{}, 0},
        {{"/nowhere"}, 0},
    };
    for (const Case& c : cases) QCOMPARE(view.reclaimableBytes(bucket("k", "K", 1, c.roots)), c.expected);
  }

  void breakdownBodiesAndRows() {
    std::vector<std::string> explored;
    DiskBreakdownView view(state(), spaceMap(), [&](const std::string& path) { explored.push_back(path); });
    auto* spinner = view.findChild<QWidget*>("diskBreakdownSpinner");

    // A failed measurement shows its error only while no bucket with bytes is known.
    SpaceMapStateProbe::setSpaceMapLoading(spaceMap(), true);
    QVERIFY(!spinner->isHidden());
    SpaceMapStateProbe::setSpaceMapError(spaceMap(), "The engine stopped.");
    SpaceMapStateProbe::setSpaceBuckets(spaceMap(), {bucket("zero", "Z", 0, {})});
    QCOMPARE(view.body(), QString("error"));
    QCOMPARE(view.findChild<ui::SymbolLabel*>()->text(), QString("The engine stopped."));

    SpaceMapStateProbe::setSpaceVolume(spaceMap(), 1000 * GB, 200 * GB, 800 * GB);
    Probe::setCategories(state(), {category("user_cache", {item("/Users/me/Library/Caches/x", 3 * GB)})});
    SpaceMapStateProbe::setSpaceBuckets(spaceMap(),
                                        {bucket("app_data", "App data", 200 * GB, {"/Users/me/Library"}, {"/u/1"}),
                                         bucket("media", "Media", 4 * GB, {}, {"/m/1", "/m/2"}),
                                         bucket("projects", "Projects", 20 * GB, {"/p/1", "/p/2", "/p/3"})});
    QCOMPARE(view.body(), QString("buckets"));
    QCOMPARE(view.rowTexts("app_data"), (QStringList{"App data", "Detail", "· at least, 1 folder couldn't be read",
                                                     "3 GB reclaimable", "25%", "200 GB"}));
    QCOMPARE(view.rowTexts("media"),
             (QStringList{"Media", "Detail", "· at least, 2 folders couldn't be read", "<1%", "4 GB"}));
    QCOMPARE(view.rowTexts("projects"), (QStringList{"Projects", "Detail", "3%", "20 GB"}));
    QVERIFY(!view.row("remainder"));

    // One root: its path as hover text, and a click opens it. Other counts only say how many.
    QCOMPARE(view.row("app_data")->toolTip(), QString("/Users/me/Library"));
    QCOMPARE(view.row("media")->toolTip(), QString("0 folders"));
    QCOMPARE(view.row("projects")->toolTip(), QString("3 folders"));
    for (const char* key : {"media", "projects", "app_data"})
      QTest::mouseClick(view.row(key), Qt::LeftButton, {}, QPoint(30, 10));
    QCOMPARE(explored, std::vector<std::string>{"/Users/me/Library"});

    // The finished measurement adds the unaccounted row, even at zero bytes, and the note on
    // project folders of other drives.
    SpaceMapStateProbe::setSpaceMapFinished(spaceMap(), 0, {"/Volumes/Work/app/", "/Volumes/Ext/site"});
    SpaceMapStateProbe::setSpaceMapLoading(spaceMap(), false);
    QVERIFY(spinner->isHidden());
    QCOMPARE(view.rowTexts("remainder"),
             (QStringList{"macOS and unaccounted",
                          "The sealed system volume, snapshots and purgeable space — not yours to delete", "<1%",
                          "Zero KB"}));
    QStringList notes;
    for (ui::SymbolLabel* l : view.findChildren<ui::SymbolLabel*>())
      if (!l->isHidden()) notes << l->text();
    QCOMPARE(notes,
             QStringList{"app, site — on another drive, so read for your projects but not counted in this disk's "
                         "total."});
    QTest::mouseClick(view.row("remainder"), Qt::LeftButton, {}, QPoint(30, 10));
    QCOMPARE(explored.size(), size_t{1});
    QVERIFY(view.row("remainder")->toolTip().isEmpty());
  }

  // ---- The page

  void hoverFollowsThePointerAndExplainsTheArc() {
    SpaceMapView::setAnimationsEnabled(false);
    Probe::setCategories(state(), pageResults());
    Probe::setPhase(state(), Phase::ready());
    SpaceMapView view(state(), spaceMap(), {}, {});
    view.resize(900, 1100);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    space_map::RingMap* map = view.ringMap();
    QCOMPARE(view.reclaimableState(), QString("map"));
    const QStringList summary{"Reclaimable", Format::fileSize(2734), "Nothing selected yet"};
    QCOMPARE(view.readoutTexts(), summary);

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
      QCOMPARE(map->hoveredSlice(), std::optional<std::string>(c.id));
      QCOMPARE(state().hoveredCategory(), std::optional<std::string>(c.category));
      QCOMPARE(view.readoutTexts(), c.readout);
    }

    // The hole, the band between the rings and a gap between categories explain nothing.
    const QRectF sq = map->square();
    const double gapAngle = map->slices()[0].endDegrees + 0.5;  // after the first category
    for (const QPointF at : {sq.center(), sq.topLeft() + pointAt(30, 0.645, sq.width()),
                             sq.topLeft() + pointAt(gapAngle, 0.5, sq.width())}) {
      moveTo(map, middleOf(map, "category:logs"));
      moveTo(map, at.toPoint());
      QCOMPARE(map->hoveredSlice(), std::nullopt);
      QCOMPARE(state().hoveredCategory(), std::nullopt);
      QCOMPARE(view.readoutTexts(), summary);
    }
    // Beyond the square (the map is wider than tall), and leaving the map, clear the hover.
    moveTo(map, middleOf(map, "/c/big"));
    moveTo(map, QPoint(2, map->height() / 2));
    QCOMPARE(map->hoveredSlice(), std::nullopt);
    QCOMPARE(state().hoveredCategory(), std::nullopt);
    moveTo(map, middleOf(map, "/c/big"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(map, &leave);
    QCOMPARE(map->hoveredSlice(), std::nullopt);
    QCOMPARE(state().hoveredCategory(), std::nullopt);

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
    QCOMPARE(view.readoutTexts(), (QStringList{"Reclaimable", Format::fileSize(2734), "601 bytes selected to clean"}));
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
      QCOMPARE(view.readoutTexts(), expected);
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
    space_map::RingMap* map = view.ringMap();
    const auto click = [&](const std::string& id) { QTest::mouseClick(map, Qt::LeftButton, {}, middleOf(map, id)); };

    click("category:logs");
    click("remainder:logs");  // opens the category exactly like its arc
    click("category:temp_files");
    QTest::mouseClick(map, Qt::LeftButton, {}, map->square().center().toPoint());  // the hole: nothing
    QCOMPARE(opened, (std::vector<std::string>{"logs", "logs", "temp_files"}));

    click("/c/big");
    QCOMPARE(state().selection(), std::set<std::string>{"/c/big"});
    moveTo(map, middleOf(map, "/c/big"));
    QCOMPARE(view.readoutTexts().last(), QString("Click to deselect"));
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
    QCOMPARE(view.reclaimableState(), QString("empty"));
    auto* empty = view.findChild<ui::ContentUnavailableView*>();
    QCOMPARE(empty->title(), QString("Nothing to map yet"));
    QCOMPARE(empty->description(), QString("Scan to see where your reclaimable space goes."));
    QCOMPARE(empty->symbol(), QString("chart.pie"));
    QPushButton* scan = empty->findChild<QPushButton*>();
    QCOMPARE(scan->text(), QString("Scan Now"));
    scan->click();
    QVERIFY(state().phase().is<Phase::Scanning>());
    QCOMPARE(view.reclaimableState(), QString("mapping"));
    Probe::setCategories(state(), {category("logs", {item("/l", 0)})});  // nothing with bytes yet
    QCOMPARE(view.reclaimableState(), QString("mapping"));
    Probe::setCategories(state(), {category("logs", {item("/l", 10)})});
    QCOMPARE(view.reclaimableState(), QString("map"));
    Probe::setCategories(state(), {});
    Probe::setPhase(state(), Phase::ready());
    QCOMPARE(view.reclaimableState(), QString("empty"));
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
    space_map::RingMap* map = view.ringMap();
    for (const char* id : {"/c/long", "/c/short", "category:user_cache"}) {
      moveTo(map, middleOf(map, id));
      QCOMPARE(map->hoveredSlice(), std::optional<std::string>(id));
      const std::vector<space_map::ReadoutLine> lines = map->readoutLines();
      QVERIFY(!lines.empty());
      std::map<int, int> perText;
      const QPointF c = map->holeCentre();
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
      const QStringList texts = map->readoutTexts();
      for (const space_map::ReadoutLine& line : lines) {
        const QString whole = texts.at(line.source);
        if (line.text.endsWith(QChar(0x2026))) QVERIFY(!whole.endsWith(QChar(0x2026)));
        if (whole.endsWith(QLatin1String("bytes"))) QCOMPARE(line.text, whole);
      }
    }
    // The long name does not fit on two lines of the hole: its second line ends in an ellipsis.
    moveTo(map, middleOf(map, "/c/long"));
    const std::vector<space_map::ReadoutLine> lines = map->readoutLines();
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
    space_map::RingMap* map = view.ringMap();
    QCOMPARE(map->height(), 440);
    QVERIFY2(map->width() < 440, qPrintable(QString::number(map->width())));
    QCOMPARE(map->square().width(), double(map->width()));
    // The readout shrinks with it: no line wider than 92 % of the smaller hole.
    const std::vector<space_map::ReadoutLine> lines = map->readoutLines();
    QVERIFY(!lines.empty());
    for (const space_map::ReadoutLine& line : lines)
      QVERIFY2(line.rect.width() <= int(map->width() * 0.42 * 0.92) + 2, qPrintable(line.text));
  }
};

int runSpaceMapTest(int argc, char** argv) {
  SpaceMapTest test;
  return QTest::qExec(&test, argc, argv);
}

// The breakdown and the rings as real windows under Xvfb, in both appearances; the pictures
// are kept for a person to look at (build/view-shots).
class SpaceMapWindowShots : public QObject {
  Q_OBJECT

  std::unique_ptr<ViewsWorld> world_;
  AppState& state() { return *world_->state; }
  SpaceMapState& spaceMap() { return world_->spaceMap(); }

 private slots:
  void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
  void init() { world_ = std::make_unique<ViewsWorld>(VELLORAN_FAKE_AGENT_PATH); }
  void cleanup() {
    world_.reset();
    QApplication::setPalette(ui::palette(ui::Theme::light));
  }

  void screenshotsUnderXvfb() {
    if (QGuiApplication::platformName() != "xcb") QSKIP("needs a display (runs under xvfb-run)");
    for (const ui::Theme theme : {ui::Theme::light, ui::Theme::dark}) {
      QApplication::setPalette(ui::palette(theme));
      const QString suffix = theme == ui::Theme::light ? "light" : "dark";
      Probe::setCategories(state(), demonstrationCategories());
      Probe::setSelection(state(),
                          {"/Users/me/Library/Caches/com.google.Chrome", "/Users/me/Library/Logs/DiagnosticReports",
                           "/Users/me/Library/Caches/small.3", "/Users/me/Library/Caches/small.4"});
      SpaceMapStateProbe::setSpaceVolume(spaceMap(), 500 * GB, 87 * GB, 413 * GB);
      SpaceMapStateProbe::setSpaceBuckets(spaceMap(), demonstrationBuckets());
      SpaceMapStateProbe::setSpaceMapFinished(spaceMap(), 121 * GB, {"/Volumes/Work/ios-app"});
      SpaceMapStateProbe::setSpaceMapLoading(spaceMap(), false);

      DiskBreakdownView view(state(), spaceMap(), {});
      view.setWindowTitle("Disk breakdown");
      view.setAutoFillBackground(true);
      view.setContentsMargins(24, 24, 24, 24);
      view.resize(760, view.sizeHint().height());
      view.show();
      QVERIFY(QTest::qWaitForWindowExposed(&view));
      settleWindows();
      keepShot(&view, "disk-breakdown-" + suffix);

      // The rings' outlines as laid out, without the page's effects.
      const std::vector<Slice> slices = sliceLayout(state());
      QImage rings(440, 440, QImage::Format_ARGB32_Premultiplied);
      rings.fill(ui::palette(theme).color(QPalette::Window));
      QPainter p(&rings);
      p.setRenderHint(QPainter::Antialiasing);
      for (const Slice& s : slices) {
        const QPainterPath path =
            ArcSegment{s.startDegrees, s.endDegrees, s.ring.lower, s.ring.upper}.path(rings.rect());
        QColor fill = ui::systemColor(s.color, theme);
        fill.setAlphaF(s.selectedFraction > 0 ? 1.0f : s.alternate ? 0.38f : 0.3f);
        p.fillPath(path, fill);
        p.strokePath(path, QPen(ui::palette(theme).color(QPalette::Window), 1));
      }
      p.end();
      QDir().mkpath(VELLORAN_VIEW_SHOTS_DIR);
      QVERIFY(rings.save(QString(VELLORAN_VIEW_SHOTS_DIR) + "/ring-layout-" + suffix + ".png"));

      // The whole page, resting, then pointing at an item of the app caches (the other
      // categories fade, the item's arc grows and the readout explains it).
      world_->volumes.capacities = platform::VolumeCapacities{int64_t{96 * GB}, int64_t{87 * GB}};
      Probe::setDisk(state(), DiskInfo{500 * GB, 87 * GB, 413 * GB});
      SpaceMapView::setAnimationsEnabled(false);
      {
        SpaceMapView page(state(), spaceMap(), {}, {});
        page.setWindowTitle("Space Map");
        page.resize(860, 1180);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        WAIT_FOR(!spaceMap().map().loading);
        settleWindows();
        keepShot(&page, "space-map-" + suffix);
        moveTo(page.ringMap(), middleOf(page.ringMap(), "/Users/me/Library/Caches/com.spotify.client"));
        settleWindows();
        keepShot(page.ringMap(), "space-map-hover-item-" + suffix);
        moveTo(page.ringMap(), middleOf(page.ringMap(), "remainder:user_cache"));
        settleWindows();
        keepShot(page.ringMap(), "space-map-hover-remainder-" + suffix);
      }
      // Before any scan, then while the first scan runs.
      Probe::setCategories(state(), {});
      Probe::setPhase(state(), Phase::idle());
      {
        SpaceMapView page(state(), spaceMap(), {}, {});
        page.resize(860, 1000);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        settleWindows();
        keepShot(&page, "space-map-empty-" + suffix);
        Probe::setPhase(state(), Phase::scanning(1, 9));
        settleWindows();
        keepShot(&page, "space-map-mapping-" + suffix);
      }
    }
  }
};

int runSpaceMapWindowShots(int argc, char** argv) {
  SpaceMapWindowShots test;
  return QTest::qExec(&test, argc, argv);
}

#include "space_map_test.moc"

// The space map tests' shared scans, measurements and points on the rings.

#include "space_map_fixture.hpp"

#include <QMouseEvent>
#include <QtMath>

#include <cmath>

#include "drawn.hpp"

namespace space_map_tests {

// Sets only path, name and size; every other field keeps its default.
Item item(const std::string& path, uint64_t size, const std::string& name) {
  Item i;
  i.path = path;
  i.name = name;
  i.sizeBytes = size;
  return i;
}

// Stamps each item with the category key and sums the item sizes; a given `total` replaces that
// sum, so items of 1 and 2 bytes with total 10 give 10; the display name falls back to the key and
// the risk is always "low".
CategoryResult category(const std::string& key, std::vector<Item> items, std::optional<uint64_t> total,
                        const std::string& name) {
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

// Paths run from prefix+"0" to prefix+(count-1), so ("/l/", 3, 1) gives /l/0, /l/1 and /l/2 at one
// byte each; a count of zero or less gives none.
std::vector<Item> equalItems(const std::string& prefix, int count, uint64_t size) {
  std::vector<Item> items;
  for (int n = 0; n < count; ++n) items.push_back(item(prefix + std::to_string(n), size));
  return items;
}

// The bound is inclusive: a difference exactly equal to the tolerance counts as near.
bool near(double a, double b, double tolerance) { return std::abs(a - b) <= tolerance; }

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

// The centre is (r, r) and y grows downward, so positive angles turn clockwise; side 100 at 90°
// and fraction 0.5 gives (50, 75).
QPointF pointAt(double degrees, double fraction, double side) {
  const double r = side / 2;
  return {r + fraction * r * std::cos(qDegreesToRadians(degrees)),
          r + fraction * r * std::sin(qDegreesToRadians(degrees))};
}

// The braces list key, name, detail, roots, size, unreadable, so the size given before the roots
// and the detail given last are moved into that order here.
SpaceBucket bucket(const std::string& key, const std::string& name, uint64_t size, std::vector<std::string> roots,
                   std::vector<std::string> unreadable, const std::string& detail) {
  return SpaceBucket{key, name, detail, std::move(roots), size, std::move(unreadable)};
}

std::vector<CategoryResult> demonstrationCategories() {
  std::vector<Item> caches{item("/Users/me/Library/Caches/com.google.Chrome", 6'400'000'000, "Google Chrome"),
                           item("/Users/me/Library/Caches/com.spotify.client", 2'100'000'000, "Spotify"),
                           item("/Users/me/Library/Caches/com.tinyspeck.slackmacgap", 900'000'000, "Slack"),
                           item("/Users/me/Library/Caches/com.figma.Desktop", 400'000'000, "Figma")};
  // Forty small caches of 9,000,000 + n·100,000 bytes, from 9.0 MB up to 12.9 MB.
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

// The cast assumes that the child named spaceMapRings is a RingMap.
space_map::RingMap* ringsOf(const QWidget& page) {
  return static_cast<space_map::RingMap*>(velloran_test::named<QWidget>(&page, "spaceMapRings"));
}

space_map::Readout* readoutOf(const QWidget& root) {
  return static_cast<space_map::Readout*>(velloran_test::named<QWidget>(&root, "ringReadout"));
}

// Gives one entry per line of the readout's accessible name.
QStringList readoutTexts(const QWidget& root) { return readoutOf(root)->accessibleName().split(QLatin1Char('\n')); }

// Each painted text is matched to the first readout line, at or after the last match, that
// contains its part before any ellipsis; `source` never moves back, so painted lines must keep the
// readout's order, and "Chrome…" against ["App Caches", "Chrome 6 GB"] matches index 1.
std::vector<space_map::ReadoutLine> drawnLines(const space_map::RingMap& map) {
  const space_map::Readout* readout = readoutOf(map);
  const QStringList whole = readoutTexts(map);
  std::vector<space_map::ReadoutLine> lines;
  int source = 0;
  for (const velloran_test::DrawnText& drawn : velloran_test::drawnTexts(readout)) {
    // Lines are drawn in the readout's order, each a part of its text up to an ellipsis.
    const QString stem = drawn.text.section(QChar(0x2026), 0, 0).trimmed();
    while (source < whole.size() && !whole.at(source).contains(stem)) ++source;
    // qFatal ends the whole test run, not only this check.
    if (source == whole.size()) qFatal("drawn \"%s\" is no part of the readout", qPrintable(drawn.text));
    // The rect is moved by the readout's position so it is in the rings' coordinates.
    lines.push_back({drawn.text, drawn.rect.translated(readout->pos()).toRect(), source});
  }
  return lines;
}

QString reclaimableState(const QWidget& page) {
  // Visible rings win; otherwise a hidden mapping state means the section is empty.
  if (!ringsOf(page)->isHidden()) return QStringLiteral("map");
  return velloran_test::named<QWidget>(&page, "mappingState")->isHidden() ? QStringLiteral("empty")
                                                                          : QStringLiteral("mapping");
}

// Uses the mid-angle and mid-radius, so a slice at 0–90° on ring 0.5–1.0 gives 45° at 0.75, offset
// by the square's top-left; an unknown id aborts the run.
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
  // No button is pressed, so this is a hover move; sendEvent is synchronous, so the widget has
  // handled it when this returns.
  QMouseEvent move(QEvent::MouseMove, QPointF(at), widget->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(widget, &move);
}

// The app caches total 1,000 bytes: 600 owned by Chrome, 300 needing elevation and 100 held by a
// helper.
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

}  // namespace space_map_tests

// The fixture's meta-object here rather than beside the other fixture's: both headers bring
// their own names into the global namespace.
#include "moc_space_map_fixture.cpp"

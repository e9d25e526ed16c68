/*
 * Turns the scan state into the map's ring slices, outlines one ring sector for painting, and
 * finds the slice under a point. sliceLayout gives each category with bytes an inner arc sized by
 * its share of the circle less the gaps. It then walks that category's items largest first, giving
 * each an outer arc until one is too small or the cap is reached, and folds the rest into one
 * remainder arc. The returned vector is both the drawing order and the hit-test priority. hitTest
 * and ArcSegment::path both use the clockwise-from-3-o'clock angle convention that sliceLayout
 * produces.
 */
#include "space_map_rules.hpp"

#include <QtMath>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "app_state.hpp"
#include "category_style.hpp"

namespace velloran::space_map {

namespace {

// -90 is 12 o'clock, so the first and largest category starts at the top.
constexpr double kStartDegrees = -90;
constexpr double kGapDegrees = 1;
constexpr double kMinimumSweep = 2;
// An item narrower than this many degrees, or past the item cap, is folded into its category's
// remainder.
constexpr double kMinimumItemArc = 1.5;
constexpr int kMaxItemSlices = 24;

// Callers here only pass a non-zero whole: category totals are filtered to non-zero and the
// remainder is guarded by its byte count.
double ratio(uint64_t part, uint64_t whole) { return static_cast<double>(part) / static_cast<double>(whole); }

}  // namespace

QPainterPath ArcSegment::path(const QRectF& rect) const {
  const QPointF centre = rect.center();
  // Half the smaller side keeps the circle inside a non-square rect.
  const double radius = std::min(rect.width(), rect.height()) / 2;
  const auto square = [&](double fraction) {
    const double r = fraction * radius;
    return QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
  };
  // Our angles grow clockwise on screen; Qt's arcs grow counter-clockwise, so every angle and
  // sweep changes sign on the way in.
  const double sweep = endDegrees - startDegrees;
  QPainterPath path;
  // arcMoveTo places the pen on the outer circle without a line from the origin.
  path.arcMoveTo(square(outerFraction), -startDegrees);
  path.arcTo(square(outerFraction), -startDegrees, -sweep);
  // The inner arc runs back from end to start. For start -90 and end 0, the outer arc goes from
  // Qt's 90 by -90 and the inner one from 0 by +90.
  path.arcTo(square(innerFraction), -endDegrees, sweep);  // joined to the outer arc by a straight edge
  path.closeSubpath();
  return path;
}

std::vector<Slice> sliceLayout(const AppState& state) {
  std::vector<const CategoryResult*> categories;
  uint64_t total = 0;
  for (const CategoryResult& c : state.categories()) {
    // A category with no bytes gets neither an arc nor a gap.
    if (c.totalBytes == 0) continue;
    categories.push_back(&c);
    total = saturatingAdd(total, c.totalBytes);
  }
  if (total == 0) return {};
  std::stable_sort(categories.begin(), categories.end(),
                   [](const CategoryResult* a, const CategoryResult* b) { return a->totalBytes > b->totalBytes; });

  // A lone category takes the full 360 degrees with no gap, so its ring closes.
  const double gap = categories.size() >= 2 ? kGapDegrees : 0;
  // With three categories, 357 degrees are shared out.
  const double available = 360 - gap * static_cast<double>(categories.size());
  std::vector<double> sweeps;
  double rawSum = 0;
  for (const CategoryResult* c : categories) {
    double raw = available * static_cast<double>(c->totalBytes) / static_cast<double>(total);
    // Take 999 and 1 bytes across 358 degrees: raw 357.64 and 0.36, floored to 2. rawSum is
    // 359.64, so after scaling the arcs are about 356.01 and 1.99.
    if (raw <= kMinimumSweep) raw = kMinimumSweep;
    sweeps.push_back(raw);
    rawSum += raw;
  }
  // The floor for tiny categories is paid for by shrinking every arc in proportion.
  const double scale = available / rawSum;
  for (double& sweep : sweeps) sweep *= scale;

  const std::set<std::string>& selection = state.selection();
  std::vector<Slice> slices;
  double angle = kStartDegrees;
  for (size_t n = 0; n < categories.size(); ++n) {
    const CategoryResult& c = *categories[n];
    const double sweep = sweeps[n];
    const auto spec = CategorySpec::all().find(c.category);
    // A category with no style entry is drawn grey.
    const SystemColor color = spec == CategorySpec::all().end() ? SystemColor::gray : spec->second.color;

    uint64_t selectedBytes = 0;
    // If the lookup finds no category, its selected share stays zero.
    if (const CategoryResult* current = state.category(c.category)) {
      for (const Item& item : current->items)
        if (selection.count(item.path)) selectedBytes = saturatingAdd(selectedBytes, item.sizeBytes);
    }
    Slice category;
    category.id = "category:" + c.category;
    category.kind = c;
    category.categoryKey = c.category;
    category.color = color;
    category.startDegrees = angle;
    category.endDegrees = angle + sweep;
    category.ring = kInnerRing;
    // Items that add up to more than their category's total must not make it more than solid.
    category.selectedFraction = std::min(1.0, ratio(selectedBytes, c.totalBytes));
    category.bytes = c.totalBytes;
    // Kept because the slice is moved away on the next line.
    const double categoryEnd = category.endDegrees;
    slices.push_back(std::move(category));

    std::vector<const Item*> items;
    items.reserve(c.items.size());
    for (const Item& item : c.items) items.push_back(&item);
    std::stable_sort(items.begin(), items.end(),
                     [](const Item* a, const Item* b) { return a->sizeBytes > b->sizeBytes; });
    double position = angle;
    int emitted = 0;
    int64_t folded = 0;
    uint64_t foldedBytes = 0;
    uint64_t foldedSelected = 0;
    for (const Item* item : items) {
      // Item arcs share their category's span, so they line up over its inner arc.
      const double arc = sweep * ratio(item->sizeBytes, c.totalBytes);
      const bool selected = selection.count(item->path) > 0;
      // Once one item folds, every later one folds too. The emitted arcs thus stay contiguous,
      // with the remainder after them. In a 30-degree, 1000-byte category, 100 bytes gives 3
      // degrees and is drawn; 40 bytes gives 1.2 and folds.
      if (arc >= kMinimumItemArc && emitted < kMaxItemSlices && folded == 0) {
        Slice slice;
        slice.id = item->path;
        slice.kind = *item;
        slice.categoryKey = c.category;
        slice.color = color;
        slice.startDegrees = position;
        slice.endDegrees = position + arc;
        slice.ring = kOuterRing;
        slice.selectedFraction = selected ? 1 : 0;
        slice.bytes = item->sizeBytes;
        // True for the first, third, fifth… item arc.
        slice.alternate = emitted % 2 == 0;
        slices.push_back(std::move(slice));
        ++emitted;
        position += arc;
      } else {
        ++folded;
        foldedBytes = saturatingAdd(foldedBytes, item->sizeBytes);
        if (selected) foldedSelected = saturatingAdd(foldedSelected, item->sizeBytes);
      }
    }
    // Folded items of zero bytes add nothing; on their own they make no remainder arc.
    if (foldedBytes != 0) {
      Slice remainder;
      remainder.id = "remainder:" + c.category;
      remainder.kind = Slice::Remainder{c.displayName, folded};
      remainder.categoryKey = c.category;
      remainder.color = color;
      remainder.startDegrees = position;
      // Items that add up to more than their category's total push the remainder's start past
      // the category's end: it then ends where it starts instead of running backwards.
      remainder.endDegrees = std::max(categoryEnd, position);
      remainder.ring = kOuterRing;
      // The remainder is solid in proportion to its selected bytes.
      remainder.selectedFraction = std::min(1.0, ratio(foldedSelected, foldedBytes));
      remainder.bytes = foldedBytes;
      slices.push_back(std::move(remainder));
    }
    // The sweeps sum to the available degrees, so with gaps the last arc ends one gap short of
    // 270.
    angle += gap + sweep;
  }
  return slices;
}

const Slice* hitTest(QPointF point, double side, const std::vector<Slice>& slices) {
  // The square's centre is at (r, r) in its own coordinates.
  const double r = side / 2;
  // The negated comparison also rejects a NaN side.
  if (!(r > 0)) return nullptr;
  const double dx = point.x() - r;
  const double dy = point.y() - r;
  // With y pointing down, atan2 already grows clockwise: straight up gives -90.
  double angle = qRadiansToDegrees(std::atan2(dy, dx));
  // atan2 covers -180 to 180. Moving -180 to -90 up by 360 gives the layout's -90 to 270; for
  // example, -170 becomes 190.
  if (angle < -90) angle += 360;
  const double fraction = std::hypot(dx, dy) / r;
  for (const Slice& slice : slices) {
    // Adjacent arcs share an edge angle; the earlier slice in the vector wins there.
    if (slice.ring.contains(fraction) && slice.startDegrees <= angle && angle <= slice.endDegrees) return &slice;
  }
  return nullptr;
}

}  // namespace velloran::space_map

#pragma once
// The space map's rings as plain values: the slices of the scan's reclaimable space, the outline
// of a ring sector and the hit test of a point. The inner ring holds one arc per cleanup
// category, drawn to scale; the outer ring splits each category's arc into its largest items and
// folds the rest of the category into one remainder arc.
//
// Angles are degrees that grow clockwise on screen from 3 o'clock (-90 points up, 90 down) and
// stay between -90 and 270. Radii are fractions of the map's radius, half the side of the
// square the map is drawn in.

#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "records.hpp"
#include "state_rules.hpp"
#include "system_color.hpp"

namespace velloran {

class AppState;

namespace space_map {

using state_rules::saturatingAdd;

// A closed range of radius fractions.
struct Ring {
  double lower = 0;
  double upper = 0;
  bool contains(double fraction) const { return lower <= fraction && fraction <= upper; }
  friend bool operator==(const Ring&, const Ring&) = default;
};

inline constexpr Ring kInnerRing{0.42, 0.63};  // categories
inline constexpr Ring kOuterRing{0.66, 0.94};  // items and remainders

// One arc of either ring.
struct Slice {
  // Many small items of a category folded into one arc.
  struct Remainder {
    std::string displayName;  // the category's
    int64_t count = 0;        // items folded into the arc
  };
  using Kind = std::variant<CategoryResult, Item, Remainder>;

  std::string id;  // "category:" + key, the item's path, or "remainder:" + key
  Kind kind;
  std::string categoryKey;  // the category being laid out (for an item, not the item's own field)
  SystemColor color = SystemColor::gray;
  double startDegrees = 0;
  double endDegrees = 0;  // never below the start
  Ring ring;
  double selectedFraction = 0;  // share of the arc's bytes selected for cleaning, 0 to 1
  uint64_t bytes = 0;
  bool alternate = false;  // tells neighbouring item arcs apart

  const CategoryResult* category() const { return std::get_if<CategoryResult>(&kind); }
  const Item* item() const { return std::get_if<Item>(&kind); }
  const Remainder* remainder() const { return std::get_if<Remainder>(&kind); }
};

// The outline of one ring sector.
struct ArcSegment {
  double startDegrees = 0;
  double endDegrees = 0;
  double innerFraction = 0;
  double outerFraction = 0;

  // The closed outline inside `rect`: centred in it, with the radius half its smaller side.
  QPainterPath path(const QRectF& rect) const;
};

// The slices of the state's scan results, in drawing order: for each category with bytes,
// largest first (ties in arrival order), its category arc, its item arcs largest first and
// its remainder arc. Empty when no category holds any bytes.
std::vector<Slice> sliceLayout(const AppState& state);

// The first slice whose ring and angles contain the point (in the map square's own
// coordinates, origin top left), or null: the hole, the band between the rings, outside the
// outer ring and the gaps between arcs find nothing.
const Slice* hitTest(QPointF point, double side, const std::vector<Slice>& slices);

}  // namespace space_map

}  // namespace velloran

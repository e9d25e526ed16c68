#pragma once
// The space map page: the disk breakdown of the start-up volume above "What Velloran can
// free", the scan's reclaimable space as two concentric rings with a readout in their hole.
// The inner ring holds one arc per cleanup category, drawn to scale; the outer ring splits
// each category's arc into its largest items and folds the rest of the category into one
// remainder arc. Pointing at an arc highlights its category everywhere (through the state's
// hovered category) and explains the arc in the readout; clicking a category or remainder
// opens the category, clicking an item selects or deselects it for cleaning.
//
// Angles are degrees that grow clockwise on screen from 3 o'clock (-90 points up, 90 down) and
// stay between -90 and 270. Radii are fractions of the map's radius, half the side of the
// square the map is drawn in.

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QScrollArea>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "records.hpp"
#include "system_color.hpp"

namespace velloran {

class AppState;
class SpaceMapState;
class DiskBreakdownView;

namespace ui {
class ContentUnavailableView;
}

namespace space_map {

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

// A line of the readout as drawn: its text (shortened where it did not fit) and where it
// stands, and the readout line it shows.
struct ReadoutLine {
  QString text;
  QRect rect;
  int source = 0;
};

// The rings and their readout: the full width of the page, 440 high, drawn in the centred
// square whose side is the smaller of the two. Hover and clicks are judged in that square by
// the hit test over the slices last laid out.
class RingMap final : public QWidget {
 public:
  RingMap(AppState& state, std::function<void(const std::string&)> openCategory, QWidget* parent);
  ~RingMap() override;

  // Lays the slices out again from the state and redraws.
  void refresh();

  const std::vector<Slice>& slices() const { return slices_; }
  const std::optional<std::string>& hoveredSlice() const { return hoveredSlice_; }
  // The square the rings are drawn in, in this widget's coordinates.
  QRectF square() const;
  QStringList readoutTexts() const;
  // The readout's lines as drawn, in this widget's coordinates, and the hole they stand in.
  std::vector<ReadoutLine> readoutLines() const;
  QPointF holeCentre() const;
  double holeRadius() const;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  class Readout;
  void hoverAt(QPointF position);
  void setHovered(const Slice* slice);
  void refreshReadout();
  void placeReadout();

  AppState& state_;
  std::function<void(const std::string&)> openCategory_;
  std::vector<Slice> slices_;
  std::optional<std::string> hoveredSlice_;
  bool hoverIsOurs_ = false;  // the state's hovered category was set by this map
  Readout* readout_;
  struct Animations;
  std::unique_ptr<Animations> animations_;
};

}  // namespace space_map

class SpaceMapView : public QScrollArea {
  Q_OBJECT

 public:
  // `openCategory` opens a category's page by key; `explore` opens a folder in the explorer.
  SpaceMapView(AppState& state, SpaceMapState& spaceMap, std::function<void(const std::string&)> openCategory,
               std::function<void(const std::string&)> explore, QWidget* parent = nullptr);
  ~SpaceMapView() override;

  void openCategory(const std::string& key) const;
  void explore(const std::string& path) const;

  // The hover effects animate unless this is switched off (tests, screenshots).
  static void setAnimationsEnabled(bool enabled);

  // For tests and screenshots: what the reclaimable section shows ("map", "mapping" or
  // "empty"), the map, the readout's lines and the breakdown.
  QString reclaimableState() const;
  space_map::RingMap* ringMap() const { return map_; }
  QStringList readoutTexts() const;
  DiskBreakdownView* breakdown() const { return breakdown_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();

  AppState& state_;
  SpaceMapState& spaceMap_;
  std::function<void(const std::string&)> openCategory_;
  std::function<void(const std::string&)> explore_;
  DiskBreakdownView* breakdown_;
  space_map::RingMap* map_;
  QWidget* caption_;
  QWidget* mapping_;
  ui::ContentUnavailableView* empty_;
};

}  // namespace velloran

#pragma once
// The space map's rings on screen: the slices of the scan's reclaimable space as two concentric
// rings with a readout in their hole. Pointing at an arc highlights its category everywhere
// (through the state's hovered category) and explains the arc in the readout; clicking a
// category or remainder opens the category, clicking an item selects or deselects it for
// cleaning.

#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ring_map_readout.hpp"
#include "space_map_rules.hpp"

namespace velloran {

class AppState;

namespace space_map {

// The map's height; the section's waiting and empty states are at least half as high.
inline constexpr int kMapHeight = 440;

// The rings and their readout: the full width of the page, 440 high, drawn in the centred
// square whose side is the smaller of the two. Hover and clicks are judged in that square by
// the hit test over the slices last laid out.
class RingMap final : public QWidget {
 public:
  RingMap(AppState& state, std::function<void(const std::string&)> openCategory, QWidget* parent);
  ~RingMap() override;

  // The hover effects animate unless this is switched off (tests, screenshots).
  static void setAnimationsEnabled(bool enabled);

  // Lays the slices out again from the state and redraws.
  void refresh();

  const std::vector<Slice>& slices() const { return slices_; }
  // The square the rings are drawn in, in this widget's coordinates, and the radius of the
  // hole in its centre.
  QRectF square() const;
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

}  // namespace velloran

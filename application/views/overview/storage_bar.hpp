#pragma once
// The storage bar of the overview: the start-up volume as one horizontal bar (space in use
// that cleaning cannot reclaim, one coloured piece per cleanup category split into its
// selected and unselected bytes, then the free space), a legend line below it and, when the
// volume holds a lot of purgeable space, a note that reconciles our free figure with the
// larger one System Settings shows. Everything comes from AppState; the bar keeps nothing of
// its own except the widths it is animating towards.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "records.hpp"
#include "system_color.hpp"

class QLabel;
class QPushButton;

namespace velloran {

class AppState;

namespace views {

// One category's piece of the bar.
struct Segment {
  std::string id;  // the category key
  SystemColor color = SystemColor::gray;
  uint64_t selected = 0;    // bytes of the category's selected items, never above its total
  uint64_t unselected = 0;  // the rest of the category's total
  friend bool operator==(const Segment&, const Segment&) = default;
};

// The categories largest first (ties in arrival order), with their selected bytes.
std::vector<Segment> storageSegments(const AppState& state);

// The widths of the bar's pieces for a bar `width` wide: the in-use piece, each segment's
// selected and unselected parts, and the free piece that takes what is left. Pieces with any
// bytes are at least 3 wide; no piece is wider than the space the pieces share, so a volume
// figure that is missing or smaller than the categories cannot produce absurd widths.
struct BarWidths {
  double inUse = 0;
  std::vector<std::pair<double, double>> segments;  // selected, unselected
  double free = 0;
  friend bool operator==(const BarWidths&, const BarWidths&) = default;
};
BarWidths storageBarWidths(const std::vector<Segment>& segments, const std::optional<DiskInfo>& disk, double width);

class StorageBar : public QWidget {
  Q_OBJECT

 public:
  // `onOpen` opens the space map; without it the bar has no tooltip, no link and ignores clicks.
  explicit StorageBar(AppState& state, std::function<void()> onOpen = {}, QWidget* parent = nullptr);
  ~StorageBar() override;

  // Width and hover changes animate unless this is switched off (tests, screenshots).
  static void setAnimationsEnabled(bool enabled);

 private:
  class Canvas;
  void refresh();
  void refreshLegend();

  AppState& state_;
  std::function<void()> onOpen_;
  std::vector<Segment> segments_;
  Canvas* canvas_;
  QWidget* dot_;
  QLabel* legendName_;
  QLabel* legendDetail_;
  QLabel* legendSeparator_;
  QLabel* legendHint_;
  QLabel* free_;
  QPushButton* link_ = nullptr;
  QLabel* note_;
};

}  // namespace views
}  // namespace velloran

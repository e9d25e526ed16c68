#pragma once
// "What's on this disk": where the used space of the start-up volume goes, from the last
// space-map measurement the state holds. A summary of used, total and free space, a bar with
// one coloured piece per bucket (areas of the home folder, the applications, the shared
// Library, other accounts), one row per bucket with its share of the used space, its size and
// what the last scan found reclaimable in it, and a row for the space no bucket accounts for.
// A bucket that covers exactly one folder opens it in the explorer. The view starts nothing:
// the space map page measures.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "records.hpp"

class QLabel;
class QVBoxLayout;

namespace velloran {

class AppState;
class SpaceMapState;

namespace ui {
class ActivityIndicator;
class SymbolLabel;
}  // namespace ui

class DiskBreakdownView : public QWidget {
  Q_OBJECT

 public:
  // Draws `spaceMap`'s measurement beside what the scan in `state` found; `explore` opens a
  // folder path in the explorer.
  DiskBreakdownView(const AppState& state, const SpaceMapState& spaceMap,
                    std::function<void(const std::string&)> explore, QWidget* parent = nullptr);
  ~DiskBreakdownView() override;

  // The buckets with any bytes, largest first (equal sizes in arrival order).
  std::vector<SpaceBucket> buckets() const;
  // "Measuring…" before the first measurement has started, else "U used of T · F free".
  QString subtitle() const;
  // A byte count's share of the used space: "" before the first measurement, "<1%" below one
  // percent, else the whole percentage ("3%").
  QString share(uint64_t bytes) const;
  // The bar width of a byte count in a bar `available` wide, in proportion to the whole volume.
  double width(uint64_t bytes, double available) const;
  // The bytes of the scan's items at or below one of the bucket's roots, each item once.
  uint64_t reclaimableBytes(const SpaceBucket& bucket) const;

 private:
  class Bar;
  class Row;
  void refresh();

  const AppState& state_;
  const SpaceMapState& spaceMap_;
  std::function<void(const std::string&)> explore_;
  QLabel* subtitle_;
  ui::ActivityIndicator* headerSpinner_;
  ui::SymbolLabel* error_;
  QWidget* measuring_;
  Bar* bar_;
  QWidget* rows_;
  QVBoxLayout* rowsLayout_;
  ui::SymbolLabel* offVolume_;
};

}  // namespace velloran

#pragma once
// The space map page: the disk breakdown of the start-up volume above "What Velloran can
// free", the scan's reclaimable space as two concentric rings with a readout in their hole
// (space_map::RingMap), or, while there is nothing to map, the scan under way or a prompt to
// scan.

#include <QScrollArea>

#include <functional>
#include <string>

#include "ring_map.hpp"

namespace velloran {

class AppState;
class SpaceMapState;
class DiskBreakdownView;

namespace ui {
class ContentUnavailableView;
}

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

#pragma once
// The application's state objects, made together: the application state (scan, selection,
// clean and uninstall) first, then the feature states that use it. They end in the reverse
// order, so no flow of a feature state outlives what it uses. The windows receive this and
// hand each page the objects it reads.

#include "app_state.hpp"
#include "explorer_state.hpp"
#include "inventory_state.hpp"
#include "space_map_state.hpp"

namespace velloran {

class StateObjects {
 public:
  explicit StateObjects(AppState::Services services) : app_(services), explorer_(app_), inventory_(app_, spaceMap_) {}
  StateObjects(const StateObjects&) = delete;
  StateObjects& operator=(const StateObjects&) = delete;

  AppState& app() { return app_; }
  SpaceMapState& spaceMap() { return spaceMap_; }
  ExplorerState& explorer() { return explorer_; }
  InventoryState& inventory() { return inventory_; }

 private:
  AppState app_;
  SpaceMapState spaceMap_;
  ExplorerState explorer_;
  InventoryState inventory_;
};

}  // namespace velloran

// The selection of items to clean, and the rule that keeps items held by a running
// application out of it.

#include "app_state.hpp"
#include "app_state_flows.hpp"
#include "clock.hpp"
#include "running_apps.hpp"
#include "state_rules.hpp"

namespace velloran {

// An item with a holder is held whenever its holder names no bundle id. With a bundle id, it is
// held only while that application runs. The result is the holder's name.
std::optional<std::string> AppState::holder(const Item& item) const {
  if (!item.heldBy) return std::nullopt;
  if (item.heldBy->bundleId && !runningApps_.isRunning(*item.heldBy->bundleId)) return std::nullopt;
  return item.heldBy->name;
}

// The bulk selections use this. toggle checks only the holder, so a single click can pick an item
// that needs elevation.
bool AppState::isSelectable(const Item& item) const { return !item.needsElevation && !holder(item); }

void AppState::Flows::addToSelection(AppState& self, const std::vector<std::string>& paths) {
  // An empty list changes nothing and sends no signal.
  if (paths.empty()) return;
  self.selection_.insert(paths.begin(), paths.end());
  emit self.selectionChanged();
}

void AppState::toggle(const Item& item) {
  // Removal comes first, so a held item that is already selected can still be deselected. Adding
  // it is refused.
  if (selection_.erase(item.path) != 0) {
    emit selectionChanged();
  } else if (!holder(item)) {
    selection_.insert(item.path);
    emit selectionChanged();
  }
}

// Replaces the whole selection, so items chosen in review-needed categories are dropped.
void AppState::selectRecommended() {
  std::set<std::string> paths;
  for (const CategoryResult& c : categories_) {
    if (!c.preselected) continue;
    for (const Item& item : c.items) {
      if (isSelectable(item)) paths.insert(item.path);
    }
  }
  setSelection(std::move(paths));
}

void AppState::selectNone() { setSelection({}); }

void AppState::selectEverything() {
  std::set<std::string> paths;
  for (const CategoryResult& c : categories_) {
    for (const Item& item : c.items) {
      if (isSelectable(item)) paths.insert(item.path);
    }
  }
  setSelection(std::move(paths));
}

// Adds to the selection rather than replacing it. Items chosen earlier stay.
void AppState::selectStale(const std::string& key, int64_t days) {
  const CategoryResult* c = category(key);
  if (c == nullptr) return;
  const double now = clock_.secondsSince1970();
  std::vector<std::string> paths;
  for (const Item& item : c->items) {
    if (isSelectable(item) && state_rules::isStale(item.lastUsedEpoch, days, now)) paths.push_back(item.path);
  }
  Flows::addToSelection(*this, paths);
}

void AppState::setAll(const std::string& key, bool selected) {
  const CategoryResult* c = category(key);
  if (c == nullptr) return;
  if (selected) {
    std::vector<std::string> paths;
    for (const Item& item : c->items) {
      if (isSelectable(item)) paths.push_back(item.path);
    }
    Flows::addToSelection(*this, paths);
    return;
  }
  // Deselecting takes every item, also the ones that could not have been chosen this way.
  if (c->items.empty()) return;
  for (const Item& item : c->items) selection_.erase(item.path);
  emit selectionChanged();
}

// Only selected paths found in the current categories are judged. The signal goes out once, and
// only when something was dropped.
void AppState::Flows::pruneHeldSelection(AppState& self) {
  std::vector<std::string> held;
  for (const CategoryResult& c : self.categories_) {
    for (const Item& item : c.items) {
      if (self.selection_.count(item.path) != 0 && self.holder(item)) held.push_back(item.path);
    }
  }
  if (held.empty()) return;
  for (const std::string& path : held) self.selection_.erase(path);
  emit self.selectionChanged();
}

// Some application launched or quit: items it holds are judged anew.
void AppState::Flows::applicationLaunchedOrQuit(AppState& self) {
  // The generation signal goes out even when no selected item is pruned.
  emit self.processGenerationChanged();
  pruneHeldSelection(self);
}

}  // namespace velloran

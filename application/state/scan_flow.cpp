// The cleanup scan: "status" for Full Disk Access and the volume's totals, then "scan", whose
// events are folded into the results as they arrive; and the lists derived from the results.

#include <algorithm>
#include <utility>

#include "agent_client.hpp"
#include "app_state.hpp"
#include "app_state_flows.hpp"
#include "clock.hpp"
#include "default_keys.hpp"
#include "defaults.hpp"
#include "demonstration.hpp"
#include "flow_task.hpp"

namespace velloran {
namespace {

// Shown until the agent's "scan_started" tells how many categories it scans.
constexpr int64_t kPlaceholderCategoryCount = 9;

std::vector<CategoryResult>::iterator findCategory(std::vector<CategoryResult>& categories, const std::string& key) {
  return std::find_if(categories.begin(), categories.end(), [&](const CategoryResult& c) { return c.category == key; });
}

}  // namespace

void AppState::rescan() {
  if (scanTask_) scanTask_->cancel();  // its child is terminated; nothing of it lands any more
  setCategories({});
  setSelection({});
  setScanError(std::nullopt);
  setPhase(Phase::scanning(0, kPlaceholderCategoryCount));
  if (demonstrationMode()) {
    Flows::loadMockData(*this);
    return;
  }

  scanTask_ = FlowTask::start(this, [this](FlowTask& task) {
    // Status step: whether protected folders can be read, and the volume's totals. An error
    // (the agent missing, for instance) is left to the scan step, which reports the same.
    task.follow(
        AgentClient::run("status"),
        [this](FlowTask& step, const AgentEvent& event) {
          const auto* status = event.get<AgentEvent::Status>();
          if (status == nullptr) return;
          setFullDiskAccess(status->fullDiskAccess);
          if (status->disk && !step.isCancelled()) setDisk(*status->disk);
        },
        [this](FlowTask& step) { Flows::scanStep(*this, step); });
  });
}

void AppState::Flows::scanStep(AppState& self, FlowTask& task) {
  AgentClient::Environment environment;
  if (self.fullDiskAccess_) {
    self.setScanSkippedProtected(false);
  } else {
    const bool allowProtected = self.defaults_.boolean(DefaultKeys::allowProtectedScan).value_or(false);
    self.setScanSkippedProtected(!allowProtected);
    if (!allowProtected) environment.emplace("VELLORAN_SKIP_PROTECTED", "1");
  }
  if (task.isCancelled()) return;  // a reader of the change above started another scan

  task.follow(
      AgentClient::run("scan", {}, std::nullopt, environment, AgentClient::Qos::utility),
      [&self, finalResults = int64_t{0}](FlowTask& step, const AgentEvent& event) mutable {
        foldScanEvent(self, step, event, finalResults);
      },
      [&self](FlowTask&) {
        // The agent ended without "scan_finished" (or after an error): the scan is over.
        if (!self.phase_.is<Phase::Ready>()) self.setPhase(Phase::ready());
      });
}

// A reader of one change may start another scan; the checks of `task` between the changes of
// one event keep this scan from touching the new one's state.
void AppState::Flows::foldScanEvent(AppState& self, FlowTask& task, const AgentEvent& event, int64_t& finalResults) {
  if (const auto* started = event.get<AgentEvent::ScanStarted>()) {
    self.setPhase(Phase::scanning(0, started->categories));
  } else if (const auto* progress = event.get<AgentEvent::CategoryProgress>()) {
    appendProgress(self, progress->result);
  } else if (const auto* result = event.get<AgentEvent::CategoryResult>()) {
    ++finalResults;
    if (const auto* scanning = self.phase_.get<Phase::Scanning>())
      self.setPhase(Phase::scanning(finalResults, scanning->total));
    if (!task.isCancelled()) applyResult(self, result->result);
  } else if (const auto* finished = event.get<AgentEvent::ScanFinished>()) {
    if (finished->disk) self.setDisk(*finished->disk);
    if (task.isCancelled()) return;
    self.defaults_.setFloatingPoint(DefaultKeys::lastScanDate, self.clock_.secondsSince1970());
    if (!task.isCancelled()) self.setPhase(Phase::ready());
  } else if (const auto* error = event.get<AgentEvent::Error>()) {
    // The scan goes on: results that still arrive are folded, but the phase stays ready.
    self.setScanError(error->message);
    if (!task.isCancelled()) self.setPhase(Phase::ready());
  }
}

// A batch adds to what the category's earlier batches built up.
void AppState::Flows::appendProgress(AppState& self, CategoryResult batch) {
  const auto entry = findCategory(self.categories_, batch.category);
  if (entry == self.categories_.end()) {
    self.categories_.push_back(std::move(batch));
  } else {
    entry->items.insert(entry->items.end(), std::make_move_iterator(batch.items.begin()),
                        std::make_move_iterator(batch.items.end()));
    entry->totalBytes += batch.totalBytes;
  }
  emit self.categoriesChanged();
}

// The final list replaces whatever the batches built up; an empty one drops the category.
// The items it brings in are selected with it when the user wishes so.
void AppState::Flows::applyResult(AppState& self, CategoryResult result) {
  const auto entry = findCategory(self.categories_, result.category);
  if (result.items.empty()) {
    if (entry == self.categories_.end()) return;
    self.categories_.erase(entry);
    emit self.categoriesChanged();
    return;
  }

  std::vector<std::string> chosen;
  if (result.preselected && self.autoSelectRecommended()) {
    for (const Item& item : result.items) {
      if (self.isSelectable(item)) chosen.push_back(item.path);
    }
  }
  if (entry == self.categories_.end()) {
    self.categories_.push_back(std::move(result));
  } else {
    *entry = std::move(result);
  }
  self.selection_.insert(chosen.begin(), chosen.end());
  emit self.categoriesChanged();
  if (!chosen.empty()) emit self.selectionChanged();
}

bool AppState::autoSelectRecommended() const {
  return defaults_.boolean(DefaultKeys::autoSelectRecommended).value_or(true);
}

std::vector<const CategoryResult*> AppState::recommended() const {
  std::vector<const CategoryResult*> out;
  for (const CategoryResult& c : categories_) {
    if (c.preselected) out.push_back(&c);
  }
  std::stable_sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->totalBytes > b->totalBytes; });
  return out;
}

std::vector<const CategoryResult*> AppState::reviewNeeded() const {
  std::vector<const CategoryResult*> out;
  for (const CategoryResult& c : categories_) {
    if (!c.preselected) out.push_back(&c);
  }
  std::stable_sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->totalBytes > b->totalBytes; });
  return out;
}

const CategoryResult* AppState::category(const std::string& key) const {
  for (const CategoryResult& c : categories_) {
    if (c.category == key) return &c;
  }
  return nullptr;
}

std::vector<Item> AppState::selectedItems(const std::string& key) const {
  std::vector<Item> out;
  if (const CategoryResult* c = category(key)) {
    for (const Item& item : c->items) {
      if (selection_.count(item.path) != 0) out.push_back(item);
    }
  }
  return out;
}

}  // namespace velloran

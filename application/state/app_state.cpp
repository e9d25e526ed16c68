// The state's start-up, its observers and the assignment of its properties.

#include "app_state.hpp"
#include "app_state_flows.hpp"

#include <QtGlobal>

#include <utility>

#include "app_activation.hpp"
#include "flow_task.hpp"
#include "history_store.hpp"
#include "pasteboard.hpp"
#include "running_apps.hpp"
#include "whitelist_store.hpp"

namespace velloran {
namespace {

platform::Pasteboard& systemPasteboard() {
  static platform::SystemPasteboard pasteboard;
  return pasteboard;
}

}  // namespace

AppState::AppState(Services services, QObject* parent)
    : QObject(parent),
      defaults_(services.defaults),
      runningApps_(services.runningApps),
      volumes_(services.volumes),
      clock_(services.clock),
      // A missing, unreadable or undecodable history file gives an empty history.
      history_(HistoryStore::load()),
      protectedPaths_(WhitelistStore::load()),
      pasteboard_(services.pasteboard != nullptr ? *services.pasteboard : systemPasteboard()) {
  Flows::startScheduleLoop(*this, services.scheduleInterval);

  // Each observer does its work on a later turn of the event loop, never inside the
  // notification itself; the connections end with the state.
  connect(&services.activation, &platform::AppActivation::becameActive, this, &AppState::applicationBecameActive,
          Qt::QueuedConnection);
  connect(
      &runningApps_, &platform::RunningApps::launched, this, [this] { Flows::applicationLaunchedOrQuit(*this); },
      Qt::QueuedConnection);
  connect(
      &runningApps_, &platform::RunningApps::terminated, this, [this] { Flows::applicationLaunchedOrQuit(*this); },
      Qt::QueuedConnection);
  // Start-up leaves purgeableBytes at 0: the purgeable space is first read when disk is set.
}

// The flows' tasks cancel themselves with the state: a scan's child is terminated, and no
// step of theirs runs against a state that is gone.
AppState::~AppState() {
  for (const auto& task : {scanTask_, recheckTask_}) {
    if (task) task->cancel();
  }
}

void AppState::applicationBecameActive() { Flows::recheckAccessIfNeeded(*this); }

template <class T>
void AppState::assign(T& field, T value, void (AppState::*changed)()) {
  if (field == value) return;
  field = std::move(value);
  emit(this->*changed)();
}

// ---- Properties that notify on every assignment, or have an observer

void AppState::setCategories(std::vector<CategoryResult> categories) {
  categories_ = std::move(categories);
  emit categoriesChanged();
}

void AppState::setHistory(std::vector<HistorySession> history) {
  history_ = std::move(history);
  emit historyChanged();
}

void AppState::setUninstallStep(std::optional<UninstallStep> step) {
  uninstallStep_ = std::move(step);
  emit uninstallStepChanged();
}

// The purgeable space follows every assignment, so it is current when diskChanged arrives.
void AppState::setDisk(std::optional<DiskInfo> disk) {
  const bool changed = disk_ != disk;
  disk_ = std::move(disk);
  Flows::refreshPurgeable(*this);
  if (changed) emit diskChanged();
}

// ---- Compared assignments

void AppState::setHoveredCategory(std::optional<std::string> key) {
  assign(hoveredCategory_, std::move(key), &AppState::hoveredCategoryChanged);
}
void AppState::setProtectedPaths(std::vector<std::string> paths) {
  assign(protectedPaths_, std::move(paths), &AppState::protectedPathsChanged);
}
void AppState::setPermanentDelete(bool permanent) {
  assign(permanentDelete_, permanent, &AppState::permanentDeleteChanged);
}
void AppState::setCleanPhase(std::optional<CleanPhase> phase) {
  assign(cleanPhase_, std::move(phase), &AppState::cleanPhaseChanged);
}
void AppState::setTrash(std::optional<TrashInfo> trash) { assign(trash_, std::move(trash), &AppState::trashChanged); }

void AppState::setPhase(Phase phase) { assign(phase_, std::move(phase), &AppState::phaseChanged); }
void AppState::setFullDiskAccess(bool granted) { assign(fullDiskAccess_, granted, &AppState::fullDiskAccessChanged); }
void AppState::setScanSkippedProtected(bool skipped) {
  assign(scanSkippedProtected_, skipped, &AppState::scanSkippedProtectedChanged);
}
void AppState::setPurgeableBytes(uint64_t bytes) { assign(purgeableBytes_, bytes, &AppState::purgeableBytesChanged); }
void AppState::setScanError(std::optional<std::string> message) {
  assign(scanError_, std::move(message), &AppState::scanErrorChanged);
}
void AppState::setSelection(std::set<std::string> paths) {
  assign(selection_, std::move(paths), &AppState::selectionChanged);
}
void AppState::setInstalledApps(std::vector<InstalledApp> apps) {
  assign(installedApps_, std::move(apps), &AppState::installedAppsChanged);
}

}  // namespace velloran

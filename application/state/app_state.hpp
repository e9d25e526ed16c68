#pragma once
// The application state: the scan and its results, the selection, the clean with the Trash and
// the history, and the uninstaller. Windows, pages and menus read its properties and call its
// operations; every flow that runs an agent command is an operation that folds the command's
// events into the properties. It lives on the main thread for the life of the process. The
// space map, the explorer and the development page have state objects of their own
// (SpaceMapState, ExplorerState, InventoryState), which use this one's public operations.
//
// Observation: each property has its own change signal. Assigning a value equal to the
// current one emits nothing, except for `categories` and `history`, which emit on every
// assignment, and `uninstallStep`, which is never compared. Changes made in place (a batch
// appended to a category, paths added to or removed from the selection, one category
// dropped) always emit. Every assignment of `disk`, equal or not, re-reads the purgeable
// space before `diskChanged` is emitted.
//
// The flows live in their own source files (scan_flow, selection, access_recheck, schedule,
// mock_data, clean_flow, uninstall_flow); their steps are AppState::Flows (app_state_flows.hpp)
// and write through the private setters.

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app_state_types.hpp"
#include "history_session.hpp"
#include "records.hpp"
#include "unkept_flows.hpp"

namespace velloran {

namespace platform {
class AppActivation;
class Clock;
class Defaults;
class Pasteboard;
class RunningApps;
class VolumeInfo;
}  // namespace platform

class FlowTask;
struct AppStateProbe;  // the tests' view of the private operations

class AppState final : public QObject {
  Q_OBJECT

 public:
  // The services the state was built with, for pages that need the same running-application
  // list, clock and pasteboard the state uses.
  platform::RunningApps& runningApps() const { return runningApps_; }
  const platform::Clock& clock() const { return clock_; }
  platform::Pasteboard& pasteboard() const { return pasteboard_; }
  // The volume services, for the explorer's list of mounted volumes.
  const platform::VolumeInfo& volumes() const { return volumes_; }

  // What the state takes from the platform. Every service must outlive the state.
  struct Services {
    platform::Defaults& defaults;
    platform::RunningApps& runningApps;
    platform::AppActivation& activation;
    const platform::VolumeInfo& volumes;
    const platform::Clock& clock;
    std::chrono::milliseconds scheduleInterval = std::chrono::hours(1);  // between schedule checks
    platform::Pasteboard* pasteboard = nullptr;                          // none: the system's
  };

  // The values at launch; reads the history and the whitelist, starts the schedule check and
  // listens for activation and for applications launching or quitting.
  explicit AppState(Services services, QObject* parent = nullptr);
  ~AppState() override;

  // ---- The scan and the volume

  const Phase& phase() const { return phase_; }
  bool fullDiskAccess() const { return fullDiskAccess_; }  // as the agent last reported it
  bool scanSkippedProtected() const { return scanSkippedProtected_; }
  const std::optional<DiskInfo>& disk() const { return disk_; }
  uint64_t purgeableBytes() const { return purgeableBytes_; }
  // One entry per category key, in the order in which each key first arrived.
  const std::vector<CategoryResult>& categories() const { return categories_; }
  const std::optional<std::string>& scanError() const { return scanError_; }
  // The paths of the items chosen for cleaning.
  const std::set<std::string>& selection() const { return selection_; }

  // ---- Clean, Trash and history

  const std::optional<std::string>& hoveredCategory() const { return hoveredCategory_; }
  const std::optional<CleanPhase>& cleanPhase() const { return cleanPhase_; }  // none: no review sheet
  const std::optional<TrashInfo>& trash() const { return trash_; }
  bool permanentDelete() const { return permanentDelete_; }                           // never stored
  const std::vector<HistorySession>& history() const { return history_; }             // newest first
  const std::vector<std::string>& protectedPaths() const { return protectedPaths_; }  // the whitelist

  // ---- Uninstall

  const std::vector<InstalledApp>& installedApps() const { return installedApps_; }
  const std::optional<UninstallStep>& uninstallStep() const { return uninstallStep_; }  // none: no sheet

  // ---- What pages assign directly

  void setHoveredCategory(std::optional<std::string> key);
  void setProtectedPaths(std::vector<std::string> paths);  // after each whitelist change
  void setPermanentDelete(bool permanent);
  void setCleanPhase(std::optional<CleanPhase> phase);  // none closes the review sheet
  void setTrash(std::optional<TrashInfo> trash);
  void setUninstallStep(std::optional<UninstallStep> step);

  // ---- Scan flow (scan_flow.cpp)

  // Cancels a running scan, clears the results and the selection, and scans anew: "status",
  // then "scan". Returns at once; the scan goes on on the main thread.
  void rescan();

  // Categories marked preselected, largest first (equal sizes in the order of categories()).
  // The pointers stay valid until categories() next changes.
  std::vector<const CategoryResult*> recommended() const;
  // The same for the categories that need review.
  std::vector<const CategoryResult*> reviewNeeded() const;
  // The entry for a category key, or null; valid until categories() next changes.
  const CategoryResult* category(const std::string& key) const;
  // The selected items of a category, in the category's order.
  std::vector<Item> selectedItems(const std::string& key) const;

  // Whether the user wants the items of preselected categories selected as they arrive.
  bool autoSelectRecommended() const;

  // ---- Selection (selection.cpp)

  // The name of the running program that holds the item, or none. A holder with a bundle
  // identifier holds it only while such an application runs; one without is always taken
  // to be running.
  std::optional<std::string> holder(const Item& item) const;
  // Needs no elevation and is held by nothing.
  bool isSelectable(const Item& item) const;

  // Deselects a selected item; selects any other item that nothing holds (elevation or not).
  void toggle(const Item& item);
  void selectRecommended();
  void selectNone();
  void selectEverything();
  // Adds the selectable items of the category last used strictly more than `days` days ago.
  void selectStale(const std::string& key, int64_t days);
  // false: deselects every item of the category; true: selects its selectable items.
  void setAll(const std::string& key, bool selected);

  // ---- Review, clean and Trash (clean_flow.cpp)

  // Opens the review sheet on the selection; nothing happens while the selection is empty.
  void beginReview();
  // The selected items that regenerate by themselves: deleted directly even while permanent
  // deletion is off. A selected path that matches no item of the results is never one.
  std::set<std::string> selectedScratchPaths() const;
  // Cleans the whole selection: the items deleted directly first, then those moved to the
  // Trash, one agent request each; records what each request removed in the history,
  // refreshes the volume's totals (and the Trash after something went there), takes the
  // removed items out of the results and the selection and shows the outcome. A path the
  // agent never answered for counts as failed. Ignored while a clean or Trash emptying runs.
  void confirmClean();
  // Permanently deletes the paths of the last Trash status, when there are any; the outcome's
  // freed bytes are what the agent says it deleted. Ignored while a clean runs.
  void emptyTrash();
  // "Never Clean This", on an item of the results or on a folder of the explorer: puts the
  // path on the whitelist, mirrors the whitelist in protectedPaths() and takes every item at
  // the path or below it out of the selection and the results. When the whitelist cannot hold
  // the path (its file cannot be read or written, or the path holds a line break), nothing
  // changes and the sentence to show the user is returned.
  [[nodiscard]] std::optional<std::string> neverClean(const std::string& path);
  // Puts a session first in the history: through the history file, or in memory only in
  // demonstration mode.
  void recordHistory(HistorySession session);
  // "status" as the next step of `task`, for the volume's totals after a removal (Full Disk
  // Access is not touched); then `next`.
  void refreshDisk(FlowTask& task, std::function<void(FlowTask&)> next);
  // A feature state's removal took something off the disk (a developer-tool removal): announced
  // as the state's own removals are.
  void announceRemoval();

  // ---- Uninstall (uninstall_flow.cpp)

  // Lists the installed applications once: only while installedApps() is empty.
  void loadAppsIfNeeded();
  // Opens the uninstall sheet and plans the removal of these applications; nothing for an
  // empty list. Only the latest request's plans reach the sheet, and only while it still
  // waits for them. When no plan comes back, the sheet says so (the unplanned step).
  void requestUninstall(std::vector<InstalledApp> apps);
  // Moves the planned paths to the Trash, records the removal in the history and takes the
  // removed applications out of installedApps(). Only from the review step. Each application
  // (its link and bundle) goes first; the rest of its plan follows only when it went, so an
  // application that stays keeps its data. The outcome names the applications whose bundle
  // went and those whose bundle stayed, and every path sent that stayed with the agent's
  // reason.
  void confirmUninstall();

 public slots:
  // The application became the active one: re-checks Full Disk Access when it is missing.
  void applicationBecameActive();

 signals:
  void phaseChanged();
  void fullDiskAccessChanged();
  void scanSkippedProtectedChanged();
  void diskChanged();
  void purgeableBytesChanged();
  void categoriesChanged();
  void scanErrorChanged();
  void selectionChanged();
  // Some application launched or quit: views that show holder() judge their items anew.
  void processGenerationChanged();

  void hoveredCategoryChanged();
  void cleanPhaseChanged();
  void trashChanged();
  void permanentDeleteChanged();
  void historyChanged();
  void protectedPathsChanged();

  void installedAppsChanged();
  void uninstallStepChanged();

  // The application removed something from the disk: a clean or the emptied Trash removed at
  // least one path, an uninstall moved at least one to the Trash, or a developer tool was
  // removed. What a page listed of the disk may be gone. A demonstration removes nothing.
  void removedFromDisk();

 private:
  friend struct AppStateProbe;
  struct Flows;

  // Whole-value assignments of the flows' properties (app_state.cpp).
  void setPhase(Phase phase);
  void setFullDiskAccess(bool granted);
  void setScanSkippedProtected(bool skipped);
  void setDisk(std::optional<DiskInfo> disk);
  void setPurgeableBytes(uint64_t bytes);
  void setCategories(std::vector<CategoryResult> categories);
  void setScanError(std::optional<std::string> message);
  void setSelection(std::set<std::string> paths);
  void setHistory(std::vector<HistorySession> history);
  void setInstalledApps(std::vector<InstalledApp> apps);

  // Stores `value` and emits `changed` unless it equals what is stored.
  template <class T>
  void assign(T& field, T value, void (AppState::*changed)());

  platform::Defaults& defaults_;
  platform::RunningApps& runningApps_;
  const platform::VolumeInfo& volumes_;
  const platform::Clock& clock_;

  Phase phase_ = Phase::idle();
  bool fullDiskAccess_ = true;  // until a report says otherwise
  bool scanSkippedProtected_ = false;
  std::optional<DiskInfo> disk_;
  uint64_t purgeableBytes_ = 0;
  std::vector<CategoryResult> categories_;
  std::optional<std::string> scanError_;
  std::set<std::string> selection_;
  std::optional<std::string> hoveredCategory_;
  std::optional<CleanPhase> cleanPhase_;
  std::optional<TrashInfo> trash_;
  bool permanentDelete_ = false;
  std::vector<HistorySession> history_;
  std::vector<std::string> protectedPaths_;
  std::shared_ptr<FlowTask> scanTask_;
  QTimer scheduleTask_;
  std::shared_ptr<FlowTask> recheckTask_;
  std::vector<InstalledApp> installedApps_;
  std::optional<UninstallStep> uninstallStep_;
  platform::Pasteboard& pasteboard_;
  uint64_t uninstallRequest_ = 0;  // the latest requestUninstall(), whose plans alone may land
  UnkeptFlows flows_{this};        // last: its flows are cancelled before anything they use goes
};

}  // namespace velloran

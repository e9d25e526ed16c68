#pragma once
// The steps of the application state's flows, private to their sources (scan_flow,
// selection, access_recheck, schedule, mock_data, clean_flow, uninstall_flow). Each works on
// the state it is given and writes through its private setters.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app_state.hpp"

namespace velloran {

struct AgentEvent;
class FlowTask;

namespace AgentClient {
enum class Permanent;
}

struct AppState::Flows {
  // Scan flow (scan_flow.cpp).
  static void scanStep(AppState& self, FlowTask& task);
  static void foldScanEvent(AppState& self, FlowTask& task, const AgentEvent& event, int64_t& finalResults);
  static void appendProgress(AppState& self, CategoryResult batch);
  static void applyResult(AppState& self, CategoryResult result);

  // Selection (selection.cpp).
  static void addToSelection(AppState& self, const std::vector<std::string>& paths);  // emits when any path is given
  static void pruneHeldSelection(AppState& self);
  static void applicationLaunchedOrQuit(AppState& self);

  // Access re-check and purgeable space (access_recheck.cpp).
  static void recheckAccessIfNeeded(AppState& self);
  static void refreshPurgeable(AppState& self);

  // Scheduled scans (schedule.cpp).
  static void startScheduleLoop(AppState& self, std::chrono::milliseconds interval);
  static void runScheduledScanIfDue(AppState& self);

  // Demonstration data (mock_data.cpp).
  static void loadMockData(AppState& self);

  // Clean and Trash (clean_flow.cpp).
  struct CleanRun;
  static void recordCleanBatch(AppState& self, const CleanRun& run, const std::set<std::string>& removed,
                               uint64_t bytes, bool permanent);
  static void showCleanOutcome(AppState& self, const CleanRun& run);
  static void demonstrateClean(AppState& self, CleanRun& run);
  static void cleanBatch(AppState& self, FlowTask& task, std::shared_ptr<CleanRun> run, AgentClient::Permanent batch);
  static void finishClean(AppState& self, FlowTask& task, std::shared_ptr<CleanRun> run);
  // Reads the Trash's contents as the next step of `task`; then `next`.
  static void refreshTrashThen(AppState& self, FlowTask& task, std::function<void(FlowTask&)> next);
  static void removeItems(AppState& self, const std::set<std::string>& paths);

  // Uninstall (uninstall_flow.cpp).
  struct UninstallRun;
  struct UninstallBatch;
  // Moves `paths` to the Trash as the next step of `task` and counts the answers into `run`;
  // then `next`. Nothing is sent for no paths.
  static void uninstallBatch(AppState& self, FlowTask& task, std::shared_ptr<UninstallRun> run,
                             std::vector<std::string> paths, std::function<void(FlowTask&)> next);
  static void finishUninstall(AppState& self, const UninstallRun& run);
};

}  // namespace velloran

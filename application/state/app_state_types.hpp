#pragma once
// The small value types of the application state that pages switch on: where the scan
// stands, the review sheet's state and the uninstall sheet's step.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "records.hpp"

namespace velloran {

// A value that is exactly one of its cases, with the same is<>/get<> helpers as AgentEvent.
template <class Self, class... Cases>
struct OneOf {
  std::variant<Cases...> value;

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&value);
  }

  template <class Case>
  static Self of(Case c) {
    Self self;
    self.value = std::move(c);
    return self;
  }
};

// ---- Phase: where the cleanup scan stands. Compared case and payload alike.

struct PhaseScanning {
  int64_t done = 0;  // categories that have reported their final list
  int64_t total = 0;
  friend bool operator==(const PhaseScanning&, const PhaseScanning&) = default;
};
// No scan has run since launch.
struct PhaseIdle {
  friend bool operator==(const PhaseIdle&, const PhaseIdle&) = default;
};
// The last scan (or its attempt) has ended.
struct PhaseReady {
  friend bool operator==(const PhaseReady&, const PhaseReady&) = default;
};

struct Phase : OneOf<Phase, PhaseScanning, PhaseIdle, PhaseReady> {
  using Scanning = PhaseScanning;
  using Idle = PhaseIdle;
  using Ready = PhaseReady;

  static Phase scanning(int64_t done, int64_t total) { return of(Scanning{done, total}); }
  static Phase idle() { return of(Idle{}); }
  static Phase ready() { return of(Ready{}); }

  friend bool operator==(const Phase& a, const Phase& b) { return a.value == b.value; }
};

// ---- CleanPhase: the review sheet's state (none while no sheet is shown). Compared case
// and payload alike.

// A clean or Trash emptying runs; `done` of `total` paths have been answered.
struct CleanPhaseWorking {
  int64_t done = 0;
  int64_t total = 0;
  friend bool operator==(const CleanPhaseWorking&, const CleanPhaseWorking&) = default;
};
// The outcome the review sheet shows.
struct CleanPhaseFinished {
  uint64_t freed = 0;                     // deleted directly (after emptying the Trash: what the agent deleted)
  uint64_t trashedBytes = 0;              // moved to the Trash
  int64_t failed = 0;                     // paths that failed
  std::optional<std::string> failReason;  // the first failure's text
  friend bool operator==(const CleanPhaseFinished&, const CleanPhaseFinished&) = default;
};
// The sheet shows the selection for confirmation.
struct CleanPhaseReviewing {
  friend bool operator==(const CleanPhaseReviewing&, const CleanPhaseReviewing&) = default;
};

struct CleanPhase : OneOf<CleanPhase, CleanPhaseWorking, CleanPhaseFinished, CleanPhaseReviewing> {
  using Working = CleanPhaseWorking;
  using Finished = CleanPhaseFinished;
  using Reviewing = CleanPhaseReviewing;

  static CleanPhase working(int64_t done, int64_t total) { return of(Working{done, total}); }
  static CleanPhase finished(uint64_t freed, uint64_t trashedBytes, int64_t failed,
                             std::optional<std::string> failReason) {
    return of(Finished{freed, trashedBytes, failed, std::move(failReason)});
  }
  static CleanPhase reviewing() { return of(Reviewing{}); }

  friend bool operator==(const CleanPhase& a, const CleanPhase& b) { return a.value == b.value; }
};

// ---- UninstallStep: the uninstall sheet's step (none while no sheet is shown). Never
// compared: every assignment notifies.

// Plans are being made for these applications.
struct UninstallStepLoading {
  std::vector<InstalledApp> apps;
};
// The plans to confirm, the names of applications without a plan and why.
struct UninstallStepReview {
  std::vector<UninstallPlan> plans;
  std::vector<std::string> droppedNames;
  std::optional<std::string> dropReason;
};
// The removal runs.
struct UninstallStepWorking {
  int64_t done = 0;
  int64_t total = 0;
};
// A planned path that is still where it was, and why, in the agent's words when it gave any.
struct UninstallFailure {
  std::string path;
  std::optional<std::string> reason;
};
// The outcome. An application counts as uninstalled only when its bundle went to the Trash;
// every planned application is in exactly one of the two name lists, in plan order.
struct UninstallStepFinished {
  std::string summary;  // the application's name for one plan, else the number of plans and " apps"
  uint64_t freed = 0;
  int64_t failed = 0;
  std::vector<std::string> uninstalledNames;  // bundle gone
  std::vector<std::string> keptNames;         // bundle still in place
  std::vector<UninstallFailure> failures;     // the paths not removed, in the order they were sent
};
// No plan could be made for any requested application (removed meanwhile, say): nothing was
// touched, and the sheet says so.
struct UninstallStepUnplanned {
  std::vector<std::string> names;     // the requested applications, in request order
  std::optional<std::string> reason;  // the agent's first error text
};

struct UninstallStep : OneOf<UninstallStep, UninstallStepLoading, UninstallStepReview, UninstallStepWorking,
                             UninstallStepFinished, UninstallStepUnplanned> {
  using Loading = UninstallStepLoading;
  using Review = UninstallStepReview;
  using Working = UninstallStepWorking;
  using Finished = UninstallStepFinished;
  using Unplanned = UninstallStepUnplanned;
};

}  // namespace velloran

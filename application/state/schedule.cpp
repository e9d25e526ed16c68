// Scans on the user's daily or weekly schedule, checked once an interval (an hour), never at
// launch.

#include "app_state.hpp"
#include "clock.hpp"
#include "default_keys.hpp"
#include "defaults.hpp"
#include "state_rules.hpp"

namespace velloran {

// The loop lives as long as the state; nothing stops it. A check that finds another flow busy
// simply waits for the next one.
void AppState::startScheduleLoop(std::chrono::milliseconds interval) {
  scheduleTask_.setTimerType(Qt::PreciseTimer);
  scheduleTask_.setInterval(interval);
  connect(&scheduleTask_, &QTimer::timeout, this, &AppState::runScheduledScanIfDue);
  scheduleTask_.start();
}

void AppState::runScheduledScanIfDue() {
  std::optional<std::string> schedule;
  if (const auto text = defaults_.text(DefaultKeys::scanSchedule)) schedule = text->toStdString();
  const auto period = state_rules::schedulePeriod(schedule);
  if (!period) return;
  if (phase_.is<Phase::Scanning>()) return;
  if (cleanPhase_) return;  // a review sheet is open or a clean is under way
  const auto lastScan = defaults_.floatingPoint(DefaultKeys::lastScanDate);
  if (state_rules::scheduledScanDue(*period, lastScan, clock_.secondsSince1970())) rescan();
}

}  // namespace velloran

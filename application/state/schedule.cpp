// Scans on the user's daily or weekly schedule, checked once an interval (an hour), never at
// launch.

#include "app_state.hpp"
#include "app_state_flows.hpp"
#include "clock.hpp"
#include "default_keys.hpp"
#include "defaults.hpp"
#include "state_rules.hpp"

namespace velloran {

// The loop lives as long as the state; nothing stops it. A check that finds another flow busy
// simply waits for the next one.
void AppState::Flows::startScheduleLoop(AppState& self, std::chrono::milliseconds interval) {
  self.scheduleTask_.setTimerType(Qt::PreciseTimer);
  self.scheduleTask_.setInterval(interval);
  connect(&self.scheduleTask_, &QTimer::timeout, &self, [&self] { runScheduledScanIfDue(self); });
  self.scheduleTask_.start();
}

void AppState::Flows::runScheduledScanIfDue(AppState& self) {
  std::optional<std::string> schedule;
  if (const auto text = self.defaults_.text(DefaultKeys::scanSchedule)) schedule = text->toStdString();
  const auto period = state_rules::schedulePeriod(schedule);
  if (!period) return;
  if (self.phase_.is<Phase::Scanning>()) return;
  if (self.cleanPhase_) return;  // a review sheet is open or a clean is under way
  const auto lastScan = self.defaults_.floatingPoint(DefaultKeys::lastScanDate);
  if (state_rules::scheduledScanDue(*period, lastScan, self.clock_.secondsSince1970())) self.rescan();
}

}  // namespace velloran

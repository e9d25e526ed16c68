// Noticing that the user granted Full Disk Access while the application was in the
// background, and keeping the purgeable space in step with the volume's totals.

#include <memory>

#include "agent_client.hpp"
#include "app_state.hpp"
#include "app_state_flows.hpp"
#include "demonstration.hpp"
#include "flow_task.hpp"
#include "state_rules.hpp"
#include "volume_info.hpp"

namespace velloran {
namespace {

// What demonstration mode shows whatever the volume holds.
constexpr uint64_t kDemonstrationPurgeableBytes = 25'098'527'744;

}  // namespace

void AppState::Flows::recheckAccessIfNeeded(AppState& self) {
  if (self.fullDiskAccess_) return;
  if (self.phase_.is<Phase::Scanning>()) return;
  if (self.cleanPhase_) return;  // the review sheet is open or a clean runs
  if (demonstrationMode()) return;
  if (self.recheckTask_) return;  // one re-check at a time

  auto granted = std::make_shared<bool>(false);
  self.recheckTask_ = FlowTask::start(&self, [&self, granted](FlowTask& task) {
    task.follow(
        AgentClient::run("status"),
        [&self, granted](FlowTask&, const AgentEvent& event) {
          // Errors (the agent missing, for instance) change nothing: the next activation
          // tries again.
          const auto* status = event.get<AgentEvent::Status>();
          if (status == nullptr) return;
          if (status->disk) self.setDisk(*status->disk);
          *granted = status->fullDiskAccess;  // the last report counts
        },
        [&self, granted](FlowTask& step) {
          if (*granted && !step.isCancelled()) {
            self.setFullDiskAccess(true);
            self.rescan();  // so that the protected folders are included at once
          }
          self.recheckTask_.reset();
        });
  });
}

void AppState::Flows::refreshPurgeable(AppState& self) {
  if (demonstrationMode()) {
    self.setPurgeableBytes(kDemonstrationPurgeableBytes);
    return;
  }
  self.setPurgeableBytes(state_rules::purgeableBytes(self.volumes_.rootVolumeCapacities()));
}

}  // namespace velloran

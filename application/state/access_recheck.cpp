// Noticing that the user granted Full Disk Access while the application was in the
// background, and keeping the purgeable space in step with the volume's totals.

#include <memory>

#include "agent_client.hpp"
#include "app_state.hpp"
#include "demonstration.hpp"
#include "flow_task.hpp"
#include "state_rules.hpp"
#include "volume_info.hpp"

namespace velloran {
namespace {

// What demonstration mode shows whatever the volume holds.
constexpr uint64_t kDemonstrationPurgeableBytes = 25'098'527'744;

}  // namespace

void AppState::recheckAccessIfNeeded() {
  if (fullDiskAccess_) return;
  if (phase_.is<Phase::Scanning>()) return;
  if (cleanPhase_) return;  // the review sheet is open or a clean runs
  if (demonstrationMode()) return;
  if (recheckTask_) return;  // one re-check at a time

  auto granted = std::make_shared<bool>(false);
  recheckTask_ = FlowTask::start(this, [this, granted](FlowTask& task) {
    task.follow(
        AgentClient::run("status"),
        [this, granted](FlowTask&, const AgentEvent& event) {
          // Errors (the agent missing, for instance) change nothing: the next activation
          // tries again.
          const auto* status = event.get<AgentEvent::Status>();
          if (status == nullptr) return;
          if (status->disk) setDisk(*status->disk);
          *granted = status->fullDiskAccess;  // the last report counts
        },
        [this, granted](FlowTask& step) {
          if (*granted && !step.isCancelled()) {
            setFullDiskAccess(true);
            rescan();  // so that the protected folders are included at once
          }
          recheckTask_.reset();
        });
  });
}

void AppState::refreshPurgeable() {
  if (demonstrationMode()) {
    setPurgeableBytes(kDemonstrationPurgeableBytes);
    return;
  }
  setPurgeableBytes(state_rules::purgeableBytes(volumes_.rootVolumeCapacities()));
}

}  // namespace velloran

// The space map: the agent's "space-map" measurement of the volume in buckets, folded into the
// space-map properties as its events arrive.

#include "agent_client.hpp"
#include "app_state.hpp"
#include "flow_task.hpp"

namespace velloran {

// The byte figures and the off-volume roots keep their old values until the new run reports
// its own, so the breakdown does not flash empty figures while it waits.
void AppState::reloadSpaceMap() {
  if (spaceMapLoading_) return;
  setSpaceMapLoading(true);
  setSpaceMapError(std::nullopt);
  setSpaceMapComplete(false);
  setSpaceBuckets({});

  flows_.start([this](FlowTask& task) {
    task.follow(
        AgentClient::run("space-map"),
        [this](FlowTask&, const AgentEvent& event) {
          if (const auto* started = event.get<AgentEvent::SpaceMapStarted>()) {
            setSpaceTotalBytes(started->totalBytes);
            setSpaceFreeBytes(started->freeBytes);
            setSpaceUsedBytes(started->usedBytes);
          } else if (const auto* bucket = event.get<AgentEvent::SpaceBucket>()) {
            spaceBuckets_.push_back(bucket->bucket);
            emit spaceBucketsChanged();
          } else if (const auto* finished = event.get<AgentEvent::SpaceMapFinished>()) {
            setSpaceUnaccountedBytes(finished->unaccountedBytes);
            setSpaceOffVolumeRoots(finished->offVolumeRoots);
            setSpaceMapComplete(true);
          } else if (const auto* error = event.get<AgentEvent::Error>()) {
            // The measurement goes on: buckets that still arrive are shown beside the error.
            setSpaceMapError(error->message);
          }
        },
        [this](FlowTask&) { setSpaceMapLoading(false); });
  });
}

void AppState::forgetSpaceMap() { setSpaceBuckets({}); }

}  // namespace velloran

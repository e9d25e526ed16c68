// The space map: the agent's "space-map" measurement of the volume in buckets, folded into the
// space map as its events arrive.

#include "space_map_state.hpp"

#include "agent_client.hpp"
#include "flow_task.hpp"

namespace velloran {

SpaceMapState::SpaceMapState(QObject* parent) : QObject(parent) {}

SpaceMapState::~SpaceMapState() = default;

void SpaceMapState::announce() {
  if (map_.takeChange()) emit changed();
}

// The byte figures and the off-volume roots keep their old values until the new run reports
// its own, so the breakdown does not flash empty figures while it waits.
void SpaceMapState::reloadSpaceMap() {
  if (map().loading) return;
  map_.set(&SpaceMap::loading, true);
  map_.set(&SpaceMap::error, std::nullopt);
  map_.set(&SpaceMap::complete, false);
  map_.set(&SpaceMap::buckets, {});
  announce();

  flows_.start([this](FlowTask& task) {
    task.follow(
        AgentClient::run("space-map"),
        [this](FlowTask&, const AgentEvent& event) {
          if (const auto* started = event.get<AgentEvent::SpaceMapStarted>()) {
            map_.set(&SpaceMap::totalBytes, started->totalBytes);
            map_.set(&SpaceMap::freeBytes, started->freeBytes);
            map_.set(&SpaceMap::usedBytes, started->usedBytes);
          } else if (const auto* bucket = event.get<AgentEvent::SpaceBucket>()) {
            map_.edit().buckets.push_back(bucket->bucket);
          } else if (const auto* finished = event.get<AgentEvent::SpaceMapFinished>()) {
            map_.set(&SpaceMap::unaccountedBytes, finished->unaccountedBytes);
            map_.set(&SpaceMap::offVolumeRoots, finished->offVolumeRoots);
            map_.set(&SpaceMap::complete, true);
          } else if (const auto* error = event.get<AgentEvent::Error>()) {
            // The measurement goes on: buckets that still arrive are shown beside the error.
            map_.set(&SpaceMap::error, error->message);
          }
          announce();
        },
        [this](FlowTask&) {
          map_.set(&SpaceMap::loading, false);
          announce();
        });
  });
}

void SpaceMapState::forgetBuckets() {
  map_.set(&SpaceMap::buckets, {});
  announce();
}

}  // namespace velloran

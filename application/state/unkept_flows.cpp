/*
 * Keeps weak handles to the flows it starts, so that its destructor can cancel the ones still
 * alive.
 */
#include "unkept_flows.hpp"

#include <utility>

namespace velloran {

UnkeptFlows::~UnkeptFlows() {
  for (const auto& unkept : tasks_) {
    if (const auto task = unkept.lock()) task->cancel();
  }
}

std::shared_ptr<FlowTask> UnkeptFlows::start(FlowTask::Step first) {
  // Dropping expired handles here stops the list from growing with every finished flow.
  std::erase_if(tasks_, [](const std::weak_ptr<FlowTask>& task) { return task.expired(); });
  auto task = FlowTask::start(owner_, std::move(first));
  tasks_.push_back(task);
  return task;
}

}  // namespace velloran

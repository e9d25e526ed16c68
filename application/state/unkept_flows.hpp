#pragma once
// The flows of a state object that nobody keeps a handle to (a clean, a removal, a
// measurement, a copy): each runs to the end of its stream, but is cancelled with its owner so
// that no step of it runs against a state that is gone. A removal's agent is left to finish its
// work all the same.

#include <memory>
#include <vector>

#include "flow_task.hpp"

class QObject;

namespace velloran {

class UnkeptFlows {
 public:
  // The flows' steps run with `owner` as their context; `owner` must outlive this object.
  explicit UnkeptFlows(QObject* owner) : owner_(owner) {}
  ~UnkeptFlows();
  UnkeptFlows(const UnkeptFlows&) = delete;
  UnkeptFlows& operator=(const UnkeptFlows&) = delete;

  // Starts a flow whose first step runs on a later turn of the event loop (FlowTask::start).
  std::shared_ptr<FlowTask> start(FlowTask::Step first);

 private:
  QObject* owner_;
  std::vector<std::weak_ptr<FlowTask>> tasks_;
};

}  // namespace velloran

#include "flow_task.hpp"

#include <QObject>
#include <QTimer>

#include <utility>

namespace velloran {

std::shared_ptr<FlowTask> FlowTask::start(QObject* context, Step first) {
  std::shared_ptr<FlowTask> task(new FlowTask());
  QTimer::singleShot(0, context, [task, first = std::move(first)] {
    if (!task->cancelled_) first(*task);
  });
  return task;
}

FlowTask::~FlowTask() { releaseStream(); }

void FlowTask::cancel() {
  if (cancelled_) return;
  cancelled_ = true;
  releaseStream();
  keepAlive_.reset();  // may end this flow's life, so nothing may follow it here
}

// The stream may be the one whose signal is being delivered right now, so it is cancelled at
// once (no further event, its child terminated) but deleted only on a later turn.
void FlowTask::releaseStream() {
  if (stream_ == nullptr) return;
  stream_->cancel();
  stream_->deleteLater();
  stream_ = nullptr;
}

void FlowTask::follow(std::unique_ptr<AgentStream> stream, OnEvent onEvent, Step next) {
  if (cancelled_) return;
  releaseStream();
  stream_ = stream.release();
  keepAlive_ = shared_from_this();
  const std::weak_ptr<FlowTask> weak = weak_from_this();

  QObject::connect(stream_, &AgentStream::received, stream_, [weak, onEvent = std::move(onEvent)](const AgentEvent& e) {
    const std::shared_ptr<FlowTask> task = weak.lock();  // alive until the step returns
    if (task && !task->cancelled_) onEvent(*task, e);
  });
  QObject::connect(stream_, &AgentStream::finished, stream_, [weak, next = std::move(next)] {
    const std::shared_ptr<FlowTask> task = weak.lock();
    if (!task) return;
    task->keepAlive_.reset();
    if (!task->cancelled_) next(*task);
  });
}

}  // namespace velloran

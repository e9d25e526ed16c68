#pragma once
// One run of a flow of the application state: a chain of steps on the main thread, each
// reading one agent stream to its end. A flow's handle lets its owner cancel it; a cancelled
// flow receives nothing more from its stream (whose read-only child is terminated) and none
// of its steps runs again, so it changes nothing after its cancellation.
//
// A flow keeps itself alive while it waits for its next step, so a flow that nobody holds a
// handle to still runs to the end of its stream.

#include <functional>
#include <memory>

#include "agent_stream.hpp"

class QObject;

namespace velloran {

class FlowTask : public std::enable_shared_from_this<FlowTask> {
 public:
  using Step = std::function<void(FlowTask&)>;
  using OnEvent = std::function<void(FlowTask&, const AgentEvent&)>;

  // A new flow whose first step runs on a later turn of the event loop, never inside the
  // caller, and not at all once the flow is cancelled or `context` is gone.
  static std::shared_ptr<FlowTask> start(QObject* context, Step first);

  ~FlowTask();
  FlowTask(const FlowTask&) = delete;
  FlowTask& operator=(const FlowTask&) = delete;

  bool isCancelled() const { return cancelled_; }

  // Stops the flow where it stands: its stream is cancelled and no step of it runs again.
  void cancel();

  // Reads `stream`: `onEvent` for every event, then `next` once the stream has ended. Neither
  // runs after cancel(); both get this flow, alive for the length of the call. The stream
  // this flow read before is let go.
  void follow(std::unique_ptr<AgentStream> stream, OnEvent onEvent, Step next);

 private:
  FlowTask() = default;
  void releaseStream();

  bool cancelled_ = false;
  AgentStream* stream_ = nullptr;        // owned; disposed of on a later turn of the event loop
  std::shared_ptr<FlowTask> keepAlive_;  // set while a stream of this flow is open
};

}  // namespace velloran

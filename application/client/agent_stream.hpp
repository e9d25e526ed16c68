#pragma once
// The events of one agent child, delivered on the thread that started it (the main thread)
// in the order of the agent's lines. A background reader reads and decodes the output; a
// background writer, when there is a request, writes it to the child's standard input and
// closes it. The stream ends (finished()) once the output has closed and the child exited.

#include <QMetaType>
#include <QObject>

#include <memory>
#include <optional>
#include <string>

#include "agent_event.hpp"
#include "child_process.hpp"

namespace velloran {

class AgentStream final : public QObject {
  Q_OBJECT

 public:
  // What cancelling (or dropping) the stream does to a child that still runs. A read-only
  // command is terminated; a removal is left to finish, so that no path is cut off halfway
  // because its consumer went away or the application quit.
  enum class OnCancel { terminateChild, letChildFinish };

  // Starts the child now through `processes`, whether or not anyone listens. A failed start
  // gives a stream that carries one error event with `failurePrefix` followed by the system's
  // description. `processes` must outlive the stream.
  static std::unique_ptr<AgentStream> start(const child_process::Spec& spec, std::optional<std::string> input,
                                            OnCancel onCancel, const std::string& failurePrefix,
                                            child_process::Processes& processes = child_process::systemProcesses());

  // A stream without a child that carries one error event with `message`, then ends.
  static std::unique_ptr<AgentStream> failing(const std::string& message);

  // Dropping the stream cancels it.
  ~AgentStream() override;

  // Delivers nothing more (no finished() either) and, for a read-only command whose child
  // still runs, sends it SIGTERM. A child that has already exited is left alone. Safe to call
  // from a slot connected to this stream, and more than once.
  void cancel();

  bool isFinished() const { return finished_; }
  bool isCancelled() const { return cancelled_; }

  // The streams whose end has not been delivered yet and that were not cancelled, over the
  // whole application. Tests wait for it to come to 0 to know that nothing the application
  // started is still to arrive, instead of waiting for a time.
  static int unended();

 signals:
  void received(const velloran::AgentEvent& event);
  void finished();

 private:
  struct Channel;

  AgentStream(std::shared_ptr<Channel> channel, OnCancel onCancel, child_process::Processes& processes);
  void drain();
  void settle();  // counts this stream as ended, once

  std::shared_ptr<Channel> channel_;
  OnCancel onCancel_;
  child_process::Processes& processes_;  // asked to end the child
  bool cancelled_ = false;
  bool finished_ = false;
  bool settled_ = false;
};

}  // namespace velloran

Q_DECLARE_METATYPE(velloran::AgentEvent)

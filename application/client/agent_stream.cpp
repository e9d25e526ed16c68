#include "agent_stream.hpp"

#include <atomic>

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QPointer>

#include <cerrno>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace velloran {
namespace {

constexpr const char* kLostConnection = "Lost connection to the cleaning engine.";

// The longest the main thread hands events to their readers in one go.
constexpr qint64 kDrainSliceNs = 8'000'000;

AgentEvent errorEvent(const std::string& message) { return AgentEvent{AgentEvent::Error{message}}; }

void closeQuietly(int fd) {
  if (fd >= 0) ::close(fd);
}

// Writes the whole request, then closes the pipe so the agent sees the end of its input. A
// child that has already exited makes the write fail; that is ignored, and SIGPIPE is held
// back in this thread so the failure cannot end the application.
void writeRequest(int fd, const std::string& request) {
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
  size_t written = 0;
  while (written < request.size()) {
    const ssize_t n = ::write(fd, request.data() + written, request.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    written += static_cast<size_t>(n);
  }
  ::close(fd);
}

}  // namespace

// What the background threads share with the stream. The stream may be gone while the reader
// still runs (a removal left to finish), so the reader holds this, not the stream.
struct AgentStream::Channel {
  std::mutex mutex;
  AgentStream* receiver = nullptr;  // null once the stream is cancelled or dropped
  std::deque<AgentEvent> pending;
  bool endQueued = false;
  bool drainPosted = false;

  // The child is reaped only after childGone is set under the lock, so a terminate request
  // sent while childGone is false can never reach a recycled process id.
  pid_t pid = -1;
  bool childGone = true;

  void post(std::vector<AgentEvent>&& events, bool end) {
    std::lock_guard lock(mutex);
    if (receiver == nullptr) return;
    for (AgentEvent& e : events) pending.push_back(std::move(e));
    if (end) endQueued = true;
    if (!drainPosted) {
      drainPosted = true;
      // Posted to the stream's own thread; a stream destroyed before it runs drops the call.
      QMetaObject::invokeMethod(
          receiver, [r = receiver] { r->drain(); }, Qt::QueuedConnection);
    }
  }

  void waitForExit() {
    siginfo_t info{};
    int r;
    do {
      r = ::waitid(P_PID, pid, &info, WEXITED | WNOWAIT);
    } while (r < 0 && errno == EINTR);
    {
      std::lock_guard lock(mutex);
      childGone = true;
    }
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }

  // The background reader: splits the output at line feeds, decodes each line here rather
  // than on the main thread, and hands the events over in order. Lines that do not decode
  // are dropped. After the end of output it waits for the child's exit, then ends the stream.
  static void readOutput(const std::shared_ptr<Channel>& channel, int fd) {
    bool lost = false;
    try {
      std::string buffer;
      size_t scanned = 0;  // bytes of buffer already searched for a line feed
      std::vector<char> chunk(64 * 1024);
      const auto decodeInto = [](std::vector<AgentEvent>& events, std::string_view line) {
        if (auto event = AgentEvent::decode(line)) events.push_back(std::move(*event));
      };
      for (;;) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0) {
          if (errno == EINTR) continue;
          lost = true;
          break;
        }
        if (n == 0) break;
        buffer.append(chunk.data(), static_cast<size_t>(n));
        std::vector<AgentEvent> events;
        size_t lineStart = 0;
        for (;;) {
          const size_t lineFeed = buffer.find('\n', scanned);
          if (lineFeed == std::string::npos) {
            scanned = buffer.size();
            break;
          }
          decodeInto(events, std::string_view(buffer).substr(lineStart, lineFeed - lineStart));
          lineStart = lineFeed + 1;
          scanned = lineStart;
        }
        buffer.erase(0, lineStart);
        scanned -= lineStart;
        if (!events.empty()) channel->post(std::move(events), false);
      }
      if (!lost && !buffer.empty()) {  // a last line without its line feed
        std::vector<AgentEvent> events;
        decodeInto(events, buffer);
        channel->post(std::move(events), false);
      }
    } catch (const std::exception&) {
      lost = true;  // out of memory: nothing may escape this thread
    }
    ::close(fd);
    if (lost) channel->post({errorEvent(kLostConnection)}, false);
    channel->waitForExit();
    channel->post({}, true);
  }
};

namespace {
std::atomic<int> g_unended{0};
}  // namespace

int AgentStream::unended() { return g_unended.load(); }

AgentStream::AgentStream(std::shared_ptr<Channel> channel, OnCancel onCancel, child_process::Processes& processes)
    : channel_(std::move(channel)), onCancel_(onCancel), processes_(processes) {
  ++g_unended;
  std::lock_guard lock(channel_->mutex);
  channel_->receiver = this;
}

void AgentStream::settle() {
  if (settled_) return;
  settled_ = true;
  --g_unended;
}

AgentStream::~AgentStream() { cancel(); }

std::unique_ptr<AgentStream> AgentStream::failing(const std::string& message) {
  auto channel = std::make_shared<Channel>();
  std::unique_ptr<AgentStream> stream(
      new AgentStream(channel, OnCancel::terminateChild, child_process::systemProcesses()));
  channel->post({errorEvent(message)}, true);
  return stream;
}

std::unique_ptr<AgentStream> AgentStream::start(const child_process::Spec& spec, std::optional<std::string> input,
                                                OnCancel onCancel, const std::string& failurePrefix,
                                                child_process::Processes& processes) {
  auto started = processes.start(spec);
  if (const auto* failure = std::get_if<std::string>(&started)) return failing(failurePrefix + *failure);
  const child_process::Child child = std::get<child_process::Child>(started);

  auto channel = std::make_shared<Channel>();
  channel->pid = child.pid;
  channel->childGone = false;
  std::unique_ptr<AgentStream> stream(new AgentStream(channel, onCancel, processes));
  try {
    std::thread(&Channel::readOutput, channel, child.output).detach();
  } catch (const std::exception& e) {
    // Without a reader nobody would reap the child or end the stream. The child sees its
    // output closed and finishes on its own.
    closeQuietly(child.output);
    closeQuietly(child.input);
    stream->cancel();
    return failing(failurePrefix + e.what());
  }
  if (child.input >= 0) {
    try {
      std::thread(writeRequest, child.input, std::move(input).value_or(std::string())).detach();
    } catch (const std::exception&) {
      closeQuietly(child.input);  // the agent reads an empty request and reports it
    }
  }
  return stream;
}

void AgentStream::cancel() {
  if (cancelled_) return;
  cancelled_ = true;
  settle();
  std::lock_guard lock(channel_->mutex);
  channel_->receiver = nullptr;
  channel_->pending.clear();
  if (onCancel_ == OnCancel::terminateChild && channel_->pid > 0 && !channel_->childGone) {
    processes_.terminate(channel_->pid);
  }
}

void AgentStream::drain() {
  const QPointer<AgentStream> self(this);
  // A large answer (a folder of a hundred thousand children) arrives faster than it can be
  // folded: after a slice of work the rest waits for a later turn of the event loop, so that
  // painting, input and timers are never held up for long.
  QElapsedTimer slice;
  slice.start();
  while (!cancelled_) {
    std::optional<AgentEvent> next;
    bool end = false;
    {
      std::lock_guard lock(channel_->mutex);
      if (!channel_->pending.empty() && slice.nsecsElapsed() >= kDrainSliceNs) {
        // drainPosted stays set: this call posts the next one itself.
        QMetaObject::invokeMethod(
            this,
            [s = self] {
              if (s) s->drain();
            },
            Qt::QueuedConnection);
        return;
      }
      if (!channel_->pending.empty()) {
        next.emplace(std::move(channel_->pending.front()));
        channel_->pending.pop_front();
      } else {
        channel_->drainPosted = false;
        end = channel_->endQueued;
      }
    }
    if (next) {
      emit received(*next);
      if (!self) return;  // a slot dropped the stream
      continue;
    }
    if (end && !finished_) {
      finished_ = true;
      emit finished();
      if (self) settle();  // after the slots, which may have started the next stream
    }
    return;
  }
}

}  // namespace velloran

#pragma once
// The parallel runner of "scan", "space-map" and "inventory": one worker thread per piece of
// work, all started at once, sending their results over one unbounded channel to the main
// thread, which is the only one that writes events. The channel closes when the last worker
// has dropped its sending end, so the main thread knows when everything has arrived.
//
//   runner::run<Message>(works,
//       [&](Message m) { emit(out, ...); },     // each message, in arrival order
//       [&] { save the cache; emit the closing event; });
//
// A worker's exception is caught in that worker: it is logged, the worker's sending end is
// dropped, and the other workers' messages still arrive. Nothing here throws across a thread.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "logging.hpp"

namespace velloran_agent::runner {

inline constexpr std::string_view kTarget = "velloran_agent::runner";

// An unbounded multi-producer, single-consumer channel. Senders are counted: when the last one
// is gone and the queue is drained, `receive` reports the end.
template <class Message>
class Channel {
  struct State {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<Message> queue;
    size_t senders = 0;
    bool receiving = true;
  };

 public:
  // One sending end. Copies count as further senders; `send` is safe from any thread, also on
  // one shared Sender.
  class Sender {
   public:
    Sender(const Sender& other) : state_(other.state_) { attach(); }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(const Sender&) = delete;
    Sender& operator=(Sender&&) = delete;
    ~Sender() { reset(); }

    // Queues the message; false (and the message dropped) when the receiving end is gone.
    bool send(Message message) const {
      if (!state_) return false;
      {
        std::lock_guard guard(state_->lock);
        if (!state_->receiving) return false;
        state_->queue.push_back(std::move(message));
      }
      state_->ready.notify_one();
      return true;
    }

    // Drops this sending end now.
    void reset() {
      if (!state_) return;
      bool last = false;
      {
        std::lock_guard guard(state_->lock);
        last = --state_->senders == 0;
      }
      if (last) state_->ready.notify_all();
      state_.reset();
    }

   private:
    friend class Channel;
    explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) { attach(); }
    void attach() {
      if (!state_) return;
      std::lock_guard guard(state_->lock);
      ++state_->senders;
    }
    std::shared_ptr<State> state_;
  };

  class Receiver {
   public:
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;
    ~Receiver() {
      if (!state_) return;
      std::lock_guard guard(state_->lock);
      state_->receiving = false;
      state_->queue.clear();
    }

    // The next message in arrival order; absent once every sender is gone and all was received.
    std::optional<Message> receive() {
      std::unique_lock guard(state_->lock);
      state_->ready.wait(guard, [&] { return !state_->queue.empty() || state_->senders == 0; });
      if (state_->queue.empty()) return std::nullopt;
      Message message = std::move(state_->queue.front());
      state_->queue.pop_front();
      return message;
    }

   private:
    friend class Channel;
    explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };

  static std::pair<Sender, Receiver> open() {
    auto state = std::make_shared<State>();
    return {Sender(state), Receiver(state)};
  }
};

template <class Message>
using Sender = typename Channel<Message>::Sender;

// One piece of work; it sends its results through the sender it is given.
template <class Message>
using Work = std::function<void(const Sender<Message>&)>;

namespace detail {

template <class Message>
void run_work(const Work<Message>& work, Sender<Message> sender) noexcept {
  try {
    work(sender);
  } catch (const std::exception& e) {
    velloran_core::logging::error(kTarget, "worker failed", {{"error", std::string_view(e.what())}});
  } catch (...) {
    velloran_core::logging::error(kTarget, "worker failed", {{"error", "unknown exception"}});
  }
  sender.reset();
}

}  // namespace detail

// Runs every work on its own thread, all started in the given order before the first message
// is read; calls `on_message` on this thread for each message as it arrives, then `on_closed`
// once the channel has closed, and returns after every worker thread has ended. A work whose
// thread cannot be started runs on this thread once the others are started.
template <class Message, class OnMessage, class OnClosed>
void run(const std::vector<Work<Message>>& works, OnMessage&& on_message, OnClosed&& on_closed) {
  auto [sender, receiver] = Channel<Message>::open();
  std::vector<std::thread> threads;
  threads.reserve(works.size());
  // Joins on every way out, so no worker outlives the data it was given.
  struct Joiner {
    std::vector<std::thread>& threads;
    ~Joiner() {
      for (std::thread& t : threads)
        if (t.joinable()) t.join();
    }
  } joiner{threads};

  std::vector<const Work<Message>*> unstarted;
  for (const Work<Message>& work : works) {
    try {
      threads.emplace_back([&work, s = sender]() mutable { detail::run_work<Message>(work, std::move(s)); });
    } catch (const std::system_error& e) {
      velloran_core::logging::error(kTarget, "worker thread not started", {{"error", std::string_view(e.what())}});
      unstarted.push_back(&work);
    }
  }
  for (const Work<Message>* work : unstarted) detail::run_work<Message>(*work, sender);
  sender.reset();

  while (std::optional<Message> message = receiver.receive()) on_message(std::move(*message));
  on_closed();
}

}  // namespace velloran_agent::runner

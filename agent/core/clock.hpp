#pragma once
// The one source of "now" for rules that depend on age, so tests can fix the time.

#include <chrono>
#include <functional>

namespace velloran_core::clock {

using TimePoint = std::chrono::system_clock::time_point;

class Clock {
 public:
  Clock() : now_([] { return std::chrono::system_clock::now(); }) {}
  explicit Clock(std::function<TimePoint()> now) : now_(std::move(now)) {}
  static Clock fixed(TimePoint at) {
    return Clock([at] { return at; });
  }
  TimePoint now() const { return now_(); }

 private:
  std::function<TimePoint()> now_;
};

// Whole seconds since 1970 of a point in time (negative before 1970).
inline long long epoch_seconds(TimePoint t) {
  return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
}

}  // namespace velloran_core::clock

#pragma once
// The wall clock, as seconds since 1970 with their fraction. Injected so that schedules and
// ages can be tested at fixed times.

namespace velloran::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual double secondsSince1970() const = 0;
};

class SystemClock final : public Clock {
 public:
  double secondsSince1970() const override;
};

}  // namespace velloran::platform

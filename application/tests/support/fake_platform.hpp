#pragma once
// Platform services for the application state's tests: applications that "launch" and
// "quit" on request, an activation the test triggers, volume capacities the test chooses
// (and counts the probes of), and a clock that stands still until the test moves it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "app_activation.hpp"
#include "clock.hpp"
#include "running_apps.hpp"
#include "volume_info.hpp"

namespace velloran_test {

class FakeRunningApps final : public velloran::platform::RunningApps {
 public:
  bool isRunning(const std::string& bundleId) const override {
    const auto it = running_.find(bundleId);
    return it != running_.end() && it->second > 0;
  }
  void launch(const std::string& bundleId) {
    ++running_[bundleId];
    emit launched();
  }
  void quit(const std::string& bundleId) {
    if (running_[bundleId] > 0) --running_[bundleId];
    emit terminated();
  }

 private:
  std::map<std::string, int> running_;  // instances per bundle identifier
};

class FakeActivation final : public velloran::platform::AppActivation {
 public:
  void activate() { emit becameActive(); }
};

class FakeVolumeInfo final : public velloran::platform::VolumeInfo {
 public:
  std::optional<velloran::platform::VolumeCapacities> capacities;  // none: the request fails
  mutable int probes = 0;

  std::optional<velloran::platform::VolumeCapacities> rootVolumeCapacities() const override {
    ++probes;
    return capacities;
  }
};

class FakeClock final : public velloran::platform::Clock {
 public:
  double now = 1'700'000'000.0;
  double secondsSince1970() const override { return now; }
};

}  // namespace velloran_test

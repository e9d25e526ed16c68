#include "system_platform.hpp"

namespace velloran::platform {
namespace {

// Nothing is ever running under a bundle identifier here, and no launch is ever reported, so
// an item held by an application with a bundle identifier is always selectable.
class NoRunningApps final : public RunningApps {
 public:
  bool isRunning(const std::string&) const override { return false; }
  void requestQuit(const std::string&) override {}
};

// The volume cannot tell its capacity for important usage, so the request fails and the
// purgeable space reads as none.
class NoVolumeCapacities final : public VolumeInfo {
 public:
  std::optional<VolumeCapacities> rootVolumeCapacities() const override { return std::nullopt; }
};

}  // namespace

std::unique_ptr<RunningApps> systemRunningApps() { return std::make_unique<NoRunningApps>(); }

std::unique_ptr<VolumeInfo> systemVolumeInfo() { return std::make_unique<NoVolumeCapacities>(); }

}  // namespace velloran::platform

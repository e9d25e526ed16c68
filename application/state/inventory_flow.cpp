// The development page's side of the state: the agent's "inventory" of developer storage,
// folded section by section, and the removal of one item with "remove-inventory", after which
// the shown inventory is either updated here or measured again.

#include <algorithm>
#include <memory>
#include <sstream>
#include <utility>

#include "agent_client.hpp"
#include "app_state.hpp"
#include "demonstration.hpp"
#include "flow_task.hpp"
#include "project_roots_store.hpp"

namespace velloran {
namespace {

uint64_t flooredDifference(uint64_t from, uint64_t minus) { return from - std::min(from, minus); }

// The version text an "sdk" removal names: an NDK's version, a platform's folder (android-34),
// or a system image's relative folder (android-34/google_apis/arm64-v8a), read from the
// sdkmanager package path by dropping its first part and joining the rest with "/".
std::string sdkVersionText(const std::string& id) {
  std::vector<std::string> parts;
  std::istringstream in(id);
  for (std::string part; std::getline(in, part, ';');) {
    if (!part.empty()) parts.push_back(part);
  }
  if (parts.size() <= 1) return id;
  std::string text;
  for (size_t i = 1; i < parts.size(); ++i) {
    if (i > 1) text += '/';
    text += parts[i];
  }
  return text;
}

}  // namespace

const std::set<std::string>& AppState::remeasuredKinds() {
  static const std::set<std::string> kinds{"docker-build-cache", "docker-images", "avd-snapshots", "avd-wipe",
                                           "sim-runtime",        "sim-unavailable", "brew-cleanup"};
  return kinds;
}

bool AppState::inventoryHasContent() const {
  return !invToolchains_.empty() || !invEmulators_.empty() || invSimulators_.has_value() || invDocker_.has_value();
}

// The scope of the last run (its project folders and file count) stays shown until the new
// run reports its own.
void AppState::reloadInventory() {
  if (inventoryLoading_) return;
  setInventoryLoading(true);
  setInventoryComplete(false);
  setInventoryError(std::nullopt);
  setInvToolchains({});
  setInvEmulators({});
  setInvEmulatorBytes(0);
  setInvSimulators(std::nullopt);
  setInvDocker(std::nullopt);
  setInvHomebrew(std::nullopt);

  flows_.start([this](FlowTask& task) {
    task.follow(
        AgentClient::run("inventory"), [this](FlowTask&, const AgentEvent& event) { foldInventoryEvent(event); },
        [this](FlowTask&) {
          setInventoryLoading(false);
          if (!inventoryHasContent() && !inventoryError_) setInventoryError("The engine returned no inventory.");
        });
  });
}

void AppState::foldInventoryEvent(const AgentEvent& event) {
  if (const auto* scope = event.get<AgentEvent::InventoryScope>()) {
    setInvScannedRoots(scope->scannedRoots);
    setInvProjectsScanned(scope->projectsScanned);
  } else if (const auto* toolchain = event.get<AgentEvent::InventoryToolchain>()) {
    // Largest first; groups of equal size keep the order in which they arrived.
    std::vector<ToolchainGroup> groups = invToolchains_;
    groups.push_back(toolchain->group);
    std::stable_sort(groups.begin(), groups.end(),
                     [](const ToolchainGroup& a, const ToolchainGroup& b) { return a.totalBytes > b.totalBytes; });
    setInvToolchains(std::move(groups));
  } else if (const auto* emulators = event.get<AgentEvent::InventoryEmulators>()) {
    setInvEmulators(emulators->emulators);
    setInvEmulatorBytes(emulators->totalBytes);
  } else if (const auto* simulators = event.get<AgentEvent::InventorySimulators>()) {
    setInvSimulators(simulators->section);
  } else if (const auto* docker = event.get<AgentEvent::InventoryDocker>()) {
    setInvDocker(docker->section);
  } else if (const auto* homebrew = event.get<AgentEvent::InventoryHomebrew>()) {
    setInvHomebrew(homebrew->section);
  } else if (event.is<AgentEvent::InventoryFinished>()) {
    setInventoryComplete(true);
  } else if (const auto* error = event.get<AgentEvent::Error>()) {
    // The run goes on: sections that still arrive are shown beside the error.
    setInventoryError(error->message);
  }
}

void AppState::removeInventoryItem(const InventoryRemoval& removal) {
  if (removingId_) return;  // one removal at a time
  setRemovingId(removal.kind + ":" + removal.id);
  setRemovalError(std::nullopt);
  if (demonstrationMode()) {
    // The inventory lists the real developer tools: no tool is asked to remove anything, and
    // only the list shown changes, as the removal would have changed it.
    flows_.start([this, removal](FlowTask&) {
      setRemovingId(std::nullopt);
      applyRemoval(removal);
      applyDemonstrationRemoval(removal);
    });
    return;
  }

  // Only the agent's answer says the item is gone: an agent that ends without one (killed,
  // or never started) removed nothing the state may count as removed.
  auto answered = std::make_shared<bool>(false);
  flows_.start([this, removal, answered](FlowTask& task) {
    task.follow(
        AgentClient::removeInventory(removal.kind, removal.id),
        [this, answered](FlowTask&, const AgentEvent& event) {
          if (const auto* removed = event.get<AgentEvent::InventoryRemoved>()) {
            *answered = true;
            if (!removed->ok) setRemovalError(removed->error.value_or("The tool refused."));
          } else if (const auto* error = event.get<AgentEvent::Error>()) {
            setRemovalError(error->message);
          }
        },
        [this, removal, answered](FlowTask& step) {
          if (!*answered && !removalError_) setRemovalError(kNoRemovalAnswer);
          finishRemoval(step, removal);
        });
  });
}

// A failed removal changes nothing else: the item stays listed.
void AppState::finishRemoval(FlowTask& task, const InventoryRemoval& removal) {
  setRemovingId(std::nullopt);
  if (removalError_) return;
  if (remeasuredKinds().count(removal.kind) == 0) {
    applyRemoval(removal);
    setSpaceBuckets({});
    return;
  }

  // The tool removed something the state cannot account for by itself: the volume's totals
  // and the whole inventory are measured again.
  setSpaceBuckets({});
  task.follow(
      AgentClient::run("status"),
      [this](FlowTask&, const AgentEvent& event) {
        const auto* status = event.get<AgentEvent::Status>();
        if (status != nullptr && status->disk) setDisk(*status->disk);
      },
      [this](FlowTask&) { reloadInventory(); });
}

void AppState::applyRemoval(const InventoryRemoval& removal) {
  if (removal.kind == "avd") {
    std::vector<AvdDevice> emulators = invEmulators_;
    const auto found = std::find_if(emulators.begin(), emulators.end(),
                                    [&](const AvdDevice& device) { return device.name == removal.id; });
    if (found == emulators.end()) return;
    setInvEmulatorBytes(flooredDifference(invEmulatorBytes_, found->sizeBytes));
    emulators.erase(found);
    setInvEmulators(std::move(emulators));
  } else if (removal.kind == "simulator") {
    if (!invSimulators_) return;
    SimulatorSection section = *invSimulators_;
    const auto found = std::find_if(section.devices.begin(), section.devices.end(),
                                    [&](const SimDevice& device) { return device.udid == removal.id; });
    if (found == section.devices.end()) return;
    section.totalBytes = flooredDifference(section.totalBytes, found->sizeBytes);
    if (!found->available) section.unavailableBytes = flooredDifference(section.unavailableBytes, found->sizeBytes);
    section.devices.erase(found);
    setInvSimulators(std::move(section));
  } else if (removal.kind == "sdk") {
    const std::string version = sdkVersionText(removal.id);
    dropVersion([&](const ToolchainVersion& v) { return v.version == version; });
  } else if (removal.kind == "directory") {
    dropVersion([&](const ToolchainVersion& v) { return v.path == removal.id; });
  }
}

// The kinds after which a real removal measures everything again: what each would have taken
// away, taken out of the list shown. Nothing else changes (no measurement runs).
void AppState::applyDemonstrationRemoval(const InventoryRemoval& removal) {
  const std::string& kind = removal.kind;
  if (kind == "brew-cleanup") {
    if (invHomebrew_) setInvHomebrew(HomebrewSection{0, 0});
  } else if (kind == "docker-build-cache" || kind == "docker-images") {
    if (!invDocker_ || !invDocker_->stores) return;
    DockerSection docker = *invDocker_;
    const std::string store = kind == "docker-images" ? "images" : "build_cache";
    for (DockerStore& s : *docker.stores) {
      if (s.kind != store) continue;
      s.sizeBytes = flooredDifference(s.sizeBytes, s.reclaimableBytes);
      docker.onDiskBytes = flooredDifference(docker.onDiskBytes, s.reclaimableBytes);
      s.reclaimableBytes = 0;
    }
    setInvDocker(std::move(docker));
  } else if (kind == "avd-snapshots" || kind == "avd-wipe") {
    std::vector<AvdDevice> emulators = invEmulators_;
    for (AvdDevice& device : emulators) {
      if (device.name != removal.id) continue;
      uint64_t& part = kind == "avd-snapshots" ? device.snapshotBytes : device.dataBytes;
      device.sizeBytes = flooredDifference(device.sizeBytes, part);
      setInvEmulatorBytes(flooredDifference(invEmulatorBytes_, part));
      part = 0;
      break;
    }
    setInvEmulators(std::move(emulators));
  } else if (kind == "sim-runtime" || kind == "sim-unavailable") {
    if (!invSimulators_) return;
    SimulatorSection section = *invSimulators_;
    if (kind == "sim-runtime") {
      if (section.runtimes) {
        std::erase_if(*section.runtimes, [&](const SimRuntime& r) { return r.identifier == removal.id; });
      }
    } else {
      for (const SimDevice& device : section.devices) {
        if (!device.available) section.totalBytes = flooredDifference(section.totalBytes, device.sizeBytes);
      }
      std::erase_if(section.devices, [](const SimDevice& device) { return !device.available; });
      section.unavailableBytes = 0;
    }
    setInvSimulators(std::move(section));
  }
}

// Only the first match in list order goes; the list keeps its order, and a group left
// without versions stays listed.
void AppState::dropVersion(const std::function<bool(const ToolchainVersion&)>& match) {
  std::vector<ToolchainGroup> groups = invToolchains_;
  for (ToolchainGroup& group : groups) {
    const auto found = std::find_if(group.versions.begin(), group.versions.end(), match);
    if (found == group.versions.end()) continue;
    group.totalBytes = flooredDifference(group.totalBytes, found->sizeBytes);
    group.versions.erase(found);
    setInvToolchains(std::move(groups));
    return;
  }
}

void AppState::projectRootsChanged() {
  setProjectRoots(ProjectRootsStore::load());
  resetInventory();
  setSpaceBuckets({});
}

// Back to "not measured" without starting a run; loading, error and scope stay as they are.
void AppState::resetInventory() {
  setInvToolchains({});
  setInvEmulators({});
  setInvEmulatorBytes(0);
  setInvSimulators(std::nullopt);
  setInvDocker(std::nullopt);
  setInvHomebrew(std::nullopt);
  setInventoryComplete(false);
}

}  // namespace velloran

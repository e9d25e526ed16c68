// The development page's state: the agent's "inventory" of developer storage, folded section
// by section; the removal of one item with "remove-inventory", after which the shown inventory
// is either updated here or measured again; and "Copy Diagnostic Report", the agent's
// plain-text report onto the pasteboard with a flag the page shows for a moment.

#include "inventory_state.hpp"

#include <QTimer>

#include <algorithm>
#include <deque>
#include <sstream>
#include <utility>

#include "agent_client.hpp"
#include "app_state.hpp"
#include "flow_task.hpp"
#include "pasteboard.hpp"
#include "project_roots_store.hpp"
#include "space_map_state.hpp"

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

// One copy's reports: each is copied, shown for a moment, and only then the next one.
struct InventoryState::DiagnosticsCopy {
  std::deque<std::string> waiting;
  bool showing = false;
};

InventoryState::InventoryState(AppState& app, SpaceMapState& spaceMap, std::chrono::milliseconds diagnosticsCopiedFor,
                               QObject* parent)
    : QObject(parent), app_(app), spaceMap_(spaceMap), diagnosticsCopiedFor_(diagnosticsCopiedFor) {
  inventory_.set(&Inventory::projectRoots, ProjectRootsStore::load());
  (void)inventory_.takeChange();  // the value at launch: nobody listens yet
}

InventoryState::~InventoryState() = default;

void InventoryState::announce() {
  if (inventory_.takeChange()) emit changed();
}

void InventoryState::setRemovalError(std::optional<std::string> error) {
  inventory_.set(&Inventory::removalError, std::move(error));
  announce();
}

const std::set<std::string>& InventoryState::remeasuredKinds() {
  static const std::set<std::string> kinds{"docker-build-cache", "docker-images",   "avd-snapshots", "avd-wipe",
                                           "sim-runtime",        "sim-unavailable", "brew-cleanup"};
  return kinds;
}

bool InventoryState::inventoryHasContent() const {
  const Inventory& shown = inventory();
  return !shown.toolchains.empty() || !shown.emulators.empty() || shown.simulators.has_value() ||
         shown.docker.has_value();
}

// The scope of the last run (its project folders and file count) stays shown until the new
// run reports its own.
void InventoryState::reloadInventory() {
  if (inventory().loading) return;
  inventory_.set(&Inventory::loading, true);
  inventory_.set(&Inventory::error, std::nullopt);
  resetInventory();
  announce();

  flows_.start([this](FlowTask& task) {
    task.follow(
        AgentClient::run("inventory"),
        [this](FlowTask&, const AgentEvent& event) {
          foldInventoryEvent(event);
          announce();
        },
        [this](FlowTask&) {
          inventory_.set(&Inventory::loading, false);
          if (!inventoryHasContent() && !inventory().error) {
            inventory_.set(&Inventory::error, "The engine returned no inventory.");
          }
          announce();
        });
  });
}

void InventoryState::foldInventoryEvent(const AgentEvent& event) {
  if (const auto* scope = event.get<AgentEvent::InventoryScope>()) {
    inventory_.set(&Inventory::scannedRoots, scope->scannedRoots);
    inventory_.set(&Inventory::projectsScanned, scope->projectsScanned);
  } else if (const auto* toolchain = event.get<AgentEvent::InventoryToolchain>()) {
    // Largest first; groups of equal size keep the order in which they arrived.
    std::vector<ToolchainGroup> groups = inventory().toolchains;
    groups.push_back(toolchain->group);
    std::stable_sort(groups.begin(), groups.end(),
                     [](const ToolchainGroup& a, const ToolchainGroup& b) { return a.totalBytes > b.totalBytes; });
    inventory_.set(&Inventory::toolchains, std::move(groups));
  } else if (const auto* emulators = event.get<AgentEvent::InventoryEmulators>()) {
    inventory_.set(&Inventory::emulators, emulators->emulators);
    inventory_.set(&Inventory::emulatorBytes, emulators->totalBytes);
  } else if (const auto* simulators = event.get<AgentEvent::InventorySimulators>()) {
    inventory_.set(&Inventory::simulators, simulators->section);
  } else if (const auto* docker = event.get<AgentEvent::InventoryDocker>()) {
    inventory_.set(&Inventory::docker, docker->section);
  } else if (const auto* homebrew = event.get<AgentEvent::InventoryHomebrew>()) {
    inventory_.set(&Inventory::homebrew, homebrew->section);
  } else if (event.is<AgentEvent::InventoryFinished>()) {
    inventory_.set(&Inventory::complete, true);
  } else if (const auto* error = event.get<AgentEvent::Error>()) {
    // The run goes on: sections that still arrive are shown beside the error.
    inventory_.set(&Inventory::error, error->message);
  }
}

void InventoryState::removeInventoryItem(const InventoryRemoval& removal) {
  if (inventory().removingId) return;  // one removal at a time
  inventory_.set(&Inventory::removingId, removal.kind + ":" + removal.id);
  inventory_.set(&Inventory::removalError, std::nullopt);
  announce();

  // Only the agent's answer says the item is gone: an agent that ends without one (killed,
  // or never started) removed nothing the state may count as removed. In demonstration mode
  // the inventory is the real one and the client starts no removal: the item stays listed,
  // and the page shows the client's reason as the failure it is.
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
          if (!*answered && !inventory().removalError) inventory_.set(&Inventory::removalError, kNoRemovalAnswer);
          finishRemoval(step, removal);
        });
  });
}

// A failed removal changes nothing else: the item stays listed.
void InventoryState::finishRemoval(FlowTask& task, const InventoryRemoval& removal) {
  inventory_.set(&Inventory::removingId, std::nullopt);
  if (inventory().removalError) {
    announce();
    return;
  }
  app_.announceRemoval();
  if (remeasuredKinds().count(removal.kind) == 0) {
    applyRemoval(removal);
    announce();
    spaceMap_.forgetBuckets();
    return;
  }

  // The tool removed something the state cannot account for by itself: the volume's totals
  // and the whole inventory are measured again.
  announce();
  spaceMap_.forgetBuckets();
  app_.refreshDisk(task, [this](FlowTask&) { reloadInventory(); });
}

void InventoryState::applyRemoval(const InventoryRemoval& removal) {
  if (removal.kind == "avd") {
    std::vector<AvdDevice> emulators = inventory().emulators;
    const auto found = std::find_if(emulators.begin(), emulators.end(),
                                    [&](const AvdDevice& device) { return device.name == removal.id; });
    if (found == emulators.end()) return;
    inventory_.set(&Inventory::emulatorBytes, flooredDifference(inventory().emulatorBytes, found->sizeBytes));
    emulators.erase(found);
    inventory_.set(&Inventory::emulators, std::move(emulators));
  } else if (removal.kind == "simulator") {
    if (!inventory().simulators) return;
    SimulatorSection section = *inventory().simulators;
    const auto found = std::find_if(section.devices.begin(), section.devices.end(),
                                    [&](const SimDevice& device) { return device.udid == removal.id; });
    if (found == section.devices.end()) return;
    section.totalBytes = flooredDifference(section.totalBytes, found->sizeBytes);
    if (!found->available) section.unavailableBytes = flooredDifference(section.unavailableBytes, found->sizeBytes);
    section.devices.erase(found);
    inventory_.set(&Inventory::simulators, std::move(section));
  } else if (removal.kind == "sdk") {
    const std::string version = sdkVersionText(removal.id);
    dropVersion([&](const ToolchainVersion& v) { return v.version == version; });
  } else if (removal.kind == "directory") {
    dropVersion([&](const ToolchainVersion& v) { return v.path == removal.id; });
  }
}

// Only the first match in list order goes; the list keeps its order, and a group left
// without versions stays listed.
void InventoryState::dropVersion(const std::function<bool(const ToolchainVersion&)>& match) {
  std::vector<ToolchainGroup> groups = inventory().toolchains;
  for (ToolchainGroup& group : groups) {
    const auto found = std::find_if(group.versions.begin(), group.versions.end(), match);
    if (found == group.versions.end()) continue;
    group.totalBytes = flooredDifference(group.totalBytes, found->sizeBytes);
    group.versions.erase(found);
    inventory_.set(&Inventory::toolchains, std::move(groups));
    return;
  }
}

void InventoryState::projectRootsChanged() {
  inventory_.set(&Inventory::projectRoots, ProjectRootsStore::load());
  resetInventory();
  announce();
  spaceMap_.forgetBuckets();
}

// Back to "not measured" without starting a run; loading, error and scope stay as they are.
void InventoryState::resetInventory() {
  inventory_.set(&Inventory::toolchains, {});
  inventory_.set(&Inventory::emulators, {});
  inventory_.set(&Inventory::emulatorBytes, 0);
  inventory_.set(&Inventory::simulators, std::nullopt);
  inventory_.set(&Inventory::docker, std::nullopt);
  inventory_.set(&Inventory::homebrew, std::nullopt);
  inventory_.set(&Inventory::complete, false);
}

// ---- Copy Diagnostic Report

// No guard: each call runs its own agent. Failures copy nothing and say nothing.
void InventoryState::copyDiagnostics() {
  auto copy = std::make_shared<DiagnosticsCopy>();
  flows_.start([this, copy](FlowTask& task) {
    task.follow(
        AgentClient::run("diagnostics"),
        [this, copy](FlowTask&, const AgentEvent& event) {
          const auto* diagnostics = event.get<AgentEvent::Diagnostics>();
          if (diagnostics == nullptr) return;
          copy->waiting.push_back(diagnostics->report);
          if (!copy->showing) showCopiedDiagnostics(copy);
        },
        [](FlowTask&) {});
  });
}

void InventoryState::showCopiedDiagnostics(std::shared_ptr<DiagnosticsCopy> copy) {
  if (copy->waiting.empty()) {
    copy->showing = false;
    return;
  }
  copy->showing = true;
  app_.pasteboard().setPlainText(copy->waiting.front());
  copy->waiting.pop_front();
  inventory_.set(&Inventory::diagnosticsCopied, true);
  announce();
  // Another copy may lower the flag before this one's time is up; each lowers it once.
  QTimer::singleShot(diagnosticsCopiedFor_, Qt::PreciseTimer, this, [this, copy] {
    inventory_.set(&Inventory::diagnosticsCopied, false);
    announce();
    showCopiedDiagnostics(copy);
  });
}

}  // namespace velloran

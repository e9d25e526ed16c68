#pragma once
// The development page's state: the agent's "inventory" of developer storage (toolchains,
// Android emulators, iOS simulators, Docker, Homebrew), the removal of one of its items with
// "remove-inventory", the extra project folders it searches, and the diagnostic report the
// page copies. Its own state object, beside the application state: a removal that changes what
// the state cannot account for measures the volume's totals again there, every successful
// removal is announced there (the explorer lists its folder again), and every successful
// removal, like a change of the project folders, forgets the space map.

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "announced.hpp"
#include "records.hpp"
#include "unkept_flows.hpp"

namespace velloran {

class AppState;
class SpaceMapState;
struct AgentEvent;
class FlowTask;

// One removal offered by the development page, which builds it and asks for confirmation.
// Identity within a list: `id`.
struct InventoryRemoval {
  std::string kind;                        // the removal kind the agent understands
  std::string id;                          // what to remove within that kind
  std::string label;                       // the name shown to the user
  std::string method;                      // the tool or means that carries the removal out
  std::optional<std::string> consequence;  // what the user should expect afterwards
  std::string verb;                        // the confirming button's verb

  friend bool operator==(const InventoryRemoval&, const InventoryRemoval&) = default;
};

// What the development page shows.
struct Inventory {
  // The sections of the last run; a run starts from none.
  std::vector<ToolchainGroup> toolchains;  // largest first
  std::vector<AvdDevice> emulators;
  uint64_t emulatorBytes = 0;
  std::optional<SimulatorSection> simulators;
  std::optional<DockerSection> docker;
  std::optional<HomebrewSection> homebrew;
  // The scope of the last run that reported one: the project folders and files it read.
  std::vector<std::string> scannedRoots;
  int64_t projectsScanned = 0;
  bool loading = false;
  bool complete = false;                    // the run reported its end
  std::optional<std::string> error;         // why the last run failed or came back empty
  std::optional<std::string> removingId;    // the removal under way, as "kind:id"
  std::optional<std::string> removalError;  // why the last removal failed
  bool diagnosticsCopied = false;           // the diagnostic report was just copied
  std::vector<std::string> projectRoots;    // the extra folders searched for projects

  friend bool operator==(const Inventory&, const Inventory&) = default;
};

class InventoryState final : public QObject {
  Q_OBJECT

 public:
  // Reads the project folders. `app` refreshes the volume's totals after removals and lends
  // its pasteboard; `spaceMap` is forgotten after removals and project-folder changes. Both
  // must outlive this state.
  InventoryState(AppState& app, SpaceMapState& spaceMap,
                 std::chrono::milliseconds diagnosticsCopiedFor = std::chrono::seconds(2), QObject* parent = nullptr);
  ~InventoryState() override;

  const Inventory& inventory() const { return inventory_.get(); }

  // The removal kinds after which the inventory and the volume's totals are measured again.
  static const std::set<std::string>& remeasuredKinds();
  // Toolchains, emulators, simulators or Docker: what the development page shows sections for.
  bool inventoryHasContent() const;
  // Measures the developer inventory anew; ignored while a measurement runs.
  void reloadInventory();
  // Removes one item; ignored while another removal runs (removingId is set). Only the agent's
  // answer counts: a run that ends without one is a failure, with this text unless the agent
  // or the client said why.
  void removeInventoryItem(const InventoryRemoval& removal);
  static constexpr const char* kNoRemovalAnswer = "The engine stopped before it said whether the item was removed.";
  // The development page's failure alert clears the error when it closes.
  void setRemovalError(std::optional<std::string> error);
  // The settings window changed the extra project folders: reloads them and forgets the
  // inventory and the space map, which are measured again when next shown.
  void projectRootsChanged();
  // Puts the agent's diagnostic report on the pasteboard; diagnosticsCopied shows it for a
  // while. Each call runs its own agent.
  void copyDiagnostics();

 signals:
  // Any part of inventory() changed; announced once per event and per operation.
  void changed();

 private:
  friend struct InventoryStateProbe;  // the tests' view of the private operations

  struct DiagnosticsCopy;

  void announce();
  void foldInventoryEvent(const AgentEvent& event);
  void finishRemoval(FlowTask& task, const InventoryRemoval& removal);
  void resetInventory();
  void applyRemoval(const InventoryRemoval& removal);
  void dropVersion(const std::function<bool(const ToolchainVersion&)>& match);
  void showCopiedDiagnostics(std::shared_ptr<DiagnosticsCopy> copy);

  AppState& app_;
  SpaceMapState& spaceMap_;
  std::chrono::milliseconds diagnosticsCopiedFor_;
  Announced<Inventory> inventory_;
  UnkeptFlows flows_{this};
};

}  // namespace velloran

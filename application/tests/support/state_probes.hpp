/*
 * Lets tests put the space map, explorer listing and developer inventory states straight into the
 * shape a measurement, browse or run leaves them in, by writing the states' private stores (map_,
 * listing_, inventory_). Each write of a field is followed by its own announce(). A setter that
 * writes several fields therefore announces once per field, in the order shown, and a listener can
 * see the fields in between. setBrowse builds a whole listing out of the single explorer setters,
 * and every inventory write goes through the one template set.
 */
#pragma once
// The tests' view of the feature states' private operations: each state as an earlier run
// would have left it. Every setter announces its change, as a flow's step does.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "explorer_state.hpp"
#include "inventory_state.hpp"
#include "space_map_state.hpp"

namespace velloran {

// The space map as a measurement would have left it.
struct SpaceMapStateProbe {
  static void setSpaceBuckets(SpaceMapState& s, std::vector<SpaceBucket> b) {
    s.map_.set(&SpaceMap::buckets, std::move(b));
    s.announce();
  }
  // Three announcements: the first shows the new total beside the old free and used bytes.
  static void setSpaceVolume(SpaceMapState& s, uint64_t total, uint64_t free, uint64_t used) {
    s.map_.set(&SpaceMap::totalBytes, total);
    s.announce();
    s.map_.set(&SpaceMap::freeBytes, free);
    s.announce();
    s.map_.set(&SpaceMap::usedBytes, used);
    s.announce();
  }
  // complete is written last, so a listener that first sees it true finds the unaccounted bytes
  // and off-volume roots already in place.
  static void setSpaceMapFinished(SpaceMapState& s, uint64_t unaccounted, std::vector<std::string> offVolumeRoots) {
    s.map_.set(&SpaceMap::unaccountedBytes, unaccounted);
    s.announce();
    s.map_.set(&SpaceMap::offVolumeRoots, std::move(offVolumeRoots));
    s.announce();
    s.map_.set(&SpaceMap::complete, true);
    s.announce();
  }
  static void setSpaceMapLoading(SpaceMapState& s, bool l) {
    s.map_.set(&SpaceMap::loading, l);
    s.announce();
  }
  static void setSpaceMapError(SpaceMapState& s, std::optional<std::string> e) {
    s.map_.set(&SpaceMap::error, std::move(e));
    s.announce();
  }
};

// The explorer's listing as a browse would have left it.
struct ExplorerStateProbe {
  // A listed folder: its entries, largest files and their total, loading done.
  static void setBrowse(ExplorerState& s, std::string path, std::vector<BrowseEntry> entries,
                        std::vector<BrowseFile> files) {
    // The total comes from the entries only, not the top files: entries of 300 and 700 bytes give
    // 1000. It must be summed here, before the entries are moved into setBrowseEntries below.
    uint64_t total = 0;
    for (const BrowseEntry& e : entries) total += e.sizeBytes;
    setBrowsePath(s, std::move(path));
    setBrowseEntries(s, std::move(entries));
    setBrowseTopFiles(s, std::move(files));
    setBrowseTotalBytes(s, total);
    // Loading is cleared only after path, entries, files and total are set, so the listing reads
    // as finished only once it is whole.
    setBrowseLoading(s, false);
  }
  static void setBrowsePath(ExplorerState& s, std::optional<std::string> p) {
    s.listing_.set(&ExplorerListing::path, std::move(p));
    s.announce();
  }
  static void setBrowseEntries(ExplorerState& s, std::vector<BrowseEntry> e) {
    // Unlike the other listing fields, entries go through the state's own setEntries instead of
    // listing_.set, so whatever that setter does besides storing them also happens here.
    s.setEntries(std::move(e));
    s.announce();
  }
  static void setBrowseTopFiles(ExplorerState& s, std::vector<BrowseFile> f) {
    s.listing_.set(&ExplorerListing::topFiles, std::move(f));
    s.announce();
  }
  static void setBrowseTotalBytes(ExplorerState& s, uint64_t b) {
    s.listing_.set(&ExplorerListing::totalBytes, b);
    s.announce();
  }
  static void setBrowseLoading(ExplorerState& s, bool l) {
    s.listing_.set(&ExplorerListing::loading, l);
    s.announce();
  }
  static void setBrowseError(ExplorerState& s, std::optional<std::string> e) {
    s.listing_.set(&ExplorerListing::error, std::move(e));
    s.announce();
  }
  static void setBrowseActionError(ExplorerState& s, std::optional<std::string> e) {
    s.listing_.set(&ExplorerListing::actionError, std::move(e));
    s.announce();
  }
};

// The developer inventory as a run (or a removal, or a copy) would have left it.
struct InventoryStateProbe {
  // T is deduced from both the member pointer and the value, so their types must match exactly.
  // For example, set(s, &Inventory::projectsScanned, 5) does not compile, because 5 is an int and
  // the field is int64_t.
  template <class T>
  static void set(InventoryState& s, T Inventory::*field, T value) {
    s.inventory_.set(field, std::move(value));
    s.announce();
  }
  static void setInvToolchains(InventoryState& s, std::vector<ToolchainGroup> g) {
    set(s, &Inventory::toolchains, std::move(g));
  }
  // Two announcements: the device list first, then its byte count.
  static void setInvEmulators(InventoryState& s, std::vector<AvdDevice> e, uint64_t bytes) {
    set(s, &Inventory::emulators, std::move(e));
    set(s, &Inventory::emulatorBytes, bytes);
  }
  static void setInvSimulators(InventoryState& s, std::optional<SimulatorSection> v) {
    set(s, &Inventory::simulators, std::move(v));
  }
  static void setInvDocker(InventoryState& s, std::optional<DockerSection> d) {
    set(s, &Inventory::docker, std::move(d));
  }
  static void setInvHomebrew(InventoryState& s, std::optional<HomebrewSection> h) {
    set(s, &Inventory::homebrew, std::move(h));
  }
  static void setInvScope(InventoryState& s, std::vector<std::string> roots, int64_t projects) {
    set(s, &Inventory::scannedRoots, std::move(roots));
    set(s, &Inventory::projectsScanned, projects);
  }
  static void setInventoryLoading(InventoryState& s, bool l) { set(s, &Inventory::loading, l); }
  static void setInventoryComplete(InventoryState& s, bool c) { set(s, &Inventory::complete, c); }
  static void setInventoryError(InventoryState& s, std::optional<std::string> e) {
    set(s, &Inventory::error, std::move(e));
  }
  static void setRemovingId(InventoryState& s, std::optional<std::string> id) {
    set(s, &Inventory::removingId, std::move(id));
  }
  static void setDiagnosticsCopied(InventoryState& s, bool c) { set(s, &Inventory::diagnosticsCopied, c); }
};

}  // namespace velloran

/*
 * AgentEvent holds exactly one of 28 case structs in a single variant, built by decode and
 * inspected with is<T>() and get<T>(). Most cases mirror the keys of one event type. Several wrap
 * one whole record as their only member, and InventoryStarted and InventoryFinished are empty
 * markers. get returns null for every case except the one held, so callers either test cases one
 * by one or visit value.
 */
#pragma once
// The application's view of one line of the agent's output: one case per event "type".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "records.hpp"

namespace velloran {

struct AgentEvent {
  struct Status {
    std::string version;
    bool fullDiskAccess = false;
    std::optional<DiskInfo> disk;
  };
  struct ScanStarted {
    int64_t categories = 0;
  };
  // CategoryProgress and CategoryResult carry the same record type. Callers must tell them apart
  // by which case is held, not by payload.
  struct CategoryProgress {
    velloran::CategoryResult result;
  };
  // From here on inside AgentEvent, this name hides velloran::CategoryResult, so the member type
  // needs the namespace. UninstallPlan, BrowseEntry and SpaceBucket below are spelled the same way
  // for the same reason.
  struct CategoryResult {
    velloran::CategoryResult result;
  };
  struct ScanFinished {
    uint64_t totalBytes = 0;
    int64_t itemCount = 0;
    std::optional<DiskInfo> disk;
  };
  struct DeleteResult {
    std::string path;
    bool ok = false;
    uint64_t sizeFreed = 0;
    std::optional<std::string> error;
  };
  struct DeleteFinished {
    uint64_t freedBytes = 0;
    int64_t okCount = 0;
    int64_t failCount = 0;
  };
  struct TrashStatus {
    TrashInfo trash;
  };
  struct AppList {
    std::vector<InstalledApp> apps;
  };
  struct UninstallPlan {
    velloran::UninstallPlan plan;
  };
  struct BrowseStarted {
    std::string path;
  };
  struct BrowseEntry {
    velloran::BrowseEntry entry;
  };
  struct BrowseFiles {
    std::vector<BrowseFile> files;
  };
  struct BrowseFinished {
    uint64_t totalBytes = 0;
    int64_t entryCount = 0;
    bool fromCache = false;
  };
  struct InventoryScope {
    std::vector<std::string> scannedRoots;
    int64_t projectsScanned = 0;
  };
  struct InventoryToolchain {
    ToolchainGroup group;
  };
  struct InventoryEmulators {
    std::vector<AvdDevice> emulators;
    uint64_t totalBytes = 0;
  };
  struct InventorySimulators {
    SimulatorSection section;
  };
  struct InventoryDocker {
    DockerSection section;
  };
  struct InventoryHomebrew {
    HomebrewSection section;
  };
  struct InventoryRemoved {
    std::string kind;
    std::string id;
    bool ok = false;
    std::optional<std::string> error;
  };
  struct Diagnostics {
    std::string report;
  };
  struct SpaceMapStarted {
    uint64_t totalBytes = 0;
    uint64_t freeBytes = 0;
    uint64_t usedBytes = 0;
    int64_t buckets = 0;
  };
  struct SpaceBucket {
    velloran::SpaceBucket bucket;
  };
  struct SpaceMapFinished {
    uint64_t accountedBytes = 0;
    uint64_t unaccountedBytes = 0;
    std::vector<std::string> offVolumeRoots;
  };
  struct Error {
    std::string message;
  };
  // Empty markers: the event's type is the whole message.
  struct InventoryStarted {};
  struct InventoryFinished {};

  using Case = std::variant<Status, ScanStarted, CategoryProgress, CategoryResult, ScanFinished, DeleteResult,
                            DeleteFinished, TrashStatus, AppList, UninstallPlan, BrowseStarted, BrowseEntry,
                            BrowseFiles, BrowseFinished, InventoryScope, InventoryToolchain, InventoryEmulators,
                            InventorySimulators, InventoryDocker, InventoryHomebrew, InventoryRemoved, Diagnostics,
                            SpaceMapStarted, SpaceBucket, SpaceMapFinished, Error, InventoryStarted, InventoryFinished>;

  // Always holds one case. A default-constructed AgentEvent holds an empty Status, since a variant
  // defaults to its first alternative.
  Case value;

  // The event one output line (UTF-8, without its line end) carries, or nothing: a line that
  // is not one JSON object, names no known "type" (matched exactly, case included) or lacks a
  // valid payload gives nothing, silently. Pure; safe on any thread.
  static std::optional<AgentEvent> decode(std::string_view line);

  // T must be one of the case structs, such as AgentEvent::Error. Passing velloran::CategoryResult
  // instead of AgentEvent::CategoryResult does not compile, because holds_alternative requires a
  // type of the variant.
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  // Points into value. It is null when another case is held, and it no longer refers to the case
  // once this event is reassigned or destroyed.
  template <class T>
  const T* get() const {
    return std::get_if<T>(&value);
  }
};

}  // namespace velloran

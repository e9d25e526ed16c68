/*
 * Turns one line of agent output into an AgentEvent. decode parses the line once, finds its "type"
 * string in a fixed table of 28 names, and hands the whole parsed object to the matching reader.
 * Each hand-written reader fills its case struct from top-level keys through a Fields instance,
 * which records a failure instead of stopping, and ready() then keeps the case only if every field
 * qualified. Cases whose payload is a whole record use wholeLine, which reads that record from the
 * same top-level object. The two payload-free inventory cases accept any object.
 */
#include "agent_event.hpp"

#include <array>
#include <utility>

#include "json_fields.hpp"

namespace velloran {
namespace {

using json_fields::Fields;
using nlohmann::json;
using Texts = std::vector<std::string>;
using Reader = std::optional<AgentEvent> (*)(const json& line);

// Runs only after every field of the case has been read. f.ok() is false when a required key was
// missing, null or of the wrong type, or when a present optional key had the wrong type. In that
// case the partly filled case is dropped; otherwise it is moved into the variant.
std::optional<AgentEvent> ready(const Fields& f, AgentEvent::Case&& value) {
  if (!f.ok()) return std::nullopt;
  return AgentEvent{std::move(value)};
}

// A case whose payload is one record read from the line's top level, beside "type".
template <class Case, class Record>
std::optional<AgentEvent> wholeLine(const json& line) {
  // The record reads the full line, so the "type" key sits beside the record's own keys and is
  // ignored, as records skip keys they do not name. If the record fails, the line gives nothing.
  auto record = readRecord<Record>(line);
  if (!record) return std::nullopt;
  return AgentEvent{Case{std::move(*record)}};
}

// "disk" may be absent or null. When present, it must be a complete DiskInfo object, or the whole
// status line is rejected.
std::optional<AgentEvent> status(const json& line) {
  Fields f(line);
  AgentEvent::Status e{
      .version = f.required<std::string>("version"),
      .fullDiskAccess = f.required<bool>("full_disk_access"),
      .disk = f.optional<DiskInfo>("disk"),
  };
  return ready(f, std::move(e));
}

std::optional<AgentEvent> scanStarted(const json& line) {
  Fields f(line);
  AgentEvent::ScanStarted e{.categories = f.required<int64_t>("categories")};
  return ready(f, std::move(e));
}

std::optional<AgentEvent> scanFinished(const json& line) {
  Fields f(line);
  AgentEvent::ScanFinished e{
      .totalBytes = f.required<uint64_t>("total_bytes"),
      .itemCount = f.required<int64_t>("item_count"),
      .disk = f.optional<DiskInfo>("disk"),
  };
  return ready(f, std::move(e));
}

// ok and error are read independently, so an error text is accepted even when ok is true.
std::optional<AgentEvent> deleteResult(const json& line) {
  Fields f(line);
  AgentEvent::DeleteResult e{
      .path = f.required<std::string>("path"),
      .ok = f.required<bool>("ok"),
      .sizeFreed = f.required<uint64_t>("size_freed"),
      .error = f.optional<std::string>("error"),
  };
  return ready(f, std::move(e));
}

std::optional<AgentEvent> deleteFinished(const json& line) {
  Fields f(line);
  AgentEvent::DeleteFinished e{
      .freedBytes = f.required<uint64_t>("freed_bytes"),
      .okCount = f.required<int64_t>("ok_count"),
      .failCount = f.required<int64_t>("fail_count"),
  };
  return ready(f, std::move(e));
}

std::optional<AgentEvent> appList(const json& line) {
  Fields f(line);
  AgentEvent::AppList e{.apps = f.required<std::vector<InstalledApp>>("apps")};
  return ready(f, std::move(e));
}

std::optional<AgentEvent> browseStarted(const json& line) {
  Fields f(line);
  AgentEvent::BrowseStarted e{.path = f.required<std::string>("path")};
  return ready(f, std::move(e));
}

std::optional<AgentEvent> browseFiles(const json& line) {
  Fields f(line);
  // The list comes from the key "top". One malformed BrowseFile element rejects the list and so
  // the whole line.
  AgentEvent::BrowseFiles e{.files = f.required<std::vector<BrowseFile>>("top")};
  return ready(f, std::move(e));
}

std::optional<AgentEvent> browseFinished(const json& line) {
  Fields f(line);
  AgentEvent::BrowseFinished e{
      .totalBytes = f.required<uint64_t>("total_bytes"),
      .entryCount = f.required<int64_t>("entry_count"),
      .fromCache = f.required<bool>("from_cache"),
  };
  return ready(f, std::move(e));
}

// Payload-free: any object whose type matches gives this case, whatever other keys it holds.
std::optional<AgentEvent> inventoryStarted(const json&) { return AgentEvent{AgentEvent::InventoryStarted{}}; }

std::optional<AgentEvent> inventoryFinished(const json&) { return AgentEvent{AgentEvent::InventoryFinished{}}; }

// Texts is a list of strings. One element that is not a string, such as a number, fails the list
// and the line.
std::optional<AgentEvent> inventoryScope(const json& line) {
  Fields f(line);
  AgentEvent::InventoryScope e{
      .scannedRoots = f.required<Texts>("scanned_roots"),
      .projectsScanned = f.required<int64_t>("projects_scanned"),
  };
  return ready(f, std::move(e));
}

// Each emulator goes through the AvdDevice reader, where the snapshot, data and running keys may
// be absent.
std::optional<AgentEvent> inventoryEmulators(const json& line) {
  Fields f(line);
  AgentEvent::InventoryEmulators e{
      .emulators = f.required<std::vector<AvdDevice>>("emulators"),
      .totalBytes = f.required<uint64_t>("total_bytes"),
  };
  return ready(f, std::move(e));
}

std::optional<AgentEvent> inventoryRemoved(const json& line) {
  Fields f(line);
  AgentEvent::InventoryRemoved e{
      .kind = f.required<std::string>("kind"),
      .id = f.required<std::string>("id"),
      .ok = f.required<bool>("ok"),
      .error = f.optional<std::string>("error"),
  };
  return ready(f, std::move(e));
}

std::optional<AgentEvent> diagnostics(const json& line) {
  Fields f(line);
  AgentEvent::Diagnostics e{.report = f.required<std::string>("report")};
  return ready(f, std::move(e));
}

// The three byte counts are read independently; a line with total 100, free 30 and used 90 still
// reads.
std::optional<AgentEvent> spaceMapStarted(const json& line) {
  Fields f(line);
  AgentEvent::SpaceMapStarted e{
      .totalBytes = f.required<uint64_t>("total_bytes"),
      .freeBytes = f.required<uint64_t>("free_bytes"),
      .usedBytes = f.required<uint64_t>("used_bytes"),
      .buckets = f.required<int64_t>("buckets"),
  };
  return ready(f, std::move(e));
}

std::optional<AgentEvent> spaceMapFinished(const json& line) {
  Fields f(line);
  AgentEvent::SpaceMapFinished e{
      .accountedBytes = f.required<uint64_t>("accounted_bytes"),
      .unaccountedBytes = f.required<uint64_t>("unaccounted_bytes"),
      .offVolumeRoots = f.required<Texts>("off_volume_roots"),
  };
  return ready(f, std::move(e));
}

// An "error" line without a string message gives nothing rather than an Error case.
std::optional<AgentEvent> error(const json& line) {
  Fields f(line);
  AgentEvent::Error e{.message = f.required<std::string>("message")};
  return ready(f, std::move(e));
}

// Every "type" the application knows, with its reader, in the order of the case list.
constexpr std::array<std::pair<std::string_view, Reader>, 28> kReaders = {{
    {"status", status},
    {"scan_started", scanStarted},
    {"category_progress", wholeLine<AgentEvent::CategoryProgress, CategoryResult>},
    {"category_result", wholeLine<AgentEvent::CategoryResult, CategoryResult>},
    {"scan_finished", scanFinished},
    {"delete_result", deleteResult},
    {"delete_finished", deleteFinished},
    {"trash_status", wholeLine<AgentEvent::TrashStatus, TrashInfo>},
    {"app_list", appList},
    {"uninstall_plan", wholeLine<AgentEvent::UninstallPlan, UninstallPlan>},
    {"browse_started", browseStarted},
    {"browse_entry", wholeLine<AgentEvent::BrowseEntry, BrowseEntry>},
    {"browse_files", browseFiles},
    {"browse_finished", browseFinished},
    {"inventory_started", inventoryStarted},
    {"inventory_scope", inventoryScope},
    {"inventory_toolchain", wholeLine<AgentEvent::InventoryToolchain, ToolchainGroup>},
    {"inventory_emulators", inventoryEmulators},
    {"inventory_simulators", wholeLine<AgentEvent::InventorySimulators, SimulatorSection>},
    {"inventory_docker", wholeLine<AgentEvent::InventoryDocker, DockerSection>},
    {"inventory_homebrew", wholeLine<AgentEvent::InventoryHomebrew, HomebrewSection>},
    {"inventory_finished", inventoryFinished},
    {"inventory_removed", inventoryRemoved},
    {"diagnostics", diagnostics},
    {"space_map_started", spaceMapStarted},
    {"space_bucket", wholeLine<AgentEvent::SpaceBucket, SpaceBucket>},
    {"space_map_finished", spaceMapFinished},
    {"error", error},
}};

}  // namespace

// allow_exceptions=false makes malformed text give a discarded value instead of throwing, so the
// object check below rejects broken JSON as well as arrays, numbers and strings.
std::optional<AgentEvent> AgentEvent::decode(std::string_view line) {
  // One parse serves both readings ("type", then the payload): the payload is read from the
  // same parsed object, so the result is the same as reading the line twice.
  const json parsed = json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return std::nullopt;  // also a parse failure ("discarded")
  const auto type = parsed.find("type");
  if (type == parsed.end() || !type->is_string()) return std::nullopt;
  // This is only valid after the is_string check, since get_ref on a value of another type throws.
  const std::string& name = type->get_ref<const std::string&>();
  for (const auto& [word, reader] : kReaders) {
    // Names in the table are distinct, so the first match is the only reader tried. If its payload
    // fails, no other reader is tried.
    if (word == name) return reader(parsed);
  }
  // Reached for any unknown type, including one that differs only in case, such as "Status".
  return std::nullopt;
}

}  // namespace velloran

#include "inventory/simulators.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "folder_size/folder_size.hpp"
#include "inventory/removals.hpp"
#include "json_record.hpp"
#include "paths.hpp"
#include "process.hpp"
#include "tool_reclaim/runtimes.hpp"
#include "types.hpp"

namespace velloran_core::inventory {
namespace {

namespace fs = std::filesystem;

struct SimctlDevice {
  std::string udid;
  std::string name;
  std::optional<bool> is_available;  // null or left out: available
};

struct SimctlList {
  // Runtime identifier to its devices, in byte-wise order of the identifiers.
  std::map<std::string, std::vector<SimctlDevice>> devices;
};

const json_record::Schema<SimctlList>& list_schema() {
  static const json_record::Schema<SimctlDevice> device = json_record::Record<SimctlDevice>("SimctlDevice")
                                                              .field("udid", &SimctlDevice::udid)
                                                              .field("name", &SimctlDevice::name)
                                                              .optional("isAvailable", &SimctlDevice::is_available);
  static const json_record::Schema<SimctlList> schema =
      json_record::Record<SimctlList>("SimctlList")
          .field("devices", &SimctlList::devices,
                 json_record::map<std::map<std::string, std::vector<SimctlDevice>>>(json_record::list(device)));
  return schema;
}

SimulatorSection with_reason(std::string reason) {
  SimulatorSection section;
  section.unavailable_reason = std::move(reason);
  return section;
}

process::Command simctl(std::vector<std::string> args) {
  process::Command c;
  c.program = "xcrun";
  c.args = std::move(args);
  return c;
}

// A device id is joined onto the device folder root, to measure the device's folder (and, on
// removal, to name the folder whose sizes changed). Only a single plain path component (the
// tool's ids are UUIDs) stays inside that root: "..", a "/" or a control character would name
// some other place.
bool plain_device_id(std::string_view udid) {
  if (udid.empty() || udid == "." || udid == ".." || udid.find('/') != std::string_view::npos) return false;
  return id_names_an_item(udid);
}

// "com.apple.CoreSimulator.SimRuntime.iOS-17-2" is shown as "iOS-17-2".
std::string short_runtime(const std::string& identifier) {
  const size_t dot = identifier.rfind('.');
  return dot == std::string::npos ? identifier : identifier.substr(dot + 1);
}

}  // namespace

SimulatorSection scan_simulators(const fs::path& home, folder_size::SharedCache* cache) {
  const fs::path root = home / "Library/Developer/CoreSimulator/Devices";
  if (!developer_tools_present()) return with_reason(std::string(kNoXcodeReason));

  const process::Outcome listed = process::run(simctl({"simctl", "list", "devices", "-j"}));
  if (!listed.started) return with_reason(std::string(kSimctlNotStartedReason) + listed.start_error);
  if (!listed.succeeded()) return with_reason(std::string(kSimctlFailedReason));
  const auto list = json_record::read(listed.out, list_schema());
  if (!list) return with_reason(std::string(kSimctlUnreadableReason));

  tool_reclaim::DeviceCounts counts;
  for (const auto& [runtime, devices] : list->devices) counts[runtime] += devices.size();

  SimulatorSection section;
  // A runtime listing that fails leaves the runtimes out and says nothing.
  const process::Outcome runtimes = process::run(simctl({"simctl", "runtime", "list", "-j"}));
  if (runtimes.succeeded()) section.runtimes = tool_reclaim::parse_runtimes(runtimes.out, counts);

  for (const auto& [runtime, devices] : list->devices) {
    for (const SimctlDevice& device : devices) {
      if (!plain_device_id(device.udid)) continue;
      SimDevice d;
      d.udid = device.udid;
      d.name = device.name;
      d.runtime = short_runtime(runtime);
      d.available = device.is_available.value_or(true);
      d.size_bytes = folder_size::cached_size_within(paths::join(root, device.udid), cache, folder_size::kDefaultMaxAge)
                         .allocated_bytes;
      section.devices.push_back(std::move(d));
    }
  }
  std::stable_sort(section.devices.begin(), section.devices.end(),
                   [](const SimDevice& a, const SimDevice& b) { return a.size_bytes > b.size_bytes; });
  for (const SimDevice& d : section.devices) {
    section.total_bytes = types::add_bytes(section.total_bytes, d.size_bytes);
    if (!d.available) section.unavailable_bytes = types::add_bytes(section.unavailable_bytes, d.size_bytes);
  }
  return section;
}

}  // namespace velloran_core::inventory

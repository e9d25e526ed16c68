/*
 * Turns the simulator tool's JSON runtime listing into SimRuntime values, and checks a process
 * list for a running Android emulator. parse_runtimes reads the whole listing through a cached
 * schema into a key-ordered map, builds each runtime's display name and device count, and then
 * sorts the runtimes by size. avd_running lists processes with ps and hands the text to
 * avd_running_in, which scans only emulator lines for the device name.
 */
#include "tool_reclaim/runtimes.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "json_record.hpp"
#include "platform/platform.hpp"
#include "process.hpp"
#include "text.hpp"

namespace velloran_core::tool_reclaim {
namespace {

// One runtime record of the listing; null counts as absent.
struct RuntimeRow {
  // This is a required field, unlike the others: a record without it makes the whole listing fail
  // to read.
  std::string identifier;
  std::optional<std::string> runtime_identifier;
  std::optional<std::string> version;
  std::optional<std::string> platform_identifier;
  std::optional<uint64_t> size_bytes;
  std::optional<bool> deletable;
  std::optional<std::string> last_used_at;
};

// Keyed by the listing's own keys; the map keeps them in byte-wise order.
using RuntimeListing = std::map<std::string, RuntimeRow>;

const json_record::Schema<RuntimeListing>& listing_schema() {
  // The schema is built once, on the first call; C++ makes the initialization of a function-local
  // static run once even when threads race to it.
  static const json_record::Schema<RuntimeListing> schema =
      json_record::map<RuntimeListing>(json_record::Record<RuntimeRow>("RuntimeRow")
                                           .field("identifier", &RuntimeRow::identifier)
                                           .optional("runtimeIdentifier", &RuntimeRow::runtime_identifier)
                                           .optional("version", &RuntimeRow::version)
                                           .optional("platformIdentifier", &RuntimeRow::platform_identifier)
                                           .optional("sizeBytes", &RuntimeRow::size_bytes)
                                           .optional("deletable", &RuntimeRow::deletable)
                                           .optional("lastUsedAt", &RuntimeRow::last_used_at));
  return schema;
}

bool names_emulator(std::string_view line) {
  return line.find("qemu-system") != std::string_view::npos || line.find("/emulator") != std::string_view::npos;
}

}  // namespace

// The tests are substring checks, run in this order, and the first match wins. So an identifier
// that contains both "iphone" and "xr" reads as iOS.
std::string_view platform_name(std::string_view platform_identifier) {
  if (platform_identifier.find("iphone") != std::string_view::npos) return "iOS";
  if (platform_identifier.find("watch") != std::string_view::npos) return "watchOS";
  if (platform_identifier.find("appletv") != std::string_view::npos) return "tvOS";
  if (platform_identifier.find("xr") != std::string_view::npos) return "visionOS";
  return "Simulator";
}

std::vector<SimRuntime> parse_runtimes(std::string_view output, const DeviceCounts& device_counts) {
  auto listing = json_record::read(output, listing_schema());
  if (!listing) return {};

  std::vector<SimRuntime> runtimes;
  runtimes.reserve(listing->size());
  for (auto& [key, row] : *listing) {
    SimRuntime runtime;
    runtime.identifier = std::move(row.identifier);
    // For example, a platform identifier containing "iphone" with version "17.2" gives "iOS 17.2".
    // Without a version the name still ends in the blank, as in "iOS ".
    runtime.name = row.platform_identifier ? std::string(platform_name(*row.platform_identifier)) : "Simulator";
    runtime.name.push_back(' ');
    runtime.name.append(row.version.value_or(std::string()));
    runtime.size_bytes = row.size_bytes.value_or(0);
    // The device count stays 0 when the record has no runtime identifier, or when the device
    // listing has no entry for it.
    if (row.runtime_identifier) {
      const auto count = device_counts.find(*row.runtime_identifier);
      runtime.device_count = count == device_counts.end() ? 0 : count->second;
    }
    // A record that does not say whether it is deletable counts as not deletable.
    runtime.deletable = row.deletable.value_or(false);
    runtime.last_used = std::move(row.last_used_at);
    runtimes.push_back(std::move(runtime));
  }
  // The sort is stable, so runtimes of equal size, such as two of size 0, keep the map's byte-wise
  // key order.
  std::stable_sort(runtimes.begin(), runtimes.end(),
                   [](const SimRuntime& a, const SimRuntime& b) { return a.size_bytes > b.size_bytes; });
  return runtimes;
}

bool avd_running(std::string_view name) {
  // "-axo command" prints the full command line of every process, which is what the name test
  // below needs.
  const process::Outcome ps = process::run(platform::system_tool("/bin/ps"), {"-axo", "command"});
  // Its exit status says nothing we use; only a list that could not be had at all counts.
  if (!ps.started) return true;
  return avd_running_in(text::display_text(ps.out), name);
}

bool avd_running_in(std::string_view process_list, std::string_view name) {
  for (const std::string_view line : text::lines(process_list)) {
    // Lines that are not the emulator are skipped, so another program that merely mentions the
    // name does not count.
    if (!names_emulator(line)) continue;
    const auto words = text::words(line);
    for (size_t i = 0; i < words.size(); ++i) {
      const std::string_view w = words[i];
      // This is the two-word form, for example "-avd Pixel_7" or "@ Pixel_7"; the bounds check
      // guards the last word.
      if ((w == "-avd" || w == "@") && i + 1 < words.size() && words[i + 1] == name) return true;
      // This is the one-word form "@Pixel_7". The size test runs first, so substr compares only
      // words of the right length.
      if (w.size() == name.size() + 1 && w.front() == '@' && w.substr(1) == name) return true;
    }
  }
  return false;
}

}  // namespace velloran_core::tool_reclaim

/*
 * Turns each event record into one compact JSON line. to_line writes the "type" word picked by the
 * event's variant index from kTypeWords, then visits the event with Fill, whose overload for each
 * alternative adds that event's keys. Nested records go through the to_json overloads and the list
 * helpers. ordered_json keeps keys in insertion order, so every line reads "type" first and then
 * the fields in the order the code sets them. The second part builds records from core types, with
 * paths as display text and pre-1970 times dropped.
 */
#include "dto.hpp"

#include <nlohmann/json.hpp>

#include "paths.hpp"
#include "scanner/scanner.hpp"
#include "text.hpp"

namespace velloran_agent::dto {
namespace {

using nlohmann::ordered_json;
using velloran_core::text::display_text;
namespace types = velloran_core::types;
namespace inventory = velloran_core::inventory;

// Writes the contained value, or JSON null when the optional is empty, so the key is still
// present; AppDto's optional keys are left out instead.
template <class T>
ordered_json or_null(const std::optional<T>& v) {
  return v ? ordered_json(*v) : ordered_json(nullptr);
}

// Paths are written as their display text rather than their native bytes.
std::string path_text(const std::filesystem::path& p) { return display_text(p); }

// An empty vector still gives [], never null.
ordered_json path_list(const std::vector<std::filesystem::path>& paths) {
  ordered_json a = ordered_json::array();
  for (const auto& p : paths) a.push_back(path_text(p));
  return a;
}

// used_bytes is copied as given, not recomputed from total and free here.
ordered_json to_json(const DiskDto& d) {
  ordered_json j;
  j["total_bytes"] = d.total_bytes;
  j["free_bytes"] = d.free_bytes;
  j["used_bytes"] = d.used_bytes;
  return j;
}

ordered_json to_json(const OwnerDto& o) {
  ordered_json j;
  j["name"] = o.name;
  j["bundle_id"] = or_null(o.bundle_id);
  // kind goes out as owner_kind_word's word rather than the enum's number.
  j["kind"] = types::owner_kind_word(o.kind);
  return j;
}

// An absent owner is written as null, while an absent held_by leaves the key out; last_used_epoch
// and toolchain are null when unknown.
ordered_json to_json(const ItemDto& i) {
  ordered_json j;
  j["path"] = i.path;
  j["name"] = i.name;
  j["size_bytes"] = i.size_bytes;
  j["category"] = types::key(i.category);
  j["risk"] = types::risk_word(i.risk);
  j["description"] = i.description;
  j["owner"] = i.owner ? to_json(*i.owner) : ordered_json(nullptr);
  ordered_json e;
  e["safe_because"] = i.evidence.safe_because;
  e["after_effect"] = i.evidence.after_effect;
  e["regenerates"] = i.evidence.regenerates;
  j["evidence"] = std::move(e);
  j["last_used_epoch"] = or_null(i.last_used_epoch);
  j["needs_elevation"] = i.needs_elevation;
  j["preselected"] = i.preselected;
  j["toolchain"] = or_null(i.toolchain);
  if (i.held_by) j["held_by"] = to_json(*i.held_by);
  return j;
}

// Unlike items, an application's unknown last use or size omits the key instead of writing null.
ordered_json to_json(const AppDto& a) {
  ordered_json j;
  j["name"] = a.name;
  j["bundle_id"] = a.bundle_id;
  j["path"] = a.path;
  if (a.last_used_epoch) j["last_used_epoch"] = *a.last_used_epoch;
  if (a.size_bytes) j["size_bytes"] = *a.size_bytes;
  return j;
}

ordered_json to_json(const inventory::ToolchainVersion& v) {
  ordered_json j;
  j["version"] = v.version;
  j["path"] = path_text(v.path);
  j["size_bytes"] = v.size_bytes;
  j["declared_by"] = v.declared_by;
  // status is written as version_status_word's word, not the enum's number.
  j["status"] = inventory::version_status_word(v.status);
  j["last_used_epoch"] = or_null(v.last_used_epoch);
  return j;
}

ordered_json to_json(const inventory::AvdDevice& d) {
  ordered_json j;
  j["name"] = d.name;
  j["path"] = path_text(d.path);
  j["size_bytes"] = d.size_bytes;
  // api_level, abi and modified_epoch become null when unknown; the byte counts and running are
  // always present.
  j["api_level"] = or_null(d.api_level);
  j["abi"] = or_null(d.abi);
  j["modified_epoch"] = or_null(d.modified_epoch);
  j["snapshot_bytes"] = d.snapshot_bytes;
  j["data_bytes"] = d.data_bytes;
  j["running"] = d.running;
  return j;
}

ordered_json to_json(const inventory::SimDevice& d) {
  ordered_json j;
  j["udid"] = d.udid;
  j["name"] = d.name;
  j["runtime"] = d.runtime;
  j["available"] = d.available;
  j["size_bytes"] = d.size_bytes;
  return j;
}

ordered_json to_json(const inventory::SimRuntime& r) {
  ordered_json j;
  j["identifier"] = r.identifier;
  j["name"] = r.name;
  j["size_bytes"] = r.size_bytes;
  j["device_count"] = r.device_count;
  j["deletable"] = r.deletable;
  j["last_used"] = or_null(r.last_used);
  return j;
}

ordered_json to_json(const inventory::DockerStore& s) {
  ordered_json j;
  j["kind"] = s.kind;
  j["size_bytes"] = s.size_bytes;
  j["reclaimable_bytes"] = s.reclaimable_bytes;
  j["count"] = s.count;
  j["active"] = s.active;
  return j;
}

ordered_json to_json(const FootprintDto& f) {
  ordered_json j;
  j["path"] = f.path;
  j["size_bytes"] = f.size_bytes;
  j["kind"] = f.kind;
  return j;
}

ordered_json to_json(const BrowseFileDto& f) {
  ordered_json j;
  j["path"] = f.path;
  j["size_bytes"] = f.size_bytes;
  return j;
}

// Each element is converted by whichever to_json overload matches T, so any T listed here needs
// one; an empty vector gives [].
template <class T>
ordered_json list(const std::vector<T>& items) {
  ordered_json a = ordered_json::array();
  for (const auto& x : items) a.push_back(to_json(x));
  return a;
}

ordered_json string_list(const std::vector<std::string>& v) {
  ordered_json a = ordered_json::array();
  for (const auto& s : v) a.push_back(s);
  return a;
}

std::string_view browse_kind_word(BrowseKind k) {
  switch (k) {
    case BrowseKind::Directory:
      return "directory";
    case BrowseKind::File:
      return "file";
    case BrowseKind::Package:
      return "package";
  }
  // Reached only by a value outside the three enumerators, such as a cast from another byte; it is
  // written as "file".
  return "file";
}

// Each event adds its own keys after "type".
struct Fill {
  // Refers to the object to_line is building; Fill writes into it and keeps no other state.
  ordered_json& j;

  void operator()(const Status& e) const {
    j["version"] = e.version;
    j["full_disk_access"] = e.full_disk_access;
    j["macos"] = or_null(e.macos);
    j["disk"] = e.disk ? to_json(*e.disk) : ordered_json(nullptr);
  }
  void operator()(const ScanStarted& e) const { j["categories"] = e.categories; }
  // Started and finished inventory events carry no keys beyond "type".
  void operator()(const InventoryStarted&) const {}
  void operator()(const InventoryScope& e) const {
    j["scanned_roots"] = string_list(e.scanned_roots);
    j["projects_scanned"] = e.projects_scanned;
  }
  void operator()(const InventoryToolchain& e) const {
    j["name"] = e.group.name;
    j["root"] = path_text(e.group.root);
    j["versions"] = list(e.group.versions);
    j["missing"] = list(e.group.missing);
    j["total_bytes"] = e.group.total_bytes;
  }
  void operator()(const InventoryEmulators& e) const {
    j["emulators"] = list(e.emulators);
    j["total_bytes"] = e.total_bytes;
  }
  void operator()(const InventorySimulators& e) const {
    j["devices"] = list(e.section.devices);
    j["total_bytes"] = e.section.total_bytes;
    j["unavailable_bytes"] = e.section.unavailable_bytes;
    j["unavailable_reason"] = or_null(e.section.unavailable_reason);
    j["runtimes"] = list(e.section.runtimes);
  }
  void operator()(const InventoryDocker& e) const {
    j["on_disk_bytes"] = e.section.on_disk_bytes;
    j["daemon_running"] = e.section.daemon_running;
    // usage becomes null when absent; stores is written as an array even when empty.
    j["usage"] = or_null(e.section.usage);
    j["note"] = e.section.note;
    j["stores"] = list(e.section.stores);
  }
  void operator()(const InventoryHomebrew& e) const {
    j["cleanup_bytes"] = e.section.cleanup_bytes;
    j["cleanup_items"] = e.section.cleanup_items;
  }
  void operator()(const InventoryFinished&) const {}
  void operator()(const InventoryRemoved& e) const {
    j["kind"] = e.kind;
    j["id"] = e.id;
    j["ok"] = e.ok;
    // error appears only when present, so a successful removal has no "error" key.
    if (e.error) j["error"] = *e.error;
  }
  void operator()(const Diagnostics& e) const { j["report"] = e.report; }
  void operator()(const SpaceMapStarted& e) const {
    j["buckets"] = e.buckets;
    j["total_bytes"] = e.total_bytes;
    j["free_bytes"] = e.free_bytes;
    j["used_bytes"] = e.used_bytes;
  }
  void operator()(const SpaceBucket& e) const {
    j["key"] = e.bucket.key;
    j["name"] = e.bucket.name;
    j["detail"] = e.bucket.detail;
    j["roots"] = path_list(e.bucket.roots);
    j["size_bytes"] = e.bucket.size_bytes;
    j["unreadable"] = path_list(e.bucket.unreadable);
  }
  void operator()(const SpaceMapFinished& e) const {
    j["accounted_bytes"] = e.accounted_bytes;
    j["unaccounted_bytes"] = e.unaccounted_bytes;
    j["off_volume_roots"] = string_list(e.off_volume_roots);
  }
  // Shared by CategoryProgress and CategoryResult, which differ only in their type word: the
  // category's key, display name, summary, risk word and preselection come from types::info, then
  // this batch's total and items.
  void category(const CategoryBatch& e) const {
    const auto& info = types::info(e.category);
    j["category"] = info.key;
    j["display_name"] = info.display_name;
    j["summary"] = info.summary;
    j["risk"] = info.risk_word;
    j["preselected"] = info.preselected;
    j["total_bytes"] = e.total_bytes;
    j["items"] = list(e.items);
  }
  void operator()(const CategoryProgress& e) const { category(e); }
  void operator()(const CategoryResult& e) const { category(e); }
  void operator()(const ScanFinished& e) const {
    j["total_bytes"] = e.total_bytes;
    j["item_count"] = e.item_count;
    j["disk"] = e.disk ? to_json(*e.disk) : ordered_json(nullptr);
  }
  void operator()(const DeleteResult& e) const {
    j["path"] = e.path;
    j["ok"] = e.ok;
    j["size_freed"] = e.size_freed;
    if (e.error) j["error"] = *e.error;
  }
  void operator()(const DeleteFinished& e) const {
    j["freed_bytes"] = e.freed_bytes;
    j["ok_count"] = e.ok_count;
    j["fail_count"] = e.fail_count;
  }
  void operator()(const TrashStatus& e) const {
    j["readable"] = e.readable;
    j["bytes"] = e.bytes;
    j["paths"] = string_list(e.paths);
  }
  void operator()(const Error& e) const { j["message"] = e.message; }
  void operator()(const AppList& e) const { j["apps"] = list(e.apps); }
  void operator()(const BrowseStarted& e) const { j["path"] = e.path; }
  void operator()(const BrowseEntry& e) const {
    j["path"] = e.path;
    j["kind"] = browse_kind_word(e.kind);
    j["size_bytes"] = e.size_bytes;
    j["apparent_bytes"] = e.apparent_bytes;
    j["cleanable"] = e.cleanable;
    // handled_by, protected and partial are written only when set, so partial never appears as
    // false.
    if (e.handled_by) j["handled_by"] = *e.handled_by;
    if (e.protected_reason) j["protected"] = *e.protected_reason;
    if (e.partial) j["partial"] = true;
  }
  void operator()(const BrowseFiles& e) const { j["top"] = list(e.top); }
  void operator()(const BrowseFinished& e) const {
    j["total_bytes"] = e.total_bytes;
    j["entry_count"] = e.entry_count;
    j["from_cache"] = e.from_cache;
  }
  void operator()(const UninstallPlan& e) const {
    j["app"] = to_json(e.app);
    j["entries"] = list(e.entries);
    j["total_bytes"] = e.total_bytes;
  }
};

// Position i holds the type word of the Event variant's alternative i, so this list follows the
// order of the alternatives in dto.hpp; reordering one side alone sends events under the wrong
// type.
constexpr std::string_view kTypeWords[] = {
    "status",
    "scan_started",
    "inventory_started",
    "inventory_scope",
    "inventory_toolchain",
    "inventory_emulators",
    "inventory_simulators",
    "inventory_docker",
    "inventory_homebrew",
    "inventory_finished",
    "inventory_removed",
    "diagnostics",
    "space_map_started",
    "space_bucket",
    "space_map_finished",
    "category_progress",
    "category_result",
    "scan_finished",
    "delete_result",
    "delete_finished",
    "trash_status",
    "error",
    "app_list",
    "browse_started",
    "browse_entry",
    "browse_files",
    "browse_finished",
    "uninstall_plan",
};
// Catches a missing or extra word, but not two words in swapped order.
static_assert(std::size(kTypeWords) == std::variant_size_v<Event>);

}  // namespace

namespace {

// Copies name, bundle identifier and kind field for field; used for both an item's owner and what
// holds it.
OwnerDto owner_dto(const types::Owner& owner) { return OwnerDto{owner.name, owner.bundle_id, owner.kind}; }

std::string item_name(const types::CleanableItem& item) {
  // An owner of kind DeveloperTool does not name the item; such items go on to the developer-tool
  // label, like ownerless ones.
  if (item.owner && item.owner->kind != types::OwnerKind::DeveloperTool) return item.owner->name;
  if (auto label = velloran_core::scanner::dev_tool_label(item.path)) return std::move(*label);
  if (const auto last = velloran_core::paths::last_name(item.path.native())) return display_text(*last);
  return display_text(item.path);
}

}  // namespace

AppDto app_dto(const velloran_core::uninstall::AppListing& app) {
  // The last-use slot starts empty and is filled below only for a known, non-negative time.
  AppDto dto{app.name, app.bundle_id, velloran_core::text::display_text(app.path), std::nullopt, app.size_bytes};
  if (app.last_used_epoch && *app.last_used_epoch >= 0)
    dto.last_used_epoch = static_cast<uint64_t>(*app.last_used_epoch);
  return dto;
}

FootprintDto footprint_dto(const velloran_core::uninstall::FootprintEntry& entry) {
  return FootprintDto{velloran_core::text::display_text(entry.path), entry.size_bytes, entry.kind};
}

// Builds the record field for field; only name, last use and preselection are derived rather than
// copied.
ItemDto item_dto(const types::CleanableItem& item, velloran_core::clock::TimePoint now) {
  ItemDto dto;
  dto.path = display_text(item.path);
  dto.name = item_name(item);
  dto.size_bytes = item.size_bytes;
  dto.category = item.category;
  dto.risk = item.risk;
  dto.description = item.description;
  if (item.owner) dto.owner = owner_dto(*item.owner);
  dto.evidence = EvidenceDto{item.evidence.safe_because, item.evidence.after_effect, item.evidence.regenerates};
  if (item.last_used) {
    // A time before 1970 cannot be sent as an unsigned count of seconds.
    const long long seconds = velloran_core::clock::epoch_seconds(*item.last_used);
    // For example, -5 seconds leaves last_used_epoch empty, and the item's line then carries null.
    if (seconds >= 0) dto.last_used_epoch = static_cast<uint64_t>(seconds);
  }
  dto.needs_elevation = item.needs_elevation;
  // Preselection is decided against the now the caller passes, not the clock at this call.
  dto.preselected = item.preselected(now);
  // The toolchain is copied into an owned string.
  if (item.toolchain) dto.toolchain = std::string(*item.toolchain);
  if (item.held_by) dto.held_by = owner_dto(*item.held_by);
  return dto;
}

// Returns a view into kTypeWords, which lives for the whole program.
std::string_view type_of(const Event& event) { return kTypeWords[event.index()]; }

std::string to_line(const Event& event) {
  ordered_json j;
  // Setting "type" before visiting makes it the first key, since ordered_json keeps insertion
  // order.
  j["type"] = type_of(event);
  std::visit(Fill{j}, event);
  // Every path was turned into its display text already; replacing keeps a stray bad byte in
  // any other text from ever stopping the writer.
  return j.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace velloran_agent::dto

// The wire form of every event: one exact line each, with both states of every optional key.
#include <gtest/gtest.h>

#include <set>

#include "dto.hpp"

namespace velloran_agent::dto {
namespace {

namespace inv = velloran_core::inventory;
using velloran_core::types::Category;
using velloran_core::types::OwnerKind;
using velloran_core::types::Risk;

// Builds an item with every optional field left unset, so its line shows how each optional key
// looks when empty. The tests copy it and fill in only the fields they are checking.
ItemDto sample_item() {
  ItemDto i;
  i.path = "/Users/u/Library/Caches/com.example.app";
  i.name = "Example";
  i.size_bytes = 4096;
  i.category = Category::UserCache;
  i.risk = Risk::Low;
  i.description = "Cache";
  // The three evidence values become safe_because, after_effect and regenerates, in that order, as
  // the golden lines show.
  i.evidence = {"safe", "after", true};
  return i;
}

// Pairs a label that is printed when a check fails with an event and the exact line to_line must
// produce for it, byte for byte.
struct Golden {
  const char* name;
  Event event;
  const char* line;
};

// The golden lines show two rules for optional keys. On items, owner, last_used_epoch and
// toolchain are written as null when unset, but held_by is left out. On apps, browse entries and
// results, unset keys such as last_used_epoch, size_bytes, handled_by, protected, partial and
// error are left out entirely.
std::vector<Golden> golden_table() {
  // bare keeps every optional field unset, and full sets all of them. Both come from one sample,
  // so their golden lines differ only in the optional keys.
  ItemDto bare = sample_item();
  ItemDto full = sample_item();
  full.owner = OwnerDto{"Example", std::string("com.example.app"), OwnerKind::App};
  full.last_used_epoch = 1700000000;
  full.needs_elevation = true;
  full.preselected = true;
  full.toolchain = "rust";
  // held_by with no bundle id still writes bundle_id as null inside its object. In the bare item
  // the whole held_by key is absent.
  full.held_by = OwnerDto{"cargo", std::nullopt, OwnerKind::DeveloperTool};

  // The version in the missing list has an empty path, zero size and no last-used time. These come
  // out as "", 0 and null, not as absent keys.
  inv::ToolchainGroup group{
      "Node.js",
      "/Users/u/.nvm/versions/node",
      {{"20.1.0", "/Users/u/.nvm/versions/node/v20.1.0", 100, 2, inv::VersionStatus::InUse, 1700000000}},
      {{"18.0.0", "", 0, 1, inv::VersionStatus::Missing, std::nullopt}},
      100};
  // A negative modified_epoch (-5) is passed through as a signed number. avd_bare's three unset
  // fields, api_level, abi and modified_epoch, are written as null.
  inv::AvdDevice avd_full{"Pixel", "/Users/u/.android/avd/Pixel.avd", 10, "34", "arm64-v8a", -5, 3, 4, true};
  inv::AvdDevice avd_bare{"Old", "/a", 0, std::nullopt, std::nullopt, std::nullopt, 0, 0, false};
  // One runtime has no last_used and one has a date string, so both states of that key are
  // covered. unavailable_reason is set here.
  inv::SimulatorSection sims{{{"U-1", "iPhone", "iOS 17", true, 7}},
                             7,
                             2,
                             std::string("no xcrun"),
                             {{"com.apple.iOS-17", "iOS 17.0", 9, 1, true, std::nullopt},
                              {"r2", "iOS 16", 1, 0, false, std::string("2024-01-01")}}};
  // The set usage string here, checked against the "no usage" row in the table, gives both states
  // of usage: a string or null. An empty stores list is written as [].
  inv::DockerSection docker{5, true, std::string("1 GB"), "note", {{"images", 3, 2, 4, 1}}};
  // The fields are, in order: key, name, detail, roots, size_bytes and unreadable. The wire line
  // keeps that order.
  velloran_core::space_map::Bucket bucket{
      "apps", "Applications", "detail", {"/Applications", "/Users/u/Applications"}, 42, {"/Users/u/Private"}};
  // app_bare and app_full differ only in last_used_epoch and size_bytes. In app_list those keys
  // are left out when unset, not written as null.
  AppDto app_bare{"Foo", "com.foo", "/Applications/Foo.app", std::nullopt, std::nullopt};
  AppDto app_full{"Foo", "com.foo", "/Applications/Foo.app", 1700000000, 123};

  // Each line is compared as a whole string, so key order, escaping and the lack of spaces all
  // count. The two status rows cover a null macos and a null disk. In the category rows,
  // display_name, summary, risk and the top-level preselected come from the category alone. Each
  // item keeps its own category and risk, so the full item still says user_cache inside a
  // dev_tools result.
  return {
      {"status full", Status{"0.1.0", true, std::string("14.5"), DiskDto{100, 40, 60}},
       R"({"type":"status","version":"0.1.0","full_disk_access":true,"macos":"14.5","disk":{"total_bytes":100,"free_bytes":40,"used_bytes":60}})"},
      {"status unknown", Status{"0.1.0", false, std::nullopt, std::nullopt},
       R"({"type":"status","version":"0.1.0","full_disk_access":false,"macos":null,"disk":null})"},
      {"scan_started", ScanStarted{10}, R"({"type":"scan_started","categories":10})"},
      {"inventory_started", InventoryStarted{}, R"({"type":"inventory_started"})"},
      {"inventory_scope", InventoryScope{{"/Users/u/Code"}, 3},
       R"({"type":"inventory_scope","scanned_roots":["/Users/u/Code"],"projects_scanned":3})"},
      {"inventory_toolchain", InventoryToolchain{group},
       R"({"type":"inventory_toolchain","name":"Node.js","root":"/Users/u/.nvm/versions/node","versions":[{"version":"20.1.0","path":"/Users/u/.nvm/versions/node/v20.1.0","size_bytes":100,"declared_by":2,"status":"in_use","last_used_epoch":1700000000}],"missing":[{"version":"18.0.0","path":"","size_bytes":0,"declared_by":1,"status":"missing","last_used_epoch":null}],"total_bytes":100})"},
      {"inventory_emulators", InventoryEmulators{{avd_full, avd_bare}, 10},
       R"({"type":"inventory_emulators","emulators":[{"name":"Pixel","path":"/Users/u/.android/avd/Pixel.avd","size_bytes":10,"api_level":"34","abi":"arm64-v8a","modified_epoch":-5,"snapshot_bytes":3,"data_bytes":4,"running":true},{"name":"Old","path":"/a","size_bytes":0,"api_level":null,"abi":null,"modified_epoch":null,"snapshot_bytes":0,"data_bytes":0,"running":false}],"total_bytes":10})"},
      {"inventory_simulators", InventorySimulators{sims},
       R"({"type":"inventory_simulators","devices":[{"udid":"U-1","name":"iPhone","runtime":"iOS 17","available":true,"size_bytes":7}],"total_bytes":7,"unavailable_bytes":2,"unavailable_reason":"no xcrun","runtimes":[{"identifier":"com.apple.iOS-17","name":"iOS 17.0","size_bytes":9,"device_count":1,"deletable":true,"last_used":null},{"identifier":"r2","name":"iOS 16","size_bytes":1,"device_count":0,"deletable":false,"last_used":"2024-01-01"}]})"},
      {"inventory_docker", InventoryDocker{docker},
       R"({"type":"inventory_docker","on_disk_bytes":5,"daemon_running":true,"usage":"1 GB","note":"note","stores":[{"kind":"images","size_bytes":3,"reclaimable_bytes":2,"count":4,"active":1}]})"},
      {"inventory_docker no usage", InventoryDocker{inv::DockerSection{0, false, std::nullopt, "", {}}},
       R"({"type":"inventory_docker","on_disk_bytes":0,"daemon_running":false,"usage":null,"note":"","stores":[]})"},
      {"inventory_homebrew", InventoryHomebrew{{7, 2}},
       R"({"type":"inventory_homebrew","cleanup_bytes":7,"cleanup_items":2})"},
      {"inventory_finished", InventoryFinished{}, R"({"type":"inventory_finished"})"},
      {"inventory_removed ok", InventoryRemoved{"avd", "Pixel", true, std::nullopt},
       R"({"type":"inventory_removed","kind":"avd","id":"Pixel","ok":true})"},
      {"inventory_removed failed", InventoryRemoved{"avd", "Pixel", false, std::string("busy")},
       R"({"type":"inventory_removed","kind":"avd","id":"Pixel","ok":false,"error":"busy"})"},
      {"diagnostics", Diagnostics{"line 1\nline 2"}, R"({"type":"diagnostics","report":"line 1\nline 2"})"},
      {"space_map_started", SpaceMapStarted{10, 100, 40, 60},
       R"({"type":"space_map_started","buckets":10,"total_bytes":100,"free_bytes":40,"used_bytes":60})"},
      {"space_bucket", SpaceBucket{bucket},
       R"({"type":"space_bucket","key":"apps","name":"Applications","detail":"detail","roots":["/Applications","/Users/u/Applications"],"size_bytes":42,"unreadable":["/Users/u/Private"]})"},
      {"space_map_finished", SpaceMapFinished{50, 10, {"/Volumes/X"}},
       R"({"type":"space_map_finished","accounted_bytes":50,"unaccounted_bytes":10,"off_volume_roots":["/Volumes/X"]})"},
      {"category_progress bare item", CategoryProgress{{Category::UserCache, 4096, {bare}}},
       R"({"type":"category_progress","category":"user_cache","display_name":"User Caches","summary":"Per-app caches in ~/Library/Caches — apps rebuild these","risk":"low","preselected":true,"total_bytes":4096,"items":[{"path":"/Users/u/Library/Caches/com.example.app","name":"Example","size_bytes":4096,"category":"user_cache","risk":"low","description":"Cache","owner":null,"evidence":{"safe_because":"safe","after_effect":"after","regenerates":true},"last_used_epoch":null,"needs_elevation":false,"preselected":false,"toolchain":null}]})"},
      {"category_result full item", CategoryResult{{Category::DevTools, 4096, {full}}},
       R"({"type":"category_result","category":"dev_tools","display_name":"Developer Tools","summary":"Xcode DerivedData, Cargo and npm caches — rebuilt on demand","risk":"medium","preselected":false,"total_bytes":4096,"items":[{"path":"/Users/u/Library/Caches/com.example.app","name":"Example","size_bytes":4096,"category":"user_cache","risk":"low","description":"Cache","owner":{"name":"Example","bundle_id":"com.example.app","kind":"app"},"evidence":{"safe_because":"safe","after_effect":"after","regenerates":true},"last_used_epoch":1700000000,"needs_elevation":true,"preselected":true,"toolchain":"rust","held_by":{"name":"cargo","bundle_id":null,"kind":"developer_tool"}}]})"},
      {"category_result empty", CategoryResult{{Category::LargeFile, 0, {}}},
       R"({"type":"category_result","category":"large_file","display_name":"Large Files","summary":"Files over 100 MB in your home folders — review before deleting","risk":"high","preselected":false,"total_bytes":0,"items":[]})"},
      {"scan_finished", ScanFinished{10, 2, DiskDto{3, 2, 1}},
       R"({"type":"scan_finished","total_bytes":10,"item_count":2,"disk":{"total_bytes":3,"free_bytes":2,"used_bytes":1}})"},
      {"scan_finished no disk", ScanFinished{0, 0, std::nullopt},
       R"({"type":"scan_finished","total_bytes":0,"item_count":0,"disk":null})"},
      {"delete_result ok", DeleteResult{"/a", true, 5, std::nullopt},
       R"({"type":"delete_result","path":"/a","ok":true,"size_freed":5})"},
      {"delete_result failed", DeleteResult{"x", false, 0, std::string("Path validation failed: not absolute")},
       R"({"type":"delete_result","path":"x","ok":false,"size_freed":0,"error":"Path validation failed: not absolute"})"},
      {"delete_finished", DeleteFinished{5, 1, 1},
       R"({"type":"delete_finished","freed_bytes":5,"ok_count":1,"fail_count":1})"},
      {"trash_status", TrashStatus{true, 9, {"/Users/u/.Trash/a"}},
       R"({"type":"trash_status","readable":true,"bytes":9,"paths":["/Users/u/.Trash/a"]})"},
      {"error", Error{"boom \"x\""}, R"({"type":"error","message":"boom \"x\""})"},
      {"app_list", AppList{{app_bare, app_full}},
       R"({"type":"app_list","apps":[{"name":"Foo","bundle_id":"com.foo","path":"/Applications/Foo.app"},{"name":"Foo","bundle_id":"com.foo","path":"/Applications/Foo.app","last_used_epoch":1700000000,"size_bytes":123}]})"},
      {"browse_started", BrowseStarted{"/Users/u"}, R"({"type":"browse_started","path":"/Users/u"})"},
      {"browse_entry plain",
       BrowseEntry{"/Users/u/a", BrowseKind::Directory, 8, 4, false, std::nullopt, std::nullopt, false},
       R"({"type":"browse_entry","path":"/Users/u/a","kind":"directory","size_bytes":8,"apparent_bytes":4,"cleanable":false})"},
      {"browse_entry every key",
       BrowseEntry{"/Users/u/X.app", BrowseKind::Package, 8, 4, true, std::string("Caches"), std::string("system"),
                   true},
       R"({"type":"browse_entry","path":"/Users/u/X.app","kind":"package","size_bytes":8,"apparent_bytes":4,"cleanable":true,"handled_by":"Caches","protected":"system","partial":true})"},
      {"browse_entry file", BrowseEntry{"/f", BrowseKind::File, 1, 1, false, std::nullopt, std::nullopt, false},
       R"({"type":"browse_entry","path":"/f","kind":"file","size_bytes":1,"apparent_bytes":1,"cleanable":false})"},
      {"browse_files", BrowseFiles{{{"/Users/u/big", 99}}},
       R"({"type":"browse_files","top":[{"path":"/Users/u/big","size_bytes":99}]})"},
      {"browse_finished", BrowseFinished{99, 3, true},
       R"({"type":"browse_finished","total_bytes":99,"entry_count":3,"from_cache":true})"},
      {"uninstall_plan", UninstallPlan{app_bare, {{"/Users/u/Library/Caches/com.foo", 10, "cache"}}, 10},
       R"({"type":"uninstall_plan","app":{"name":"Foo","bundle_id":"com.foo","path":"/Applications/Foo.app"},"entries":[{"path":"/Users/u/Library/Caches/com.foo","size_bytes":10,"kind":"cache"}],"total_bytes":10})"},
  };
}

// The set removes repeated types, such as the two status rows. So the size check passes only when
// the rows between them reach every alternative of Event, and type_of gives each alternative its
// own distinct name.
TEST(EventWireForm, EveryEventHasItsExactLine) {
  std::set<std::string> types_seen;
  for (const auto& g : golden_table()) {
    // A mismatch prints the row's label, so the failing event can be found in the table.
    EXPECT_EQ(to_line(g.event), g.line) << g.name;
    // The type name is copied into a std::string so the set owns its keys.
    types_seen.insert(std::string(type_of(g.event)));
  }
  // The table covers every event type.
  EXPECT_EQ(types_seen.size(), std::variant_size_v<Event>);
}

// The writer must replace bad bytes in any text field, not only in paths. Both checks expect the
// same replacement character, U+FFFD, which is the bytes EF BF BD in UTF-8.
TEST(EventWireForm, InvalidUtf8NeverStopsTheWriter) {
  // Paths are display text already; any other stray bad byte is replaced rather than thrown.
  ItemDto item = sample_item();
  // 0xFF can never appear in UTF-8, so this single byte becomes one replacement character and the
  // text around it stays the same.
  item.description = "bad \xff byte";
  const std::string line = to_line(CategoryResult{{Category::UserCache, 1, {item}}});
  EXPECT_NE(line.find("bad \xEF\xBF\xBD byte"), std::string::npos);
  // 0xC3 starts a two-byte sequence, but '(' is not a continuation byte. So only 0xC3 is replaced,
  // and '(' is kept as its own character.
  velloran_core::space_map::Bucket b{"k", "n", "d", {std::string("/x/\xC3(")}, 0, {}};
  // The line is compared whole. This also shows that a repaired root stays in its place in roots
  // and that an empty unreadable list is written as [].
  EXPECT_EQ(to_line(SpaceBucket{b}),
            "{\"type\":\"space_bucket\",\"key\":\"k\",\"name\":\"n\",\"detail\":\"d\",\"roots\":[\"/x/\xEF\xBF\xBD(\"],"
            "\"size_bytes\":0,\"unreadable\":[]}");
}

}  // namespace
}  // namespace velloran_agent::dto

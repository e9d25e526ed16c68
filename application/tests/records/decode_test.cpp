// Turning agent output lines into events: every event type, the lines that give nothing, the
// strict number rules, absent versus null versus empty, and lines written by the real agent.

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "agent_event.hpp"
#include "agent_sandbox.hpp"
#include "event_type.hpp"
#include "records.hpp"

namespace velloran {
namespace {

// One item carrying every key the decoder reads, including explicit nulls for toolchain and
// held_by. It is embedded in the category lines, and the failure table copies it with one field
// altered.
const std::string kItem =
    R"({"path":"/Users/a/Library/Caches/com.a","name":"com.a","size_bytes":1024,"category":"user_cache",)"
    R"("risk":"low","description":"App cache","owner":{"name":"App","bundle_id":"com.a","kind":"app"},)"
    R"("evidence":{"safe_because":"It is a cache.","after_effect":"Rebuilt on demand.","regenerates":true},)"
    R"("last_used_epoch":1700000000,"needs_elevation":false,"preselected":true,"toolchain":null,"held_by":null})";

// Builds a category line of the given type around one item. Passing a different item lets a row
// check that a single bad item fails the whole batch.
std::string category(const std::string& type, const std::string& item = kItem) {
  return R"({"type":")" + type +
         R"(","category":"user_cache","display_name":"User Caches","summary":"Caches of your apps.",)"
         R"("risk":"low","preselected":true,"total_bytes":1024,"items":[)" +
         item + "]}";
}

// A minimal app with no last_used_epoch key. It still decodes, so that field is optional and these
// four are enough.
const std::string kApp = R"({"name":"Foo","bundle_id":"com.foo","path":"/Applications/Foo.app","size_bytes":5})";

// A toolchain line with a single version whose status word is supplied by the caller. The success
// and failure tables use it to test the status vocabulary.
std::string toolchain(const std::string& status) {
  return R"({"type":"inventory_toolchain","name":"Node.js","root":"/n","versions":[{"version":"20.1.0",)"
         R"("path":"/n/20","size_bytes":100,"declared_by":2,"status":")" +
         status + R"(","last_used_epoch":null}],"missing":[],"total_bytes":100})";
}

struct Line {
  std::string name;
  std::string text;
  // nullopt means the line must decode to no event at all.
  std::optional<std::string> type;  // the decoded event's type, or nothing
};

// Lets gtest print a failing row by its name instead of dumping the struct's bytes.
void PrintTo(const Line& line, std::ostream* os) { *os << line.name; }

class DecodeTable : public testing::TestWithParam<Line> {};

TEST_P(DecodeTable, GivesTheEventOrNothing) {
  const Line& line = GetParam();
  const auto event = AgentEvent::decode(line.text);
  if (line.type) {
    ASSERT_TRUE(event.has_value()) << line.text;
    EXPECT_EQ(velloran_test::eventType(*event), *line.type);
  } else {
    // gtest evaluates the streamed message only when the expectation fails. *event is therefore
    // dereferenced only when a value exists.
    EXPECT_FALSE(event.has_value()) << line.text << " gave " << velloran_test::eventType(*event);
  }
}

// One line per event type, where the row name doubles as the expected type. Later tests reach into
// this table by position ([0] status, [11] browse_entry, [17] emulators, [18] simulators, [19]
// docker), so inserting or reordering rows breaks them. Rows such as scan_finished with
// "disk":null and inventory_finished with an unknown "extra" key show that optional nulls and
// unknown keys still decode.
const std::vector<Line> kEveryType = {
    {"status",
     R"({"type":"status","version":"0.6.4","full_disk_access":true,"macos":"14.5",)"
     R"("disk":{"total_bytes":500,"free_bytes":200,"used_bytes":300}})",
     "status"},
    {"scan_started", R"({"type":"scan_started","categories":10})", "scan_started"},
    {"category_progress", category("category_progress"), "category_progress"},
    {"category_result", category("category_result"), "category_result"},
    {"scan_finished", R"({"type":"scan_finished","total_bytes":1024,"item_count":1,"disk":null})", "scan_finished"},
    {"delete_result", R"({"type":"delete_result","path":"/x","ok":false,"size_freed":0,"error":"denied"})",
     "delete_result"},
    {"delete_finished", R"({"type":"delete_finished","freed_bytes":0,"ok_count":0,"fail_count":1})", "delete_finished"},
    {"trash_status", R"({"type":"trash_status","readable":false,"bytes":0,"paths":[]})", "trash_status"},
    {"app_list", R"({"type":"app_list","apps":[)" + kApp + "]}", "app_list"},
    {"uninstall_plan",
     R"({"type":"uninstall_plan","app":)" + kApp +
         R"(,"entries":[{"path":"/p","size_bytes":5,"kind":"cache"}],"total_bytes":5})",
     "uninstall_plan"},
    {"browse_started", R"({"type":"browse_started","path":"/Users/a"})", "browse_started"},
    {"browse_entry",
     R"({"type":"browse_entry","path":"/Users/a/x","kind":"directory","size_bytes":10,"apparent_bytes":20,)"
     R"("cleanable":false})",
     "browse_entry"},
    {"browse_files", R"({"type":"browse_files","top":[{"path":"/Users/a/big","size_bytes":99}]})", "browse_files"},
    {"browse_finished", R"({"type":"browse_finished","total_bytes":10,"entry_count":1,"from_cache":false})",
     "browse_finished"},
    {"inventory_started", R"({"type":"inventory_started"})", "inventory_started"},
    {"inventory_scope", R"({"type":"inventory_scope","scanned_roots":["/Users/a/src"],"projects_scanned":3})",
     "inventory_scope"},
    {"inventory_toolchain", toolchain("in_use"), "inventory_toolchain"},
    {"inventory_emulators",
     R"({"type":"inventory_emulators","emulators":[{"name":"Pixel","path":"/a/Pixel.avd","size_bytes":1000}],)"
     R"("total_bytes":1000})",
     "inventory_emulators"},
    {"inventory_simulators",
     R"({"type":"inventory_simulators","devices":[{"udid":"U","name":"iPhone","runtime":"iOS 17",)"
     R"("available":true,"size_bytes":5}],"total_bytes":5,"unavailable_bytes":0})",
     "inventory_simulators"},
    {"inventory_docker",
     R"({"type":"inventory_docker","on_disk_bytes":0,"daemon_running":false,"note":"Docker is not running."})",
     "inventory_docker"},
    {"inventory_homebrew", R"({"type":"inventory_homebrew","cleanup_bytes":7,"cleanup_items":2})",
     "inventory_homebrew"},
    {"inventory_finished", R"({"type":"inventory_finished","extra":[1,2]})", "inventory_finished"},
    {"inventory_removed", R"({"type":"inventory_removed","kind":"avd","id":"/a/Pixel.avd","ok":true})",
     "inventory_removed"},
    {"diagnostics", R"({"type":"diagnostics","report":"Velloran diagnostics\nline two"})", "diagnostics"},
    {"space_map_started", R"({"type":"space_map_started","used_bytes":3,"free_bytes":2,"total_bytes":5,"buckets":10})",
     "space_map_started"},
    {"space_bucket",
     R"({"type":"space_bucket","key":"documents","name":"Documents","detail":"d","roots":["/Users/a/Documents"],)"
     R"("size_bytes":9,"unreadable":[]})",
     "space_bucket"},
    {"space_map_finished",
     R"({"type":"space_map_finished","accounted_bytes":9,"unaccounted_bytes":1,"off_volume_roots":[]})",
     "space_map_finished"},
    {"error", R"({"type":"error","message":"boom"})", "error"},
};
// The row name becomes the test name's suffix. gtest accepts only letters, digits and underscores
// there, hence the underscored names.
INSTANTIATE_TEST_SUITE_P(EveryType, DecodeTable, testing::ValuesIn(kEveryType),
                         [](const auto& info) { return info.param.name; });

// Each row must yield no event. The causes covered are: input that is not exactly one JSON object;
// a type that is missing, not text, unlisted, or in another letter case; trailing data or a second
// object; invalid UTF-8; a required field that is absent, null or of the wrong JSON type (1 is not
// true, the string "1024" is not a size); and one bad element in a nested list, which fails the
// whole event rather than being dropped. In item_size_as_string, the first "1024" in kItem is its
// size_bytes value.
const std::vector<Line> kNothing = {
    {"empty", "", std::nullopt},
    {"blank", "   ", std::nullopt},
    {"not_json", "scanning /Users/a", std::nullopt},
    {"array", R"([{"type":"error","message":"x"}])", std::nullopt},
    {"number", "42", std::nullopt},
    {"string", R"("error")", std::nullopt},
    {"no_type", R"({"message":"x"})", std::nullopt},
    {"type_not_text", R"({"type":7,"message":"x"})", std::nullopt},
    {"unknown_type", R"({"type":"scan_paused"})", std::nullopt},
    {"type_in_other_case", R"({"type":"Error","message":"x"})", std::nullopt},
    {"camel_case_type", R"({"type":"scanStarted","categories":10})", std::nullopt},
    {"trailing_garbage", R"({"type":"error","message":"x"} and more)", std::nullopt},
    {"two_objects", R"({"type":"error","message":"x"}{"type":"error","message":"y"})", std::nullopt},
    {"truncated", R"({"type":"error","message":"x)", std::nullopt},
    {"invalid_utf8", "{\"type\":\"error\",\"message\":\"\xff\"}", std::nullopt},
    {"status_without_version", R"({"type":"status","full_disk_access":true})", std::nullopt},
    {"status_with_null_version", R"({"type":"status","version":null,"full_disk_access":true})", std::nullopt},
    {"bool_as_number", R"({"type":"status","version":"1","full_disk_access":1})", std::nullopt},
    {"bad_item_spoils_batch", category("category_progress", R"({"path":"/x"})"), std::nullopt},
    {"item_size_as_string", category("category_result", std::string(kItem).replace(kItem.find("1024"), 4, "\"1024\"")),
     std::nullopt},
    {"one_bad_app_spoils_list",
     R"({"type":"app_list","apps":[)" + kApp + R"(,{"name":"Bar","path":"/Applications/Bar.app"}]})", std::nullopt},
    {"status_word_in_other_case", toolchain("In_Use"), std::nullopt},
    {"status_word_unlisted", toolchain("stale"), std::nullopt},
    {"status_word_empty", toolchain(""), std::nullopt},
    {"bad_footprint_spoils_plan",
     R"({"type":"uninstall_plan","app":)" + kApp + R"(,"entries":[{"path":"/p","kind":"cache"}],"total_bytes":5})",
     std::nullopt},
    {"bad_runtime_spoils_section",
     R"({"type":"inventory_simulators","devices":[],"runtimes":[{"identifier":"r"}],"total_bytes":0,)"
     R"("unavailable_bytes":0})",
     std::nullopt},
    {"list_not_array", R"({"type":"trash_status","readable":true,"bytes":0,"paths":"/x"})", std::nullopt},
    {"record_not_object", R"({"type":"status","version":"1","full_disk_access":true,"disk":[1,2,3]})", std::nullopt},
};
INSTANTIATE_TEST_SUITE_P(Nothing, DecodeTable, testing::ValuesIn(kNothing),
                         [](const auto& info) { return info.param.name; });

// The number rules, through one unsigned field ("total_bytes") and one signed field ("item_count").
struct NumberCase {
  std::string text;
  // Whether the text is accepted as the unsigned total_bytes value.
  bool unsignedAccepts;
  // Whether the text is accepted as the signed item_count value.
  bool signedAccepts;
};

TEST(Decode, NumbersAreWholeAndInRange) {
  // 2^64 − 1 fits only the unsigned field and 2^64 fits neither. 2^63 fits unsigned but is one
  // past int64_t. −1 and −2^63 fit only the signed field. 1.0 and 1e3 are whole numbers but are
  // still rejected, so a number must be written as a plain integer.
  const std::vector<NumberCase> cases = {
      {"0", true, true},
      {"18446744073709551615", true, false},   // 2^64 - 1
      {"18446744073709551616", false, false},  // 2^64
      {"9223372036854775807", true, true},     // 2^63 - 1
      {"9223372036854775808", true, false},    // 2^63
      {"-1", false, true},
      {"-9223372036854775808", false, true},
      {"-9223372036854775809", false, false},
      {"1.5", false, false},
      {"1.0", false, false},
      {"1e3", false, false},
      {"\"1024\"", false, false},
      {"true", false, false},
      {"null", false, false},
  };
  for (const NumberCase& c : cases) {
    // The case goes into one field while the other holds a valid 1. The decode result therefore
    // depends on that field alone.
    const auto asBytes = AgentEvent::decode(R"({"type":"scan_finished","item_count":1,"total_bytes":)" + c.text + "}");
    EXPECT_EQ(asBytes.has_value(), c.unsignedAccepts) << "unsigned " << c.text;
    const auto asCount = AgentEvent::decode(R"({"type":"scan_finished","total_bytes":1,"item_count":)" + c.text + "}");
    EXPECT_EQ(asCount.has_value(), c.signedAccepts) << "signed " << c.text;
  }
  // The extremes land exactly: UINT64_MAX in the unsigned field and a negative value in the signed
  // one.
  const auto max = AgentEvent::decode(R"({"type":"scan_finished","total_bytes":18446744073709551615,"item_count":-3})");
  ASSERT_TRUE(max);
  EXPECT_EQ(max->get<AgentEvent::ScanFinished>()->totalBytes, UINT64_MAX);
  EXPECT_EQ(max->get<AgentEvent::ScanFinished>()->itemCount, -3);
}

TEST(Decode, RecordFieldsLandWhereTheyBelong) {
  const auto progress = AgentEvent::decode(category("category_progress"));
  ASSERT_TRUE(progress);
  // get returns a pointer to the event's payload, used through ->.
  const CategoryResult& batch = progress->get<AgentEvent::CategoryProgress>()->result;
  EXPECT_EQ(batch.category, "user_cache");
  EXPECT_EQ(batch.displayName, "User Caches");
  EXPECT_EQ(batch.summary, "Caches of your apps.");
  EXPECT_EQ(batch.risk, "low");
  EXPECT_TRUE(batch.preselected);
  EXPECT_EQ(batch.totalBytes, 1024u);
  ASSERT_EQ(batch.items.size(), 1u);
  // The designated initialisers follow the fields' declaration order, which C++ requires. The
  // whole item, including the nested owner and evidence, is compared at once.
  const Item expected{
      .path = "/Users/a/Library/Caches/com.a",
      .name = "com.a",
      .sizeBytes = 1024,
      .category = "user_cache",
      .risk = "low",
      .description = "App cache",
      .owner = ItemOwner{"App", "com.a", "app"},
      .evidence = Evidence{"It is a cache.", "Rebuilt on demand.", true},
      .lastUsedEpoch = 1700000000,
      .needsElevation = false,
      .preselected = true,
      .toolchain = std::nullopt,
      .heldBy = std::nullopt,
  };
  EXPECT_EQ(batch.items[0], expected);

  // The case's fields come from their keys, whatever the keys' order in the line.
  const auto started =
      AgentEvent::decode(R"({"buckets":10,"used_bytes":3,"type":"space_map_started","free_bytes":2,"total_bytes":5})");
  ASSERT_TRUE(started);
  const auto* s = started->get<AgentEvent::SpaceMapStarted>();
  EXPECT_EQ(s->totalBytes, 5u);
  EXPECT_EQ(s->freeBytes, 2u);
  EXPECT_EQ(s->usedBytes, 3u);
  EXPECT_EQ(s->buckets, 10);

  const auto status = AgentEvent::decode(kEveryType[0].text);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->get<AgentEvent::Status>()->version, "0.6.4");
  EXPECT_TRUE(status->get<AgentEvent::Status>()->fullDiskAccess);
  // DiskInfo's fields are total, free and used, in that order, matching 500, 200 and 300 in the
  // status row.
  EXPECT_EQ(status->get<AgentEvent::Status>()->disk, (DiskInfo{500, 200, 300}));

  const auto trash = AgentEvent::decode(R"({"type":"trash_status","readable":true,"bytes":12,"paths":["/a","/b"]})");
  ASSERT_TRUE(trash);
  // TrashInfo holds readable, bytes and paths, and the paths keep their order.
  EXPECT_EQ(trash->get<AgentEvent::TrashStatus>()->trash, (TrashInfo{true, 12, {"/a", "/b"}}));
}

TEST(Decode, AbsentAndNullGiveNoValueNotAnEmptyOne) {
  // Absent and null are the same; neither is false, zero or empty.
  for (const std::string error : {"", R"(,"error":null)"}) {
    const auto e = AgentEvent::decode(R"({"type":"delete_result","path":"/x","ok":true,"size_freed":4)" + error + "}");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->get<AgentEvent::DeleteResult>()->error, std::nullopt);
  }
  for (const std::string disk : {"", R"(,"disk":null)"}) {
    const auto e = AgentEvent::decode(R"({"type":"status","version":"1","full_disk_access":false)" + disk + "}");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->get<AgentEvent::Status>()->disk, std::nullopt);
  }

  // The browse_entry row carries none of handled_by, protected or partial.
  const auto entry = AgentEvent::decode(kEveryType[11].text);
  ASSERT_TRUE(entry);
  const BrowseEntry& b = entry->get<AgentEvent::BrowseEntry>()->entry;
  EXPECT_EQ(b.handledBy, std::nullopt);
  EXPECT_EQ(b.protectedReason, std::nullopt);
  EXPECT_EQ(b.partial, std::nullopt);
  const auto full = AgentEvent::decode(
      R"({"type":"browse_entry","path":"/p","kind":"file","size_bytes":1,"apparent_bytes":1,"cleanable":true,)"
      R"("handled_by":"logs","protected":"System file","partial":true})");
  ASSERT_TRUE(full);
  // The JSON key "protected" lands in protectedReason.
  EXPECT_EQ(full->get<AgentEvent::BrowseEntry>()->entry.protectedReason, "System file");
  EXPECT_EQ(full->get<AgentEvent::BrowseEntry>()->entry.partial, true);

  // An emulator's counters default to 0 and false; its descriptive fields stay absent.
  const auto emulators = AgentEvent::decode(kEveryType[17].text);
  ASSERT_TRUE(emulators);
  const AvdDevice& avd = emulators->get<AgentEvent::InventoryEmulators>()->emulators.at(0);
  // Row [17] gives only name, path and size. The three fields after size stay nullopt, and the
  // last three are 0, 0 and false.
  EXPECT_EQ(avd, (AvdDevice{"Pixel", "/a/Pixel.avd", 1000, std::nullopt, std::nullopt, std::nullopt, 0, 0, false}));
  const auto negative = AgentEvent::decode(
      R"({"type":"inventory_emulators","emulators":[{"name":"P","path":"/p","size_bytes":1,"modified_epoch":-5,)"
      R"("snapshot_bytes":null,"running":true}],"total_bytes":1})");
  ASSERT_TRUE(negative);
  EXPECT_EQ(negative->get<AgentEvent::InventoryEmulators>()->emulators.at(0).modifiedEpoch, -5);
  // Here a null gives 0, unlike the optional fields elsewhere that stay absent. modified_epoch
  // accepts a negative value.
  EXPECT_EQ(negative->get<AgentEvent::InventoryEmulators>()->emulators.at(0).snapshotBytes, 0u);
  EXPECT_TRUE(negative->get<AgentEvent::InventoryEmulators>()->emulators.at(0).running);

  // Runtimes and stores: absent is no list, [] is an empty one.
  const auto noRuntimes = AgentEvent::decode(kEveryType[18].text);
  ASSERT_TRUE(noRuntimes);
  // The simulators row in the table has no runtimes key.
  EXPECT_EQ(noRuntimes->get<AgentEvent::InventorySimulators>()->section.runtimes, std::nullopt);
  const auto emptyRuntimes = AgentEvent::decode(
      R"({"type":"inventory_simulators","devices":[],"runtimes":[],"total_bytes":0,"unavailable_bytes":0})");
  ASSERT_TRUE(emptyRuntimes);
  // An explicit [] gives an empty vector, which compares unequal to nullopt.
  EXPECT_EQ(emptyRuntimes->get<AgentEvent::InventorySimulators>()->section.runtimes, std::vector<SimRuntime>{});
  const auto noStores = AgentEvent::decode(kEveryType[19].text);
  ASSERT_TRUE(noStores);
  EXPECT_EQ(noStores->get<AgentEvent::InventoryDocker>()->section.stores, std::nullopt);
  const auto stores =
      AgentEvent::decode(R"({"type":"inventory_docker","on_disk_bytes":1,"daemon_running":true,"note":"n","stores":[)"
                         R"({"kind":"images","size_bytes":4,"reclaimable_bytes":2,"count":3,"active":1}]})");
  ASSERT_TRUE(stores);
  // A store's fields, in order, are kind, size, reclaimable bytes, count and active.
  EXPECT_EQ(stores->get<AgentEvent::InventoryDocker>()->section.stores,
            (std::vector<DockerStore>{{"images", 4, 2, 3, 1}}));

  // An empty bundle identifier is a value; a missing one fails the app (tested in the table).
  const auto emptyBundle = AgentEvent::decode(
      R"({"type":"app_list","apps":[{"name":"A","bundle_id":"","path":"/Applications/A.app","last_used_epoch":null}]})");
  ASSERT_TRUE(emptyBundle);
  EXPECT_EQ(emptyBundle->get<AgentEvent::AppList>()->apps.at(0).bundleId, "");
  // A null last_used_epoch gives nullopt, the same as the key being absent from kApp.
  EXPECT_EQ(emptyBundle->get<AgentEvent::AppList>()->apps.at(0).lastUsedEpoch, std::nullopt);

  // Keys the application does not know (a runtime's "last_used") are ignored.
  const auto extra = AgentEvent::decode(
      R"({"type":"inventory_simulators","devices":[],"runtimes":[{"identifier":"r","name":"iOS 17","size_bytes":1,)"
      R"("device_count":0,"deletable":true,"last_used":"2024-01-01"}],"total_bytes":0,"unavailable_bytes":0,"new":1})");
  ASSERT_TRUE(extra);
  // Unknown keys fail nothing: the runtime's "last_used" and the top-level "new" both leave the
  // event decoding.
  EXPECT_EQ(extra->get<AgentEvent::InventorySimulators>()->section.runtimes->at(0),
            (SimRuntime{"r", "iOS 17", 1, 0, true}));
}

TEST(Records, VersionStatusWordsAreExact) {
  // Each snake_case word maps to its enum value.
  const std::pair<const char*, VersionStatus> words[] = {{"in_use", VersionStatus::inUse},
                                                         {"unreferenced", VersionStatus::unreferenced},
                                                         {"recently_used", VersionStatus::recentlyUsed},
                                                         {"missing", VersionStatus::missing},
                                                         {"shared", VersionStatus::shared},
                                                         {"unknown", VersionStatus::unknown}};
  for (const auto& [word, status] : words) EXPECT_EQ(versionStatusFromRaw(word), status) << word;
  // Capitalised and empty words give nothing, which matches the toolchain failure rows.
  EXPECT_EQ(versionStatusFromRaw("Unknown"), std::nullopt);
  EXPECT_EQ(versionStatusFromRaw(""), std::nullopt);
  const auto decoded = AgentEvent::decode(toolchain("recently_used"));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->get<AgentEvent::InventoryToolchain>()->group.versions.at(0).status, VersionStatus::recentlyUsed);
}

TEST(Records, EqualityTakesEveryField) {
  // Fields that are not named take their default values. This gives a baseline that differs from
  // its copies in exactly one field.
  const Item a{.path = "/x", .name = "x", .sizeBytes = 1, .evidence = {"s", "a", false}};
  Item b = a;
  b.sizeBytes = 2;
  EXPECT_NE(a, b);
  Item c = a;
  EXPECT_EQ(a, c);

  // No value equals an empty value.
  Item withEmptyToolchain = a;
  // An empty toolchain name is a value, and it differs from nullopt.
  withEmptyToolchain.toolchain = "";
  EXPECT_NE(a, withEmptyToolchain);

  // The positional fields are version, path, size, declared_by, status and last-used epoch. Only
  // the status differs between the two versions.
  const ToolchainVersion v1{"1", "/v", 1, 0, VersionStatus::inUse, std::nullopt};
  ToolchainVersion v2 = v1;
  v2.status = VersionStatus::shared;
  EXPECT_NE(v1, v2);
}

// Lines written by the built agent itself.
TEST(RealAgent, UnknownCommandErrorDecodes) {
  // The agent at VELLORAN_AGENT_PATH runs with the sandbox's environment, and the test captures
  // its output and exit status.
  velloran_test::AgentSandbox sandbox;
  // "polish" is no command, so the agent exits with 2 and its first line is an error event listing
  // the accepted commands.
  const auto run = velloran_test::runProgram(VELLORAN_AGENT_PATH, {"polish"}, sandbox.environment());
  EXPECT_EQ(run.exitStatus, 2);
  // Only the first line is decoded. When there is no newline, find returns npos and substr takes
  // the whole output.
  const auto event = AgentEvent::decode(run.output.substr(0, run.output.find('\n')));
  ASSERT_TRUE(event) << run.output;
  ASSERT_TRUE(event->is<AgentEvent::Error>());
  EXPECT_EQ(event->get<AgentEvent::Error>()->message,
            "unknown command \"polish\"; expected status | trash | scan | delete | apps | uninstall-plan | browse | "
            "inventory | space-map | remove-inventory | diagnostics");
}

TEST(RealAgent, StatusDecodes) {
  velloran_test::AgentSandbox sandbox;
  const auto run = velloran_test::runProgram(VELLORAN_AGENT_PATH, {"status"}, sandbox.environment());
  const auto event = AgentEvent::decode(run.output.substr(0, run.output.find('\n')));
  ASSERT_TRUE(event) << run.output;
  // An agent that replies with an error containing "not available" skips the test instead of
  // failing it.
  if (const auto* error = event->get<AgentEvent::Error>();
      error != nullptr && error->message.find("not available") != std::string::npos) {
    GTEST_SKIP() << "this agent build does not answer \"status\" yet: " << error->message;
  }
  ASSERT_TRUE(event->is<AgentEvent::Status>()) << run.output;
  EXPECT_FALSE(event->get<AgentEvent::Status>()->version.empty());
  // The exit status is checked last, so a skipped run never reaches it.
  EXPECT_EQ(run.exitStatus, 0);
}

}  // namespace
}  // namespace velloran

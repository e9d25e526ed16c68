// A cleanable item as the scan sends it: its name, owner, times and optional keys.
#include <gtest/gtest.h>

#include <chrono>

#include "dto.hpp"
#include "support/agent_harness.hpp"

namespace velloran_agent::dto {
namespace {

namespace types = velloran_core::types;
using types::Category;
using types::CleanableItem;
using types::Owner;
using types::OwnerKind;
using types::Risk;
using namespace std::chrono_literals;

// A fixed "now" of 1'700'000'000 s after the epoch keeps epochs reproducible; for example, kNow -
// 1h gives 1'699'996'400.
const auto kNow = std::chrono::system_clock::time_point(1'700'000'000s);

TEST(ItemDto, NameOwnerAndLastUse) {
  velloran_test::TempDir dir;
  const auto npx = dir.path() / ".npm/_npx/abc123";
  // The package.json lists zod before axios, yet the expected name is "npx: axios, zod", so the
  // label shows the dependency names sorted.
  velloran_test::write_file(npx / "package.json", R"({"dependencies":{"zod":"3","axios":"1"}})");

  const Owner app{"Slack", std::string("com.tinyspeck.slackmacgap"), OwnerKind::App};
  const Owner npm{"npm", std::nullopt, OwnerKind::DeveloperTool};
  const Owner gradle{"Gradle", std::nullopt, OwnerKind::DeveloperTool};
  const Owner project{"shop", std::nullopt, OwnerKind::Project};
  struct Case {
    const char* what;
    std::string path;
    std::optional<Owner> owner;
    std::optional<velloran_core::clock::TimePoint> last_used;
    std::string name;
    std::optional<uint64_t> last_used_epoch;
  } cases[] = {
      {"application owner names it", "/Users/u/Library/Caches/com.tinyspeck.slackmacgap", app, kNow, "Slack",
       1'700'000'000},
      {"project owner names it", "/Users/u/Code/shop/target", project, std::nullopt, "shop", std::nullopt},
      {"developer tool with a label", npx.string(), npm, kNow - 1h, "npx: axios, zod", 1'699'996'400},
      {"developer tool without a label: its folder, never the tool", "/Users/u/.gradle/caches/modules-2", gradle,
       std::nullopt, "modules-2", std::nullopt},
      {"no owner: last component", "/Users/u/Library/Logs/app.log", std::nullopt, std::nullopt, "app.log",
       std::nullopt},
      {"no owner, fixed label", "/Users/u/.npm/_cacache", std::nullopt, std::nullopt, "npm download cache",
       std::nullopt},
      {"invalid UTF-8 replaced", "/Users/u/Downloads/caf\xe9.dmg", std::nullopt, std::nullopt, "caf\xef\xbf\xbd.dmg",
       std::nullopt},
      {"the root has no last component", "/", std::nullopt, std::nullopt, "/", std::nullopt},
      {"1970 itself", "/x/a", std::nullopt, velloran_core::clock::TimePoint(), "a", 0},
      {"before 1970", "/x/a", std::nullopt, velloran_core::clock::TimePoint(-1s), "a", std::nullopt},
      {"half a second before 1970", "/x/a", std::nullopt, velloran_core::clock::TimePoint(-500ms), "a", std::nullopt},
  };
  // Each case covers one step of the naming order: an app or project owner's name, then a tool's
  // label, then a fixed label or the last path component (or "/" for the root). Times before 1970,
  // even by half a second, give no epoch, while the epoch itself gives 0.
  for (const auto& c : cases) {
    CleanableItem item;
    item.path = c.path;
    item.category = Category::DevTools;
    item.owner = c.owner;
    item.last_used = c.last_used;
    const ItemDto dto = item_dto(item, kNow);
    EXPECT_EQ(dto.name, c.name) << c.what;
    EXPECT_EQ(dto.last_used_epoch, c.last_used_epoch) << c.what;
    // The owner's presence must carry over to the item as it is, whether or not the name came from
    // it.
    EXPECT_EQ(dto.owner.has_value(), c.owner.has_value()) << c.what;
  }
}

TEST(ItemDto, FieldsAndOptionalKeysOnTheWire) {
  CleanableItem item;
  // The byte \xe9 is not valid UTF-8; the item's path must come out with U+FFFD (\xef\xbf\xbd) in
  // its place.
  item.path = "/Users/u/Library/Caches/caf\xe9";
  item.category = Category::UserCache;
  item.risk = Risk::Medium;
  item.size_bytes = 5'000'000;
  item.description = "Cache: caf\xef\xbf\xbd";
  item.evidence = {"Apps rebuild it", "Slower first start", true};
  item.owner = Owner{"Cafe", std::string("com.example.cafe"), OwnerKind::App};
  item.needs_elevation = true;
  item.toolchain = "Rust";
  item.last_used = kNow - 40 * 24h;

  const ItemDto held_not = item_dto(item, kNow);
  EXPECT_EQ(held_not.path, "/Users/u/Library/Caches/caf\xef\xbf\xbd");
  EXPECT_EQ(held_not.size_bytes, 5'000'000u);
  EXPECT_EQ(held_not.category, Category::UserCache);
  EXPECT_EQ(held_not.risk, Risk::Medium);
  EXPECT_EQ(held_not.evidence.after_effect, "Slower first start");
  EXPECT_TRUE(held_not.evidence.regenerates);
  EXPECT_TRUE(held_not.needs_elevation);
  EXPECT_EQ(held_not.toolchain, "Rust");
  EXPECT_FALSE(held_not.preselected);  // a user cache of medium risk is not
  ASSERT_TRUE(held_not.owner);
  EXPECT_EQ(held_not.owner->bundle_id, "com.example.cafe");
  // With no held_by set, that key is left out of the line entirely, whereas an unset owner or
  // toolchain is written as null, as held_line shows below.
  const std::string line = to_line(CategoryResult{{Category::UserCache, 5'000'000, {held_not}}});
  EXPECT_EQ(line.find("held_by"), std::string::npos);
  EXPECT_NE(line.find(R"("owner":{"name":"Cafe","bundle_id":"com.example.cafe","kind":"app"})"), std::string::npos);

  // Lowering the risk to Low and adding a holder turns preselected on for the same user-cache
  // item.
  item.risk = Risk::Low;
  item.held_by = Owner{"Cargo", std::nullopt, OwnerKind::DeveloperTool};
  item.owner.reset();
  item.toolchain.reset();
  const ItemDto held = item_dto(item, kNow);
  EXPECT_TRUE(held.preselected);
  ASSERT_TRUE(held.held_by);
  EXPECT_EQ(held.held_by->name, "Cargo");
  EXPECT_EQ(held.held_by->kind, OwnerKind::DeveloperTool);
  const std::string held_line = to_line(CategoryProgress{{Category::UserCache, 1, {held}}});
  EXPECT_NE(held_line.find(R"("owner":null,)"), std::string::npos);
  // The holder comes last, after "toolchain", and has a null bundle_id; the kind is written in
  // snake case as "developer_tool".
  EXPECT_NE(held_line.find(R"("toolchain":null,"held_by":{"name":"Cargo","bundle_id":null,"kind":"developer_tool"}})"),
            std::string::npos)
      << held_line;
}

}  // namespace
}  // namespace velloran_agent::dto

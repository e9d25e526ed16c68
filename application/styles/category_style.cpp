/*
 * Holds two fixed lookup tables from a key to a symbol name and colour: one for cleanup
 * categories, one for space-map buckets. Each is built once and returned by reference. Each spec
 * looks up a key and falls back to a gray question-mark entry when the key is not in its table.
 */
#include "category_style.hpp"

namespace velloran {

// std::less<> makes the map transparent, so find can take a string_view without building a
// std::string.
const std::map<std::string, CategorySpec, std::less<>>& CategorySpec::all() {
  // A function-local static: its initialisation runs once, even when first used from two
  // threads at once.
  static const std::map<std::string, CategorySpec, std::less<>> table = [] {
    std::map<std::string, CategorySpec, std::less<>> t;
    // The helper stores the key twice, as the map key and inside the entry, so each entry's key
    // field matches its table key.
    const auto add = [&t](std::string key, std::string symbol, SystemColor color) {
      t.emplace(key, CategorySpec{key, std::move(symbol), color});
    };
    add("user_cache", "square.stack.3d.up.fill", SystemColor::teal);
    add("system_cache", "gearshape.2.fill", SystemColor::cyan);
    add("logs", "doc.text.fill", SystemColor::orange);
    add("temp_files", "hourglass", SystemColor::mint);
    add("browser_data", "globe", SystemColor::blue);
    add("dev_tools", "hammer.fill", SystemColor::purple);
    add("app_remnant", "puzzlepiece.extension.fill", SystemColor::pink);
    add("build_artifact", "shippingbox.fill", SystemColor::green);
    add("installer", "arrow.down.circle.fill", SystemColor::brown);
    add("large_file", "externaldrive.fill", SystemColor::indigo);
    return t;
  }();
  return table;
}

CategorySpec CategorySpec::spec(std::string_view key) {
  const auto& table = all();
  if (const auto it = table.find(key); it != table.end()) return it->second;
  // An unknown key, such as "Logs" where case differs, gets an entry carrying that same key, so
  // callers still see what they asked for.
  return CategorySpec{std::string(key), "questionmark.folder.fill", SystemColor::gray};
}

const std::map<std::string, BucketSpec, std::less<>>& BucketSpec::all() {
  // Also initialised once on first call, but its entries carry no key of their own.
  static const std::map<std::string, BucketSpec, std::less<>> table{
      {"app_data", {"shippingbox", SystemColor::teal}},
      {"tool_caches", {"hammer", SystemColor::purple}},
      {"applications", {"app.badge", SystemColor::blue}},
      {"projects", {"chevron.left.forwardslash.chevron.right", SystemColor::green}},
      {"media", {"photo", SystemColor::pink}},
      {"documents", {"doc.text", SystemColor::orange}},
      {"downloads", {"arrow.down.circle", SystemColor::brown}},
      {"home_other", {"house", SystemColor::gray}},
      {"shared_library", {"building.columns", SystemColor::cyan}},
      {"other_users", {"person.2", SystemColor::indigo}},
  };
  return table;
}

BucketSpec BucketSpec::spec(std::string_view key) {
  const auto& table = all();
  if (const auto it = table.find(key); it != table.end()) return it->second;
  // Unlike the category fallback, this symbol name has no ".fill" suffix.
  return BucketSpec{"questionmark.folder", SystemColor::gray};
}

}  // namespace velloran

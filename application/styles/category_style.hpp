#pragma once
// The look of each cleanup category and of each space-map bucket: the name of a system symbol
// (drawn through the UI kit's Symbols) and a named system colour. Titles are not here: they
// come from the agent (a category's display name, a bucket's name).
//
// Both tables are built on first use (safe against concurrent first use), never change, and
// live until the application quits. A key outside a table gets a gray question-mark folder;
// keys are matched exactly (case matters) and the two tables share no keys.

#include <map>
#include <string>
#include <string_view>

#include "system_color.hpp"

namespace velloran {

struct CategorySpec {
  std::string key;
  std::string symbol;
  SystemColor color = SystemColor::gray;

  // The ten cleanup categories, by key; each entry's `key` equals its table key.
  static const std::map<std::string, CategorySpec, std::less<>>& all();
  // The entry for exactly this key, else an entry with this key, "questionmark.folder.fill"
  // and gray. Never fails.
  static CategorySpec spec(std::string_view key);

  friend bool operator==(const CategorySpec&, const CategorySpec&) = default;
};

struct BucketSpec {
  std::string symbol;
  SystemColor color = SystemColor::gray;

  // The ten space-map buckets, by key.
  static const std::map<std::string, BucketSpec, std::less<>>& all();
  // The entry for exactly this key, else "questionmark.folder" in gray. Never fails.
  static BucketSpec spec(std::string_view key);

  friend bool operator==(const BucketSpec&, const BucketSpec&) = default;
};

}  // namespace velloran

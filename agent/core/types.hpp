#pragma once
// The agent's shared vocabulary: cleanup categories, risk, owners, safety evidence and the
// cleanable item every category scanner produces.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "clock.hpp"

namespace velloran_core::types {

enum class Category : uint8_t {
  SystemCache = 0,
  UserCache = 1,
  Logs = 2,
  TempFiles = 3,
  BrowserData = 4,
  DevTools = 5,
  AppRemnant = 6,
  BuildArtifact = 7,
  Installer = 8,
  LargeFile = 9,
};

inline constexpr size_t kCategoryCount = 10;

inline constexpr std::array<Category, kCategoryCount> kAllCategories = {
    Category::SystemCache, Category::UserCache,  Category::Logs,          Category::TempFiles, Category::BrowserData,
    Category::DevTools,    Category::AppRemnant, Category::BuildArtifact, Category::Installer, Category::LargeFile,
};

// Byte counts added without wrapping around: a sum past the largest count stays at it. Figures
// may come from the size cache, which anything may have written.
inline uint64_t add_bytes(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

enum class Risk : uint8_t { Low = 0, Medium = 1, High = 2 };

enum class OwnerKind : uint8_t { App = 0, DeveloperTool = 1, Project = 2, System = 3 };

// One row of the category table.
struct CategoryInfo {
  std::string_view key;
  std::string_view display_name;
  std::string_view summary;
  std::string_view risk_word;
  bool preselected;
};

const CategoryInfo& info(Category c);
inline std::string_view key(Category c) { return info(c).key; }
inline std::string_view display_name(Category c) { return info(c).display_name; }
// The risk an item of this category has unless its scanner says otherwise.
Risk default_risk(Category c);

std::string_view risk_word(Risk r);
std::string_view owner_kind_word(OwnerKind k);

struct Owner {
  std::string name;
  std::optional<std::string> bundle_id;
  OwnerKind kind = OwnerKind::App;

  bool operator==(const Owner&) const = default;
};

struct SafetyEvidence {
  std::string safe_because;
  std::string after_effect;
  bool regenerates = false;

  // The evidence texts of a category; `owner_name` fills the "{}" forms where a category has them.
  static SafetyEvidence for_item(Category category, std::optional<std::string_view> owner_name);

  bool operator==(const SafetyEvidence&) const = default;
};

struct CleanableItem {
  std::filesystem::path path;
  Category category = Category::SystemCache;
  Risk risk = Risk::Low;
  uint64_t size_bytes = 0;
  std::string description;
  SafetyEvidence evidence;
  std::optional<Owner> owner;
  std::optional<Owner> held_by;
  std::optional<clock::TimePoint> last_used;
  bool needs_elevation = false;
  std::optional<std::string_view> toolchain;  // a short static label

  // Whether the application should start with this item selected.
  bool preselected(clock::TimePoint now) const;
  bool preselected(const clock::Clock& clock = clock::Clock()) const { return preselected(clock.now()); }
};

}  // namespace velloran_core::types

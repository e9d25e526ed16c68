#pragma once
// An in-process fake home for the category scanners: the user's folders under a ScopedMachine
// (fake HOME, system root and tools), an empty whitelist and an attribution that knows ten
// installed applications, with shortcuts to run one root, one unit or one whole category.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "attribution.hpp"
#include "machine.hpp"
#include "safety/whitelist.hpp"
#include "scanner/scanner.hpp"
#include "scanner/top_level.hpp"
#include "scanner/units.hpp"
#include "support/agent_harness.hpp"
#include "support/scoped_machine.hpp"

namespace velloran_test::scanner_home {

using velloran_core::attribution::Attribution;
using velloran_core::scanner::Items;
using velloran_core::scanner::Whitelist;
using velloran_core::types::Category;
using velloran_core::types::CleanableItem;
namespace machine = velloran_core::machine;
namespace platform = velloran_core::platform;

inline constexpr uint64_t kMiB = 1024 * 1024;
inline constexpr uint64_t kBlock = 4096;  // the file system's allocation unit here

inline std::chrono::system_clock::time_point days_ago(double days) {
  return std::chrono::system_clock::now() -
         std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(days * 86400));
}

// An attribution that knows ten installed applications, enough to judge remnants.
inline Attribution ten_apps() {
  Attribution a;
  for (int i = 1; i <= 10; ++i) a.installed.names["com.example.installed" + std::to_string(i)] = "Installed";
  return a;
}

inline std::vector<std::string> names_of(const Items& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.path.filename().string());
  return out;
}

inline const CleanableItem* find(const Items& items, const fs::path& path) {
  for (const auto& i : items)
    if (i.path == path) return &i;
  return nullptr;
}

class ScannerHome : public ::testing::Test {
 protected:
  ScannerHome()
      : dirs_(machine::MacOSDirs::create(machine_.home(), platform::SystemLayout(machine_.system().system_root()))),
        attribution_(ten_apps()) {}

  const fs::path& home() const { return machine_.home(); }

  Items top_level(const fs::path& root, Category category) {
    Items items;
    velloran_core::scanner::collect_top_level_entries(root, category, whitelist_, attribution_, items, nullptr);
    return items;
  }
  Items unit(const fs::path& path, Category category) {
    Items items;
    velloran_core::scanner::collect_whole_unit(path, category, whitelist_, attribution_, items, nullptr);
    return items;
  }
  Items category(Category c) {
    return velloran_core::scanner::scan_category_streaming(c, dirs_, whitelist_, attribution_, nullptr, [](Items) {});
  }

  ScopedMachine machine_;
  machine::MacOSDirs dirs_;
  Whitelist whitelist_;
  Attribution attribution_;
};

}  // namespace velloran_test::scanner_home

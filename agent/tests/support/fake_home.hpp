#pragma once
// A fake home for whole-scan tests: one function per cleanup category lays down the smallest
// fixture that the category must report, inside a FakeSystem (home folder, system root, fake
// tools, environment). The end-to-end scan test lays them all and checks every category whose
// scanner is part of the build; a scanner's own change switches its row on in `fixtures()`.

#include <array>
#include <filesystem>
#include <vector>

#include "support/agent_harness.hpp"
#include "types.hpp"

namespace velloran_test::fake_home {

using velloran_core::types::Category;

// What a category must report from its fixture: each path is an item of its result. When
// `items` is given, the result holds exactly those items (in any order), each with the
// fields listed in its record.
struct Expected {
  Category category = Category::SystemCache;
  std::vector<fs::path> paths;
  std::vector<nlohmann::json> items;
};

// Ten application bundles under the system root's Applications folder, with the bundle
// identifiers com.example.installed1 to com.example.installed10: enough for the attribution to
// judge remnants.
void install_applications(FakeSystem& sys, int count = 10);

Expected system_cache(FakeSystem& sys);    // a 2 MiB folder in /Library/Caches
Expected user_cache(FakeSystem& sys);      // a 2 MiB folder in ~/Library/Caches, and one in Firefox's folder
Expected logs(FakeSystem& sys);            // a folder of logs in ~/Library/Logs, and the agent's own
Expected temp_files(FakeSystem& sys);      // a 2 MiB folder idle for ten days in the user temp folder
Expected browser_data(FakeSystem& sys);    // a 2 MiB Chrome profile cache, Safari's cache and Firefox's
Expected dev_tools(FakeSystem& sys);       // an Xcode derived-data folder, an npx package folder, Maven's
                                           // repository and VS Code's downloaded extensions, in the order
                                           // the category streams them
Expected app_remnant(FakeSystem& sys);     // a 9 MiB folder of a removed application, 40 days old,
                                           // with its code cache inside
Expected build_artifact(FakeSystem& sys);  // node_modules of 6 MiB in a project under ~/Code, and one
                                           // of small files taking 5 MiB on disk
Expected installer(FakeSystem& sys);       // a disk image in ~/Downloads
Expected large_file(FakeSystem& sys);      // a movie taking 100 MiB on disk in ~/Movies

struct CategoryFixture {
  Category category;
  Expected (*lay)(FakeSystem&);
  // Whether this build has the category's scanner, so that the end-to-end scan asserts its
  // items. Until then the fixture is laid but only the category's result line is checked.
  bool scanned;
};

// One row per category, in category order.
const std::array<CategoryFixture, 10>& fixtures();

// Lays every fixture; the expectations come back in category order.
std::vector<Expected> lay_all(FakeSystem& sys);

}  // namespace velloran_test::fake_home

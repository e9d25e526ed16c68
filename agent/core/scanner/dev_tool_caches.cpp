/*
 * Gathers the developer-tool folders that are offered whole, each through collect_whole_unit under
 * the DevTools category, and names the same folders for dev_tool_unit_reach. The package caches
 * come first, then Xcode's test devices and the older device-support versions, then the
 * command-line tool caches with their own descriptions, and last the superseded items.
 * tool_run_caches feeds both entry points, so the reach and the collection name the same tool-run
 * folders.
 */
#include "scanner/dev_tool_caches.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "files.hpp"
#include "home.hpp"
#include "machine.hpp"
#include "paths.hpp"
#include "scanner/superseded.hpp"
#include "scanner/temp_files.hpp"
#include "scanner/units.hpp"
#include "stat_times.hpp"
#include "text.hpp"

namespace velloran_core::scanner {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;
using types::Category;

// Package-manager caches inside the home folder. Each is offered as one unit, and `send` follows
// every one.
constexpr std::array kPackageCaches = {
    ".gradle/daemon"sv, ".m2/repository"sv,     ".nuget/packages"sv, ".composer/cache"sv, ".npm/_cacache"sv,
    ".yarn/cache"sv,    ".bun/install/cache"sv, ".pub-cache"sv,      ".dartServer"sv,
};

// While any of these runs, the simulator's test devices may be in use.
constexpr std::array kXcodePrograms = {
    "Xcode"sv,     "Simulator"sv, "xcodebuild"sv,      "xctest"sv,
    "XCTRunner"sv, "simctl"sv,    "XCBBuildService"sv, "swift-frontend"sv,
};

constexpr std::array kDeviceSupport = {"iOS DeviceSupport"sv, "watchOS DeviceSupport"sv, "tvOS DeviceSupport"sv};

// Strictly newer, by seconds and then by nanoseconds. Equal times are not later, so the stable
// sort keeps them in listing order.
bool later(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// Every version folder of a device-support folder but the two modified last.
void old_device_support(const fs::path& folder, std::vector<fs::path>& out) {
  struct Version {
    fs::path path;
    timespec modified;
  };
  std::vector<Version> versions;
  files::for_each_entry(folder, [&](const fs::directory_entry& entry) {
    struct stat st {};
    // lstat is used so that a link to a folder is not counted as a version.
    if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    versions.push_back({entry.path(), platform::modified_time(st)});
  });
  std::stable_sort(versions.begin(), versions.end(),
                   [](const Version& a, const Version& b) { return later(a.modified, b.modified); });
  // The first two, the newest, are kept. For example, five versions put the three oldest into
  // `out`, while one or two versions put nothing.
  for (size_t i = 2; i < versions.size(); ++i) out.push_back(versions[i].path);
}

std::string tool_run_description(const fs::path& path) {
  const auto last = paths::last_name(path.native());
  std::string name = last ? text::display_text(*last) : std::string();
  if (name == "clang") return "Clang module cache \u2014 rebuilt by the next compile";
  if (name == "pyinstaller") return "PyInstaller cache \u2014 rebuilt by the next build";
  // Leading dots are dropped, so ".tmp" gives "Codex CLI tmp — recreated as it runs". A name made
  // only of dots, or a missing name, is left empty.
  const size_t first = name.find_first_not_of('.');
  name.erase(0, first == std::string::npos ? name.size() : first);
  return "Codex CLI " + name + " \u2014 recreated as it runs";
}

// The caches that command-line tools recreate as they run, in the order they are offered.
std::vector<fs::path> tool_run_caches(const fs::path& home) {
  std::vector<fs::path> tool_runs = {home / ".codex/cache", home / ".codex/.tmp", home / ".codex/log",
                                     home / "Library/Application Support/pyinstaller"};
  // clang's module cache lies in the per-user cache folder of the user running the agent, so it
  // belongs only to a scan of that user's own home.
  if (const auto own_home = home::home_folder(); own_home && paths::same_path(*own_home, home)) {
    if (const auto user_cache = darwin_user_dir(kUserCacheDir)) tool_runs.push_back(*user_cache / "clang");
  }
  return tool_runs;
}

}  // namespace

// The Xcode folders are named here whatever their state. Collection only offers the test devices
// while no Xcode program runs, and only the older versions inside the device-support folders.
std::vector<fs::path> dev_tool_unit_reach(const machine::MacOSDirs& dirs) {
  const fs::path& home = dirs.home;
  std::vector<fs::path> out;
  for (const std::string_view rel : kPackageCaches) out.push_back(home / rel);
  out.push_back(home / "Library/Developer/XCTestDevices");
  for (const std::string_view folder : kDeviceSupport) out.push_back(home / "Library/Developer/Xcode" / folder);
  for (const fs::path& path : tool_run_caches(home)) out.push_back(path);
  for (fs::path& path : superseded_reach(dirs)) out.push_back(std::move(path));
  return out;
}

void collect_dev_tool_units(const machine::MacOSDirs& dirs, const Whitelist& whitelist, const Attribution& attribution,
                            Items& items, SharedCache* cache, const std::function<void()>& send) {
  const fs::path& home = dirs.home;

  for (const std::string_view rel : kPackageCaches) {
    collect_whole_unit(home / rel, Category::DevTools, whitelist, attribution, items, cache);
    send();
  }

  std::vector<fs::path> xcode;
  // Each question is a process start; without test devices there is nothing to ask about.
  const fs::path test_devices = home / "Library/Developer/XCTestDevices";
  struct stat st {};
  // stat follows links. none_of stops at the first program found running, so fewer processes are
  // started.
  if (::stat(test_devices.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
      std::none_of(kXcodePrograms.begin(), kXcodePrograms.end(), process_is_running))
    xcode.push_back(test_devices);
  for (const std::string_view folder : kDeviceSupport)
    old_device_support(home / "Library/Developer/Xcode" / folder, xcode);
  for (const fs::path& path : xcode) {
    collect_whole_unit(path, Category::DevTools, whitelist, attribution, items, cache);
    send();
  }

  for (const fs::path& path : tool_run_caches(home)) {
    const size_t before = items.size();
    // Every item appended by this call gets the tool-run description in place of its default one.
    // A whitelisted or missing folder appends nothing and changes nothing.
    collect_whole_unit(path, Category::DevTools, whitelist, attribution, items, cache);
    for (size_t i = before; i < items.size(); ++i) items[i].description = tool_run_description(path);
  }
  // The tool-run caches are handed over together in one send after the loop, not one at a time.
  send();

  collect_superseded(dirs, whitelist, attribution, items, cache);
  send();
}

}  // namespace velloran_core::scanner

// Simulator runtimes read from the runtime listing, and the emulator process check read from
// a fake ps.
#include "tool_reclaim/runtimes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scoped_machine.hpp"

namespace velloran_test {
namespace {

namespace tr = velloran_core::tool_reclaim;

// Decimal gigabyte, matching the sizeBytes figures in the listings.
constexpr uint64_t GB = 1'000'000'000;

std::vector<std::string> identifiers(const std::vector<tr::SimRuntime>& runtimes) {
  std::vector<std::string> out;
  for (const auto& r : runtimes) out.push_back(r.identifier);
  return out;
}

// Rows sort by sizeBytes, largest first. Ties fall back to the listing's keys in byte order:
// "A-tie2", "D-tie1" and "a-lower" give tie-a, tie-d, tie-lower, since upper case sorts before
// lower.
TEST(SimRuntimes, LargestFirstThenKeyOrder) {
  const std::string listing = R"({
    "B-small": {"identifier": "small", "sizeBytes": 5000000000},
    "C-big":   {"identifier": "big", "sizeBytes": 8000000000},
    "A-tie2":  {"identifier": "tie-a", "sizeBytes": 1000},
    "D-tie1":  {"identifier": "tie-d", "sizeBytes": 1000},
    "a-lower": {"identifier": "tie-lower", "sizeBytes": 1000}
  })";
  EXPECT_EQ(identifiers(tr::parse_runtimes(listing, {})),
            (std::vector<std::string>{"big", "small", "tie-a", "tie-d", "tie-lower"}));
}

// The shown name joins a platform word to the version. iphonesimulator gives iOS, xrsimulator
// visionOS, watchsimulator watchOS, appletvsimulator tvOS, and a missing or other platform gives
// Simulator. A null or absent deletable reads false, a null lastUsedAt none, and a null sizeBytes
// 0.
TEST(SimRuntimes, FieldsFromTheRow) {
  const std::string listing = R"({
    "1": {"identifier": "ios", "runtimeIdentifier": "com.apple.CoreSimulator.SimRuntime.iOS-17-2",
          "version": "17.2", "platformIdentifier": "com.apple.platform.iphonesimulator",
          "sizeBytes": 8000000000, "deletable": true, "lastUsedAt": "2024-01-05T10:00:00Z", "state": "Ready"},
    "2": {"identifier": "vision", "runtimeIdentifier": "com.apple.CoreSimulator.SimRuntime.xrOS-1-0",
          "version": "1.0", "platformIdentifier": "com.apple.platform.xrsimulator", "sizeBytes": 7000000000},
    "3": {"identifier": "bare", "version": "2.0", "sizeBytes": 6000000000, "deletable": null, "lastUsedAt": null},
    "4": {"identifier": "watch", "runtimeIdentifier": "com.apple.CoreSimulator.SimRuntime.ios-17-2",
          "platformIdentifier": "com.apple.platform.watchsimulator", "sizeBytes": 5000000000},
    "5": {"identifier": "tv", "version": "17.0", "platformIdentifier": "com.apple.platform.appletvsimulator",
          "sizeBytes": 4000000000},
    "6": {"identifier": "other", "version": "1", "platformIdentifier": "com.example.platform", "sizeBytes": null},
    "7": ["array", null, "9.0", "com.apple.platform.iphonesimulator", 3000000000, false, null]
  })";
  // Device counts are keyed by runtimeIdentifier and matched exactly, so the watch row's
  // lower-case ios-17-2 gets 0 devices.
  const tr::DeviceCounts counts = {{"com.apple.CoreSimulator.SimRuntime.iOS-17-2", 3},
                                   {"com.apple.CoreSimulator.SimRuntime.xrOS-1-0", 1}};
  // An array row is read by position: identifier, runtimeIdentifier, version, platformIdentifier,
  // sizeBytes, deletable, lastUsedAt.
  const std::vector<tr::SimRuntime> expected = {
      {"ios", "iOS 17.2", 8 * GB, 3, true, "2024-01-05T10:00:00Z"},
      {"vision", "visionOS 1.0", 7 * GB, 1, false, std::nullopt},
      {"bare", "Simulator 2.0", 6 * GB, 0, false, std::nullopt},
      {"watch", "watchOS ", 5 * GB, 0, false, std::nullopt},  // no version; counts are by exact identifier
      {"tv", "tvOS 17.0", 4 * GB, 0, false, std::nullopt},
      {"array", "iOS 9.0", 3 * GB, 0, false, std::nullopt},
      {"other", "Simulator 1", 0, 0, false, std::nullopt},
  };
  EXPECT_EQ(tr::parse_runtimes(listing, counts), expected);
}

// One bad row makes the whole listing empty, as does output that is not a JSON object of rows.
TEST(SimRuntimes, OneBadRowOrUnreadableOutputGivesNone) {
  for (const char* bad : {
           R"({"1": {"identifier": "ok", "sizeBytes": 1}, "2": {"version": "17.0"}})",  // no identifier
           R"({"1": {"identifier": "ok", "sizeBytes": "1 GB"}})",
           R"({"1": {"identifier": "ok", "sizeBytes": -1}})",
           R"({"1": {"identifier": "ok", "deletable": "yes"}})",
           R"({"1": {"identifier": null}})",
           R"([{"identifier": "ok"}])",
           "",
           "xcrun: error: unable to find utility \"simctl\"",
       })
    EXPECT_TRUE(tr::parse_runtimes(bad, {}).empty()) << bad;
  // An empty object also gives an empty list, so an empty result cannot tell no runtimes from
  // unreadable output.
  EXPECT_TRUE(tr::parse_runtimes("{}", {}).empty());
}

// avd_running_in looks at each line of the process list. A line counts when it is an emulator's
// command and names the AVD exactly, case included, after -avd or after @, with or without blanks
// between.
TEST(EmulatorProcesses, NamedByAvdOrAtSignOnAnEmulatorLine) {
  struct Case {
    std::string ps;
    bool running;
  };
  const std::string qemu = "/Users/me/Library/Android/sdk/emulator/qemu/darwin-aarch64/qemu-system-aarch64";
  // The python line names the AVD both ways yet does not count, since it is no emulator command.
  // The multi-line case matches only on its last, CRLF-ended line.
  const std::vector<Case> cases = {
      {qemu + " -netdelay none -avd Pixel_7 -qt-hide-window\n", true},
      {"/Users/me/Library/Android/sdk/emulator/emulator @Pixel_7\n", true},
      {"/opt/sdk/emulator/emulator @ Pixel_7 -no-snapshot\n", true},
      {qemu + "\t-avd\u00A0Pixel_7\n", true},       // any Unicode white space separates
      {qemu + " -avd Pixel_7_Pro\n", false},        // another emulator
      {qemu + " -avd pixel_7\n", false},            // case matters
      {qemu + " -sysdir /x/avd/Pixel_7\n", false},  // the name inside another word
      {qemu + " -avd\n", false},
      {"/usr/bin/python3 tool.py -avd Pixel_7 @Pixel_7\n", false},  // not an emulator process
      {"bash\n" + qemu + " -avd Other\nzsh\n/x/emulator -avd Pixel_7\r\n", true},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(tr::avd_running_in(c.ps, "Pixel_7"), c.running) << c.ps;
}

// avd_running runs ps -axo command and ignores its exit status.
TEST(EmulatorProcesses, AskPsAndCountAsRunningWhenPsCannotStart) {
  ScopedMachine machine;
  FakeSystem& sys = machine.system();
  sys.add_tool("ps", "COMMAND\n/sdk/emulator/qemu-system-aarch64 -avd Pixel_7\n", 1);  // status not looked at
  EXPECT_TRUE(tr::avd_running("Pixel_7"));
  EXPECT_FALSE(tr::avd_running("Tablet"));
  EXPECT_EQ(sys.calls("ps").front(), (std::vector<std::string>{"ps", "-axo", "command"}));

  // When ps cannot be started, any name reports as running.
  sys.remove_tool("ps");
  EXPECT_TRUE(tr::avd_running("Tablet"));
}

}  // namespace
}  // namespace velloran_test

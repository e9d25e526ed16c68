// The simulator inventory from a fake xcrun: each reason the devices cannot be listed, device
// sizes and totals, runtimes that fail on their own, and the short runtime names.
#include "inventory/simulators.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scoped_machine.hpp"

namespace velloran_test {
namespace {

namespace inv = velloran_core::inventory;

// A fake xcrun answering the device listing and the runtime listing from their own files.
void install_xcrun(FakeSystem& sys, const std::string& devices, int devices_status, const std::string& runtimes,
                   int runtimes_status) {
  // The script finds its two answer files through its own folder, so each call overwrites what an
  // earlier call left there and the fake's next run answers with the new contents.
  const fs::path dir = sys.tools();
  write_file(dir / "devices.json", devices);
  write_file(dir / "runtimes.json", runtimes);
  // Each run appends its arguments to xcrun.log. When the second argument is "runtime", as in
  // "simctl runtime list -j", it prints the runtime file and exits with runtimes_status. Any other
  // call prints the device file and exits with devices_status.
  sys.add_script("xcrun",
                 "d=$(/usr/bin/dirname \"$0\")\n"
                 "echo \"$*\" >>\"$d/xcrun.log\"\n"
                 "if [ \"$2\" = runtime ]; then /bin/cat \"$d/runtimes.json\"; exit " +
                     std::to_string(runtimes_status) +
                     "; fi\n"
                     "/bin/cat \"$d/devices.json\"; exit " +
                     std::to_string(devices_status));
}

void install_xcode(FakeSystem& sys) { fs::create_directories(sys.system_root() / "Applications/Xcode.app"); }

TEST(Simulators, EachReasonWhyNoDeviceIsListed) {
  ScopedMachine machine;
  FakeSystem& sys = machine.system();
  // xcrun is installed before any Xcode or Command Line Tools folder exists, so a missing
  // xcrun.log afterwards shows that the scan gave up without running it.
  install_xcrun(sys, R"({"devices":{}})", 0, "{}", 0);

  // Neither Xcode nor the Command Line Tools: xcrun is not even asked.
  inv::SimulatorSection s = inv::scan_simulators(machine.home(), nullptr);
  EXPECT_EQ(s.unavailable_reason, inv::kNoXcodeReason);
  EXPECT_TRUE(s.devices.empty() && s.runtimes.empty() && s.total_bytes == 0 && s.unavailable_bytes == 0);
  EXPECT_FALSE(fs::exists(sys.tools() / "xcrun.log"));

  // The Command Line Tools folder alone is enough for the scan to call xcrun. An empty answer with
  // exit status 1 is then reported as a simctl error, not as a parse failure.
  fs::create_directories(sys.system_root() / "Library/Developer/CommandLineTools");
  install_xcrun(sys, "", 1, "{}", 0);
  EXPECT_EQ(inv::scan_simulators(machine.home(), nullptr).unavailable_reason,
            "simctl returned an error \u2014 is Xcode installed?");

  // Exit status 0 with text that is not JSON counts as unparsable output.
  install_xcrun(sys, "xcrun: error: unable to find utility", 0, "{}", 0);
  EXPECT_EQ(inv::scan_simulators(machine.home(), nullptr).unavailable_reason, "could not parse simctl output");
  // A device without a name, an isAvailable that is a string instead of a bool or null, and an
  // object with no "devices" key are each rejected as a whole, with the same reason.
  for (const char* bad : {R"({"devices":{"r":[{"udid":"A"}]}})",
                          R"({"devices":{"r":[{"udid":"A","name":"x","isAvailable":"yes"}]}})", R"({"runtimes":[]})"}) {
    install_xcrun(sys, bad, 0, "{}", 0);
    EXPECT_EQ(inv::scan_simulators(machine.home(), nullptr).unavailable_reason, "could not parse simctl output") << bad;
  }

  // With no xcrun to start at all, the reason carries the system's error text.
  sys.remove_tool("xcrun");
  s = inv::scan_simulators(machine.home(), nullptr);
  EXPECT_EQ(s.unavailable_reason, "could not run simctl: No such file or directory");
  EXPECT_TRUE(s.devices.empty());
}

TEST(Simulators, DevicesBySizeWithTotalsAndRuntimes) {
  ScopedMachine machine;
  FakeSystem& sys = machine.system();
  install_xcode(sys);
  const fs::path devices = machine.home() / "Library/Developer/CoreSimulator/Devices";
  constexpr uint64_t unit = 64 * 1024;  // stands for a gigabyte
  // Only U2, U3 and A5 get a data folder. GONE has none and measures zero.
  write_blocks(devices / "U2/data/a", 2 * unit);
  write_blocks(devices / "U3/data/a", 3 * unit);
  write_blocks(devices / "A5/data/a", 5 * unit);
  // isAvailable false marks a device unavailable, while null counts as available, as GONE's "yes"
  // below shows. The empty watchOS list adds nothing. Runtime keys lose their
  // "com.apple.CoreSimulator.SimRuntime." prefix, and "legacy" is kept as it is.
  const std::string listing = R"({"devices": {
      "com.apple.CoreSimulator.SimRuntime.iOS-17-2": [
        {"udid": "U2", "name": "iPhone 15", "isAvailable": false, "state": "Shutdown"},
        {"udid": "GONE", "name": "iPhone 14", "isAvailable": null},
        {"udid": "A5", "name": "iPad", "isAvailable": true}],
      "com.apple.CoreSimulator.SimRuntime.watchOS-10-0": [],
      "legacy": [{"udid": "U3", "name": "Old", "isAvailable": false}]
    }})";
  const std::string runtimes = R"({"X": {"identifier": "R1", "runtimeIdentifier":
      "com.apple.CoreSimulator.SimRuntime.iOS-17-2", "version": "17.2",
      "platformIdentifier": "com.apple.platform.iphonesimulator", "sizeBytes": 7}})";
  install_xcrun(sys, listing, 0, runtimes, 0);

  const inv::SimulatorSection s = inv::scan_simulators(machine.home(), nullptr);
  EXPECT_EQ(s.unavailable_reason, std::nullopt);
  std::vector<std::string> order;
  for (const auto& d : s.devices) order.push_back(d.udid + " " + d.runtime + " " + (d.available ? "yes" : "no"));
  // Devices come largest first, across runtimes: A5 with 5 units, U3 with 3, U2 with 2, then GONE
  // with 0.
  EXPECT_EQ(order,
            (std::vector<std::string>{"A5 iOS-17-2 yes", "U3 legacy no", "U2 iOS-17-2 no", "GONE iOS-17-2 yes"}));
  EXPECT_EQ(s.devices.back().size_bytes, 0u);  // no data folder
  EXPECT_EQ(s.devices[1].name, "Old");
  uint64_t sizes[3] = {s.devices[0].size_bytes, s.devices[1].size_bytes, s.devices[2].size_bytes};
  // At least, not equal, because write_blocks may allocate more than the bytes asked for.
  EXPECT_GE(sizes[0], 5 * unit);
  // GONE adds zero, so the three measured devices make up the whole total. unavailable_bytes
  // counts only U3 and U2.
  EXPECT_EQ(s.total_bytes, sizes[0] + sizes[1] + sizes[2]);
  EXPECT_EQ(s.unavailable_bytes, sizes[1] + sizes[2]);
  ASSERT_EQ(s.runtimes.size(), 1u);
  EXPECT_EQ(s.runtimes[0].name, "iOS 17.2");
  // The three devices listed under the iOS-17-2 identifier are counted, GONE included.
  EXPECT_EQ(s.runtimes[0].device_count, 3u);
  // The device listing runs first and the runtime listing second, each exactly once.
  EXPECT_EQ(read_file(sys.tools() / "xcrun.log"), "simctl list devices -j\nsimctl runtime list -j\n");

  // The runtime listing fails on its own: devices stay, no reason, no runtimes.
  install_xcrun(sys, listing, 0, runtimes, 1);
  const inv::SimulatorSection without = inv::scan_simulators(machine.home(), nullptr);
  EXPECT_EQ(without.devices.size(), 4u);
  EXPECT_EQ(without.unavailable_reason, std::nullopt);
  EXPECT_TRUE(without.runtimes.empty());
}

// Device ids are joined onto the device folder root to measure each device: only a single
// plain path component is taken, so no listing can have the inventory measure (and offer)
// another folder as a simulator's.
TEST(Simulators, DeviceIdsThatAreNoPlainFolderNameAreLeftOut) {
  ScopedMachine machine;
  FakeSystem& sys = machine.system();
  install_xcode(sys);
  const fs::path home = machine.home();
  // A large file that "../../../../Documents" would reach: four levels up from the Devices folder
  // is the home folder.
  write_blocks(home / "Documents/big", 256 * 1024);
  // The only real device folder holds far less than the Documents file, so a total below 256 KiB
  // proves Documents was never measured.
  write_blocks(home / "Library/Developer/CoreSimulator/Devices/5B1E0F3A-29C4-4E5B-9D1A-0C6B7E2F4A10/data/a", 4096);
  const std::string listing = R"({"devices": {"com.apple.CoreSimulator.SimRuntime.iOS-17-2": [
        {"udid": "../../../../Documents", "name": "climbs"},
        {"udid": "/", "name": "root"},
        {"udid": "a/b", "name": "two parts"},
        {"udid": "..", "name": "parent"},
        {"udid": ".", "name": "itself"},
        {"udid": "", "name": "empty"},
        {"udid": "A\u0000B", "name": "nul"},
        {"udid": "A\nB", "name": "line feed"},
        {"udid": "5B1E0F3A-29C4-4E5B-9D1A-0C6B7E2F4A10", "name": "iPhone 15"}]}})";
  install_xcrun(sys, listing, 0, "{}", 0);
  const inv::SimulatorSection s = inv::scan_simulators(home, nullptr);
  ASSERT_EQ(s.devices.size(), 1u);
  EXPECT_EQ(s.devices[0].name, "iPhone 15");
  EXPECT_EQ(s.total_bytes, s.devices[0].size_bytes);
  EXPECT_LT(s.total_bytes, 256u * 1024);
}

}  // namespace
}  // namespace velloran_test

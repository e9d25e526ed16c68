// The emulator inventory of a fake home: what config.ini says, data images by their allocated
// blocks, the newest change anywhere in the folder, order, and the running flag from a fake ps.
#include "inventory/emulators.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/scoped_machine.hpp"

namespace velloran_test {
namespace {

namespace inv = velloran_core::inventory;
using std::chrono::seconds;
using std::chrono::system_clock;

// Writes the registry ini, with the absolute path of its .avd folder, and that folder's
// config.ini. Returns the folder.
fs::path make_avd(const fs::path& home, const std::string& name, const std::string& config) {
  const fs::path folder = home / ".android/avd" / (name + ".avd");
  write_file(home / ".android/avd" / (name + ".ini"), "path=" + folder.native() + "\n");
  write_file(folder / "config.ini", config);
  return folder;
}

// A linear search by name. The pointer points into devices and is null when the name is absent.
const inv::AvdDevice* find(const std::vector<inv::AvdDevice>& devices, const std::string& name) {
  for (const auto& d : devices)
    if (d.name == name) return &d;
  return nullptr;
}

// The API level is the "android-" folder in image.sysdir.1. "34/default" has none, so it gives
// nullopt. The abi comes from hw.cpu.arch or abi.type, never from the system-image path: "Arch"
// reads arm64 although its image folder ends in x86_64.
TEST(Emulators, ApiLevelAndAbiFromConfig) {
  ScopedMachine machine;
  // The fake ps prints nothing, so no emulator is running.
  machine.system().add_tool("ps", "", 0);
  const fs::path home = machine.home();
  const struct {
    std::string name, config;
    std::optional<std::string> api, abi;
  } cases[] = {
      {"Play", "image.sysdir.1=system-images/android-34/google_apis_playstore/arm64-v8a/\nabi.type=arm64-v8a\n",
       "android-34", "arm64-v8a"},
      {"Arch", "hw.cpu.arch = arm64\nimage.sysdir.1=system-images/android-UpsideDownCake/google_apis/x86_64/\n",
       "android-UpsideDownCake", "arm64"},
      {"Both", "hw.cpu.arch=x86_64\nabi.type=x86_64\n", std::nullopt, "x86_64"},
      {"Neither", "image.sysdir.1=system-images/34/default/\nhw.lcd.density=440\n", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) make_avd(home, c.name, c.config);
  // A non-ini file is not a device, so the count is the four cases plus Unreadable.
  write_file(home / ".android/avd/stray.txt", "not an emulator");
  make_avd(home, "Unreadable", "");
  fs::remove(home / ".android/avd/Unreadable.avd/config.ini");
  // A config.ini that cannot be read as a file reads as empty. The device is still listed, with no
  // abi.
  fs::create_directory(home / ".android/avd/Unreadable.avd/config.ini");  // a folder: reads as empty

  const auto devices = inv::scan_avds(home, nullptr);
  ASSERT_EQ(devices.size(), 5u);
  for (const auto& c : cases) {
    const auto* d = find(devices, c.name);
    ASSERT_NE(d, nullptr) << c.name;
    EXPECT_EQ(d->api_level, c.api) << c.name;
    EXPECT_EQ(d->abi, c.abi) << c.name;
    EXPECT_EQ(d->path, home / ".android/avd" / (c.name + ".avd"));
    EXPECT_FALSE(d->running);
  }
  EXPECT_EQ(find(devices, "Unreadable")->abi, std::nullopt);
}

TEST(Emulators, SizesDataImagesAndTheNewestChange) {
  ScopedMachine machine;
  // The "-avd Big" argument in the ps output marks Big as running.
  machine.system().add_tool("ps", "/sdk/emulator/qemu-system-aarch64 -avd Big\n", 0);
  const fs::path home = machine.home();
  const fs::path big = make_avd(home, "Big", "abi.type=arm64-v8a\n");
  // Only the qcow2 image is counted as data. The upper bound leaves 64 KiB for block rounding.
  write_blocks(big / "userdata-qemu.img.qcow2", 256 * 1024);  // only the qcow2 image
  write_blocks(big / "snapshots/default_boot/ram.bin", 128 * 1024);
  write_blocks(big / "deep/a/b/c/late.bin", 4096);
  const fs::path small = make_avd(home, "Small", "");
  // Sized at 512 MiB but given no blocks: the expectation below counts only allocated blocks.
  write_sparse(small / "userdata-qemu.img", 512ull * 1024 * 1024);  // length, but no blocks

  // Everything old except one deep file changed a minute ago.
  const auto old = system_clock::now() - std::chrono::hours(24 * 40);
  const auto minute_ago = system_clock::now() - seconds(60);
  // Every entry is pinned 40 days back, then one file four levels deep is made a minute old. That
  // file must set Big's modified time.
  for (const auto& e : fs::recursive_directory_iterator(home / ".android")) set_mtime(e.path(), old);
  set_mtime(big / "deep/a/b/c/late.bin", minute_ago);
  set_mtime(big, old);
  set_mtime(small, old);

  const auto devices = inv::scan_avds(home, nullptr);
  ASSERT_EQ(devices.size(), 2u);
  // Big comes first because it is larger. The next test shows that ties keep listing order.
  const auto& b = devices[0];
  EXPECT_EQ(b.name, "Big");
  EXPECT_TRUE(b.running);
  EXPECT_GE(b.data_bytes, 256u * 1024);
  EXPECT_LT(b.data_bytes, 256u * 1024 + 64 * 1024);
  EXPECT_GE(b.snapshot_bytes, 128u * 1024);
  EXPECT_GE(b.size_bytes, b.data_bytes + b.snapshot_bytes);
  // modified_epoch is the newest mtime anywhere in the folder, in whole seconds.
  EXPECT_EQ(b.modified_epoch, std::chrono::duration_cast<seconds>(minute_ago.time_since_epoch()).count());

  const auto& s = devices[1];
  EXPECT_EQ(s.name, "Small");
  EXPECT_FALSE(s.running);
  EXPECT_LT(s.data_bytes, 64u * 1024);  // a sparse image counts its blocks, not its length
  EXPECT_EQ(s.snapshot_bytes, 0u);
  EXPECT_EQ(s.modified_epoch, std::chrono::duration_cast<seconds>(old.time_since_epoch()).count());
}

TEST(Emulators, EqualSizesKeepListingOrderAndNoHomeIsEmpty) {
  ScopedMachine machine;
  machine.system().add_tool("ps", "", 0);
  const fs::path home = machine.home();
  // With no .android/avd at all, the scan gives an empty list.
  EXPECT_TRUE(inv::scan_avds(home, nullptr).empty());

  // Four devices of equal size with no images. Their order must match the directory's own listing
  // of the .ini files.
  for (const char* name : {"A", "B", "C", "D"}) make_avd(home, name, "abi.type=x86_64\n");
  std::vector<std::string> listing;
  for (const auto& e : fs::directory_iterator(home / ".android/avd"))
    if (e.path().extension() == ".ini") listing.push_back(e.path().stem().native());
  std::vector<std::string> names;
  for (const auto& d : inv::scan_avds(home, nullptr)) names.push_back(d.name);
  EXPECT_EQ(names, listing);
}

// A registry "path" may name any folder; only a folder whose name ends in ".avd" (as it
// resolves) holds the emulator's data. The others are still listed, with nothing to remove.
TEST(Emulators, OnlyAnEmulatorFolderCountsAsTheEmulatorsData) {
  ScopedMachine machine;
  machine.system().add_tool("ps", "", 0);
  const fs::path home = machine.home();
  write_blocks(home / "snapshots/ram.bin", 64 * 1024);
  write_blocks(home / "userdata-qemu.img", 64 * 1024);
  write_file(home / "config.ini", "abi.type=x86_64\n");
  // Q's registry points at the home itself. The home holds a snapshot, an image and a config.ini,
  // but its name does not end in ".avd".
  write_file(home / ".android/avd/Q.ini", "path=" + home.native() + "\n");
  write_blocks(home / "Documents/snapshots/ram.bin", 64 * 1024);
  const fs::path linked = make_avd(home, "Linked", "abi.type=x86_64\n");
  fs::remove_all(linked);
  // Linked's folder becomes a link to Documents. It resolves to a name without ".avd", so the
  // snapshot in Documents is not counted.
  fs::create_directory_symlink(home / "Documents", linked);
  const fs::path moved = home / "Volumes/External/Moved.avd";
  write_blocks(moved / "snapshots/ram.bin", 64 * 1024);
  write_file(home / ".android/avd/Moved.ini", "path=" + (home / "emulators/moved").native() + "\n");
  fs::create_directories(home / "emulators");
  // Moved names emulators/moved, a link whose target ends in ".avd". It resolves to a real
  // emulator folder.
  fs::create_directory_symlink(moved, home / "emulators/moved");

  const auto devices = inv::scan_avds(home, nullptr);
  ASSERT_EQ(devices.size(), 3u);
  for (const char* name : {"Q", "Linked"}) {
    const auto* d = find(devices, name);
    ASSERT_NE(d, nullptr) << name;
    EXPECT_EQ(d->size_bytes, 0u) << name;
    EXPECT_EQ(d->snapshot_bytes, 0u) << name;
    EXPECT_EQ(d->data_bytes, 0u) << name;
    EXPECT_EQ(d->abi, std::nullopt) << name;
    EXPECT_EQ(d->modified_epoch, std::nullopt) << name;
  }
  // The path is reported as the registry wrote it, even when it is no emulator folder.
  EXPECT_EQ(find(devices, "Q")->path, home);
  EXPECT_GE(find(devices, "Moved")->snapshot_bytes, 64u * 1024);  // a link to a ".avd" folder counts

  EXPECT_EQ(inv::emulator_data_folder(home), std::nullopt);
  EXPECT_EQ(inv::emulator_data_folder(linked), std::nullopt);
  // The answer is the resolved, canonical target, not the link.
  EXPECT_EQ(inv::emulator_data_folder(home / "emulators/moved"), fs::canonical(moved));
  // A ".avd" name that does not exist gives nullopt.
  EXPECT_EQ(inv::emulator_data_folder(home / "missing.avd"), std::nullopt);
}

TEST(Emulators, NewestTimeWalkCountsLinksThemselves) {
  TempDir dir;
  write_file(dir / "f", "x");
  // The link points nowhere, so only the link's own time can be read.
  fs::create_symlink("/nonexistent-target", dir / "link");
  const auto t_file = system_clock::now() - std::chrono::hours(5);
  const auto t_link = system_clock::now() - std::chrono::hours(2);
  set_mtime(dir / "f", t_file);
  set_mtime(dir / "link", t_link);
  std::optional<timespec> newest;
  // The newest time is gathered into the optional. The link's two-hours-ago time beats the file's
  // five.
  inv::newest_mtime_epoch::walk(dir.path(), newest);
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->tv_sec, std::chrono::duration_cast<seconds>(t_link.time_since_epoch()).count());
  std::optional<timespec> none;
  // A missing folder leaves the optional empty.
  inv::newest_mtime_epoch::walk(dir / "missing", none);
  EXPECT_FALSE(none);
}

}  // namespace
}  // namespace velloran_test

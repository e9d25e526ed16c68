/*
 * Lists the user's Android emulators from the AVD home and measures each one. For every registry
 * entry it first checks that the emulator folder resolves to a real ".avd" folder. Only then is
 * config.ini read for API level and ABI, the folder walked for its newest modification time, the
 * two user-data images measured with lstat, and the folder and its snapshots sized through the
 * shared cache. The result is sorted largest first.
 */
#include "inventory/emulators.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "files.hpp"
#include "folder_size/folder_size.hpp"
#include "inventory/android_locations.hpp"
#include "paths.hpp"
#include "stat_times.hpp"
#include "tool_reclaim/runtimes.hpp"

namespace velloran_core::inventory {
namespace {

namespace fs = std::filesystem;

bool later(const timespec& a, const timespec& b) {
  // Seconds decide; nanoseconds break a tie.
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

void raise(std::optional<timespec>& newest, const timespec& t) {
  if (!newest || later(t, *newest)) newest = t;
}

// The platform piece of an emulator's system image ("android-34" of
// system-images/android-34/google_apis/arm64-v8a/).
std::optional<std::string> api_level_of(const std::string& config) {
  const auto sysdir = config_value(config, "image.sysdir.1");
  if (!sysdir) return std::nullopt;
  std::string_view rest = *sysdir;
  while (true) {
    const size_t slash = rest.find('/');
    const std::string_view piece = rest.substr(0, slash);
    // For system-images/android-34/google_apis/arm64-v8a/ the pieces are tried left to right, and
    // "android-34" is the first to match.
    if (piece.starts_with("android-")) return std::string(piece);
    if (slash == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(slash + 1);
  }
}

// Allocated bytes of one file itself (a link counts as the link).
uint64_t allocated_bytes(const fs::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return 0;
  // st_blocks counts 512-byte units; a file that is missing or cannot be read gives 0, so an
  // absent qcow2 image adds nothing.
  return static_cast<uint64_t>(st.st_blocks) * 512;
}

uint64_t size_of(const fs::path& folder, folder_size::SharedCache* cache) {
  return folder_size::cached_size_within(folder, cache, folder_size::kDefaultMaxAge).allocated_bytes;
}

std::optional<int64_t> modified_epoch(const fs::path& folder) {
  std::optional<timespec> newest;
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) newest = platform::modified_time(st);
  newest_mtime_epoch::walk(folder, newest);
  // A time before 1970 reads as no time at all.
  if (!newest || newest->tv_sec < 0) return std::nullopt;
  return static_cast<int64_t>(newest->tv_sec);
}

}  // namespace

namespace newest_mtime_epoch {

void walk(const fs::path& folder, std::optional<timespec>& newest) {
  files::for_each_entry(folder, [&](const fs::directory_entry& entry) {
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0) return;
    // lstat keeps links unfollowed, so only real folders are descended; a folder's own time is
    // counted after its contents.
    if (S_ISDIR(st.st_mode)) walk(entry.path(), newest);
    raise(newest, platform::modified_time(st));
  });
}

}  // namespace newest_mtime_epoch

std::optional<fs::path> emulator_data_folder(const fs::path& folder) {
  std::error_code ec;
  fs::path resolved = fs::canonical(folder, ec);
  if (ec || !fs::is_directory(resolved, ec)) return std::nullopt;
  const std::string name = resolved.filename().native();
  if (!name.ends_with(".avd")) return std::nullopt;
  return resolved;
}

std::vector<AvdDevice> scan_avds(const fs::path& home, folder_size::SharedCache* cache) {
  std::vector<AvdDevice> devices;
  const fs::path avds = avd_home(home);
  files::for_each_entry(avds, [&](const fs::directory_entry& entry) {
    auto registered = avd_registry_entry(avds, entry.path());
    if (!registered) return;
    const fs::path& folder = registered->folder;
    // Such an emulator is listed with zero sizes, so the stable sort puts it after every emulator
    // with a nonzero size.
    if (!emulator_data_folder(folder)) {
      AvdDevice d;
      // The running check reads the name before it is moved into the record.
      d.running = tool_reclaim::avd_running(registered->name);
      d.name = std::move(registered->name);
      d.path = folder;
      devices.push_back(std::move(d));
      return;
    }
    const std::string config = files::read_regular_file(folder / "config.ini").value_or(std::string());

    AvdDevice d;
    d.api_level = api_level_of(config);
    d.abi = config_value(config, "abi.type");
    // abi.type is preferred; hw.cpu.arch stands in when it is absent.
    if (!d.abi) d.abi = config_value(config, "hw.cpu.arch");
    d.modified_epoch = modified_epoch(folder);
    d.data_bytes = allocated_bytes(folder / "userdata-qemu.img") + allocated_bytes(folder / "userdata-qemu.img.qcow2");
    d.snapshot_bytes = size_of(folder / "snapshots", cache);
    d.running = tool_reclaim::avd_running(registered->name);
    d.size_bytes = size_of(folder, cache);
    d.name = std::move(registered->name);
    d.path = folder;
    devices.push_back(std::move(d));
  });
  std::stable_sort(devices.begin(), devices.end(),
                   [](const AvdDevice& a, const AvdDevice& b) { return a.size_bytes > b.size_bytes; });
  return devices;
}

}  // namespace velloran_core::inventory

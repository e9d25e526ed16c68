// Docker storage: the engine's size texts, its rows read strictly and corrected, and the whole
// section from fake container commands in a fake system root (never the machine's own docker).
#include "tool_reclaim/docker_usage.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "folder_size/browse_cache.hpp"
#include "folder_size/folder_size.hpp"
#include "inventory/docker.hpp"
#include "support/scoped_machine.hpp"

namespace velloran_test {
namespace {

namespace tr = velloran_core::tool_reclaim;
namespace inv = velloran_core::inventory;

TEST(DockerSizes, DecimalUnitsInAnyCaseFromTheFirstWord) {
  const std::vector<std::pair<std::string, std::optional<uint64_t>>> cases = {
      {"12.3kB", 12'300},
      {"1.5GB", 1'500'000'000},
      {"0B", 0},
      {"1.2GB (50%)", 1'200'000'000},
      {"  3.4gb\t(100%)", 3'400'000'000},
      {"2TB", 2'000'000'000'000},
      {"5mb", 5'000'000},
      {"N/A", std::nullopt},
      {"12KiB", std::nullopt},
      {"1PB", std::nullopt},
      {"1 GB", std::nullopt},  // the number alone has no unit
      {"GB", std::nullopt},
      {".5kB", 500},
      {"-1GB", 0},
      {"1e3B", std::nullopt},  // the letter ends the number: unit "e3B"
      {"99999999999999TB", std::numeric_limits<uint64_t>::max()},
      {"", std::nullopt},
  };
  // Each failing case is tagged with its text, so one run reports every wrong size.
  for (const auto& [text, expected] : cases) EXPECT_EQ(tr::parse_si_size(text), expected) << text;
}

// read_df_row takes one output line in one of two forms. The first is an object whose five keys
// are all strings, in any order, with extra keys ignored. The second is an array of the same five
// strings in field order. A missing key, a number, a duplicate key, a null, a non-JSON warning
// line and an empty line each give none.
TEST(DockerRows, EveryKeyIsARequiredText) {
  // DfRow holds type, size, reclaimable, total count and active, the same order the array form
  // below uses.
  const tr::DfRow row{"Images", "3GB", "1GB (33%)", "5", "2"};
  EXPECT_EQ(tr::read_df_row(
                R"j({"Active":"2","Reclaimable":"1GB (33%)","Size":"3GB","TotalCount":"5","Type":"Images","X":[1]})j"),
            row);
  EXPECT_EQ(tr::read_df_row(R"j(["Images","3GB","1GB (33%)","5","2"])j"), row);
  for (const char* bad : {
           R"j({"Type":"Images","Size":"3GB","Reclaimable":"1GB","TotalCount":"5"})j",
           R"j({"Type":"Images","Size":"3GB","Reclaimable":"1GB","TotalCount":5,"Active":"2"})j",
           R"j({"Type":"Images","Type":"Images","Size":"3GB","Reclaimable":"1GB","TotalCount":"5","Active":"2"})j",
           R"j({"Type":null,"Size":"3GB","Reclaimable":"1GB","TotalCount":"5","Active":"2"})j",
           "WARNING: No blkio throttle.read_bps_device support",
           "",
       })
    EXPECT_EQ(tr::read_df_row(bad), std::nullopt) << bad;
}

// store_of renames the engine's types (Images to images, Local Volumes to volumes, Build Cache to
// build_cache) and keeps an unknown type as given. Counts are trimmed and accept a leading plus. A
// negative count, a bare "+" or a count above 4294967295 reads as 0, and an unreadable size reads
// as 0 bytes.
TEST(DockerRows, StoresWithTheirCorrections) {
  struct Case {
    tr::DfRow row;
    tr::DockerStore expected;
  };
  // The in-use correction does not fire when the total reads as 0: the Snapshots row and the last
  // images row keep their reclaimable bytes although active is not below total.
  const std::vector<Case> cases = {
      // Every image in use: nothing reclaimable, whatever the engine says.
      {{"Images", "4GB", "1.2GB (25%)", "5", "5"}, {"images", 4'000'000'000, 0, 5, 5}},
      // Some in use and "100%": not believed.
      {{"Images", "4GB", "3.4GB (100%)", "5", "2"}, {"images", 4'000'000'000, 0, 5, 2}},
      {{"Images", "4GB", "3.4GB (100%)", "5", "0"}, {"images", 4'000'000'000, 3'400'000'000, 5, 0}},
      // The second correction is for images only.
      {{"Containers", "25MB", "20MB (100%)", "3", "1"}, {"containers", 25'000'000, 20'000'000, 3, 1}},
      {{"Local Volumes", "1kB", "0B (0%)", "0", "0"}, {"volumes", 1'000, 0, 0, 0}},
      {{"Build Cache", "N/A", "N/A", " 7 ", "+0"}, {"build_cache", 0, 0, 7, 0}},
      {{"Snapshots", "12KiB", "1kB", "-1", "4294967296"}, {"Snapshots", 0, 1'000, 0, 0}},
      {{"images", "1GB", "1GB", "+", "4294967295"}, {"images", 1'000'000'000, 1'000'000'000, 0, 4'294'967'295}},
  };
  for (const auto& c : cases) EXPECT_EQ(tr::store_of(c.row), c.expected) << c.row.type << " " << c.row.reclaimable;
}

// A fake container command at one of Docker's known places in the fake system root.
fs::path install_docker(const fs::path& root, const std::string& where, const std::string& output, int status) {
  // Each install links to the one fake program, which answers with the docker.stdout and
  // docker.status written beside that link and logs its calls to calls.log in the same folder.
  const fs::path docker = root / where;
  fs::create_directories(docker.parent_path());
  fs::create_symlink(VELLORAN_FAKE_TOOL, docker);
  write_file(docker.parent_path() / "docker.stdout", output);
  write_file(docker.parent_path() / "docker.status", std::to_string(status));
  return docker;
}

TEST(DockerScan, StoresInTheEnginesOrderWhenItAnswers) {
  ScopedMachine machine;
  const fs::path root = machine.system().system_root();
  const fs::path home = machine.home();
  // 256 KiB in the disk image gives the container folder a known lower bound, checked with >=
  // because allocated bytes can exceed the bytes written.
  write_blocks(home / "Library/Containers/com.docker.docker/Data/Docker.raw", 256 * 1024);
  // The folder's figure is taken first, without a shared cache, so the scan's own figure can be
  // compared exactly.
  const uint64_t on_disk =
      velloran_core::folder_size::cached_size_within(home / "Library/Containers/com.docker.docker", nullptr,
                                                     velloran_core::folder_size::kDefaultMaxAge)
          .allocated_bytes;
  ASSERT_GE(on_disk, 256u * 1024);

  // The output carries a CRLF ending, a warning line and a blank line between the two rows. The
  // scan passes over what is not a row and keeps the rest in the order given.
  const fs::path docker = install_docker(
      root, "Applications/Docker.app/Contents/Resources/bin/docker",
      "{\"Type\":\"Images\",\"TotalCount\":\"5\",\"Active\":\"2\",\"Size\":\"3GB\",\"Reclaimable\":\"1GB (33%)\"}\r\n"
      "WARNING: No swap limit support\n"
      "\n"
      "{\"Type\":\"Build "
      "Cache\",\"TotalCount\":\"12\",\"Active\":\"0\",\"Size\":\"800MB\",\"Reclaimable\":\"800MB\"}\n",
      0);
  EXPECT_EQ(inv::docker_cli(), docker);

  velloran_core::folder_size::SharedCache cache;
  const inv::DockerSection s = inv::scan_docker(home, &cache);
  EXPECT_EQ(s.on_disk_bytes, on_disk);
  EXPECT_TRUE(s.daemon_running);
  EXPECT_EQ(s.usage, std::nullopt);
  EXPECT_EQ(s.note, inv::kDockerAnsweredNote);
  EXPECT_EQ(s.stores, (std::vector<tr::DockerStore>{{"images", 3'000'000'000, 1'000'000'000, 5, 2},
                                                    {"build_cache", 800'000'000, 800'000'000, 12, 0}}));
  const auto calls = read_file(docker.parent_path() / "calls.log");
  // Exactly one call, with its arguments joined by tabs in the log, asking for one JSON object per
  // line of output.
  EXPECT_EQ(calls, "docker\tsystem\tdf\t--format\t{{json .}}\n");
}

// Here the known places win in the reverse of their install order: /usr/local/bin over
// /opt/homebrew/bin over the Docker bundle. The bare name comes back only when none of them
// exists.
TEST(DockerScan, KnownPlacesInOrderThenTheSearchPath) {
  ScopedMachine machine;
  const fs::path root = machine.system().system_root();
  // Only the fake on the search path (the fake tools folder) exists.
  EXPECT_EQ(inv::docker_cli(), "docker");
  const fs::path app = install_docker(root, "Applications/Docker.app/Contents/Resources/bin/docker", "", 0);
  EXPECT_EQ(inv::docker_cli(), app);
  const fs::path brew = install_docker(root, "opt/homebrew/bin/docker", "", 0);
  EXPECT_EQ(inv::docker_cli(), brew);
  const fs::path local = install_docker(root, "usr/local/bin/docker", "", 0);
  EXPECT_EQ(inv::docker_cli(), local);
  // A layout rooted at the home folder has none of the known places below it, so the search-path
  // name comes back.
  EXPECT_EQ(inv::docker_cli(velloran_core::platform::SystemLayout(machine.home())), "docker");
}

TEST(DockerScan, NotRunningAndNotInstalledAreToldApart) {
  ScopedMachine machine;
  FakeSystem& sys = machine.system();
  const fs::path home = machine.home();
  // The data lies under vms rather than in Docker.raw: the whole container folder is measured.
  write_blocks(home / "Library/Containers/com.docker.docker/vms/0/data", 64 * 1024);

  // The command is found on the search path and fails: the engine is stopped. Its output,
  // rows included, is not read.
  sys.add_tool("docker", R"j({"Type":"Images","TotalCount":"1","Active":"0","Size":"1GB","Reclaimable":"1GB"})j", 1,
               "Cannot connect to the Docker daemon");
  inv::DockerSection s = inv::scan_docker(home, nullptr);
  EXPECT_FALSE(s.daemon_running);
  EXPECT_EQ(s.note, inv::kDockerNotRunningNote);
  EXPECT_TRUE(s.stores.empty());
  EXPECT_GE(s.on_disk_bytes, 64u * 1024);
  // One call only: a failed answer is not retried.
  EXPECT_EQ(sys.calls("docker").size(), 1u);

  // No container command anywhere: the folder's size still counts.
  sys.remove_tool("docker");
  s = inv::scan_docker(home, nullptr);
  EXPECT_FALSE(s.daemon_running);
  EXPECT_EQ(s.note, inv::kDockerNotInstalledNote);
  EXPECT_TRUE(s.stores.empty());
  EXPECT_GE(s.on_disk_bytes, 64u * 1024);

  // Without the folder, 0.
  fs::remove_all(home / "Library/Containers");
  EXPECT_EQ(inv::scan_docker(home, nullptr).on_disk_bytes, 0u);
}

}  // namespace
}  // namespace velloran_test

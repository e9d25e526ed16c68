// Homebrew's figures: the dry run's summary read exactly, and Homebrew found only in its two
// known places and run with its own environment, from fakes in a fake system root.
#include "tool_reclaim/homebrew.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "support/scoped_machine.hpp"

namespace velloran_test {
namespace {

namespace tr = velloran_core::tool_reclaim;

TEST(HomebrewDryRun, CountsRemovalsAndReadsTheFirstReadableSummary) {
  struct Case {
    std::string output;
    uint64_t bytes;
    uint64_t items;
  };
  const std::string summary = "==> This operation would free approximately ";
  const std::vector<Case> cases = {
      {"Would remove: /a (1MB)\nWould remove: /b (2MB)\r\nWould remove: /c\n", 0, 3},
      {"would remove: /a\nThen Would remove /b\n Would remove /c\nWould removed\n", 0, 1},
      {summary + "1.2GB of disk space.\n", 1'288'490'188, 0},
      {summary + "512KB of disk space.\n", 524'288, 0},
      {summary + "0B of disk space.\n", 0, 0},
      {summary + "7B\n", 7, 0},
      {summary + "3XB of disk space.\n" + summary + "2MB of disk space.\n", 2'097'152, 0},
      {summary + "1.2GB.\n", 0, 0},         // the period makes the unit unknown
      {summary + "1.2gb of disk\n", 0, 0},  // units are upper case
      {summary + "GB\n", 0, 0},             // no number
      {summary + "1.2.3GB\n", 0, 0},
      {summary + "-5MB\n", 0, 0},                      // negative gives 0 ...
      {summary + "-5MB\n" + summary + "5MB\n", 0, 0},  // ... and still counts as read
      {summary + "+1.5KB\n", 1536, 0},
      {summary + "99999999999TB\n", std::numeric_limits<uint64_t>::max(), 0},
      {summary + "\n" + summary + "1KB\n", 1024, 0},                      // no word: next line
      {"would free approximately would free approximately 5MB\n", 0, 0},  // up to the second phrase only
      {"x would free approximately \t4KB (of cache)\n", 4096, 0},
      {"x would free approximately\t4KB\n", 0, 0},  // the phrase ends in a blank
      {"Would free approximately 4KB\n", 0, 0},     // the phrase is lower case
      {"", 0, 0},
  };
  for (const auto& c : cases) {
    const tr::HomebrewSection s = tr::parse_brew_dry_run(c.output);
    EXPECT_EQ(s.cleanup_bytes, c.bytes) << c.output;
    EXPECT_EQ(s.cleanup_items, c.items) << c.output;
  }
}

// A fake brew in the fake system root that logs its arguments and environment.
void install_brew(const fs::path& brew, const std::string& output, int status) {
  write_file(brew.parent_path() / "brew.out", output);
  write_file(
      brew,
      "#!/bin/sh\n"
      "d=$(/usr/bin/dirname \"$0\")\n"
      "printf '%s\\n' \"$*\" \"$PATH\" \"$HOMEBREW_NO_AUTO_UPDATE\" \"$HOMEBREW_NO_ENV_HINTS\" >\"$d/brew.log\"\n"
      "/bin/cat \"$d/brew.out\"\n"
      "exit " +
          std::to_string(status) + "\n");
  ::chmod(brew.c_str(), 0755);
}

std::vector<std::string> log_lines(const fs::path& log) {
  std::vector<std::string> out;
  std::string all = read_file(log);
  for (size_t start = 0; start < all.size();) {
    const size_t nl = all.find('\n', start);
    out.push_back(all.substr(start, nl - start));
    start = nl == std::string::npos ? all.size() : nl + 1;
  }
  return out;
}

TEST(HomebrewScan, RunsTheDryRunWithHomebrewsOwnEnvironment) {
  ScopedMachine machine;
  const fs::path root = machine.system().system_root();
  const fs::path brew = root / "usr/local/bin/brew";
  install_brew(brew,
               "Would remove: /x/a.bottle.tar.gz (10MB)\nWould remove: /x/b (1MB)\n"
               "==> This operation would free approximately 11MB of disk space.\n",
               0);

  EXPECT_EQ(tr::brew_path(), brew);
  const auto section = tr::scan_homebrew();
  ASSERT_TRUE(section);
  EXPECT_EQ(*section, (tr::HomebrewSection{11 * 1'048'576, 2}));
  EXPECT_EQ(log_lines(root / "usr/local/bin/brew.log"),
            (std::vector<std::string>{"cleanup --dry-run --prune=all",
                                      (root / "usr/local/bin").native() + ":/usr/bin:/bin:/usr/sbin:/sbin", "1", "1"}));

  // The Apple-silicon place comes first.
  const fs::path opt = root / "opt/homebrew/bin/brew";
  install_brew(opt, "", 0);
  EXPECT_EQ(tr::brew_path(), opt);
  EXPECT_EQ(tr::scan_homebrew(), (tr::HomebrewSection{0, 0}));
}

TEST(HomebrewScan, NoSectionWithoutHomebrewOrWhenTheDryRunFails) {
  ScopedMachine machine;
  FakeSystem& sys = machine.system();
  // A brew on the search path is not Homebrew's known place.
  sys.add_tool("brew", "==> This operation would free approximately 1GB of disk space.\n", 0);
  EXPECT_EQ(tr::brew_path(), std::nullopt);
  EXPECT_EQ(tr::scan_homebrew(), std::nullopt);
  EXPECT_TRUE(sys.calls("brew").empty());

  // A summary followed by a failure is no figure at all.
  const fs::path brew = sys.system_root() / "opt/homebrew/bin/brew";
  install_brew(brew, "==> This operation would free approximately 1GB of disk space.\n", 1);
  EXPECT_EQ(tr::scan_homebrew(), std::nullopt);

  // A folder in the known place is not Homebrew, nor is a file that cannot be run.
  fs::remove(brew);
  fs::create_directories(brew);
  EXPECT_EQ(tr::brew_path(), std::nullopt);
  fs::remove(brew);
  write_file(brew, "not a program");
  EXPECT_EQ(tr::brew_path(), brew);
  EXPECT_EQ(tr::scan_homebrew(), std::nullopt);
}

TEST(HomebrewCommand, ReplacesTheSearchPath) {
  const auto command = tr::brew_command("/opt/homebrew/bin/brew");
  EXPECT_EQ(command.program, "/opt/homebrew/bin/brew");
  EXPECT_TRUE(command.args.empty());
  using Env = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(command.env, (Env{{"HOMEBREW_NO_AUTO_UPDATE", "1"},
                              {"HOMEBREW_NO_ENV_HINTS", "1"},
                              {"PATH", "/opt/homebrew/bin:/usr/bin:/bin:/usr/sbin:/sbin"}}));
  EXPECT_EQ(tr::brew_command("brew").env.back().second, ":/usr/bin:/bin:/usr/sbin:/sbin");
}

}  // namespace
}  // namespace velloran_test

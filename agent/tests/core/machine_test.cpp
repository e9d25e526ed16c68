// Machine facts: the user's folders, the calendar arithmetic and Spotlight's output, the
// start-up volume rule, the Trash listing and the Full Disk Access probe.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>

#include "machine.hpp"
#include "safety/whitelist.hpp"
#include "support/agent_harness.hpp"
#include "support/disk_usage.hpp"
#include "support/scoped_env.hpp"

namespace velloran_core::machine {
namespace {

using velloran_test::ScopedEnv;
using velloran_test::TempDir;
using velloran_test::write_blocks;
using velloran_test::write_file;
namespace fs = std::filesystem;

TEST(MacOSDirs, UserFoldersFromHomeAndSystemFoldersFromTheLayout) {
  const auto d = MacOSDirs::create("/Users/u", platform::SystemLayout(fs::path("/tmp/sys")));
  EXPECT_EQ(d.home, fs::path("/Users/u"));
  EXPECT_EQ(d.user_caches, fs::path("/Users/u/Library/Caches"));
  EXPECT_EQ(d.user_logs, fs::path("/Users/u/Library/Logs"));
  EXPECT_EQ(d.user_preferences, fs::path("/Users/u/Library/Preferences"));
  EXPECT_EQ(d.user_application_support, fs::path("/Users/u/Library/Application Support"));
  EXPECT_EQ(d.system_caches, fs::path("/tmp/sys/Library/Caches"));
  EXPECT_EQ(d.system_logs, fs::path("/tmp/sys/Library/Logs"));
  EXPECT_EQ(d.application_dirs, (std::vector<fs::path>{"/tmp/sys/Applications", "/Users/u/Applications"}));
  EXPECT_EQ(MacOSDirs::create("/Users/u", platform::SystemLayout()).application_dirs.front(),
            fs::path("/Applications"));
}

TEST(MacOSDirs, EmptyHomeVariableFallsBackToThePasswordDatabase) {
  ScopedEnv env;
  env.set("HOME", "/tmp/velloran-home-from-env");
  ASSERT_TRUE(MacOSDirs::current_user());
  EXPECT_EQ(MacOSDirs::current_user()->home, fs::path("/tmp/velloran-home-from-env"));
  env.set("HOME", "");
  const passwd* entry = ::getpwuid(::getuid());
  ASSERT_NE(entry, nullptr);
  const auto dirs = MacOSDirs::current_user();
  ASSERT_TRUE(dirs);
  EXPECT_EQ(dirs->home, fs::path(entry->pw_dir));
}

TEST(MacOSDirs, TheHomeFolderComesInOneFormHoweverHomeIsSpelled) {
  ScopedEnv env;
  struct Case {
    const char* spelled;
    const char* home;
  } cases[] = {
      {"/Users/alice", "/Users/alice"},
      {"/Users/alice/", "/Users/alice"},
      {"/Users/alice//", "/Users/alice"},
      {"//Users//alice", "/Users/alice"},
      {"/Users/./alice/.", "/Users/alice"},
      {"/Users/alice/./", "/Users/alice"},
      {"/", "/"},
      {"//", "/"},
      {"/./", "/"},
  };
  for (const auto& c : cases) {
    env.set("HOME", c.spelled);
    const auto dirs = MacOSDirs::current_user();
    ASSERT_TRUE(dirs) << c.spelled;
    EXPECT_EQ(dirs->home.native(), c.home) << c.spelled;
    EXPECT_EQ(dirs->user_caches, fs::path(c.home) / "Library/Caches") << c.spelled;
    // What is built from it reads the same: the whitelist's built-in patterns cover their folders.
    if (dirs->home == "/") continue;
    const auto list = safety::Whitelist::with_defaults(dirs->home);
    EXPECT_TRUE(list.is_whitelisted((fs::path(c.home) / "Library/Caches/JetBrains/IdeaIC").native())) << c.spelled;
  }
}

// A ".." in HOME is resolved as the system resolves it, through the file system: after a link it
// leads to the parent of the link's target. The pieces after the last ".." stay as written. A
// ".." that cannot be resolved leaves no home folder, rather than a text that validation refuses.
TEST(MacOSDirs, AHomeWithParentPiecesIsResolvedThroughTheFileSystem) {
  TempDir tmp;
  const fs::path t = fs::canonical(tmp.path());
  fs::create_directories(t / "users/alice/Documents");
  fs::create_directory_symlink(t / "users/alice/Documents", t / "shortcut");
  write_file(t / "file", "f");
  ScopedEnv env;
  const std::string root = t.string();
  const struct {
    std::string spelled;
    std::optional<std::string> home;
  } cases[] = {
      {root + "/users/alice/Documents/..", root + "/users/alice"},
      {root + "/users/alice/Documents/../", root + "/users/alice"},
      {root + "//users/./alice/Documents/./../../alice/.", root + "/users/alice"},
      {root + "/shortcut/..", root + "/users/alice"},  // not the folder holding the link
      {root + "/users/../users/alice//", root + "/users/alice"},
      {root + "/users/alice/Documents/../not-yet/x", root + "/users/alice/not-yet/x"},
      {root + "/missing/..", std::nullopt},
      {root + "/file/..", std::nullopt},
  };
  for (const auto& c : cases) {
    env.set("HOME", c.spelled);
    const auto dirs = MacOSDirs::current_user();
    ASSERT_EQ(dirs.has_value(), c.home.has_value()) << c.spelled;
    if (!dirs) continue;
    EXPECT_EQ(dirs->home.native(), *c.home) << c.spelled;
    EXPECT_EQ(dirs->user_caches, fs::path(*c.home) / "Library/Caches") << c.spelled;
  }
}

TEST(DaysFromCivil, CountsProlepticGregorianDaysAndRefusesOverflow) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    int64_t year;
    uint32_t month, day;
    std::optional<int64_t> days;
  } cases[] = {
      {1970, 1, 1, 0},
      {1970, 1, 2, 1},
      {1969, 12, 31, -1},
      {2000, 2, 29, 11016},
      {2000, 3, 1, 11017},
      {1900, 3, 1, -25508},  // 1900 is no leap year
      {2024, 5, 1, 19844},
      {0, 1, 1, -719528},
      {-1, 12, 31, -719529},
      {1970, 13, 1, 365 - 31 + 31},  // month 13 is taken as the January after
      {1970, 1, 0, -1},              // day 0 is the day before the 1st
      {kMax, 12, 31, std::nullopt},  // far beyond any day count
      {kMin, 1, 1, std::nullopt},    // the year before the first one cannot be formed
      {kMin, 3, 1, std::nullopt},
      {25252734927766799, 12, 31, 9223372036854145920},  // the last era that fits
      {25252734927766800, 3, 1, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(days_from_civil(c.year, c.month, c.day), c.days) << c.year << "-" << c.month << "-" << c.day;
}

TEST(MdlsParse, DateValues) {
  constexpr uint64_t k20240501_102030 = 1714558830;
  struct Case {
    const char* value;
    std::optional<uint64_t> when;
  } cases[] = {
      {"2024-05-01 10:20:30 +0000", k20240501_102030},
      {"2024-05-01 10:20:30", k20240501_102030},  // no offset piece: +0000
      {"2024-05-01 10:20:30 +0200", k20240501_102030 - 7200},
      {"2024-05-01 10:20:30 -0130", k20240501_102030 + 5400},
      {"2024-05-01 10:20:30 +02", k20240501_102030},      // not five bytes: left unapplied
      {"2024-+05-+01 10:20:30 +0000", k20240501_102030},  // "+" allowed before month and day
      {"1970-01-01 00:00:00 +0000", 0},
      {"1969-12-31 23:59:59 +0000", std::nullopt},  // before 1970
      {"1970-01-01 00:30:00 +0100", std::nullopt},  // before 1970 once the offset is applied
      {"(null)", std::nullopt},
      {"2024-05-01", std::nullopt},
      {"2024-05-01 10:20", std::nullopt},
      {"2024-05-xx 10:20:30 +0000", std::nullopt},
      {"2024-05-01 10:20:30 +0x00", std::nullopt},
      {"2024--05-01 10:20:30", std::nullopt},
      {"9223372036854775807-01-01 00:00:00 +0000", std::nullopt},  // overflow: no date
      {"99999999999999999999-01-01 00:00:00", std::nullopt},
      {"2024-05-01 9223372036854775807:00:00", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(mdls::parse_date(c.value), c.when) << c.value;
}

TEST(MdlsParse, SizeValues) {
  struct Case {
    const char* value;
    std::optional<uint64_t> size;
  } cases[] = {
      {"123", 123},
      {"+7", 7},
      {"0", 0},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"(null)", std::nullopt},
      {"12kB", std::nullopt},
      {"+", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(mdls::parse_size(c.value), c.size) << c.value;
}

TEST(MdlsParse, PairsLinesIntoEntriesByPosition) {
  const SpotlightUsage none;
  const SpotlightUsage a{1714558830, 4096};
  struct Case {
    const char* name;
    std::string output;
    size_t paths;
    std::vector<SpotlightUsage> entries;
  } cases[] = {
      {"two apps",
       "kMDItemLastUsedDate = 2024-05-01 10:20:30 +0000\nkMDItemPhysicalSize = 4096\n"
       "kMDItemLastUsedDate = (null)\nkMDItemPhysicalSize = (null)\n",
       2,
       {a, none}},
      {"size first", "kMDItemPhysicalSize = 4096\nkMDItemLastUsedDate = 2024-05-01 10:20:30 +0000\n", 1, {a}},
      {"CRLF", "kMDItemLastUsedDate = 2024-05-01 10:20:30 +0000\r\nkMDItemPhysicalSize = 4096\r\n", 1, {a}},
      {"lone trailing line",
       "kMDItemLastUsedDate=2024-05-01 10:20:30 +0000\nkMDItemPhysicalSize=4096\n"
       "kMDItemPhysicalSize = 10",
       2,
       {a, none}},
      {"other lines skipped",
       "junk\nkMDItemDisplayName = \"X\"\nkMDItemPhysicalSize = 4096\n\n"
       "kMDItemLastUsedDate = 2024-05-01 10:20:30 +0000",
       1,
       {a}},
      {"padded", "", 3, {none, none, none}},
      {"surplus kept", "kMDItemPhysicalSize = 1\nkMDItemPhysicalSize = 2\n", 0, {{std::nullopt, 2}}},
  };
  for (const auto& c : cases) EXPECT_EQ(mdls::parse_output(c.output, c.paths), c.entries) << c.name;
}

TEST(Spotlight, OneMdlsRunForAllApplications) {
  velloran_test::FakeSystem sys;
  ScopedEnv env;
  env.set("PATH", sys.tools().string());
  sys.add_tool("mdls", "kMDItemLastUsedDate = (null)\nkMDItemPhysicalSize = 5\n", 1);
  EXPECT_TRUE(spotlight_app_usage({}).empty());
  EXPECT_TRUE(sys.calls("mdls").empty());  // an empty list runs nothing

  const auto usage = spotlight_app_usage({"/Applications/A.app", "/Applications/B b.app"});
  EXPECT_EQ(usage, (std::vector<SpotlightUsage>{{std::nullopt, 5}, {}}));  // exit status not looked at
  EXPECT_EQ(sys.calls("mdls"), (std::vector<std::vector<std::string>>{{"mdls", "-name", "kMDItemLastUsedDate", "-name",
                                                                       "kMDItemPhysicalSize", "/Applications/A.app",
                                                                       "/Applications/B b.app"}}));
  sys.remove_tool("mdls");
  EXPECT_EQ(spotlight_app_usage({"/x.app", "/y.app"}), std::vector<SpotlightUsage>(2));
}

TEST(MachineTools, ArchitectureAndVersionTrimmedOrAbsent) {
  velloran_test::FakeSystem sys;
  ScopedEnv env;
  env.set("PATH", sys.tools().string());
  sys.add_tool("uname", "arm64\n", 0);
  sys.add_tool("sw_vers", " \t14.5\n\n", 0);
  EXPECT_EQ(architecture(), "arm64");
  EXPECT_EQ(macos_version(), "14.5");
  EXPECT_EQ(sys.calls("uname"), (std::vector<std::vector<std::string>>{{"uname", "-m"}}));
  EXPECT_EQ(sys.calls("sw_vers"), (std::vector<std::vector<std::string>>{{"sw_vers", "-productVersion"}}));
  // White space in the Unicode sense, the same as every other text the agent trims.
  struct Case {
    const char* out;
    const char* trimmed;
  } cases[] = {
      {"\xC2\xA0"
       "14.5\xE2\x80\xA8\n",
       "14.5"},  // no-break space, line separator
      {"\xE3\x80\x80"
       "14.5\xE2\x80\x89\r\n",
       "14.5"},  // ideographic space, thin space
      {"\xC2\x85"
       "14.5 beta\xE2\x80\x8B",
       "14.5 beta\xE2\x80\x8B"},  // next line; a zero-width space is no white space
      {"\n\xE2\x80\x83\n", ""},
  };
  for (const auto& c : cases) {
    sys.add_tool("sw_vers", c.out, 0);
    sys.add_tool("uname", c.out, 0);
    EXPECT_EQ(macos_version(), c.trimmed) << c.out;
    EXPECT_EQ(architecture(), c.trimmed) << c.out;
  }
  sys.add_tool("sw_vers", "\n", 0);
  EXPECT_EQ(macos_version(), "");  // ran and printed nothing: empty, not absent
  sys.add_tool("sw_vers", "14.5\n", 1);
  EXPECT_FALSE(macos_version());
  sys.remove_tool("uname");
  EXPECT_FALSE(architecture());
}

TEST(OffBootVolume, NamesOnlyOtherVolumes) {
  struct Case {
    const char* mount;
    std::optional<std::string> name;
  } cases[] = {
      {"/", std::nullopt},
      {"/System/Volumes/Data", std::nullopt},
      {"/Volumes/Backup", "Backup"},
      {"/Volumes/My Disk", "My Disk"},
      {"/System/Volumes/Data/x", "x"},
      {"/System/Volumes/Preboot", "Preboot"},
      {"//", "//"},  // no last component: the whole text
  };
  for (const auto& c : cases) EXPECT_EQ(off_boot_volume_name(c.mount), c.name) << c.mount;
  EXPECT_EQ(off_boot_volume("/proc/self"), "proc");
  EXPECT_FALSE(off_boot_volume("/no/such/path/here"));
}

TEST(DiskUsage, FiguresOrAbsent) {
  EXPECT_EQ((DiskUsage{100, 30}.used_bytes()), 70u);
  EXPECT_EQ((DiskUsage{100, 100}.used_bytes()), 0u);
  EXPECT_EQ((DiskUsage{100, 130}.used_bytes()), 0u);  // more free than total: never wraps
  TempDir dir;
  const auto u = disk_usage(dir.path());
  ASSERT_TRUE(u);
  EXPECT_LE(u->free_bytes, u->total_bytes);
  EXPECT_FALSE(disk_usage(dir / "missing"));
  EXPECT_FALSE(disk_usage(std::string("/tmp\0", 5)));
  EXPECT_FALSE(mount_point(std::string("/tmp\0", 5)));
}

// What emptying the Trash gives back, entry by entry: allocated blocks, every file once, and
// none of a file that keeps a link outside the Trash.
TEST(TrashContents, ListsEntriesWithAllocatedSizes) {
  TempDir home;
  EXPECT_FALSE(user_trash_contents(home.path()));  // no .Trash: unreadable
  fs::create_directories(home / ".Trash");
  write_file(home / ".Trash/.DS_Store", "x");
  ASSERT_TRUE(user_trash_contents(home.path()));
  EXPECT_TRUE(user_trash_contents(home.path())->empty());

  write_blocks(home / ".Trash/folder/a", 10000);
  write_blocks(home / ".Trash/folder/sub/b", 5000);
  fs::create_directory_symlink("/usr", home / ".Trash/folder/link");  // adds its own blocks alone
  velloran_test::write_sparse(home / ".Trash/sparse", 1 << 20);
  write_blocks(home / ".Trash/file", 100);
  // A file linked twice in one entry and once more beside it: emptying the Trash gives it back once.
  write_blocks(home / ".Trash/linked/big", 1 << 20);
  fs::create_directories(home / ".Trash/linked/sub");
  fs::create_hard_link(home / ".Trash/linked/big", home / ".Trash/linked/sub/again");
  fs::create_hard_link(home / ".Trash/linked/big", home / ".Trash/linked-again");
  // A file whose other link lies outside the Trash gives nothing back; its folder's own file does.
  write_blocks(home / "Documents/keep.bin", 3 << 20);
  write_blocks(home / ".Trash/old/own", 5000);
  fs::create_hard_link(home / "Documents/keep.bin", home / ".Trash/old/keep-link");
  fs::create_hard_link(home / "Documents/keep.bin", home / ".Trash/keep-link-alone");
  // A link's own block, when its target is too long to lie in the entry.
  fs::create_symlink(std::string(120, 'x'), home / ".Trash/long-link");
  struct stat st {};
  const auto allocated = [&st](const fs::path& p) {
    ::lstat(p.c_str(), &st);
    return static_cast<uint64_t>(st.st_blocks) * 512;
  };
  const auto entries = user_trash_contents(home.path());
  ASSERT_TRUE(entries);
  std::map<std::string, uint64_t> by_name;
  for (const auto& e : *entries) by_name[e.path.filename().string()] = e.bytes;
  EXPECT_EQ(by_name.size(), 8u);
  EXPECT_EQ(by_name["folder"], allocated(home / ".Trash/folder/a") + allocated(home / ".Trash/folder/sub/b") +
                                   allocated(home / ".Trash/folder/link"));
  EXPECT_GE(by_name["folder"], 15000u);
  EXPECT_EQ(by_name["file"], allocated(home / ".Trash/file"));
  EXPECT_LT(by_name["sparse"], 1u << 20);  // allocated blocks, not the length
  EXPECT_EQ(by_name["linked"] + by_name["linked-again"], allocated(home / ".Trash/linked/big"));
  EXPECT_EQ(by_name["old"], allocated(home / ".Trash/old/own"));
  EXPECT_EQ(by_name["keep-link-alone"], 0u);
  EXPECT_EQ(by_name["long-link"], allocated(home / ".Trash/long-link"));
  uint64_t total = 0;
  std::vector<fs::path> listed;
  for (const auto& e : *entries) {
    total += e.bytes;
    listed.push_back(e.path);
  }
  EXPECT_EQ(total, velloran_test::freed_bytes(listed));
  EXPECT_EQ(entries->front().path.parent_path(), home / ".Trash");
}

TEST(FullDiskAccess, ProbesInOrder) {
  TempDir home;
  EXPECT_TRUE(has_full_disk_access(home.path()));  // none of the protected folders exists
  fs::create_directories(home / "Library/Messages");
  EXPECT_TRUE(has_full_disk_access(home.path()));
  write_file(home / "Library/Safari", "");  // not a folder: not a refusal either
  EXPECT_TRUE(has_full_disk_access(home.path()));

  ScopedEnv env;
  env.set("HOME", home.path().string());
  EXPECT_TRUE(has_full_disk_access());
  prime_tcc_registration();  // only attempts; changes nothing
  EXPECT_FALSE(fs::exists(home / "Library/Mail"));
}

}  // namespace
}  // namespace velloran_core::machine

// The six toolchain groups of a fake home and system root: statuses, order, missing versions,
// emulator use of system images, the JDK that JAVA_HOME names, and sizes from the shared cache.
#include "inventory/toolchains.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "folder_size/browse_cache.hpp"
#include "inventory/declarations.hpp"
#include "platform/platform.hpp"
#include "support/agent_harness.hpp"
#include "support/kept_figures.hpp"

namespace velloran_test {
namespace {

namespace inv = velloran_core::inventory;
using inv::Declarations;
using inv::ToolchainGroup;
using inv::ToolchainVersion;
using inv::VersionStatus;
using std::chrono::hours;
using std::chrono::system_clock;
using velloran_core::folder_size::BrowseCache;
using velloran_core::folder_size::SharedCache;
using velloran_core::platform::SystemLayout;

constexpr uint64_t KiB = 1024;

// The three fields compared per version; path, size and last use are checked separately where a
// test needs them.
struct Row {
  std::string version;
  VersionStatus status;
  uint64_t declared_by;
};

std::vector<Row> rows(const std::vector<ToolchainVersion>& versions) {
  std::vector<Row> out;
  for (const auto& v : versions) out.push_back({v.version, v.status, v.declared_by});
  return out;
}

// Compares versions with the expected rows in order, so the order that toolchain_group produces is
// part of what is tested. Statuses are compared as their words from version_status_word.
void expect_rows(const std::vector<ToolchainVersion>& versions, const std::vector<Row>& expected) {
  const auto got = rows(versions);
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].version, expected[i].version) << i;
    EXPECT_EQ(inv::version_status_word(got[i].status), inv::version_status_word(expected[i].status)) << got[i].version;
    EXPECT_EQ(got[i].declared_by, expected[i].declared_by) << got[i].version;
  }
}

// Every listed version must have a nonzero size, and the group total must be exactly their sum.
void expect_total(const ToolchainGroup& g) {
  uint64_t sum = 0;
  for (const auto& v : g.versions) {
    EXPECT_GT(v.size_bytes, 0u) << v.version;
    sum += v.size_bytes;
  }
  EXPECT_EQ(g.total_bytes, sum);
}

// kind() asks for one toolchain group by its kind number, with the home and a SystemLayout rooted
// at the fake system folder. The paths depend on dir_, so dir_ must stay declared before them to
// be initialized first.
class Toolchains : public ::testing::Test {
 protected:
  std::optional<ToolchainGroup> kind(unsigned k, const Declarations& d, SharedCache* cache = nullptr) const {
    return inv::toolchain_group(k, home_, d, cache, SystemLayout(system_root_));
  }
  // Declarations as if one project file had been read.
  static Declarations read_some() {
    Declarations d;
    d.manifests_read = 1;
    return d;
  }

  TempDir dir_;
  fs::path home_ = dir_ / "home";
  fs::path system_root_ = dir_ / "system";
  fs::path sdk_ = home_ / "Library/Android/sdk";
};

TEST_F(Toolchains, GradleVersionsAreJudgedByDeclarationsThenByLastRun) {
  const fs::path caches = home_ / ".gradle/caches";
  // Version folders 8.5, 7.6 and 6.9 sit beside modules-2 and jars-9, which are judged Shared. The
  // hidden .tmp folder and the plain lock file are skipped.
  write_blocks(caches / "8.5/files", 192 * KiB);
  write_blocks(caches / "7.6/files", 128 * KiB);
  write_file(caches / "7.6/gc.properties", "");
  write_blocks(caches / "6.9/files", 64 * KiB);
  write_file(caches / "6.9/gc.properties", "");
  write_blocks(caches / "modules-2/files", 256 * KiB);
  write_blocks(caches / "jars-9/files", 32 * KiB);
  write_blocks(caches / ".tmp/files", 512 * KiB);  // hidden: not listed
  write_file(caches / "journal-1.lock", "");       // not a folder
  const auto now = system_clock::now();
  // The gc.properties time is the last use: three days ago gives RecentlyUsed, while sixty days
  // ago and undeclared gives Unreferenced.
  set_mtime(caches / "7.6/gc.properties", now - hours(24 * 3));
  set_mtime(caches / "6.9/gc.properties", now - hours(24 * 60));

  Declarations d = read_some();
  d.gradle_versions = {{"8.5", 1}};
  const auto g = kind(inv::kGradleCaches, d);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->name, "Gradle caches");
  EXPECT_EQ(g->root, caches);
  // Order follows size, not status: 256, 192, 128, 64 and 32 KiB.
  expect_rows(g->versions, {{"modules-2", VersionStatus::Shared, 0},
                            {"8.5", VersionStatus::InUse, 1},
                            {"7.6", VersionStatus::RecentlyUsed, 0},
                            {"6.9", VersionStatus::Unreferenced, 0},
                            {"jars-9", VersionStatus::Shared, 0}});
  EXPECT_TRUE(g->missing.empty());
  expect_total(*g);
  EXPECT_EQ(g->versions[1].path, caches / "8.5");
  EXPECT_FALSE(g->versions[1].last_used_epoch);
  ASSERT_TRUE(g->versions[2].last_used_epoch);
  // The last use is the gc.properties time in whole seconds since the epoch, rounded down.
  EXPECT_EQ(
      *g->versions[2].last_used_epoch,
      static_cast<uint64_t>(std::chrono::floor<std::chrono::seconds>(now - hours(72)).time_since_epoch().count()));

  // No project file read anywhere: nothing can be called unreferenced, declared or not.
  d.manifests_read = 0;
  const auto unknown = kind(inv::kGradleCaches, d);
  ASSERT_TRUE(unknown);
  // declared_by still reports the declaring project, but the status becomes Unknown. Shared
  // folders stay Shared.
  expect_rows(unknown->versions, {{"modules-2", VersionStatus::Shared, 0},
                                  {"8.5", VersionStatus::Unknown, 1},
                                  {"7.6", VersionStatus::Unknown, 0},
                                  {"6.9", VersionStatus::Unknown, 0},
                                  {"jars-9", VersionStatus::Shared, 0}});
}

TEST_F(Toolchains, NdkListsDeclaredVersionsThatAreNotInstalled) {
  // An NDK folder with no versions still gives a group, so that declared versions can be listed as
  // missing.
  fs::create_directories(sdk_ / "ndk");
  Declarations d = read_some();
  d.ndk_versions = {{"26.1.10909125", 2}};

  const auto empty = kind(inv::kAndroidNdk, d);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->name, "Android NDK");
  EXPECT_TRUE(empty->versions.empty());
  EXPECT_EQ(empty->total_bytes, 0u);
  ASSERT_EQ(empty->missing.size(), 1u);
  const ToolchainVersion& m = empty->missing[0];
  EXPECT_EQ(m.version, "26.1.10909125");
  // A missing version's path is where it would be installed. Its size is zero and it has no last
  // use.
  EXPECT_EQ(m.path, sdk_ / "ndk/26.1.10909125");
  EXPECT_EQ(m.size_bytes, 0u);
  EXPECT_EQ(m.declared_by, 2u);
  EXPECT_EQ(m.status, VersionStatus::Missing);
  EXPECT_FALSE(m.last_used_epoch);

  // An NDK keeps no trace of use: a fresh gc.properties does not make it recent.
  write_blocks(sdk_ / "ndk/25.2.9519653/source.properties", 64 * KiB);
  write_file(sdk_ / "ndk/25.2.9519653/gc.properties", "");
  d.ndk_versions["25.2.9519653"] = 1;
  d.ndk_versions["21.4.7075529"] = 1;
  const auto g = kind(inv::kAndroidNdk, d);
  ASSERT_TRUE(g);
  expect_rows(g->versions, {{"25.2.9519653", VersionStatus::InUse, 1}});
  // Missing versions are sorted by name, so 21.4 comes before 26.1.
  expect_rows(g->missing, {{"21.4.7075529", VersionStatus::Missing, 1}, {"26.1.10909125", VersionStatus::Missing, 2}});

  d.ndk_versions.clear();
  expect_rows(kind(inv::kAndroidNdk, d)->versions, {{"25.2.9519653", VersionStatus::Unreferenced, 0}});
}

TEST_F(Toolchains, PlatformsMatchCompileSdkLevels) {
  write_blocks(sdk_ / "platforms/android-34/android.jar", 128 * KiB);
  write_blocks(sdk_ / "platforms/android-33/android.jar", 64 * KiB);
  write_blocks(sdk_ / "platforms/sources/README", 32 * KiB);
  Declarations d = read_some();
  // Each compileSdk level maps to an android-<level> folder; "34" is declared by three projects.
  d.compile_sdks = {{"34", 3}, {"9", 1}, {"35", 1}};

  const auto g = kind(inv::kAndroidPlatforms, d);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->name, "Android platforms");
  EXPECT_EQ(g->root, sdk_ / "platforms");
  // sources is Shared; the rest follow size order.
  expect_rows(g->versions, {{"android-34", VersionStatus::InUse, 3},
                            {"android-33", VersionStatus::Unreferenced, 0},
                            {"sources", VersionStatus::Shared, 0}});
  // Byte order of the declared names: android-9 after android-35.
  expect_rows(g->missing, {{"android-35", VersionStatus::Missing, 1}, {"android-9", VersionStatus::Missing, 1}});
  EXPECT_EQ(g->missing[1].path, sdk_ / "platforms/android-9");
  expect_total(*g);
}

TEST_F(Toolchains, SystemImagesInUseAreCountedByTheEmulatorsOnThem) {
  const fs::path images = sdk_ / "system-images";
  // An image is three levels deep: API level, tag and ABI. The hidden tag and the file at ABI
  // level are not listed.
  write_blocks(images / "android-34/google_apis/arm64-v8a/system.img", 128 * KiB);
  write_blocks(images / "android-33/default/x86_64/system.img", 64 * KiB);
  write_blocks(images / "android-33/.hidden/x86_64/system.img", 64 * KiB);
  write_file(images / "android-33/default/README", "");  // a file at the image level is no image
  const fs::path avd = home_ / ".android/avd";
  for (const char* name : {"Pixel_7", "Pixel_8"}) {
    write_file(avd / (std::string(name) + ".ini"), "path.rel=avd/x\n");
    // Both emulators name the android-34 image with spaces around the equals sign and a trailing
    // slash, and both still count, which gives a declared_by of 2.
    write_file(avd / (std::string(name) + ".avd/config.ini"),
               "hw.ramSize=2048\nimage.sysdir.1 = system-images/android-34/google_apis/arm64-v8a/\n");
  }
  // An emulator whose folder is gone does not count.
  write_file(avd / "Gone.ini", "path=/nowhere\n");

  // Images are judged by emulators alone, so even with manifests_read at zero they get InUse and
  // Unreferenced rather than Unknown.
  const auto g = kind(inv::kSystemImages, Declarations{});  // no project files: images do not care
  ASSERT_TRUE(g);
  EXPECT_EQ(g->name, "Android system images");
  expect_rows(g->versions, {{"android-34/google_apis/arm64-v8a", VersionStatus::InUse, 2},
                            {"android-33/default/x86_64", VersionStatus::Unreferenced, 0}});
  EXPECT_EQ(g->versions[0].path, images / "android-34/google_apis/arm64-v8a");
  EXPECT_FALSE(g->versions[0].last_used_epoch);
  EXPECT_TRUE(g->missing.empty());
  expect_total(*g);
}

TEST_F(Toolchains, JdkInUseIsTheOneJavaHomeLiesIn) {
  const fs::path shared = system_root_ / "Library/Java/JavaVirtualMachines";
  const fs::path user = home_ / "Library/Java/JavaVirtualMachines";
  write_blocks(shared / "temurin-17.jdk/Contents/Home/lib/modules", 128 * KiB);
  write_blocks(shared / "zulu-21.jdk/Contents/Home/lib/modules", 64 * KiB);
  write_blocks(user / "temurin-17.jdk/Contents/Home/lib/modules", 64 * KiB);
  write_file(user / ".DS_Store", "");

  Declarations d;
  // JAVA_HOME is given as a system path, yet the JDK under the fake system root is matched. The
  // user folder's temurin-17.jdk, with the same name, is InUse too.
  d.java_home = "/Library/Java/JavaVirtualMachines/temurin-17.jdk/Contents/Home";
  // No manifests are read here: JDKs are judged by JAVA_HOME only.
  const auto g = kind(inv::kJdks, d);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->name, "Java JDKs");
  EXPECT_EQ(g->root, shared);  // the folder actually looked at
  expect_rows(g->versions,
              {{"temurin-17.jdk", VersionStatus::InUse, 1}, {"zulu-21.jdk", VersionStatus::Unreferenced, 0}});
  expect_total(*g);

  const auto mine = kind(inv::kUserJdks, d);
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->name, "Java JDKs (user)");
  expect_rows(mine->versions, {{"temurin-17.jdk", VersionStatus::InUse, 1}});
  EXPECT_EQ(kind(17, d)->name, "Java JDKs (user)");  // numbers past the last kind mean the last

  // No JAVA_HOME, or one that lies in no ".jdk" folder: no JDK can be judged.
  for (const std::optional<fs::path>& java_home :
       {std::optional<fs::path>(), std::optional<fs::path>("/opt/java/17")}) {
    d.java_home = java_home;
    expect_rows(kind(inv::kJdks, d)->versions,
                {{"temurin-17.jdk", VersionStatus::Unknown, 0}, {"zulu-21.jdk", VersionStatus::Unknown, 0}});
  }

  // A JavaVirtualMachines folder without JDK folders gives no group at all.
  fs::remove_all(user);
  fs::create_directories(user);
  write_file(user / ".DS_Store", "");
  EXPECT_FALSE(kind(inv::kUserJdks, d));
}

TEST_F(Toolchains, MissingFoldersGiveNoGroup) {
  fs::create_directories(home_);
  Declarations d = read_some();
  d.ndk_versions = {{"26.1.10909125", 1}};
  d.compile_sdks = {{"34", 1}};
  // No folders give no group for any kind, even when declared NDK and SDK versions could have been
  // listed as missing.
  for (unsigned k = 0; k < inv::kToolchainKinds; ++k) EXPECT_FALSE(kind(k, d)) << k;

  // A file where the folder should be cannot be listed.
  write_file(home_ / ".gradle/caches", "");
  EXPECT_FALSE(kind(inv::kGradleCaches, d));
}

TEST_F(Toolchains, SizesComeFromTheSharedCacheWhenFresh) {
  const fs::path version = home_ / ".gradle/caches/8.5";
  write_blocks(version / "files", 64 * KiB);
  // The group sizes are read from and written to cache.cache.
  SharedCache cache{BrowseCache()};

  const auto measured = kind(inv::kGradleCaches, read_some(), &cache);
  ASSERT_TRUE(measured);
  const uint64_t walked = measured->versions.at(0).size_bytes;
  EXPECT_GT(walked, 0u);
  // A walked size is stored under the version's path, with allocated_bytes equal to the size
  // reported.
  ASSERT_TRUE(velloran_test::kept_figure(cache.cache, version));  // recorded for the next run
  EXPECT_EQ(velloran_test::kept_figure(cache.cache, version)->allocated_bytes, walked);

  // A fresh entry is used as it is, without walking the folder again.
  velloran_test::keep_figure(cache.cache, version, 7 * walked, 7 * walked);
  EXPECT_EQ(kind(inv::kGradleCaches, read_some(), &cache)->versions.at(0).size_bytes, 7 * walked);
}

}  // namespace
}  // namespace velloran_test

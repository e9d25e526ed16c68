// Locating the Android SDK, the emulators and the SDK tools in a fake home, from the shell
// start-up files only, and reading the emulators' ".ini" files.
#include "inventory/android_locations.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/agent_harness.hpp"
#include "support/scoped_env.hpp"

namespace velloran_test {
namespace {

using velloran_core::inventory::android_sdk_root;
using velloran_core::inventory::android_tool;
using velloran_core::inventory::avd_data_dir;
using velloran_core::inventory::avd_home;
using velloran_core::inventory::avd_registry_entry;
using velloran_core::inventory::AvdRegistryEntry;
using velloran_core::inventory::config_value;
using velloran_core::inventory::with_java_home;
namespace process = velloran_core::process;

// The Android variables of the agent's own environment must never count.
class AndroidLocations : public ::testing::Test {
 protected:
  // Points the agent's own ANDROID_HOME, ANDROID_SDK_ROOT and ANDROID_AVD_HOME at folders that
  // really exist. Any answer that read them would come back as env-sdk or env-avd, and every
  // expectation below names home_ or a start-up export instead.
  AndroidLocations() {
    env_.set("ANDROID_HOME", (dir_ / "env-sdk").native());
    env_.set("ANDROID_SDK_ROOT", (dir_ / "env-sdk").native());
    env_.set("ANDROID_AVD_HOME", (dir_ / "env-avd").native());
    fs::create_directories(dir_ / "env-sdk");
    fs::create_directories(dir_ / "env-avd");
    fs::create_directories(home_);
  }
  void zshrc(const std::string& text) { write_file(home_ / ".zshrc", text); }

  ScopedEnv env_;
  TempDir dir_;
  // This is set from dir_, so it has to be declared after dir_: members are built in declaration
  // order.
  fs::path home_ = dir_ / "home";
};

TEST_F(AndroidLocations, SdkRootAndAvdHomeComeFromExportedExistingFolders) {
  // With no start-up file, each lookup falls back to its place under the home. The SDK root is
  // given even though that folder is missing.
  EXPECT_EQ(android_sdk_root(home_), home_ / "Library/Android/sdk");  // not there, still the answer
  EXPECT_EQ(avd_home(home_), home_ / ".android/avd");

  fs::create_directories(dir_ / "sdk-root");
  fs::create_directories(dir_ / "avds");
  // ANDROID_HOME names a folder that does not exist, so it is passed over and the existing
  // ANDROID_SDK_ROOT is taken.
  zshrc("export ANDROID_HOME=" + (dir_ / "gone").native() + "\nexport ANDROID_SDK_ROOT=" +
        (dir_ / "sdk-root").native() + "\nexport ANDROID_AVD_HOME=" + (dir_ / "avds").native() + "\n");
  EXPECT_EQ(android_sdk_root(home_), dir_ / "sdk-root");
  EXPECT_EQ(avd_home(home_), dir_ / "avds");

  fs::create_directories(home_ / "android/sdk");
  // $HOME is expanded to the fake home. An existing ANDROID_HOME wins over ANDROID_SDK_ROOT. An
  // AVD home that names a missing folder falls back to home/.android/avd, even though that folder
  // does not exist either.
  zshrc("export ANDROID_HOME=$HOME/android/sdk\nexport ANDROID_SDK_ROOT=" + (dir_ / "sdk-root").native() +
        "\nexport ANDROID_AVD_HOME=" + (dir_ / "gone").native() + "\n");
  EXPECT_EQ(android_sdk_root(home_), home_ / "android/sdk");
  EXPECT_EQ(avd_home(home_), home_ / ".android/avd");
}

// The key must match exactly and with the same case, so "Path" and "path.rel" miss. Blanks around
// '=' and at the line's end are trimmed. The first match wins, even with CRLF endings. A line with
// no '=' is skipped, and "path=" gives an empty string, not nullopt. Only the first '=' splits, so
// "portrait=1" stays whole.
TEST(AndroidIni, ConfigValueTakesTheFirstExactKey) {
  struct Case {
    std::string text;
    std::string key;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"avd.ini.encoding=UTF-8\npath = /Users/me/.android/avd/Pixel_7.avd \n", "path",
       "/Users/me/.android/avd/Pixel_7.avd"},
      {"path.rel=avd/Pixel_7.avd\n", "path", std::nullopt},
      {"Path=/x\n", "path", std::nullopt},
      {"path=/first\r\npath=/second\n", "path", "/first"},
      {"comment line\npath\npath=\n", "path", ""},
      {"image.sysdir.1=system-images/android-34/google_apis/arm64-v8a/\n", "image.sysdir.1",
       "system-images/android-34/google_apis/arm64-v8a/"},
      {"hw.initialOrientation = portrait=1", "hw.initialOrientation", "portrait=1"},
      {"", "path", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(config_value(c.text, c.key), c.expected) << c.text;
}

TEST_F(AndroidLocations, RegistryEntriesNeedAnIniFileAndAnExistingFolder) {
  const fs::path avd = home_ / ".android/avd";
  write_file(avd / "Pixel_7.ini", "path=" + (dir_ / "missing").native() + "\n");
  // The declared folder is missing and so is the one named after the file (Pixel_7.avd), so there
  // is no entry.
  EXPECT_EQ(avd_registry_entry(avd, avd / "Pixel_7.ini"), std::nullopt);  // neither folder exists
  // The data folder still resolves to the name-based folder under the AVD home, whether or not it
  // exists.
  EXPECT_EQ(avd_data_dir(home_, "Pixel_7"), avd / "Pixel_7.avd");         // still the folder to act on

  fs::create_directories(avd / "Pixel_7.avd");
  EXPECT_EQ(avd_registry_entry(avd, avd / "Pixel_7.ini"), (AvdRegistryEntry{"Pixel_7", avd / "Pixel_7.avd"}));
  // Only a file ending in ".ini" is a registry file, even though this path exists.
  EXPECT_EQ(avd_registry_entry(avd, avd / "Pixel_7.avd"), std::nullopt);
  write_file(avd / "Tablet.INI", "path=" + (avd / "Pixel_7.avd").native() + "\n");
  // The extension check is case sensitive: "Tablet.INI" is rejected although the folder it names
  // exists.
  EXPECT_EQ(avd_registry_entry(avd, avd / "Tablet.INI"), std::nullopt);

  // A declared folder elsewhere wins over the conventional one.
  fs::create_directories(dir_ / "elsewhere/Pixel_7.avd");
  // Blanks around the value are trimmed before the path is checked.
  write_file(avd / "Pixel_7.ini", "path = " + (dir_ / "elsewhere/Pixel_7.avd").native() + " \n");
  EXPECT_EQ(avd_registry_entry(avd, avd / "Pixel_7.ini"),
            (AvdRegistryEntry{"Pixel_7", dir_ / "elsewhere/Pixel_7.avd"}));
  EXPECT_EQ(avd_data_dir(home_, "Pixel_7"), dir_ / "elsewhere/Pixel_7.avd");

  // An unreadable registry file (a folder in its place) reads as empty.
  fs::create_directories(avd / "Folder.ini");
  // The folder stands in place of an ini file. Its text reads as empty, so no path is declared and
  // the name-based Folder.avd is used.
  fs::create_directories(avd / "Folder.avd");
  EXPECT_EQ(avd_registry_entry(avd, avd / "Folder.ini"), (AvdRegistryEntry{"Folder", avd / "Folder.avd"}));
}

TEST_F(AndroidLocations, ToolIsProbedInTheSdkCommandLineToolsFolders) {
  const fs::path sdk = home_ / "Library/Android/sdk";
  // No SDK folder exists under the home, so there is no tool.
  EXPECT_EQ(android_tool(home_, "sdkmanager"), std::nullopt);

  write_file(sdk / "tools/bin/sdkmanager", "");
  // The older tools/bin folder is one place that is probed.
  EXPECT_EQ(android_tool(home_, "sdkmanager"), sdk / "tools/bin/sdkmanager");

  write_file(sdk / "cmdline-tools/12.0/bin/sdkmanager", "");
  write_file(sdk / "cmdline-tools/9.0/bin/sdkmanager", "");
  fs::create_directories(sdk / "cmdline-tools/99/bin/sdkmanager");  // a folder is no tool
  write_file(sdk / "cmdline-tools/README", "");
  // cmdline-tools wins over tools/bin. 9.0 is picked over 12.0, so folders are not ranked by
  // numeric version: as text "9.0" sorts above "12.0". The "99" entry is a folder and README is a
  // file, so neither counts.
  EXPECT_EQ(android_tool(home_, "sdkmanager"), sdk / "cmdline-tools/9.0/bin/sdkmanager");
  EXPECT_EQ(android_tool(home_, "avdmanager"), std::nullopt);

  // A link to a tool counts; "latest" comes first.
  fs::create_directories(sdk / "cmdline-tools/latest/bin");
  // The link is returned as the path under latest, not as the file it points to.
  fs::create_symlink(sdk / "cmdline-tools/12.0/bin/sdkmanager", sdk / "cmdline-tools/latest/bin/sdkmanager");
  EXPECT_EQ(android_tool(home_, "sdkmanager"), sdk / "cmdline-tools/latest/bin/sdkmanager");
}

TEST_F(AndroidLocations, JavaHomeIsAddedOnlyWhenTheAgentHasNone) {
  const process::Command bare{.program = "/sdk/avdmanager", .args = {"delete", "avd", "-n", "Pixel_7"}, .env = {}};
  using Env = std::vector<std::pair<std::string, std::string>>;

  // JAVA_HOME is removed from the agent's environment. With no export to read, nothing is added.
  env_.set("JAVA_HOME", std::nullopt);
  EXPECT_EQ(with_java_home(bare, home_).env, Env{});
  // $HOME in the export is expanded to the fake home.
  zshrc("export JAVA_HOME=$HOME/jdks/temurin-17.jdk/Contents/Home\n");
  const process::Command prepared = with_java_home(bare, home_);
  EXPECT_EQ(prepared.env, (Env{{"JAVA_HOME", (home_ / "jdks/temurin-17.jdk/Contents/Home").native()}}));
  EXPECT_EQ(prepared.args, bare.args);

  // Setting JAVA_HOME, even to empty, stops the addition: the child inherits it as it is.
  env_.set("JAVA_HOME", "");  // set, even empty: inherited as it is
  EXPECT_EQ(with_java_home(bare, home_).env, Env{});
}

}  // namespace
}  // namespace velloran_test

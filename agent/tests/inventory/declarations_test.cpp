// What projects declare: the wrapper and build-file parsers, the bounded manifest walk and the
// whole scan over a fake home's project roots.
#include "inventory/declarations.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "support/agent_harness.hpp"
#include "support/scoped_env.hpp"
#include "support/scoped_home.hpp"

namespace velloran_test {
namespace {

using velloran_core::inventory::Declarations;
using velloran_core::inventory::DeclaredCounts;
using velloran_core::inventory::parse_build_gradle;
using velloran_core::inventory::parse_gradle_wrapper;
using velloran_core::inventory::scan_declarations;
using velloran_core::inventory::walk_for_manifests;
using velloran_core::platform::SystemLayout;

// The version is the text between "gradle-" and the "-bin.zip" or "-all.zip" ending, so "-rc-1" is
// kept. The escaped "\:" of the properties form and a plain ":" both work. A commented-out line
// and other keys give nothing.
TEST(Declarations, WrapperLinesNameGradleVersions) {
  struct Case {
    std::string text;
    DeclaredCounts expected;
  };
  const std::vector<Case> cases = {
      {"distributionUrl=https\\://services.gradle.org/distributions/gradle-8.5-bin.zip\n", {{"8.5", 1}}},
      {"distributionUrl=https\\://services.gradle.org/distributions/gradle-8.5-rc-1-all.zip\r\n", {{"8.5-rc-1", 1}}},
      // Leading blanks are trimmed before the key is looked for.
      {"   distributionUrl = https://mirror.example/gradle/gradle-7.6-all.zip  \n", {{"7.6", 1}}},
      // A mirror whose file name is not a version, and keys that are not the URL.
      {"distributionUrl=https\\://mirror.example/custom-gradle-dist.zip\n", {}},
      {"#distributionUrl=https\\://services.gradle.org/distributions/gradle-8.0-bin.zip\n"
       "distributionBase=GRADLE_USER_HOME\nzipStorePath=wrapper/dists\n",
       {}},
      // Each declaring line counts.
      {"distributionUrl=a/gradle-8.5-bin.zip\ndistributionUrl=b/gradle-8.5-bin.zip\n", {{"8.5", 2}}},
  };
  for (const auto& c : cases) {
    Declarations d;
    parse_gradle_wrapper(c.text, d);
    EXPECT_EQ(d.gradle_versions, c.expected) << c.text;
    // The wrapper parser fills only gradle_versions.
    EXPECT_TRUE(d.ndk_versions.empty() && d.compile_sdks.empty());
  }
}

// ndkVersion needs a quoted value, and either quote closes it. The value is trimmed, and a blank
// value, a missing closing quote or an expression gives nothing. compileSdk and compileSdkVersion
// need plain digits after a space, '=' or ':'. A trailing comment is allowed. Parentheses, a
// preview name, a non-number, a tab before '=' and a key in the middle of a line all give nothing.
TEST(Declarations, BuildFileLinesNameNdkVersionsAndCompileSdks) {
  struct Case {
    std::string line;
    DeclaredCounts ndk;
    DeclaredCounts sdk;
  };
  const std::vector<Case> cases = {
      {"ndkVersion = '26.1.10909125'", {{"26.1.10909125", 1}}, {}},
      {"    ndkVersion \"26.1.10909125\"", {{"26.1.10909125", 1}}, {}},
      {"ndkVersion = \" 25.2.9519653 '", {{"25.2.9519653", 1}}, {}},  // either quote closes
      {"ndkVersion = libs.versions.ndk.get()", {}, {}},
      {"ndkVersion = \"26.1", {}, {}},
      {"ndkVersion = '  '", {}, {}},
      {"compileSdkVersion 34", {}, {{"34", 1}}},
      {"compileSdk = 34", {}, {{"34", 1}}},
      {"compileSdk 34 // keep in step with targetSdk", {}, {{"34", 1}}},
      {"\tcompileSdk: 33\r", {}, {{"33", 1}}},
      {"compileSdkPreview \"UpsideDownCake\"", {}, {}},
      {"compileSdk(34)", {}, {}},
      {"compileSdk = libs.versions.sdk", {}, {}},
      {"compileSdk\t= 34", {}, {}},
      {"android { compileSdk 34 }", {}, {}},
  };
  for (const auto& c : cases) {
    Declarations d;
    // Each line gets a newline, as it would in a file.
    parse_build_gradle(c.line + "\n", d);
    EXPECT_EQ(d.ndk_versions, c.ndk) << c.line;
    EXPECT_EQ(d.compile_sdks, c.sdk) << c.line;
    EXPECT_TRUE(d.gradle_versions.empty());
  }

  Declarations d;
  // Counts add up over one file: 34 is declared twice.
  parse_build_gradle("compileSdk 34\nndkVersion '26.1.10909125'\ncompileSdk 34\n", d);
  EXPECT_EQ(d.compile_sdks, (DeclaredCounts{{"34", 2}}));
  EXPECT_EQ(d.ndk_versions, (DeclaredCounts{{"26.1.10909125", 1}}));
}

TEST(Declarations, WalkReadsSixLevelsDownAndSkipsDependencyFoldersAndLinks) {
  TempDir dir;
  const fs::path root = dir / "Code";
  const std::string sdk = "compileSdk 30\n";
  write_file(root / "app/build.gradle", "compileSdk 34\n");
  write_file(root / "app/gradle/wrapper/gradle-wrapper.properties",
             "distributionUrl=https\\://services.gradle.org/distributions/gradle-8.5-bin.zip\n");
  write_file(root / "kts/build.gradle.kts", "compileSdk = 33\n");
  // Depth 0 is the root, and a/b/c/d/e/f is six folders below it.
  write_file(root / "a/b/c/d/e/f/build.gradle", "compileSdk 31\n");    // six levels down: read
  write_file(root / "a/b/c/d/e/f/g/build.gradle", sdk);                // seven: not read
  write_file(root / "server/target/build.gradle", "compileSdk 32\n");  // "target" is a plain folder
  // Folders with these names are not entered, wherever they are found.
  for (const char* skipped : {"build", "node_modules", "Pods", "DerivedData", ".gradle", ".hidden"}) {
    write_file(root / "app" / skipped / "build.gradle", sdk);
  }
  // Only build.gradle, build.gradle.kts and gradle-wrapper.properties are read.
  write_file(root / "app/settings.gradle", sdk);  // not a manifest form
  // The byte that is not valid UTF-8 keeps this file out entirely. Neither its 30 nor a read is in
  // the expected totals.
  write_file(root / "latin1/build.gradle", "compileSdk 30 // caf\xe9\n");
  write_file(dir / "outside/build.gradle", sdk);
  write_file(dir / "outside/deep/build.gradle", sdk);
  fs::create_directories(root / "linked");
  // A linked file and a linked folder are not followed, so the outside files add nothing.
  fs::create_symlink(dir / "outside/build.gradle", root / "linked/build.gradle");
  fs::create_directory_symlink(dir / "outside", root / "linked-folder");

  Declarations d;
  walk_for_manifests(root, 0, d);
  EXPECT_EQ(d.compile_sdks, (DeclaredCounts{{"31", 1}, {"32", 1}, {"33", 1}, {"34", 1}}));
  EXPECT_EQ(d.gradle_versions, (DeclaredCounts{{"8.5", 1}}));
  // Five reads: app/build.gradle, the wrapper, the .kts file, the six-deep file and server/target.
  EXPECT_EQ(d.manifests_read, 5u);
}

TEST(Declarations, ScanReadsJavaHomeAndEveryProjectRoot) {
  const ScopedHome home;
  ScopedEnv env;
  // This environment value is never used: the first scan expects no java_home at all.
  env.set("JAVA_HOME", "/from/the/environment");  // never consulted
  TempDir system_root;
  const SystemLayout layout(system_root.path());

  {
    // An empty home has no project roots, so nothing is read.
    const Declarations d = scan_declarations(home.path(), layout);
    EXPECT_TRUE(d.roots.empty());
    EXPECT_FALSE(d.java_home);
    EXPECT_TRUE(d.gradle_versions.empty() && d.ndk_versions.empty() && d.compile_sdks.empty());
    EXPECT_EQ(d.manifests_read, 0u);
  }

  write_file(home.path() / ".zshrc",
             "export JAVA_HOME=/Library/Java/JavaVirtualMachines/temurin-17.jdk/Contents/Home\n");
  write_file(home.path() / "Code/app/build.gradle", "ndkVersion '26.1.10909125'\n");
  write_file(home.path() / "Experiments/build.gradle.kts", "ndkVersion = \"26.1.10909125\"\ncompileSdk = 34\n");
  const Declarations d = scan_declarations(home.path(), layout);
  // Code and Experiments count as roots only once they exist, and are listed in this order.
  EXPECT_EQ(d.roots, (std::vector<fs::path>{home.path() / "Code", home.path() / "Experiments"}));
  EXPECT_EQ(d.java_home, fs::path("/Library/Java/JavaVirtualMachines/temurin-17.jdk/Contents/Home"));
  // The counts add up over the roots: one ndkVersion in each.
  EXPECT_EQ(d.ndk_versions, (DeclaredCounts{{"26.1.10909125", 2}}));
  EXPECT_EQ(d.compile_sdks, (DeclaredCounts{{"34", 1}}));
  EXPECT_EQ(d.manifests_read, 2u);
}

}  // namespace
}  // namespace velloran_test

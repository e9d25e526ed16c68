// The diagnostic report: the whole text for a bare machine, the Android lines as the shell
// start-up files declare the SDK, the display form of paths and the folder counts.
#include "diagnostics/diagnostics.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/agent_harness.hpp"

namespace velloran_test {
namespace {

namespace diag = velloran_core::diagnostics;

// The report of one "diagnostics" run, which must be its only event.
std::string report_of(const FakeSystem& sys) {
  // Runs the agent with the single argument "diagnostics". A nonzero exit status or any line count
  // other than one fails the test, and stderr or stdout is attached to the failure message.
  const RunResult r = sys.run({"diagnostics"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.lines.size(), 1u) << r.out;
  // This guard returns an empty string instead of calling `at` on output of the wrong shape. The
  // caller's comparison then fails rather than the test aborting on a throw.
  if (r.lines.size() != 1 || r.lines[0].value("type", "") != "diagnostics") return {};
  return r.lines[0].at("report").get<std::string>();
}

// The whole report is compared as one string, so any change to its wording, section order or blank
// lines must be made in the expected text too.
TEST(DiagnosticsReport, BareMachineWithoutDockerGivesTheWholeReport) {
  FakeSystem sys;
  sys.remove_tool("docker");
  // With docker removed and the system path dropped, the report prints the "relying on PATH" and
  // "could not run the CLI" lines. The final check confirms that no docker call was ever recorded.
  sys.drop_system_path();  // only the fakes: no docker can be reached at all
  // The outputs of the fake uname and sw_vers become the "macOS 14.5 on arm64" line, with their
  // trailing newlines gone.
  sys.add_tool("uname", "arm64\n");
  sys.add_tool("sw_vers", "14.5\n");
  const std::string expected =
      "Velloran diagnostic report (engine " VELLORAN_VERSION
      ")\n"
      "macOS 14.5 on arm64\n"
      "full disk access: yes\n"
      "\n"
      "Everything below is file-system facts from this Mac. Nothing is sent\n"
      "anywhere \xE2\x80\x94 paste it into an email to " +
      std::string(diag::kSupportEmail) +
      ".\n"
      "\n"
      "[projects]\n"
      "roots scanned (0):\n"
      "project manifests read: 0\n"
      "roots.conf: none\n"
      "\n"
      "[developer tools]\n"
      "Xcode.app: not found\n"
      "Command Line Tools: not found\n"
      "developer tools detected: no\n"
      "simulator devices dir: not present\n"
      "\n"
      "[android]\n"
      "SDK root: ~/Library/Android/sdk (default location) \xE2\x80\x94 missing\n"
      "avdmanager: not found (probed cmdline-tools/latest/bin, cmdline-tools/<version>/bin, tools/bin under the SDK "
      "root)\n"
      "sdkmanager: not found (probed cmdline-tools/latest/bin, cmdline-tools/<version>/bin, tools/bin under the SDK "
      "root)\n"
      "AVD home: ~/.android/avd \xE2\x80\x94 0 registered device(s)\n"
      "JAVA_HOME (shell config): not declared\n"
      "JDKs: /Library/Java/JavaVirtualMachines \xE2\x80\x94 0; ~/Library/Java/JavaVirtualMachines \xE2\x80\x94 0\n"
      "\n"
      "[docker]\n"
      "CLI: not found at the known locations (relying on PATH)\n"
      "daemon: could not run the CLI\n"
      "data dir: not present\n"
      "\n"
      "[config]\n"
      "config dir: ~/Library/Application Support/Velloran\n"
      "whitelist.conf: none\n"
      "log dir: ~/Library/Logs/Velloran\n";
  // The expected JDK line lists both JDK locations with a count of 0 each, because the fake home
  // holds neither folder.
  EXPECT_EQ(report_of(sys), expected);
  EXPECT_EQ(sys.calls("docker").size(), 0u);
}

TEST(DiagnosticsReport, FilledMachineShowsWhatItFinds) {
  FakeSystem sys;
  const fs::path& home = sys.home();
  // Docker installed at its usual place but its daemon down; its data folder present.
  fs::create_directories(sys.system_root() / "usr/local/bin");
  // The CLI line prints this location in full and not in a ~ form.
  fs::create_symlink(VELLORAN_FAKE_TOOL, sys.system_root() / "usr/local/bin/docker");
  fs::create_directories(home / "Library/Containers/com.docker.docker/Data");
  // Xcode, two simulator devices and one hidden folder beside them.
  fs::create_directories(sys.system_root() / "Applications/Xcode.app");
  // Only AAAA and BBBB are counted, because names beginning with a dot are skipped. That gives the
  // "2 device folder(s)" below.
  for (const char* d : {"AAAA", "BBBB", ".hidden"})
    fs::create_directories(home / "Library/Developer/CoreSimulator/Devices" / d);
  // Emulators: two registrations (one of them without its folder) and one folder.
  const fs::path avd = home / ".android/avd";
  // Both .ini files count as registered devices even though Tablet's path leads nowhere. The count
  // follows the registrations, not the folders that exist.
  write_file(avd / "Pixel.ini", "path=" + (avd / "Pixel.avd").string() + "\n");
  fs::create_directories(avd / "Pixel.avd");
  write_file(avd / "Tablet.ini", "path=/nowhere\n");
  // A whitelist file.
  write_file(home / "Library/Application Support/Velloran/whitelist.conf", "");

  const std::string r = report_of(sys);
  EXPECT_EQ(line_of(r, "Xcode.app:"), "Xcode.app: present");
  EXPECT_EQ(line_of(r, "developer tools detected:"), "developer tools detected: yes");
  EXPECT_EQ(line_of(r, "simulator devices dir:"),
            "simulator devices dir: ~/Library/Developer/CoreSimulator/Devices \xE2\x80\x94 2 device folder(s)");
  EXPECT_EQ(line_of(r, "AVD home:"), "AVD home: ~/.android/avd \xE2\x80\x94 2 registered device(s)");
  EXPECT_EQ(line_of(r, "CLI:"), "CLI: " + (sys.system_root() / "usr/local/bin/docker").string());
  EXPECT_EQ(line_of(r, "daemon:"), "daemon: did not answer (daemon not running?)");
  EXPECT_EQ(line_of(r, "data dir:"), "data dir: ~/Library/Containers/com.docker.docker \xE2\x80\x94 readable");
  EXPECT_EQ(line_of(r, "whitelist.conf:"), "whitelist.conf: present");
}

TEST(DiagnosticsReport, SdkRootLineFollowsTheShellDeclarations) {
  struct Case {
    const char* name;
    const char* zshrc;
    bool make_declared;
    bool make_other;
    const char* expected;
  };
  // A declared variable is used only when its folder exists. If ANDROID_HOME names a missing
  // folder, an existing ANDROID_SDK_ROOT is taken next. Failing both, the default location is
  // shown, marked missing.
  const Case cases[] = {
      {"ANDROID_HOME to an existing folder", "export ANDROID_HOME=$HOME/sdk\n", true, false,
       "SDK root: ~/sdk (from ANDROID_HOME in shell config) \xE2\x80\x94 exists"},
      {"ANDROID_HOME to a missing folder", "export ANDROID_HOME=$HOME/sdk\n", false, false,
       "SDK root: ~/Library/Android/sdk (default location) \xE2\x80\x94 missing"},
      {"ANDROID_HOME missing, ANDROID_SDK_ROOT existing",
       "export ANDROID_HOME=$HOME/sdk\nexport ANDROID_SDK_ROOT=$HOME/other\n", false, true,
       "SDK root: ~/other (from ANDROID_SDK_ROOT in shell config) \xE2\x80\x94 exists"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSystem sys;
    // The $HOME in these declarations resolves to the fake home, so the root is displayed as ~/sdk
    // or ~/other.
    write_file(sys.home() / ".zshrc", c.zshrc);
    if (c.make_declared) fs::create_directories(sys.home() / "sdk");
    if (c.make_other) fs::create_directories(sys.home() / "other");
    EXPECT_EQ(line_of(report_of(sys), "SDK root:"), c.expected);
  }
}

TEST(DiagnosticsReport, AndroidToolFoundUnderTheSdkIsShownInsideHome) {
  FakeSystem sys;
  const fs::path tool = sys.home() / "Library/Android/sdk/cmdline-tools/latest/bin/sdkmanager";
  // Writing the tool also leaves the default SDK folder in place, which is why the SDK root line
  // reads "exists" without a separate create_directories.
  write_file(tool, "#!/bin/sh\n");
  const std::string r = report_of(sys);
  EXPECT_EQ(line_of(r, "sdkmanager:"), "sdkmanager: ~/Library/Android/sdk/cmdline-tools/latest/bin/sdkmanager");
  EXPECT_EQ(line_of(r, "SDK root:"), "SDK root: ~/Library/Android/sdk (default location) \xE2\x80\x94 exists");
}

TEST(DiagnosticsDisplayPath, HomeInsideAndOutside) {
  const fs::path home = "/Users/ann";
  struct Case {
    const char* path;
    const char* shown;
  };
  // Home itself, with or without a trailing slash, shows as "~". A path sharing only the text
  // "/Users/ann" counts as inside only when a slash follows. The last case checks how a path whose
  // bytes are not valid text is displayed.
  const Case cases[] = {
      {"/Users/ann", "~"},
      {"/Users/ann/", "~"},
      {"/Users/ann/Code/app", "~/Code/app"},
      {"/Users/anna/Code", "/Users/anna/Code"},  // a sibling sharing the prefix is outside
      {"/Volumes/Work/src", "/Volumes/Work/src"},
      {"/Volumes/W\xFFrk", "/Volumes/W\xEF\xBF\xBDrk"},
  };
  for (const Case& c : cases) EXPECT_EQ(diag::display_path(home, c.path), c.shown) << c.path;
}

TEST(DiagnosticsDirCount, CountsVisibleFoldersAndLinksToFolders) {
  TempDir dir;
  const fs::path f = dir / "f";
  fs::create_directories(f / "one");
  fs::create_directories(f / "two");
  fs::create_directories(f / ".hidden");
  fs::create_directories(dir / "elsewhere");
  // Of the three links, only "linked" is counted. ".hidden-link" is skipped as hidden, and
  // "dangling" leads to no folder. Together with "one" and "two" that makes 3, and file.txt adds
  // nothing.
  fs::create_directory_symlink(dir / "elsewhere", f / "linked");
  fs::create_directory_symlink(dir / "elsewhere", f / ".hidden-link");
  fs::create_symlink(dir / "gone", f / "dangling");
  write_file(f / "file.txt", "x");
  EXPECT_EQ(diag::dir_count(f), 3u);
  // A missing path or a regular file gives 0 rather than an error.
  EXPECT_EQ(diag::dir_count(dir / "missing"), 0u);
  EXPECT_EQ(diag::dir_count(f / "file.txt"), 0u);
}

}  // namespace
}  // namespace velloran_test

// Protected system paths: every exception, critical path, guard name and system folder, and
// the boundaries between them.
#include "safety/protected_paths.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/agent_harness.hpp"
#include "support/scoped_env.hpp"

namespace {

using velloran_core::safety::check_protected;
using velloran_core::safety::current_homes;

// An empty list of homes, so only the fixed rules can mark a folder as a home. That is why
// "/Users/alice" counts as a home here while "/Users/" and "/Users//" do not: the part after
// "/Users" must be a non-empty name.
const std::vector<std::string> kNoHome;

// The texts check_protected gives back. A case passes only when the returned text equals one of
// these exactly, so changing a wording in the rules means changing it here as well.
constexpr const char* kCritical = "critical system path";
constexpr const char* kHome = "user home directory";
constexpr const char* kDataRoot = "user data root";
constexpr const char* kSystem = "system directory";
constexpr const char* kDatabase = "system database directory";
constexpr const char* kConfig = "system configuration directory";

// One path and the reason it must get.
struct Case {
  const char* path;
  const char* reason;  // nullptr: not protected
};

// Paths are judged as text only; nothing here is created on disk. The cases are grouped by the
// rule that should decide them, and each near miss shows where a rule stops. For example,
// "/private/var/db/receiptsx" is not covered by the "receipts" exception, because an exception
// covers a whole component and what lies below it. It therefore falls through to the database
// rule.
TEST(ProtectedPaths, ClassifiesByText) {
  const Case cases[] = {
      // Exceptions: the folders and what lies below them; never the name with more after it.
      {"/private/tmp", nullptr},
      {"/private/tmp/build.log", nullptr},
      {"/private/tmpfiles", nullptr},
      {"/private/var/tmp/x", nullptr},
      {"/private/var/log", nullptr},
      {"/private/var/log/system.log", nullptr},
      {"/private/var/folders/zz/abc/T/x", nullptr},
      {"/private/var/db/diagnostics", nullptr},
      {"/private/var/db/diagnostics/Persist/1.tracev3", nullptr},
      {"/private/var/db/DiagnosticPipeline/x", nullptr},
      {"/private/var/db/powerlog/Library", nullptr},
      {"/private/var/db/reportmemoryexception/x", nullptr},
      {"/private/var/db/receipts", nullptr},
      {"/private/var/db/receipts/com.example.bom", nullptr},
      {"/System/Library/Caches/com.apple.coresymbolicationd", nullptr},
      {"/System/Library/Caches/com.apple.coresymbolicationd/data", nullptr},
      // Near misses of exceptions fall to the later rules.
      {"/private/var/db/receiptsx", kDatabase},
      {"/private/var/db/Diagnostics", kDatabase},
      {"/private/var/db/powerlogs", kDatabase},
      {"/System/Library/Caches/com.apple.coresymbolicationdx", kSystem},
      {"/System/Library/Caches/other", kSystem},

      // Critical paths: exactly these texts.
      {"/", kCritical},
      {"/var", kCritical},
      {"/etc", kCritical},
      {"/opt", kCritical},
      {"/Users", kCritical},
      {"/var/db", kCritical},
      {"/private", kCritical},
      {"/Library", kCritical},
      {"/Volumes", kCritical},
      {"/private/etc", kCritical},
      {"/private/var", kCritical},
      {"/Applications", kCritical},
      {"/opt/homebrew", kCritical},
      {"/private/var/db", kCritical},
      {"/Library/Frameworks", kCritical},
      {"/Library/Preferences", kCritical},
      {"/Library/LaunchAgents", kCritical},
      {"/Library/LaunchDaemons", kCritical},
      {"/Library/Application Support", kCritical},
      // Their contents are judged by the later rules.
      {"/opt/homebrew/Cellar", nullptr},
      {"/Library/Caches/x", nullptr},
      {"/Library/Preferences/com.example.plist", nullptr},
      {"/Applications/Example.app", nullptr},
      {"/Volumes/External", nullptr},
      {"/var/db/x", nullptr},
      {"/LIBRARY", nullptr},

      // Account folders.
      {"/Users/", nullptr},
      {"/Users//", nullptr},
      {"/Users/alice", kHome},
      {"/Users/alice/", kHome},
      {"/Users//alice//", kHome},
      {"/Users/Shared", kHome},
      {"/Users/alice/Music", kDataRoot},
      {"/Users/alice/Movies", kDataRoot},
      {"/Users/alice/Public", kDataRoot},
      {"/Users/alice/Library", kDataRoot},
      {"/Users/alice/Desktop", kDataRoot},
      {"/Users/alice/Pictures", kDataRoot},
      {"/Users/alice/Documents", kDataRoot},
      {"/Users/alice/Documents/", kDataRoot},
      {"/Users/alice/Downloads", kDataRoot},
      {"/Users/alice/Applications", kDataRoot},
      {"/Users/alice/documents", nullptr},
      {"/Users/alice/Documents/report.pdf", nullptr},
      {"/Users/alice/Library/Caches", nullptr},
      {"/Users/alice/Projects", nullptr},
      {"/users/alice", nullptr},
      {"/Usersx/alice", nullptr},

      // System folders, themselves and below.
      {"/System", kSystem},
      {"/System/Library/CoreServices/Finder.app", kSystem},
      {"/bin", kSystem},
      {"/bin/ls", kSystem},
      {"/sbin/mount", kSystem},
      {"/usr", kSystem},
      {"/usr/local/bin", kSystem},
      {"/usr/local/bin/tool", kSystem},
      {"/Library/Extensions", kSystem},
      {"/Library/Extensions/k.kext", kSystem},
      {"/usrx", nullptr},
      {"/binaries", nullptr},
      {"/Systemx", nullptr},
      {"/system", nullptr},
      {"/Library/Extensionsx", nullptr},

      // The system database and configuration folders.
      {"/private/var/db/dslocal/nodes", kDatabase},
      {"/etc/hosts", kConfig},
      {"/private/etc/hosts", kConfig},
      {"/etc/", kConfig},
      {"/etcetera", nullptr},
      {"/private/etcx/hosts", nullptr},
  };
  for (const Case& c : cases) {
    // The empty home list is passed explicitly, so the result does not depend on the HOME of the
    // machine running the test.
    const std::optional<std::string_view> got = check_protected(c.path, kNoHome);
    if (c.reason == nullptr) {
      // The failure message is only built when the check fails, that is, when got holds a value.
      // So *got is only read when there is something to read.
      EXPECT_FALSE(got.has_value()) << c.path << " gave " << *got;
    } else {
      // value_or turns a missing answer into a readable mismatch instead of the
      // bad_optional_access that value() would throw.
      EXPECT_EQ(got.value_or("<not protected>"), c.reason) << c.path;
    }
  }
}

// This build runs on Linux: the current user's home wherever it lies, "/root" and the folders
// directly inside "/home" are account folders; "/home" itself is protected; the kernel's own
// folders, the boot files, the run-time state, the package state and the libraries are system
// folders; the folders of temporary files, mounted media, optional software and served data are
// protected as themselves only.
TEST(ProtectedPaths, KnowsTheAccountsOfThisSystem) {
  // Two homes outside "/home", given as a list in place of reading HOME. Both count, so the rules
  // must accept any number of homes placed anywhere. Only the listed paths and their direct data
  // roots are affected: "/srv/velloran-homes" shares the text but not the component, and stays
  // unprotected.
  const std::vector<std::string> homes = {"/srv/velloran-home", "/data/real-home"};
  // Several of these decide between rules that overlap. "/srv" is critical only as itself, yet
  // "/srv/velloran-home" inside it is a home. "/home/" with its trailing slash is no longer the
  // critical text, and holds no account name, so it is not protected.
  const Case cases[] = {
      {"/srv/velloran-home", kHome},
      {"/srv/velloran-home/", kHome},
      {"/data/real-home", kHome},
      {"/srv/velloran-home/Documents", kDataRoot},
      {"/srv/velloran-home/Library", kDataRoot},
      {"/data/real-home/Desktop/", kDataRoot},
      {"/srv/velloran-home/Library/Caches", nullptr},
      {"/srv/velloran-home/Documents/report.pdf", nullptr},
      {"/srv/velloran-home/Projects", nullptr},
      {"/srv/velloran-homes", nullptr},
      {"/root", kHome},
      {"/root/", kHome},
      {"/root/Downloads", kDataRoot},
      {"/root/.cache/pip", nullptr},
      {"/rootx", nullptr},
      {"/home", kCritical},
      {"/home/", nullptr},
      {"/home/alice", kHome},
      {"/home//alice/", kHome},
      {"/home/alice/Music", kDataRoot},
      {"/home/alice/Music/song.mp3", nullptr},
      {"/home/alice/.cache/thumbnails", nullptr},
      {"/homework", nullptr},
      {"/dev", kSystem},
      {"/dev/null", kSystem},
      {"/proc", kSystem},
      {"/proc/self/root", kSystem},
      {"/sys/kernel", kSystem},
      {"/devices", nullptr},
      {"/system", nullptr},
      // The system's own folders: protected with everything below them.
      {"/boot", kSystem},
      {"/boot/vmlinuz", kSystem},
      {"/boot/grub/grub.cfg", kSystem},
      {"/run", kSystem},
      {"/run/lock", kSystem},
      {"/run/user/1000/bus", kSystem},
      {"/var/lib", kSystem},
      {"/var/lib/", kSystem},
      {"/var/lib/dpkg/status", kSystem},
      {"/var/lib/docker/overlay2", kSystem},
      {"/lib", kSystem},
      {"/lib/x86_64-linux-gnu/libc.so.6", kSystem},
      {"/lib64", kSystem},
      {"/lib64/ld-linux-x86-64.so.2", kSystem},
      {"/lib32/x", kSystem},
      {"/libx32", kSystem},
      {"/library", kSystem},
      {"/bin", kSystem},
      {"/bin/sh", kSystem},
      {"/sbin/init", kSystem},
      {"/usr/lib/os-release", kSystem},
      {"/etc", kCritical},
      {"/etc/passwd", kConfig},
      // Protected as themselves; what they hold may go.
      {"/tmp", kCritical},
      {"/tmp/", nullptr},
      {"/tmp/build.log", nullptr},
      {"/tmp/velloran-test-x/Caches", nullptr},
      {"/var/tmp/session", nullptr},
      {"/var/tmp", kCritical},
      {"/mnt", kCritical},
      {"/mnt/usb/photos", nullptr},
      {"/media", kCritical},
      {"/media/alice/disk", nullptr},
      {"/opt", kCritical},
      {"/opt/tool", nullptr},
      {"/srv", kCritical},
      {"/srv/www/cache", nullptr},
      {"/snap", kCritical},
      {"/var", kCritical},
      {"/var/cache/apt/archives/x.deb", nullptr},
      {"/var/log/syslog.1", nullptr},
      // Near misses.
      {"/boots", nullptr},
      {"/runner/x", nullptr},
      {"/var/library", nullptr},
      {"/var/libx", nullptr},
      {"/tmpfiles", nullptr},
      {"/mnt2", nullptr},
      {"/usr2", nullptr},
      {"/li", nullptr},
      {"/Lib", nullptr},
      {"/home/alice/lib", nullptr},
      {"/srv/velloran-home/lib64", nullptr},
      // The macOS rules stay as they are.
      {"/Users/alice/Documents", kDataRoot},
      {"/Users", kCritical},
  };
  for (const Case& c : cases) {
    const std::optional<std::string_view> got = check_protected(c.path, homes);
    if (c.reason == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.path << " gave " << *got;
    } else {
      EXPECT_EQ(got.value_or("<not protected>"), c.reason) << c.path;
    }
  }
}

// HOME names a link to a folder and ends in extra slashes. The expectations show that the home is
// known both by the text as given, with the trailing slashes removed, and by its fully resolved
// path.
TEST(ProtectedPaths, TheCurrentHomeCountsAsGivenAndResolved) {
  velloran_test::TempDir dir;
  std::filesystem::create_directories(dir / "real/home");
  std::filesystem::create_directory_symlink(dir / "real/home", dir / "linked");
  velloran_test::ScopedEnv env;
  env.set("HOME", (dir / "linked").string() + "//");
  // canonical resolves every link along the path, including any above the temp folder, so this is
  // the form the resolved home takes.
  const auto real = std::filesystem::canonical(dir / "real/home").string();
  // The order matters: the given text comes first and the resolved path second. A change in that
  // order fails this comparison even if both entries are present.
  EXPECT_EQ(current_homes(), (std::vector<std::string>{(dir / "linked").string(), real}));
  // Called without a list, check_protected judges the path against the current homes, which is how
  // the link itself is found to be a home.
  EXPECT_EQ(check_protected((dir / "linked").string()).value_or(""), kHome);
  EXPECT_EQ(check_protected(real + "/Documents").value_or(""), kDataRoot);
  // Below a data root the account rules no longer apply, so a file inside Documents is not
  // protected by them.
  EXPECT_FALSE(check_protected(real + "/Documents/x").has_value());
}

}  // namespace

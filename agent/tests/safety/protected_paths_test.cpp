// Protected system paths: every exception, critical path, guard name and system folder, and
// the boundaries between them.
#include "safety/protected_paths.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using velloran_core::safety::protected_paths::check_protected;

constexpr const char* kCritical = "critical system path";
constexpr const char* kHome = "user home directory";
constexpr const char* kDataRoot = "user data root";
constexpr const char* kSystem = "system directory";
constexpr const char* kDatabase = "system database directory";
constexpr const char* kConfig = "system configuration directory";

struct Case {
  const char* path;
  const char* reason;  // nullptr: not protected
};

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
      {"/library", nullptr},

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
    const std::optional<std::string_view> got = check_protected(c.path);
    if (c.reason == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.path << " gave " << *got;
    } else {
      EXPECT_EQ(got.value_or("<not protected>"), c.reason) << c.path;
    }
  }
}

}  // namespace

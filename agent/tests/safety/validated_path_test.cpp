// Path validation: the text checks in their order and wording, resolution, the protection
// tests on the resolved path, and a path that names a symbolic link itself. No removal happens
// here; the protected places used are only resolved and judged.
#include "safety/validated_path.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/scoped_machine.hpp"
#include "text.hpp"

namespace velloran_test {
namespace {

using velloran_core::error::VelloranError;
using velloran_core::safety::ForUninstall;
using velloran_core::safety::ValidatedPath;
using Kind = VelloranError::Kind;

// The error message, or "ok" when the path passed.
std::string verdict(const fs::path& path, ForUninstall mode = ForUninstall::no) {
  const auto r = ValidatedPath::validate(path, mode);
  return r ? std::string("ok") : r.error().message();
}

TEST(ValidatedPath, ChecksTheTextFirstInItsOrder) {
  ScopedMachine machine;
  const struct {
    std::string path;
    std::string expected;
  } cases[] = {
      {"", "Path validation failed: path is empty"},
      {"x", "Path validation failed: path must be absolute: x"},
      {"../etc", "Path validation failed: path must be absolute: ../etc"},
      {"/a/../b", "Path validation failed: path traversal detected: /a/../b"},
      {"/a/..", "Path validation failed: path traversal detected: /a/.."},
      {"/a/..b/c..", "ok"},
      {"/a/./b", "ok"},
      // Traversal is judged before control characters.
      {"/a/../\tb", "Path validation failed: path traversal detected: /a/../\tb"},
      {"/a\tb", "Path validation failed: path contains control characters: \"/a\\tb\""},
      {"/a\nb\"c", "Path validation failed: path contains control characters: \"/a\\nb\\\"c\""},
      {std::string("/a\0b", 4), "Path validation failed: path contains control characters: \"/a\\0b\""},
      {"/a\x7f", "Path validation failed: path contains control characters: \"/a\\u{7f}\""},
      {"/a\xc2\x85z", "Path validation failed: path contains control characters: \"/a\\u{85}z\""},
      {"/caf\xc3\xa9/\xe2\x80\x8b", "ok"},
      // Bytes that are not UTF-8 are judged by their display text; U+FFFD is no control.
      {"/a/\xff\xfe", "ok"},
      {"/a/\xc2", "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(verdict(c.path), c.expected) << velloran_core::text::quoted(c.path);
}

TEST(ValidatedPath, AMissingPathKeepsItsText) {
  ScopedMachine machine;
  const fs::path missing = machine.home() / "gone/./still//gone";
  const auto r = ValidatedPath::create(missing);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->path(), missing);
  EXPECT_EQ(r->canonical(), missing);
  EXPECT_EQ(r->link(), std::nullopt);
  EXPECT_EQ(r->removal_target(), missing);
  EXPECT_FALSE(r->for_uninstall());
  // It is still judged by its text.
  EXPECT_EQ(verdict("/System/Library/Velloran-does-not-exist"),
            "Path is protected (filesystem): /System/Library/Velloran-does-not-exist");
}

TEST(ValidatedPath, ResolvesLinksOnTheWay) {
  ScopedMachine machine;
  const fs::path home = fs::canonical(machine.home());
  write_file(home / "real/sub/file", "x");
  fs::create_directory_symlink(home / "real", home / "via");

  const auto r = ValidatedPath::create(home / "via/./sub//file");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->path(), home / "via/./sub//file");
  EXPECT_EQ(r->canonical(), home / "real/sub/file");
  EXPECT_EQ(r->link(), std::nullopt);  // the named entry is a file, reached through a link
  EXPECT_EQ(r->removal_target(), home / "real/sub/file");
}

TEST(ValidatedPath, APathThatNamesALinkIsRemovedAsTheLink) {
  ScopedMachine machine;
  const fs::path home = fs::canonical(machine.home());
  write_file(home / "Documents/Thesis/chapter1.txt", "precious");
  fs::create_directory_symlink(home / "Documents", home / "docs");
  fs::create_directory_symlink(home / "Documents/Thesis", home / "docs-shortcut");
  fs::create_symlink(home / "nowhere", home / "dangling");

  for (const char* spelled : {"docs-shortcut", "docs-shortcut/", "docs-shortcut/.", "docs-shortcut//./"}) {
    const auto r = ValidatedPath::create(home / spelled);
    ASSERT_TRUE(r) << spelled << ": " << r.error().message();
    EXPECT_EQ(r->canonical(), home / "Documents/Thesis") << spelled;
    EXPECT_EQ(r->link(), home / "docs-shortcut") << spelled;
    EXPECT_EQ(r->removal_target(), home / "docs-shortcut") << spelled;
  }
  // A link reached through a linked folder: its own location has the folder resolved.
  fs::create_symlink(home / "Documents/Thesis/chapter1.txt", home / "Documents/latest");
  const auto through = ValidatedPath::create(home / "docs/latest");
  ASSERT_TRUE(through) << through.error().message();
  EXPECT_EQ(through->canonical(), home / "Documents/Thesis/chapter1.txt");
  EXPECT_EQ(through->link(), home / "Documents/latest");

  // A link that leads nowhere counts as missing.
  const auto dangling = ValidatedPath::create(home / "dangling");
  ASSERT_TRUE(dangling);
  EXPECT_EQ(dangling->canonical(), home / "dangling");
  EXPECT_EQ(dangling->link(), std::nullopt);
}

TEST(ValidatedPath, ALinkIsJudgedByItsTargetAndByItsOwnLocation) {
  ScopedMachine machine;
  const fs::path home = fs::canonical(machine.home());
  // Into a system folder: refused with the target's path.
  fs::create_directory_symlink("/usr/bin", home / "tools");
  EXPECT_EQ(verdict(home / "tools"), "Path is protected (filesystem): /usr/bin");
  const auto refused = ValidatedPath::create(home / "tools");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), Kind::ProtectedFilesystem);
  EXPECT_EQ(refused.error().path(), "/usr/bin");

  // A harmless target, but the link itself sits where the user's keychains live.
  write_file(home / "scratch/a", "x");
  fs::create_directories(home / "Library");
  fs::create_directory_symlink(home / "scratch", home / "Library/Keychains");
  const auto r = ValidatedPath::create(home / "Library/Keychains");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), Kind::Protected);
  EXPECT_EQ(r.error().path(), home / "Library/Keychains");
  EXPECT_EQ(verdict(home / "scratch"), "ok");
}

// The path's components with `sep` before each and `tail` after the last; `last_sep` (when
// given) goes before the last component instead.
std::string spelled(const fs::path& path, const std::string& sep, const std::string& tail = "",
                    const std::string& last_sep = "") {
  std::vector<std::string> pieces;
  for (const auto& piece : path) {
    if (piece != "/") pieces.push_back(piece.string());
  }
  std::string out;
  for (size_t i = 0; i < pieces.size(); ++i)
    out += (i + 1 == pieces.size() && !last_sep.empty() ? last_sep : sep) + pieces[i];
  return out + tail;
}

std::string repeated(const std::string& piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Padding with "/./", "//" or a trailing "/." must not hide a protected place from the rules
// that judge text, and padding past the system's length limit makes a path that cannot be
// resolved (refused), never one that is taken for missing.
TEST(ValidatedPath, PaddingNeverHidesAProtectedPlace) {
  ScopedMachine machine;
  FakeSystem& sys = machine.system();
  const fs::path home = fs::canonical(machine.home());
  sys.add_tool("pgrep", "4242\n", 0);
  // One place of every protection table: system paths (none of them exists here; they are
  // only judged), then application data, model stores, keywords and running holders in the
  // fake home.
  const fs::path missing_places[] = {
      "/System/Library/Velloran-missing", "/usr/bin/velloran-missing",
      "/private/var/db/velloran-missing", "/etc/velloran-missing",
      "/Users/velloran-missing",          "/Users/velloran-missing/Documents",
      "/Library/LaunchDaemons",           "/private/var/db/velloran/deeper",
  };
  const fs::path home_places[] = {
      home / "Library/Keychains",
      home / "Library/Containers/com.1password.app",
      home / "Library/Containers/com.apple.finder/Data",
      home / "Library/Group Containers/com.apple.notes",
      home / ".cache/huggingface",
      home / "Library/Preferences/com.apple.controlcenter.plist",
      home / ".cargo/registry/cache",
  };
  std::vector<fs::path> places(std::begin(missing_places), std::end(missing_places));
  for (const fs::path& place : home_places) {
    fs::create_directories(place);
    places.push_back(place);
  }
  for (const fs::path& place : places) {
    ASSERT_NE(verdict(place), "ok") << place;
    for (const std::string& form : {spelled(place, "/./"), spelled(place, "//"), spelled(place, "/", "/."),
                                    spelled(place, "/", "//./"), "/." + spelled(place, "/./", "/")}) {
      EXPECT_NE(verdict(form), "ok") << form;
    }
    for (const std::string& form :
         {spelled(place, "/", "", "/" + repeated("./", 2100)), spelled(place, "/", "", repeated("/", 4200)),
          spelled(place, "/", repeated("/.", 2100))}) {
      const auto r = ValidatedPath::create(form);
      ASSERT_FALSE(r) << place;
      EXPECT_EQ(r.error().kind(), Kind::ValidationFailed) << place;
      EXPECT_TRUE(r.error().message().starts_with("Path validation failed: cannot resolve path /")) << place;
      EXPECT_TRUE(r.error().message().ends_with(": File name too long")) << r.error().message().substr(0, 80);
    }
  }
}

TEST(ValidatedPath, OnlyAMissingEntryCountsAsMissing) {
  ScopedMachine machine;
  const fs::path home = fs::canonical(machine.home());
  write_file(home / "report.txt", "r");
  fs::create_symlink("loop", home / "loop");
  // "Not a directory" on the way means missing; a link loop or an over-long name does not.
  EXPECT_EQ(verdict(home / "report.txt/inside"), "ok");
  EXPECT_EQ(verdict(home / "missing/inside"), "ok");
  EXPECT_EQ(verdict(home / "loop/inside"), "Path validation failed: cannot resolve path " +
                                               (home / "loop/inside").string() + ": Too many levels of symbolic links");
  EXPECT_EQ(verdict(home / std::string(300, 'n')), "Path validation failed: cannot resolve path " +
                                                       (home / std::string(300, 'n')).string() +
                                                       ": File name too long");
}

TEST(ValidatedPath, UninstallModeLetsOnlyAnAppsOwnProtectedDataGo) {
  ScopedMachine machine;
  const fs::path home = fs::canonical(machine.home());
  const fs::path vault = home / "Library/Containers/com.1password.app/Data";
  fs::create_directories(vault);
  const auto normal = ValidatedPath::create(vault);
  ASSERT_FALSE(normal);
  EXPECT_EQ(normal.error().kind(), Kind::Protected);
  EXPECT_EQ(normal.error().path(), vault);
  const auto uninstall = ValidatedPath::new_for_uninstall(vault);
  ASSERT_TRUE(uninstall) << uninstall.error().message();
  EXPECT_TRUE(uninstall->for_uninstall());
  // System-critical applications stay protected in both modes.
  const fs::path finder = home / "Library/Containers/com.apple.finder/Data";
  EXPECT_NE(verdict(finder, ForUninstall::yes), "ok");
}

TEST(ValidatedPath, RefusesAFolderThatARunningToolWritesTo) {
  ScopedMachine machine;
  FakeSystem& sys = machine.system();
  const fs::path home = fs::canonical(machine.home());
  const fs::path registry = home / ".cargo/registry/cache";
  fs::create_directories(registry);

  sys.add_tool("pgrep", "", 1);
  EXPECT_EQ(verdict(registry), "ok");
  sys.add_tool("pgrep", "4242\n", 0);
  EXPECT_EQ(verdict(registry),
            "Path is protected (Cargo is running and writes here; stop it, then clean): " + registry.string());
  EXPECT_EQ(verdict(registry, ForUninstall::yes), verdict(registry));
  // No pgrep at all: the holder cannot be ruled out.
  sys.remove_tool("pgrep");
  EXPECT_NE(verdict(registry), "ok");
}

}  // namespace
}  // namespace velloran_test

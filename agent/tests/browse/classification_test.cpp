// What each browsed child is, and which action the explorer may offer for it.
#include <gtest/gtest.h>

#include "browse/classification.hpp"
#include "paths.hpp"
#include "support/agent_harness.hpp"

namespace velloran_core::browse {
namespace {

namespace fs = std::filesystem;
using velloran_test::TempDir;
using velloran_test::write_file;

// `path` classified as a row of the folder it lies in, as browsing that folder does.
Classification classify(const fs::path& path, uint8_t kind, const fs::path& home,
                        const platform::SystemLayout& layout) {
  return browse::classify(path, kind, home, layout,
                          browsed_folder(fs::path(paths::plain(path.native())).parent_path(), home));
}

TEST(BrowseClassification, PackagesAreKnownByTheirExtensionAlone) {
  const struct {
    std::string path;
    bool package;
  } cases[] = {
      {"/Movies/Final Cut.FCPBUNDLE", true},
      {"/Applications/Safari.app", true},
      {"/Applications/Safari.app/", true},
      {"/Pictures/Photos Library.photoslibrary", true},
      {"/Music/Song.band", true},
      {"/x/app", false},
      {"/x/My.App.backup", false},
      {"/x/.app", false},
      {"/x/name.", false},
      {"/x/\xff\xfe.app", true},  // only the extension must be text
      {"/x/a.ap\xff", false},
      {"/x/Garage.BAND", true},
      {"", false},
      {"/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_package(c.path), c.package) << c.path;
    EXPECT_EQ(kind_of(c.path), c.package ? kPackage : kDirectory) << c.path;
  }
}

TEST(BrowseClassification, ProtectedThenHandledThenCleanable) {
  TempDir tmp;
  const fs::path home = tmp / "home";
  const fs::path root = tmp / "system";  // where a re-rooted machine keeps its shared folders
  fs::create_directories(home / "Code" / "build");
  fs::create_directories(home / "Code" / "tagged" / "build");
  write_file(home / "Code" / "tagged" / "build" / "CACHEDIR.TAG",
             "Signature: 8a477f597d28d172789f06886806bc55\n# made by a tool\n");
  fs::create_directories(home / "Code" / "fake-tag" / "build");
  fs::create_directories(home / ".tagged");
  write_file(home / ".tagged" / "CACHEDIR.TAG", "Signature: 8a477f597d28d172789f06886806bc55\n");
  write_file(home / "Code" / "fake-tag" / "build" / "CACHEDIR.TAG", "Signature: something else\n");
  write_file(home / "Projects" / "Library" / "Keychains" / "login.keychain-db", "keys");
  fs::create_directories(home / "Documents");
  // Removal judges a path where it lies: a link on the way hides nothing.
  fs::create_directory_symlink(home, tmp / "home-link");
  fs::create_directory_symlink("/etc", tmp / "etc-link");

  const auto h = [&](const std::string& rel) { return (home / rel).string(); };
  const platform::SystemLayout real;
  const platform::SystemLayout rerooted(root);
  const std::optional<std::string> none;
  const std::optional<std::string> data_root = "user data root";
  const std::optional<std::string> system_directory = "system directory";
  const std::optional<std::string> configuration = "system configuration directory";
  const std::optional<std::string> keychains = "protected user data: /Library/Keychains";
  const struct {
    std::string path;
    uint8_t kind;
    const platform::SystemLayout& layout;
    std::optional<std::string> handled_by;
    bool cleanable;
    std::optional<std::string> protected_reason;
  } cases[] = {
      {h("Code/web/node_modules"), kDirectory, real, none, true, none},
      {h("Code/web/node_modules"), kFile, real, none, false, none},
      {h("Code/web/node_modules"), kPackage, real, none, false, none},
      {h("Code/web/.venv"), kDirectory, real, none, true, none},
      {h("Code/web/Node_Modules"), kDirectory, real, none, false, none},  // names compare exactly
      {h("Code/build"), kDirectory, real, none, false, none},
      {h("Code/tagged/build"), kDirectory, real, none, true, none},
      {h("Code/tagged/build"), kFile, real, none, false, none},
      {h("Code/fake-tag/build"), kDirectory, real, none, false, none},
      {h("Library/Caches/com.example.app"), kDirectory, real, "user_cache", false, none},
      {h("Library/Caches/node_modules"), kDirectory, real, "user_cache", false, none},
      {h("Library/Caches"), kDirectory, real, "user_cache", false, none},
      {h("Library/CachesOld/node_modules"), kDirectory, real, none, true, none},
      {h("Library/Logs/App"), kFile, real, "logs", false, none},
      {h("Library/DiagnosticReports"), kDirectory, real, "logs", false, none},
      {h("Library/Developer/Xcode/DerivedData"), kDirectory, real, "dev_tools", false, none},
      {h("Library/Developer/Xcode/DerivedData/App-abc"), kDirectory, real, "dev_tools", false, none},
      {"/Library/Logs/DiagnosticReports", kDirectory, real, "logs", false, none},
      {"/Library/Caches/com.example.shared", kDirectory, real, "system_cache", false, none},
      {"/Library/Caches/com.example.shared", kDirectory, rerooted, none, false, none},
      {(root / "Library/Caches/com.example.shared").string(), kDirectory, rerooted, "system_cache", false, none},
      // A tool's own home directly in the home folder is no project folder, whatever its name.
      {h(".gradle"), kDirectory, real, none, false, none},
      {h(".bundle"), kDirectory, real, none, false, none},
      {h(".bundle/"), kDirectory, real, none, false, none},
      {h("./.venv"), kDirectory, real, none, false, none},
      {h(".tagged"), kDirectory, real, none, true, none},  // a tagged cache says so itself
      {h("Code/app/.gradle"), kDirectory, real, none, true, none},
      {h("Code/app/.bundle"), kDirectory, real, none, true, none},
      {h("node_modules"), kDirectory, real, none, true, none},
      {(tmp / ".gradle").string(), kDirectory, real, none, true, none},  // beside the home, not in it
      {h("Library/Caches/GIPPseudonymousID"), kDirectory, real, none, false,
       "protected user data: /Library/Caches/GIPPseudonymousID"},
      {h(".cache/huggingface"), kDirectory, real, none, false,
       "machine-learning model store, may hold unrecoverable local training: /.cache/huggingface"},
      // What removal refuses for the path alone: the home's standard folders, the home itself, the
      // system's folders judged by their text; also through a link, and named with padding.
      {h("Library"), kDirectory, real, none, false, data_root},
      {h("Documents"), kDirectory, real, none, false, data_root},
      {h("Documents/"), kDirectory, real, none, false, data_root},
      {h("Documents/report.txt"), kFile, real, none, false, none},
      {home.string(), kDirectory, real, none, false, "user home directory"},
      {(tmp / "home-link/Documents").string(), kDirectory, real, none, false, data_root},
      {(tmp / "home-link/.//Music").string(), kDirectory, real, none, false, data_root},
      {(tmp / "home-link/Code").string(), kDirectory, real, none, false, none},
      {"/usr/share", kDirectory, real, none, false, system_directory},
      {"/etc/hosts", kFile, real, none, false, configuration},
      {(tmp / "etc-link/hosts").string(), kFile, real, none, false, configuration},
      {"/Library", kDirectory, real, none, false, "critical system path"},
      {"/Users/alice/Desktop", kDirectory, real, none, false, data_root},
      {(root / "Library").string(), kDirectory, rerooted, none, false, none},  // judged by its own text
      // A folder that only holds protected entries may go (what it holds is judged when it goes).
      {h("Projects"), kDirectory, real, none, false, none},
      {h("Projects/Library/Keychains"), kDirectory, real, none, false, keychains},
  };
  // Two names that differ only in bytes that are not text show the same, so neither is ever
  // offered for removal, also below a folder whose own name is such a name.
  const auto reason = std::optional<std::string>(std::string(kNameNotShownExactly));
  for (const std::string& bad :
       {h("Code/report\xff.bin"), h("Code/report\xef\xbf\xbd.bin") + "\xc3", h("Code/caf\xe9/node_modules"),
        h("Library/Caches/x\xff"), std::string("/Library/Logs/\xff")}) {
    for (const uint8_t kind : {kDirectory, kFile, kPackage})
      EXPECT_EQ(classify(bad, kind, home, real), (Classification{none, false, reason})) << bad;
  }
  EXPECT_EQ(classify(h("Code/report\xef\xbf\xbd.bin"), kFile, home, real), Classification{})
      << "the replacement character itself is text";

  for (const auto& c : cases) {
    const Classification got = classify(c.path, c.kind, home, c.layout);
    EXPECT_EQ(got.handled_by, c.handled_by) << c.path << " kind " << int(c.kind);
    EXPECT_EQ(got.cleanable, c.cleanable) << c.path << " kind " << int(c.kind);
    EXPECT_EQ(got.protected_reason, c.protected_reason) << c.path;
  }
}

TEST(BrowseClassification, WithoutAHomeOnlyTheSharedRulesApply) {
  const platform::SystemLayout real;
  const fs::path no_home;
  // A relative path that would equal home/"Library/Caches" with an empty home.
  EXPECT_EQ(classify("Library/Caches/x", kDirectory, no_home, real), Classification{});
  EXPECT_EQ(classify("Library/Caches/node_modules", kDirectory, no_home, real).cleanable, true);
  EXPECT_EQ(classify("/Library/Logs/x", kFile, no_home, real).handled_by, "logs");
  EXPECT_EQ(classify("/Library/Caches/x", kDirectory, no_home, real).handled_by, "system_cache");
}

}  // namespace
}  // namespace velloran_core::browse

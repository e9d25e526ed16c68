// Owner attribution: the rules that name a path's owner, when a bundle-identifier folder counts as
// a remnant, and the upper-casing of names.
#include "attribution.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velloran_test {
namespace {

using velloran_core::attribution::Attribution;
using velloran_core::attribution::InstalledApps;
using velloran_core::attribution::title_case;
using velloran_core::types::Owner;
using velloran_core::types::OwnerKind;

// Builds an attribution whose installed list holds one install per pair, each at a location under
// /Applications made from the name. Tests then decide exactly which identifiers count as installed
// and which name each one shows. No bundle on disk is read.
Attribution with_apps(const std::vector<std::pair<std::string, std::string>>& apps) {
  Attribution attribution;
  for (const auto& [id, name] : apps) {
    attribution.installed.installs.emplace_back(id, "/Applications/" + name + ".app");
    // insert_or_assign lets a later pair with the same identifier replace the earlier name, while
    // installs keeps both entries.
    attribution.installed.names.insert_or_assign(id, name);
  }
  return attribution;
}

// In the expected owners a developer tool carries no identifier, while app and system owners carry
// the identifier they were matched by.
Owner tool(const char* name) { return Owner{name, std::nullopt, OwnerKind::DeveloperTool}; }
Owner app(const char* name, const char* id) { return Owner{name, std::string(id), OwnerKind::App}; }
Owner system(const char* name, const char* id) { return Owner{name, std::string(id), OwnerKind::System}; }

TEST(Attribution, NamesTheOwnerOfAPathByTheFirstRuleThatApplies) {
  const Attribution none;
  // The first pair gives a system identifier a name other than the one the empty attribution
  // derives for it. The case that uses it therefore shows the installed name is tried before the
  // known table.
  const Attribution installed =
      with_apps({{"com.apple.Safari", "Safari Technology Preview"}, {"com.example.tool", "Example Tool Pro"}});
  const struct {
    const char* path;
    bool with_installed;
    std::optional<Owner> owner;
  } cases[] = {
      // Xcode's own data by its text, then the developer-tool folders, first component first.
      {"/Users/a/Library/Developer/Xcode/DerivedData/App-abc", false, tool("Xcode")},
      {"/Users/a/Library/Developer/CoreSimulator/Devices", false, tool("Xcode")},
      {"/Users/a/.cargo/registry", false, tool("Cargo (Rust)")},
      {"/Users/a/Library/Caches/Homebrew/downloads", false, tool("Homebrew")},
      {"/opt/homebrew/cache", false, tool("Homebrew")},
      {"/Users/a/Library/Caches/HOMEBREW", false, std::nullopt},
      {"/Users/a/.npm/_cacache/.yarn", false, tool("npm")},
      // A developer-tool folder wins over an identifier-named file below it.
      {"/Users/a/.gradle/com.example.tool.plist", true, tool("Gradle")},
      // Identifier-named files and folders: installed name, then the known table, then derived.
      {"/Users/a/Library/Preferences/com.apple.Safari.plist", false, system("Safari", "com.apple.Safari")},
      {"/Users/a/Library/Preferences/com.apple.Safari.plist", true,
       system("Safari Technology Preview", "com.apple.Safari")},
      {"/Users/a/Library/Caches/com.example.tool", true, app("Example Tool Pro", "com.example.tool")},
      {"/Users/a/Library/Saved Application State/com.example.widget-maker.savedState", false,
       app("Example Widget-maker", "com.example.widget-maker")},
      {"/Users/a/Library/Caches/com.app.dev", false, app("Com App Dev", "com.app.dev")},
      {"/Users/a/Library/Caches/io.github.app.Thing", false, app("Github App Thing", "io.github.app.Thing")},
      {"/Users/a/Library/Caches/com.applex.tool", false, app("Applex Tool", "com.applex.tool")},
      {"/Users/a/Library/Preferences/com.example.thing.plist.plist", false, app("Example Thing", "com.example.thing")},
      {"/Users/a/Library/Caches/com.google.Chrome", false, app("Google Chrome", "com.google.Chrome")},
      // An identifier is final: the browser rule is not tried for it.
      {"/Users/a/Library/Application Support/Google/Chrome/com.example.ext", false,
       app("Example Ext", "com.example.ext")},
      // Not identifiers, so the browser locations decide.
      {"/Users/a/Library/Caches/Google/Chrome/Default/Cache", false, app("Google Chrome", "com.google.Chrome")},
      {"/Users/a/Library/Caches/Google/Chrome/tool.plist", false, app("Google Chrome", "com.google.Chrome")},
      {"/Users/a/Library/Application Support/BraveSoftware/tool.cache", false,
       app("Brave Browser", "com.brave.Browser")},
      {"/Users/a/Library/Caches/Firefox/com.example.tool+1", false, app("Firefox", "org.mozilla.firefox")},
      {"/Users/a/Library/Application Support/Firefox/Profiles/x.default", false, app("Firefox", "org.mozilla.firefox")},
      {"/Users/a/Library/Application Support/Arc/User Data/Default", false, app("Arc", "company.thebrowser.Browser")},
      {"/Users/a/Library/Caches/Microsoft Edge/caf\xff", false, app("Microsoft Edge", "com.microsoft.edgemac")},
      {"/Users/a/Library/Caches/com..example", false, std::nullopt},
      {"/Users/a/Library/Caches/Thing", false, std::nullopt},
      // No file name at all: nothing, even inside a browser's folder.
      {"/Users/a/Library/Caches/Firefox/..", false, std::nullopt},
      {"/", false, std::nullopt},
      {"", false, std::nullopt},
  };
  // Some paths are checked against both attributions. The flag in the failure message tells those
  // runs apart.
  for (const auto& c : cases) {
    const Attribution& context = c.with_installed ? installed : none;
    EXPECT_EQ(context.owner_for(c.path), c.owner) << c.path << (c.with_installed ? " (installed)" : "");
  }
}

TEST(Attribution, OffersRemnantsOnlyWithEnoughApplicationsKnown) {
  // One named application plus eight vendor ones makes nine. That is one short of enough, so even
  // a plainly unknown identifier is not yet a remnant.
  std::vector<std::pair<std::string, std::string>> apps = {{"com.example.app", "Example"}};
  for (int i = 1; i < 9; ++i) apps.emplace_back("com.vendor" + std::to_string(i) + ".app", "App");
  ASSERT_EQ(apps.size(), 9u);
  EXPECT_FALSE(with_apps(apps).is_remnant("com.example.gone"));

  // The tenth application reaches the threshold. Its identifier family is also the one the
  // cross-family cases below depend on.
  apps.emplace_back("com.getdropbox.dropbox", "Dropbox");
  const Attribution ten = with_apps(apps);
  const struct {
    const char* name;
    bool remnant;
  } cases[] = {
      {"com.example.gone", true},
      {"com.example", false},
      {"com.example.app", false},
      {"com.example.app.helper", false},
      {"com.apple.foo", false},
      {"com.google.keystone.agent", false},
      {"com.microsoft.autoupdate.agent", false},
      {"com.oracle.java.Helper", false},
      {"org.openjdk.jdk", false},
      {"com.appl", true},
      // Dropbox under its other identifier family is still installed.
      {"com.dropbox.foo", false},
      {"com.getdropbox.dropbox.helper", false},
      {"com.getdropbox.other", true},
  };
  // These cases are not remnants: identifiers equal to, below or above an installed one at a dot,
  // and the listed vendor prefixes. A name that only shares letters with a covered prefix, as
  // com.appl does, still counts as a remnant.
  for (const auto& c : cases) EXPECT_EQ(ten.is_remnant(c.name), c.remnant) << c.name;

  // Without either Dropbox family installed the cross rule does nothing.
  apps.back() = {"com.vendor9.app", "App"};
  EXPECT_TRUE(with_apps(apps).is_remnant("com.dropbox.foo"));
  apps.back() = {"com.dropbox.client", "Dropbox"};
  // With the other family's client installed, names of the first family are accounted for. A
  // sibling in its own family is still a remnant, because only names below or above the installed
  // identifier are covered.
  const Attribution old_dropbox = with_apps(apps);
  EXPECT_FALSE(old_dropbox.is_remnant("com.getdropbox.foo"));
  EXPECT_TRUE(old_dropbox.is_remnant("com.dropbox.foo"));
}

TEST(Attribution, TitleCaseUpperCasesTheFirstCharacterByTheFullMapping) {
  const struct {
    const char* word;
    const char* expected;
  } cases[] = {
      {"github", "Github"},
      {"widget-maker", "Widget-maker"},
      {"\xC3\x9F"
       "eta",
       "SSeta"},                       // ß -> SS
      {"\xC3\xA9lan", "\xC3\x89lan"},  // é -> É
      {"\xC7\x86x", "\xC7\x84x"},      // ǆ -> Ǆ (upper case, not title case)
      {"iOS", "IOS"},
      {"1password", "1password"},
      {"", ""},
      {"\xFF"
       "abc",
       "\xFF"
       "abc"},  // not UTF-8: left as it is
  };
  // Only the first character changes, and the rest is kept even where it is already upper case. A
  // leading digit stays as it is, and an empty word gives an empty result.
  for (const auto& c : cases) EXPECT_EQ(title_case(c.word), c.expected) << c.word;
}

}  // namespace
}  // namespace velloran_test

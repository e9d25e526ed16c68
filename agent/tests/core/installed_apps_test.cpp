// Installed applications: reading bundles from XML and binary property lists, which folders are
// searched and how copies are told apart, and which names an installed application accounts for.
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "attribution.hpp"
#include "paths.hpp"
#include "platform/platform.hpp"
#include "support/agent_harness.hpp"

namespace velloran_test {
namespace {

using velloran_core::attribution::AppBundle;
using velloran_core::attribution::collect_apps;
using velloran_core::attribution::InstalledApps;
using velloran_core::attribution::read_app_bundle;
using velloran_core::platform::SystemLayout;

// Selects which libplist encoder write_plist uses, so every reader case can be checked in both
// encodings.
enum class Format { xml, binary };

// A property-list value: a text or a number.
using Value = std::variant<std::string, uint64_t>;
using Entries = std::vector<std::pair<std::string, Value>>;

// Writes a dictionary property list the way macOS tools do, through libplist.
void write_plist(const fs::path& file, const Entries& entries, Format format) {
  // Each node set into the dictionary is owned by it, so the single plist_free at the end releases
  // them all.
  plist_t dict = plist_new_dict();
  for (const auto& [key, value] : entries) {
    // Integers let a test put a value of the wrong type under a key that should hold text.
    plist_t node = std::holds_alternative<std::string>(value) ? plist_new_string(std::get<std::string>(value).c_str())
                                                              : plist_new_uint(std::get<uint64_t>(value));
    plist_dict_set_item(dict, key.c_str(), node);
  }
  char* data = nullptr;
  uint32_t length = 0;
  if (format == Format::binary) {
    plist_to_bin(dict, &data, &length);
  } else {
    plist_to_xml(dict, &data, &length);
  }
  // A failed ASSERT here only returns from this helper, and the calling test goes on with no file
  // written.
  ASSERT_NE(data, nullptr);
  write_file(file, std::string(data, length));
  // Each encoder's buffer is released with its matching free function.
  if (format == Format::binary) {
    plist_to_bin_free(data);
  } else {
    plist_to_xml_free(data);
  }
  plist_free(dict);
}

// A minimal macOS application bundle at folder/name.
fs::path make_app(const fs::path& folder, const std::string& name, const std::string& bundle_id,
                  const std::optional<std::string>& display_name = std::nullopt, Format format = Format::binary) {
  // A name with a slash, such as Suite/Tool.app, nests the bundle one folder deeper. Only
  // Contents/Info.plist is written.
  const fs::path bundle = folder / name;
  Entries entries = {{"CFBundleIdentifier", bundle_id}};
  if (display_name) entries.emplace_back("CFBundleDisplayName", *display_name);
  write_plist(bundle / "Contents" / "Info.plist", entries, format);
  return bundle;
}

TEST(InstalledApps, ReadsIdentifierAndNameFromEitherFormat) {
  TempDir dir;
  const struct {
    const char* bundle;
    Entries entries;
    std::optional<AppBundle> expected;
  } cases[] = {
      {"Shown.app",
       {{"CFBundleIdentifier", std::string("com.example.shown")},
        {"CFBundleDisplayName", std::string("Shown Name")},
        {"CFBundleName", std::string("Ignored")}},
       AppBundle{"com.example.shown", "Shown Name"}},
      {"Named.app",
       {{"CFBundleIdentifier", std::string("com.example.named")}, {"CFBundleName", std::string("Bundle Name")}},
       AppBundle{"com.example.named", "Bundle Name"}},
      // Neither name key: the file stem.
      {"Plain Stem.app",
       {{"CFBundleIdentifier", std::string("com.example.stem")}},
       AppBundle{"com.example.stem", "Plain Stem"}},
      // A name that is not a text counts as missing; an empty text is used as it is.
      {"Numbered.app",
       {{"CFBundleIdentifier", std::string("com.example.numbered")},
        {"CFBundleDisplayName", uint64_t{7}},
        {"CFBundleName", std::string("")}},
       AppBundle{"com.example.numbered", ""}},
      // No text identifier: not an application we can name.
      {"Numeric.app", {{"CFBundleIdentifier", uint64_t{42}}, {"CFBundleName", std::string("Numeric")}}, std::nullopt},
      {"Anonymous.app", {{"CFBundleName", std::string("Anonymous")}}, std::nullopt},
  };
  // Each encoding writes into its own folder, so the two runs never share a bundle.
  for (const Format format : {Format::xml, Format::binary}) {
    const fs::path folder = dir / (format == Format::xml ? "xml" : "binary");
    for (const auto& c : cases) {
      write_plist(folder / c.bundle / "Contents" / "Info.plist", c.entries, format);
      EXPECT_EQ(read_app_bundle(folder / c.bundle), c.expected)
          << c.bundle << (format == Format::xml ? " xml" : " bin");
    }
  }
}

TEST(InstalledApps, ReadsAHandWrittenXmlListAndRejectsWhatIsNotADictionary) {
  TempDir dir;
  // The list is written by hand with a DOCTYPE, extra keys and an escaped ampersand. The reader
  // must ignore unknown keys and decode the entity.
  write_file(dir / "Editor.app/Contents/Info.plist",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
             "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
             "<plist version=\"1.0\">\n<dict>\n"
             "\t<key>CFBundleExecutable</key>\n\t<string>Editor</string>\n"
             "\t<key>CFBundleIdentifier</key>\n\t<string>com.example.editor</string>\n"
             "\t<key>CFBundleName</key>\n\t<string>\xC3\x89"
             "diteur &amp; Co</string>\n"
             "\t<key>LSMinimumSystemVersion</key>\n\t<string>11.0</string>\n"
             "</dict>\n</plist>\n");
  EXPECT_EQ(read_app_bundle(dir / "Editor.app"), (AppBundle{"com.example.editor",
                                                            "\xC3\x89"
                                                            "diteur & Co"}));

  write_file(dir / "Garbage.app/Contents/Info.plist", "this is not a property list");
  write_file(dir / "Empty.app/Contents/Info.plist", "");
  write_file(dir / "Array.app/Contents/Info.plist",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array>"
             "<string>com.example.array</string></array></plist>\n");
  fs::create_directories(dir / "Folder.app/Contents/Info.plist");  // a folder where the file should be
  fs::create_directories(dir / "Hollow.app/Contents");
  // None of these yields a bundle: content that is not a property list, an empty file, a top-level
  // array, a folder where the file should be, a bundle without a list, or a missing bundle.
  for (const char* bundle : {"Garbage.app", "Empty.app", "Array.app", "Folder.app", "Hollow.app", "Missing.app"})
    EXPECT_EQ(read_app_bundle(dir / bundle), std::nullopt) << bundle;
}

TEST(InstalledApps, ReadsAWrappedBundleFromItsFirstInnerApplication) {
  TempDir dir;
  // An iOS application installed on a Mac: the property list lies in Wrapper/<name>.app.
  write_plist(dir / "Game.app/Wrapper/Game.app/Info.plist",
              {{"CFBundleIdentifier", std::string("com.example.game")}, {"CFBundleName", std::string("Game")}},
              Format::binary);
  write_file(dir / "Game.app/Wrapper/iTunesMetadata.plist", "unrelated");
  EXPECT_EQ(read_app_bundle(dir / "Game.app"), (AppBundle{"com.example.game", "Game"}));

  // Inner bundles without a property list are passed over.
  fs::create_directories(dir / "Odd.app/Wrapper/Empty.app");
  write_plist(dir / "Odd.app/Wrapper/Inner.APP/Info.plist", {{"CFBundleIdentifier", std::string("com.example.inner")}},
              Format::xml);
  // The folder without a list is passed over, and the inner extension matches ignoring case. The
  // inner list has no name, so the stem of the outer bundle is used.
  EXPECT_EQ(read_app_bundle(dir / "Odd.app"), (AppBundle{"com.example.inner", "Odd"}));

  // Contents/Info.plist comes first when both exist.
  make_app(dir.path(), "Both.app", "com.example.contents");
  write_plist(dir / "Both.app/Wrapper/Both.app/Info.plist",
              {{"CFBundleIdentifier", std::string("com.example.wrapped")}}, Format::binary);
  // When both lists exist, the identifier comes from Contents/Info.plist.
  EXPECT_EQ(read_app_bundle(dir / "Both.app")->bundle_id, "com.example.contents");

  fs::create_directories(dir / "NoList.app/Wrapper/NoList.app");
  // The only inner bundle has no list, so nothing is read.
  EXPECT_EQ(read_app_bundle(dir / "NoList.app"), std::nullopt);
}

TEST(InstalledApps, CollectsOnlyDirectChildrenNamedLikeApplications) {
  TempDir dir;
  const fs::path apps = dir / "Applications";
  make_app(apps, "Foo.APP", "com.example.foo", "Foo");
  make_app(apps, "Suite/Tool.app", "com.example.tool");  // one level too deep
  make_app(apps, "Helper.apps", "com.example.helper");   // not the "app" extension
  make_app(apps, ".app", "com.example.hidden");          // a hidden name without extension
  make_app(apps, "NotAnApp", "com.example.plain");
  fs::create_directories(apps / "Broken.app");

  InstalledApps found;
  collect_apps(apps, found);
  // Only Foo.APP qualifies. The extension matches ignoring case, nested bundles are not searched,
  // a name that is only the extension does not count, and a bundle without a list is skipped.
  ASSERT_EQ(found.installs.size(), 1u);
  EXPECT_EQ(found.installs[0].first, "com.example.foo");
  // Installs record the canonical location, so later comparisons do not depend on how the folder
  // was spelled.
  EXPECT_EQ(found.installs[0].second, fs::canonical(apps / "Foo.APP"));
  EXPECT_EQ(found.names.size(), 1u);
  EXPECT_EQ(found.display_name("com.example.foo"), "Foo");

  // A folder that does not exist, or a file, adds nothing.
  collect_apps(dir / "missing", found);
  write_file(dir / "file", "x");
  collect_apps(dir / "file", found);
  // collect_apps appends to what it is given, and a folder it cannot list leaves that unchanged.
  EXPECT_EQ(found.installs.size(), 1u);
}

TEST(InstalledApps, DiscoversTheLayoutsFoldersAndCasksAndTellsCopiesApart) {
  TempDir root;
  TempDir home;
  // The layout is rooted in a temporary folder, so its system folders are searched below root
  // instead of on the machine itself.
  const SystemLayout layout(root.path());
  const fs::path applications = root / "Applications";

  make_app(applications, "Copy.app", "com.example.copy", "First Copy");
  make_app(home / "Applications", "Copy.app", "com.example.copy", "Second Copy");
  make_app(root / "System/Applications/Utilities", "Terminal.app", "com.apple.Terminal", "Terminal");
  make_app(applications / "Setapp", "Bar.app", "com.example.bar", "Bar");
  // The same bundle reached through a link from another search folder is one install.
  const fs::path shared = make_app(root / "System/Applications", "Shared.app", "com.example.shared", "Shared");
  fs::create_directories(applications / "Utilities");
  fs::create_directory_symlink(shared, applications / "Utilities" / "Shared.app");
  // Casks: Caskroom/<cask>/<version>/<bundle>; a bundle right under the cask folder is not one.
  make_app(root / "opt/homebrew/Caskroom/tool/1.2.0", "Tool.app", "com.example.cask-tool", "Cask Tool");
  make_app(root / "usr/local/Caskroom/old", "Direct.app", "com.example.direct");
  write_file(root / "opt/homebrew/Caskroom/.metadata", "not a folder");

  const InstalledApps apps = InstalledApps::discover(layout, home.path());

  std::vector<std::string> ids;
  for (const auto& install : apps.installs) ids.push_back(install.first);
  // Both copies of one identifier are kept as separate installs, and the bundle reached through a
  // link appears once. The cask bundle is found below its version folder. The home copy comes
  // after the system folders.
  EXPECT_EQ(ids, (std::vector<std::string>{"com.example.copy", "com.example.shared", "com.apple.Terminal",
                                           "com.example.bar", "com.example.copy", "com.example.cask-tool"}));
  // The six installs carry five distinct identifiers, because the two copies share one name entry.
  // The bundle directly under its cask folder is not collected.
  EXPECT_EQ(apps.names.size(), 5u);
  // The copy read last names the identifier.
  EXPECT_EQ(apps.display_name("com.example.copy"), "Second Copy");
  EXPECT_EQ(apps.display_name("com.example.cask-tool"), "Cask Tool");
  EXPECT_EQ(apps.display_name("com.example.direct"), std::nullopt);

  const fs::path first = fs::canonical(applications / "Copy.app");
  const fs::path second = fs::canonical(home / "Applications/Copy.app");
  // Given one copy's location, other_install returns the other copy of the same identifier.
  EXPECT_EQ(apps.other_install("com.example.copy", first), second);
  EXPECT_EQ(apps.other_install("com.example.copy", second), first);
  // The location is canonicalised before comparing, and the identifier compared ignoring ASCII case.
  EXPECT_EQ(apps.other_install("COM.EXAMPLE.COPY", applications / "." / "Copy.app"), second);
  EXPECT_EQ(apps.installs[1].second, fs::canonical(shared));
  // The link resolves to the single recorded install, so there is no other copy.
  EXPECT_EQ(apps.other_install("com.example.shared", applications / "Utilities/Shared.app"), std::nullopt);
  // A location that matches no install still gets the recorded one back, since that install
  // differs from the given path.
  EXPECT_EQ(apps.other_install("com.example.bar", root / "elsewhere/Bar.app"),
            fs::canonical(applications / "Setapp/Bar.app"));
  EXPECT_EQ(apps.other_install("com.example.nothing", first), std::nullopt);
  // Exact lookups do not fold case.
  EXPECT_EQ(apps.display_name("COM.EXAMPLE.COPY"), std::nullopt);
  EXPECT_FALSE(apps.covers("COM.EXAMPLE.COPY"));

  // Without a home folder only the system folders are searched.
  EXPECT_EQ(InstalledApps::discover(layout, std::nullopt).installs.size(), 5u);
}

TEST(InstalledApps, CoversIdentifiersBelowAndAboveAnInstalledOneAtADot) {
  InstalledApps apps;
  // An empty list covers nothing, not even the empty name.
  EXPECT_FALSE(apps.covers("com.example.app"));
  EXPECT_FALSE(apps.covers(""));
  EXPECT_EQ(apps.display_name("com.example.app"), std::nullopt);

  apps.installs.emplace_back("com.example.app", "/Applications/Example.app");
  apps.names.emplace("com.example.app", "Example");
  const struct {
    const char* name;
    bool covered;
  } cases[] = {
      {"com.example.app", true},
      {"com.example.app.agent", true},
      {"com.example", true},
      {"com", true},
      {"com.example.application", false},
      {"com.examp", false},
      {"com.example.app.", true},
      {"com.example.ap", false},
      {"", false},
      {"com.example.appx.agent", false},
      {"org.example.app", false},
  };
  // Coverage needs the shorter name to end at a dot in the longer one. Ancestors such as com and
  // descendants such as com.example.app.agent count, but com.example.application and com.examp do
  // not. A trailing dot after the installed identifier still counts.
  for (const auto& c : cases) EXPECT_EQ(apps.covers(c.name), c.covered) << c.name;
}

TEST(InstalledApps, TellsWhetherBundleTextIsOnePlainPathComponent) {
  const struct {
    std::string text;
    bool plain;
  } cases[] = {
      {"com.example.app", true},
      {"Example App", true},
      {"..hidden", true},
      {"...", true},
      {"", false},
      {".", false},
      {"..", false},
      {"a/b", false},
      {"/", false},
      {"../Library", false},
      {std::string("com.example\0app", 15), false},
  };
  // A plain component is not empty, is neither . nor .., and holds no slash or NUL byte. Other
  // names with leading dots are allowed.
  for (const auto& c : cases) EXPECT_EQ(InstalledApps::is_plain_component(c.text), c.plain) << c.text;
}

}  // namespace
}  // namespace velloran_test

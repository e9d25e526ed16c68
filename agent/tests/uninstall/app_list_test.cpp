// The installed-application list: which bundles are offered for removal, in which order, and
// what Spotlight adds to them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "attribution.hpp"
#include "platform/platform.hpp"
#include "support/scoped_machine.hpp"
#include "uninstall/app_list.hpp"
#include "uninstall/bundles.hpp"

namespace velloran_test {
namespace {

using bundles::make_app;
using velloran_core::platform::SystemLayout;
using velloran_core::uninstall::AppListing;
using velloran_core::uninstall::list_apps;
using velloran_core::uninstall::requires_vendor_uninstaller;

std::vector<std::string> names_of(const std::vector<AppListing>& apps) {
  std::vector<std::string> names;
  for (const auto& app : apps) names.push_back(app.name);
  return names;
}

TEST(AppList, OffersOnlyRemovableApplicationsSortedByName) {
  ScopedMachine machine;
  FakeSystem& sys = machine.system();
  const fs::path apps = sys.system_root() / "Applications";
  const fs::path home_apps = sys.home() / "Applications";
  make_app(apps, "Zoom.app", "us.zoom.xos", "Zoom");
  make_app(apps, "Notes.app", "com.example.notes", "Notes");
  make_app(apps, "alpha.app", "com.example.alpha", "alpha");
  make_app(apps / "Utilities", "Beta.APP", "com.example.beta", "Beta");  // extension in any case
  make_app(home_apps, "Notes.app", "org.other.notes", "Notes");
  // Left out: Apple's own, ourselves, vendor-managed (by name in any case, by identifier in any
  // case), a bundle without a property list, a file that is no bundle, and folders not searched.
  make_app(apps, "Safari.app", "com.apple.Safari", "Safari");
  make_app(apps, "Xcode.app", "com.apple.dt.Xcode", "Xcode");
  make_app(apps, "Velloran.app", std::string(velloran_core::uninstall::kOwnBundleId), "Velloran");
  make_app(apps, "Falcon Flight.app", "com.example.flight", "FALCON Flight");
  make_app(apps, "Connect.app", "COM.JAMF.Connect", "Connect");
  make_app(apps / "Setapp", "Tool.app", "com.example.setapp", "Tool");
  make_app(sys.system_root() / "opt/homebrew/Caskroom/x/1.0", "Cask.app", "com.example.cask", "Cask");
  make_app(sys.system_root() / "System/Applications", "Maps.app", "com.example.maps", "Maps");
  fs::create_directories(apps / "Empty.app");
  write_file(apps / "notes.txt", "x");

  sys.remove_tool("mdls");  // Spotlight unavailable: no usage figures
  const auto listed = list_apps(SystemLayout(sys.system_root()), sys.home());
  EXPECT_EQ(names_of(listed), (std::vector<std::string>{"alpha", "Beta", "Notes", "Notes", "Zoom"}));
  ASSERT_EQ(listed.size(), 5u);
  EXPECT_EQ(listed[2].path, apps / "Notes.app");  // /Applications before the home folder
  EXPECT_EQ(listed[3].path, home_apps / "Notes.app");
  EXPECT_EQ(listed[3].bundle_id, "org.other.notes");
  EXPECT_EQ(listed[1].path, apps / "Utilities" / "Beta.APP");
  for (const auto& app : listed) {
    EXPECT_FALSE(app.last_used_epoch) << app.name;
    EXPECT_FALSE(app.size_bytes) << app.name;
  }
}

// Apple's identifiers in any letter case, and bundles whose path would come back from the
// application as another path (bytes that are not UTF-8 shown as U+FFFD), are not offered.
TEST(AppList, AppleInAnyCaseAndPathsThatAreNotUtf8AreNotOffered) {
  ScopedMachine machine;
  FakeSystem& sys = machine.system();
  const fs::path apps = sys.system_root() / "Applications";
  make_app(apps, "A.app", "com.apple", "Apple Itself");
  make_app(apps, "B.app", "COM.APPLE.TextEdit", "TextEdit");
  make_app(apps, "C.app", "Com.Apple.Preview", "Preview");
  make_app(apps, "Report\xff.app", "com.example.bad", "Bad");
  make_app(apps, "Report\xef\xbf\xbd.app", "com.example.replacement", "Replacement");
  make_app(apps, "D.app", "com.applesauce.tool", "Applesauce");
  const fs::path home = sys.home() / "Caf\xe9";  // a home folder whose own name is not UTF-8
  make_app(home / "Applications", "E.app", "com.example.home", "Home");
  const auto listed = list_apps(SystemLayout(sys.system_root()), home);
  EXPECT_EQ(names_of(listed), (std::vector<std::string>{"Applesauce", "Replacement"}));
}

TEST(AppList, OneSpotlightRunFillsUsageByPosition) {
  ScopedMachine machine;
  FakeSystem& sys = machine.system();
  const fs::path apps = sys.system_root() / "Applications";
  make_app(apps, "B.app", "com.example.b", "Bravo");
  make_app(apps, "A.app", "com.example.a", "Alpha");
  make_app(apps, "C.app", "com.example.c", "Charlie");
  // Only two answers for three bundles: the third keeps both fields absent.
  sys.add_tool("mdls",
               "kMDItemLastUsedDate = 2024-05-01 10:20:30 +0000\nkMDItemPhysicalSize = 4096\n"
               "kMDItemLastUsedDate = (null)\nkMDItemPhysicalSize = 8192\n",
               0);
  const auto listed = list_apps(SystemLayout(sys.system_root()), std::nullopt);
  ASSERT_EQ(names_of(listed), (std::vector<std::string>{"Alpha", "Bravo", "Charlie"}));
  EXPECT_EQ(listed[0].last_used_epoch, 1714558830);
  EXPECT_EQ(listed[0].size_bytes, 4096u);
  EXPECT_EQ(listed[1].last_used_epoch, std::nullopt);
  EXPECT_EQ(listed[1].size_bytes, 8192u);
  EXPECT_EQ(listed[2].last_used_epoch, std::nullopt);
  EXPECT_EQ(listed[2].size_bytes, std::nullopt);
  const auto calls = sys.calls("mdls");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(
      std::vector<std::string>(calls[0].end() - 3, calls[0].end()),
      (std::vector<std::string>{(apps / "A.app").string(), (apps / "B.app").string(), (apps / "C.app").string()}));
}

TEST(AppList, HomeAtTheRootListsEachBundleOnce) {
  ScopedMachine machine;
  FakeSystem& sys = machine.system();
  make_app(sys.system_root() / "Applications", "Tool.app", "com.example.tool", "Tool");
  make_app(sys.system_root() / "Applications", "Other.app", "com.example.other", "Other");
  // The home folder is the machine's root: its Applications folder is /Applications again.
  const auto listed = list_apps(SystemLayout(sys.system_root()), sys.system_root());
  EXPECT_EQ(names_of(listed), (std::vector<std::string>{"Other", "Tool"}));
}

TEST(AppList, NothingInstalledGivesAnEmptyList) {
  ScopedMachine machine;
  EXPECT_TRUE(list_apps(SystemLayout(machine.system().system_root()), std::nullopt).empty());
  EXPECT_TRUE(machine.system().calls("mdls").empty());
}

TEST(VendorUninstaller, ClaimsSecurityAndManagementAgents) {
  const struct {
    const char* id;
    const char* name;
    std::optional<std::string> vendor;
  } cases[] = {
      {"com.eset.remoteadministrator", "Agent", "ESET"},
      {"org.example.x", "ESET Endpoint Security", "ESET"},
      {"COM.JAMF.Connect", "Connect", "Jamf"},
      {"com.jamfsoftware.selfservice", "Self Service", "Jamf"},
      {"org.example.flight", "Falcon Flight", "CrowdStrike"},  // a name fragment decides alone
      {"com.sentinel-labs.agent", "Agent", "SentinelOne"},
      {"com.paloaltonetworks.gp", "GP", "Palo Alto Networks"},
      {"com.cisco.secureclient.gui", "Client", "Cisco"},
      {"com.cisco.webex", "Webex", std::nullopt},  // only the named Cisco products
      {"org.example.x", "falcon", "CrowdStrike"},  // a fragment as long as the name
      {"org.example.x", "falco", std::nullopt},    // a fragment longer than the name
      {"org.example.x", "Notes", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(requires_vendor_uninstaller(c.id, c.name), c.vendor) << c.id << " " << c.name;
}

TEST(InstalledAppsName, FileStemAlsoWithTrailingSlash) {
  TempDir dir;
  make_app(dir.path(), "Foo.app", "com.example.foo");
  for (const char* suffix : {"", "/", "/.", "//"}) {
    const auto bundle = velloran_core::attribution::read_app_bundle(dir.path().string() + "/Foo.app" + suffix);
    ASSERT_TRUE(bundle) << suffix;
    EXPECT_EQ(bundle->display_name, "Foo") << suffix;
  }
}

}  // namespace
}  // namespace velloran_test

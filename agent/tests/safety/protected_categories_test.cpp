// Protected application data: the matching helpers, every table row through the reason it
// gives, the order of the steps, the uninstall relaxations and the two tests that look at
// the disk.
#include "safety/protected_categories.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/agent_harness.hpp"
#include "support/scoped_home.hpp"
#include "text.hpp"

namespace velloran_test {
namespace {

namespace safety = velloran_core::safety;
using safety::ForUninstall;

TEST(ProtectedCategories, FragmentMatchesWholeEndings) {
  const struct {
    const char* path;
    const char* fragment;
    bool expected;
  } cases[] = {
      {"/u/.cache/huggingface", "/.cache/huggingface", true},
      {"/u/.cache/huggingface/", "/.cache/huggingface", true},
      {"/u/.cache/huggingface/models", "/.cache/huggingface", true},
      {"/u/.cache/huggingfacex", "/.cache/huggingface", false},
      // A later occurrence counts when the first one runs on.
      {"/u/.cache/huggingfacex/.cache/huggingface", "/.cache/huggingface", true},
      {"/u/x.huggingface", "/.huggingface", false},
      {"/u/.cache/hugging", "/.cache/huggingface", false},
      {"", "/.huggingface", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(safety::fragment_matches(c.path, c.fragment), c.expected) << c.path << " / " << c.fragment;
  }
}

TEST(ProtectedCategories, ExtractsTheContainerIdentifier) {
  const struct {
    const char* path;
    std::optional<std::string> expected;
  } cases[] = {
      {"/Users/a/Library/Containers/com.apple.Safari/Data/Library/Caches", "com.apple.Safari"},
      {"/Users/a/Library/Containers/com.apple.Safari", "com.apple.Safari"},
      {"/Users/a/Library/Containers/", ""},
      {"/Users/a/Library/Group Containers/2BUA8C4S2C.com.1password/x", "2BUA8C4S2C.com.1password"},
      // Containers are looked for first, anywhere in the path; the first occurrence wins.
      {"/Users/a/Library/Group Containers/group.x/Library/Containers/com.c", "com.c"},
      {"/Users/a/Library/Containers/com.a/Library/Containers/com.b", "com.a"},
      {"/Users/a/Library/Containers/com.a/Data/Library/Group Containers/g", "com.a"},
      {"/Users/a/Library/Caches/com.apple.Safari", std::nullopt},
      {"/Users/a/library/containers/com.apple.Safari", std::nullopt},
      {"/Users/a/Library/Containers", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(safety::extract_bundle_id(c.path), c.expected) << c.path;
}

// Every prefix of both lists, with a suffix and in another case, is recognised by its own
// list only (a typo in either table fails here).
TEST(ProtectedCategories, BundlePrefixesIgnoreCase) {
  const char* system_critical[] = {
      "com.apple.finder",
      "com.apple.dock",
      "com.apple.Safari",
      "com.apple.mail",
      "com.apple.systempreferences",
      "com.apple.SystemSettings",
      "com.apple.controlcenter",
      "com.apple.Spotlight",
      "com.apple.notificationcenterui",
      "com.apple.loginwindow",
      "com.apple.SecurityAgent",
      "com.apple.CoreServices",
      "com.apple.SystemUIServer",
      "com.apple.backgroundtaskmanagement",
      "com.apple.loginitems",
      "com.apple.security",
      "com.apple.keychain",
      "com.apple.trustd",
      "com.apple.securityd",
      "com.apple.cloudd",
      "com.apple.iCloud",
      "com.apple.WiFi",
      "com.apple.Bluetooth",
      "com.apple.inputmethod.",
      "com.apple.TextInput",
  };
  const char* data_protected[] = {
      "com.1password",
      "com.agilebits.onepassword",
      "com.lastpass",
      "com.dashlane",
      "com.bitwarden",
      "com.authy",
      "com.yubico",
      "com.anthropic",
      "com.openai",
      "com.lmstudio",
      "com.ollama",
      "com.todesktop.cursor",
      "com.codeium.windsurf",
      "com.raycast",
      "com.tailscale",
      "com.wireguard",
      "com.openvpn",
      "net.shadowsocks",
      "com.v2ray",
      "com.nordvpn",
      "com.expressvpn",
      "com.jetbrains",
      "com.microsoft.VSCode",
      "com.sublimetext",
      "com.apple.dt.",
      "com.googlecode.iterm2",
      "net.kovidgoyal.kitty",
      "io.alacritty",
      "com.github.wez.wezterm",
      "dev.warp",
      "com.docker",
      "com.utmapp",
      "com.vmware.fusion",
      "com.parallels",
      "org.virtualbox",
      "com.tencent.xinWeChat",
      "com.tencent.qq",
      "us.zoom",
      "com.microsoft.teams",
      "com.tinyspeck.slackmacgap",
      "com.hnc.Discord",
      "ph.telegra.Telegraph",
  };
  auto upper = [](std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
  };
  for (const char* prefix : system_critical) {
    EXPECT_TRUE(safety::is_system_critical(prefix)) << prefix;
    EXPECT_TRUE(safety::is_system_critical(upper(prefix) + "Helper")) << prefix;
    EXPECT_FALSE(safety::is_data_protected(prefix)) << prefix;
  }
  for (const char* prefix : data_protected) {
    EXPECT_TRUE(safety::is_data_protected(prefix)) << prefix;
    EXPECT_TRUE(safety::is_data_protected(upper(prefix) + "helper")) << prefix;
    EXPECT_FALSE(safety::is_system_critical(prefix)) << prefix;
  }
  const struct {
    const char* id;
    bool critical;
    bool data;
  } others[] = {
      {"", false, false},
      {"com.apple", false, false},
      {"com.apple.finde", false, false},
      {"com.apple.dt", false, false},           // the prefix ends with "."
      {"com.apple.inputmethod", false, false},  // likewise
      {"com.apple.dt.Xcode", false, true},
      {"com.apple.\xE2\x84\xAA"
       "eychain",
       true, false},  // KELVIN SIGN lower-cases to "k"
      {"COM.APPLE.DT.XCODE", false, true},
      {"2BUA8C4S2C.com.1password", false, false},  // team-id group containers
      {"com.example.app", false, false},
      {"xcom.docker", false, false},
  };
  for (const auto& o : others) {
    EXPECT_EQ(safety::is_system_critical(o.id), o.critical) << o.id;
    EXPECT_EQ(safety::is_data_protected(o.id), o.data) << o.id;
  }
}

constexpr auto kNormal = ForUninstall::no;
constexpr auto kUninstall = ForUninstall::yes;

std::string model_store(const char* fragment) {
  return std::string("machine-learning model store, may hold unrecoverable local training: ") + fragment;
}

// Text-only cases. Every path lies under a fresh temp folder, so the disk-based steps find
// nothing next to them.
TEST(ProtectedCategories, ReasonsFromText) {
  const TempDir root;
  const std::string r = root.path().string();
  const struct {
    std::string path;
    ForUninstall mode;
    std::optional<std::string> reason;
  } cases[] = {
      // Model stores, each fragment; case is ignored; the reason names the fragment as listed.
      {r + "/Users/a/.cache/huggingface", kNormal, model_store("/.cache/huggingface")},
      {r + "/Users/a/.cache/HuggingFace/datasets", kNormal, model_store("/.cache/huggingface")},
      {r + "/Users/\xFF/.cache/HUGGINGFACE", kNormal, model_store("/.cache/huggingface")},
      {r + "/Users/a/Library/Caches/HuggingFace", kNormal, model_store("/Library/Caches/huggingface")},
      {r + "/Users/a/.huggingface", kNormal, model_store("/.huggingface")},
      {r + "/Users/a/.cache/torch/hub/checkpoints", kNormal, model_store("/.cache/torch/hub/checkpoints")},
      {r + "/Users/a/.cache/torch/checkpoints/m.pt", kNormal, model_store("/.cache/torch/checkpoints")},
      {r + "/Users/a/.ollama/models", kUninstall, model_store("/.ollama/models")},
      {r + "/Users/a/.lmstudio/models/x", kNormal, model_store("/.lmstudio/models")},
      {r + "/Users/a/.cache/lm-studio", kNormal, model_store("/.cache/lm-studio")},
      {r + "/Users/a/.cache/huggingfacex", kNormal, std::nullopt},
      {r + "/Users/a/.cache/torch/hub", kNormal, std::nullopt},
      // The re-downloadable caches skip the whole model-store step, whatever else matches.
      {r + "/Users/a/.cache/huggingface/hub", kNormal, std::nullopt},
      {r + "/Users/a/.cache/huggingface/hub/models--x/blobs", kNormal, std::nullopt},
      {r + "/Users/a/.cache/huggingface/xet", kNormal, std::nullopt},
      {r + "/Users/a/Library/Caches/huggingface/hub", kNormal, std::nullopt},
      {r + "/Users/a/Library/Caches/HuggingFace/Xet", kNormal, std::nullopt},
      {r + "/Users/a/.ollama/models/.cache/huggingface/hub", kNormal, std::nullopt},
      {r + "/Users/a/.cache/huggingface/hubx", kNormal, model_store("/.cache/huggingface")},
      // ... and go on with the later steps.
      {r + "/Users/a/.cache/huggingface/hub/controlcenter", kNormal, "contains protected keyword: controlcenter"},
      // A model store comes before a keyword.
      {r + "/Users/a/.ollama/models/controlcenter", kNormal, model_store("/.ollama/models")},

      // Keywords, anywhere and in any case.
      {r + "/Applications/System Settings/SystemSettings.app", kNormal, "contains protected keyword: systemsettings"},
      {r + "/x/com.apple.systempreferences.plist", kNormal, "contains protected keyword: systempreferences"},
      {r + "/x/ControlCenter", kUninstall, "contains protected keyword: controlcenter"},
      {r + "/x/FOOCONTROLCENTERBAR/y", kNormal, "contains protected keyword: controlcenter"},
      {r + "/x/com.apple.Settings.extension", kNormal, "contains protected keyword: com.apple.settings"},
      {r + "/x/group.com.apple.Notes", kNormal, "contains protected keyword: com.apple.notes"},
      {r + "/x/control-center", kNormal, std::nullopt},

      // The neural-engine cache as a component, skipped when uninstalling.
      {r + "/private/var/folders/zz/ab/C/com.apple.e5rt.e5bundlecache", kNormal,
       "compiled neural-engine model cache: com.apple.e5rt.e5bundlecache"},
      {r + "/private/var/folders/zz/ab/C/COM.Apple.E5RT.e5bundlecache/x", kNormal,
       "compiled neural-engine model cache: com.apple.e5rt.e5bundlecache"},
      {r + "/private/var/folders/zz/ab/C/com.apple.e5rt.e5bundlecache", kUninstall, std::nullopt},
      {r + "/private/var/folders/zz/ab/C/com.apple.e5rt.e5bundlecachex", kNormal, std::nullopt},

      // User data, case-sensitive, in table order.
      {r + "/Users/a/Library/Keychains/login.keychain-db", kUninstall, "protected user data: /Library/Keychains"},
      {r + "/Users/a/library/keychains/login.keychain-db", kNormal, std::nullopt},
      {r + "/Users/a/Library/Mobile Documents/com~apple~CloudDocs", kNormal,
       "protected user data: /Library/Mobile Documents"},
      {r + "/Users/a/Library/Messages/Attachments", kNormal, "protected user data: /Library/Messages"},
      {r + "/Users/a/Library/Mail", kNormal, "protected user data: /Library/Mail"},
      {r + "/Users/a/Library/Mailboxes", kNormal, "protected user data: /Library/Mail"},  // plain substring
      {r + "/Users/a/Library/Calendars/x", kNormal, "protected user data: /Library/Calendars"},
      {r + "/Users/a/Library/Contacts", kNormal, "protected user data: /Library/Contacts"},
      {r + "/Users/a/Library/Accounts/Accounts4.sqlite", kNormal, "protected user data: /Library/Accounts"},
      {r + "/Users/a/Library/Caches/GIPPseudonymousID", kNormal,
       "protected user data: /Library/Caches/GIPPseudonymousID"},
      {r + "/Users/a/Library/Caches/CCTClearcutLogger/x", kNormal,
       "protected user data: /Library/Caches/CCTClearcutLogger"},
      {r + "/Users/a/Library/Preferences/com.apple.dock.plist", kNormal, "protected user data: com.apple.dock.plist"},
      {r + "/Users/a/Library/Preferences/com.apple.finder.plist", kNormal,
       "protected user data: com.apple.finder.plist"},
      {r + "/Users/a/Library/Preferences/com.apple.Bluetooth.plist", kNormal,
       "protected user data: com.apple.Bluetooth"},
      {r + "/Users/a/Library/Caches/com.apple.wifi.analytics", kNormal, "protected user data: com.apple.wifi"},
      {r + "/Users/a/Library/Caches/com.apple.icloud.fmfd", kNormal, "protected user data: com.apple.icloud"},
      {r + "/Users/a/Library/Preferences/com.apple.CoreAudio.plist", kNormal,
       "protected user data: com.apple.CoreAudio"},
      {r + "/Users/a/Library/Caches/com.apple.coreaudio", kNormal, std::nullopt},
      // User data comes before the application test.
      {r + "/Users/a/Library/Containers/com.apple.mail/Data/Library/Mail", kNormal,
       "protected user data: /Library/Mail"},

      // Applications: system-critical in both modes, data-protected only outside uninstall.
      {r + "/Users/a/Library/Containers/com.apple.Safari/Data/Library/Caches", kNormal,
       "system-critical app: com.apple.Safari"},
      {r + "/Users/a/Library/Containers/com.apple.Safari/Data/Library/Caches", kUninstall,
       "system-critical app: com.apple.Safari"},
      {r + "/Users/a/Library/Containers/COM.APPLE.SAFARI", kNormal, "system-critical app: COM.APPLE.SAFARI"},
      {r + "/Users/a/Library/Containers/com.1password.1password/Data", kNormal,
       "data-protected app: com.1password.1password"},
      {r + "/Users/a/Library/Containers/com.1password.1password/Data", kUninstall, std::nullopt},
      {r + "/Users/a/Library/Containers/com.apple.dt.Xcode", kNormal, "data-protected app: com.apple.dt.Xcode"},
      {r + "/Users/a/Library/Group Containers/com.jetbrains.toolbox/x", kNormal,
       "data-protected app: com.jetbrains.toolbox"},
      {r + "/Users/a/Library/Group Containers/2BUA8C4S2C.com.1password", kNormal, std::nullopt},
      {r + "/Users/a/Library/Containers/com.example.app/Data/Library/Caches", kNormal, std::nullopt},
      {r + "/Users/a/Library/Caches/com.example.app", kNormal, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(safety::check_protected_in(c.path, c.mode), c.reason)
        << c.path << (c.mode == kUninstall ? " (uninstall)" : "");
  }
}

// The judgement of `path` read whole, as of a text with no folder judged before it.
std::optional<std::string> whole_text(const std::string& path, ForUninstall mode) {
  return safety::check_protected_text_below(path, velloran_core::text::lower_case(path), 0, 0, mode);
}

// A walk judges each entry below a folder that passed by the end its name added to the text.
// Over many paths built from pieces of every table (split across components, in any case, with
// letters whose lower case depends on their neighbours or is ASCII, and bytes that are not
// UTF-8), at every "/" where the folder before it passes, that answer is the whole text's.
TEST(ProtectedCategories, AnEntryBelowAFolderThatPassedIsJudgedAsItsWholeText) {
  const std::vector<std::string> pieces = {
      "Library",
      "Caches",
      "Keychains",
      "Containers",
      "Group Containers",
      "Mobile Documents",
      "Mail",
      "Mailboxes",
      "Preferences",
      "com.apple.dock.plist",
      "com.apple",
      "dock.plist",
      "com.apple.Bluetooth.x",
      "com.apple.wifi",
      "GIPPseudonymousID",
      "CCTClearcutLogger",
      ".cache",
      "huggingface",
      "HuggingFace",
      "hub",
      "xet",
      "torch",
      "checkpoints",
      ".ollama",
      "models",
      ".lmstudio",
      "lm-studio",
      ".huggingface",
      "ControlCenter",
      "control",
      "center",
      "SystemSettings",
      "com.apple.Notes",
      "com.apple.e5rt.e5bundlecache",
      "com.1password.7",
      "com.apple.Safari",
      "COM.APPLE.DT.Xcode",
      "2BUA8C4S2C.com.1password",
      "com.example.app",
      "Data",
      "a",
      "\xCE\x91\xCE\xA3",  // "ΑΣ": a final sigma when nothing cased follows
      "\xCE\xA3.x",        // "Σ.x": not final, "." is case-ignorable
      "\xC4\xB0",          // "İ" lower-cases to two code points
      "\xE2\x84\xAA"
      "eychains",  // KELVIN SIGN lower-cases to "k"
      "Library\xFF",
      "\xE2\x82",
      "\xC3",  // not UTF-8
  };
  uint64_t state = 0x9e3779b97f4a7c15ull;
  const auto next = [&state](size_t n) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<size_t>(state % n);
  };
  size_t compared = 0;
  for (int i = 0; i < 20000; ++i) {
    std::vector<std::string> names;
    const size_t count = 1 + next(7);
    for (size_t k = 0; k < count; ++k) names.push_back(pieces[next(pieces.size())]);
    const ForUninstall mode = next(2) == 0 ? kNormal : kUninstall;
    // The texts a walk keeps: each piece shown and lower-cased on its own, joined with "/".
    std::string raw = "/u", shown = "/u", lower = "/u";
    for (const std::string& name : names) {
      const size_t folder = shown.size(), folder_lower = lower.size();
      const bool folder_passes = !whole_text(shown, mode).has_value();
      const std::string name_shown = velloran_core::text::display_text(name);
      raw.append("/").append(name);
      shown.append("/").append(name_shown);
      lower.append("/").append(velloran_core::text::lower_case(name_shown));
      ASSERT_EQ(shown, velloran_core::text::display_text(raw));
      ASSERT_EQ(lower, velloran_core::text::lower_case(shown)) << raw;
      if (!folder_passes) break;  // a walk goes no further
      EXPECT_EQ(safety::check_protected_text_below(shown, lower, folder, folder_lower, mode), whole_text(shown, mode))
          << velloran_core::text::quoted(raw) << (mode == kUninstall ? " (uninstall)" : "");
      ++compared;
    }
  }
  EXPECT_GT(compared, 20000u);
}

std::string holds_store(const char* fragment) {
  return std::string("holds a machine-learning model store (") + fragment + "), may hold unrecoverable local training";
}

constexpr const char* kHoldsNeuralCache = "holds a compiled neural-engine model cache (com.apple.e5rt.e5bundlecache)";

// A folder that holds a model store or a neural-engine cache would take it along.
TEST(ProtectedCategories, FoldersHoldingProtectedData) {
  const ScopedHome home;
  const fs::path h = home.path();
  fs::create_directories(h / "a/.cache/huggingface");
  fs::create_directories(h / "b/.cache/torch/hub/checkpoints");
  fs::create_directories(h / "c/.cache/torch/checkpoints");
  fs::create_directories(h / "d/Library/Caches/huggingface");
  fs::create_directories(h / "e/.cache");
  fs::create_directories(h / "elsewhere/models");
  fs::create_directories(h / "f/.ollama");
  fs::create_symlink(h / "elsewhere/models", h / "f/.ollama/models");
  fs::create_directories(h / "g/.ollama");
  fs::create_symlink(h / "missing", h / "g/.ollama/models");
  fs::create_directories(h / "n1/com.apple.e5rt.e5bundlecache");
  fs::create_directories(h / "n2");
  write_file(h / "n2/com.apple.e5rt.e5bundlecache", "");
  fs::create_directories(h / "n3");
  fs::create_directory_symlink(h / "n1/com.apple.e5rt.e5bundlecache", h / "n3/com.apple.e5rt.e5bundlecache");

  const struct {
    fs::path path;
    ForUninstall mode;
    std::optional<std::string> reason;
  } cases[] = {
      {h / "a/.cache", kNormal, holds_store("/.cache/huggingface")},
      {h / "a/.cache", kUninstall, holds_store("/.cache/huggingface")},
      {h / "b/.cache", kNormal, holds_store("/.cache/torch/hub/checkpoints")},
      {h / "b/.cache/torch", kNormal, holds_store("/.cache/torch/hub/checkpoints")},
      {h / "b/.cache/torch/hub", kNormal, holds_store("/.cache/torch/hub/checkpoints")},
      {h / "c/.cache/torch", kNormal, holds_store("/.cache/torch/checkpoints")},
      {h / "d/Library", kNormal, holds_store("/Library/Caches/huggingface")},
      {h / "d/Library/Caches", kNormal, holds_store("/Library/Caches/huggingface")},
      {h / "f/.ollama", kNormal, holds_store("/.ollama/models")},  // a link to a folder counts
      {h / "e/.cache", kNormal, std::nullopt},
      {h / "g/.ollama", kNormal, std::nullopt},  // a dangling link does not
      {h / "a", kNormal, std::nullopt},
      {h / "n1", kNormal, kHoldsNeuralCache},
      {h / "n1", kUninstall, std::nullopt},
      {h / "n3", kNormal, kHoldsNeuralCache},
      {h / "n2", kNormal, std::nullopt},  // a file of that name is no cache folder
  };
  for (const auto& c : cases) {
    EXPECT_EQ(safety::check_protected_in(c.path.string(), c.mode), c.reason)
        << c.path << (c.mode == kUninstall ? " (uninstall)" : "");
  }
}

}  // namespace
}  // namespace velloran_test

#include "attribution.hpp"
#include "files.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/stringpiece.h>
#include <unicode/utf8.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <array>
#include <memory>
#include <system_error>

#include "home.hpp"
#include "logging.hpp"
#include "paths.hpp"
#include "property_list.hpp"
#include "text.hpp"

namespace velloran_core::attribution {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;
using types::Owner;
using types::OwnerKind;

constexpr std::string_view kTarget = "velloran_core::attribution";

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// The extension of a file name: the text after its last ".", unless that dot is the first
// character (".app" is a hidden file without extension).
std::optional<std::string_view> extension_of(std::string_view file_name) {
  const size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || file_name == "..") return std::nullopt;
  return file_name.substr(dot + 1);
}

bool is_app_name(std::string_view file_name) {
  const auto ext = extension_of(file_name);
  return ext && ascii_iequal(*ext, "app");
}

// The file name without its extension.
std::string_view stem_of(std::string_view file_name) {
  const size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || file_name == "..") return file_name;
  return file_name.substr(0, dot);
}

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

fs::path canonical_or_as_is(const fs::path& p) {
  std::error_code ec;
  fs::path canonical = fs::canonical(p, ec);
  return ec ? p : canonical;
}

// The property list of a bundle: Contents/Info.plist, or for a wrapped (iOS-style) bundle the
// Info.plist of the first Wrapper/*.app that has one.
std::optional<fs::path> property_list_of(const fs::path& bundle) {
  fs::path contents = bundle / "Contents" / "Info.plist";
  if (is_file(contents)) return contents;
  std::optional<fs::path> found;
  files::for_each_entry(bundle / "Wrapper", [&](const fs::directory_entry& entry) {
    if (found || !is_app_name(entry.path().filename().native())) return;
    fs::path inner = entry.path() / "Info.plist";
    if (is_file(inner)) found = std::move(inner);
  });
  return found;
}

// The text value of `key` in a dictionary, as valid UTF-8; absent when missing or not a text.
std::optional<std::string> text_value(const property_list::Dictionary& dict, const char* key) {
  auto value = dict.text(key);
  if (!value) return std::nullopt;
  return text::display_text(*value);
}

// Folder names of developer tools, and the tool they belong to.
constexpr std::array<std::pair<std::string_view, std::string_view>, 28> kDeveloperTools = {{
    {"uv"sv, "uv"sv},
    {".m2"sv, "Maven"sv},
    {"pip"sv, "pip"sv},
    {".npm"sv, "npm"sv},
    {".bun"sv, "Bun"sv},
    {".yarn"sv, "Yarn"sv},
    {"torch"sv, "PyTorch"sv},
    {".cargo"sv, "Cargo (Rust)"sv},
    {".rustup"sv, "Cargo (Rust)"sv},
    {".nuget"sv, "NuGet"sv},
    {".pyenv"sv, "pyenv"sv},
    {".turbo"sv, "Turborepo"sv},
    {".gradle"sv, "Gradle"sv},
    {".docker"sv, "Docker"sv},
    {"Homebrew"sv, "Homebrew"sv},
    {"homebrew"sv, "Homebrew"sv},
    {"go-build"sv, "Go"sv},
    {"node-gyp"sv, "node-gyp"sv},
    {"electron"sv, "Electron"sv},
    {".composer"sv, "Composer"sv},
    {"puppeteer"sv, "Puppeteer"sv},
    {"typescript"sv, "TypeScript"sv},
    {"DerivedData"sv, "Xcode"sv},
    {"CoreSimulator"sv, "Xcode"sv},
    {"XCTestDevices"sv, "Xcode"sv},
    {".pnpm-store"sv, "pnpm"sv},
    {"huggingface"sv, "Hugging Face"sv},
    {".parcel-cache"sv, "Parcel"sv},
}};

// Well-known applications, for when the application itself is not installed (or not found).
constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kKnownIdentifiers = {{
    {"com.apple.mail"sv, "Mail"sv},
    {"com.apple.Music"sv, "Music"sv},
    {"com.apple.iTunes"sv, "Music"sv},
    {"com.apple.Safari"sv, "Safari"sv},
    {"com.apple.dt.Xcode"sv, "Xcode"sv},
    {"com.spotify.client"sv, "Spotify"sv},
    {"org.videolan.vlc"sv, "VLC"sv},
    {"us.zoom.xos"sv, "Zoom"sv},
    {"com.google.Chrome"sv, "Google Chrome"sv},
    {"com.brave.Browser"sv, "Brave Browser"sv},
    {"org.mozilla.firefox"sv, "Firefox"sv},
    {"com.microsoft.edgemac"sv, "Microsoft Edge"sv},
    {"com.tinyspeck.slackmacgap"sv, "Slack"sv},
    {"com.microsoft.VSCode"sv, "Visual Studio Code"sv},
    {"com.microsoft.teams2"sv, "Microsoft Teams"sv},
    {"com.hnc.Discord"sv, "Discord"sv},
    {"com.figma.Desktop"sv, "Figma"sv},
    {"com.docker.docker"sv, "Docker Desktop"sv},
    {"com.electron.dockerdesktop"sv, "Docker Desktop"sv},
    {"com.postmanlabs.mac"sv, "Postman"sv},
    {"com.jetbrains.intellij"sv, "IntelliJ IDEA"sv},
    {"com.sublimetext.4"sv, "Sublime Text"sv},
    {"com.github.GitHubClient"sv, "GitHub Desktop"sv},
    {"com.1password.1password"sv, "1Password"sv},
}};

struct BrowserRow {
  std::string_view fragment;
  std::string_view name;
  std::string_view bundle_id;
};

// Browser profile locations: the first fragment found in the path names the browser.
constexpr std::array<BrowserRow, 6> kBrowsers = {{
    {"Google/Chrome"sv, "Google Chrome"sv, "com.google.Chrome"sv},
    {"BraveSoftware"sv, "Brave Browser"sv, "com.brave.Browser"sv},
    {"Microsoft Edge"sv, "Microsoft Edge"sv, "com.microsoft.edgemac"sv},
    {"Arc/User Data"sv, "Arc"sv, "company.thebrowser.Browser"sv},
    {"Caches/Firefox"sv, "Firefox"sv, "org.mozilla.firefox"sv},
    {"Firefox/Profiles"sv, "Firefox"sv, "org.mozilla.firefox"sv},
}};

// Leading identifier words that say nothing about the vendor ("com" in com.example.tool).
constexpr std::array<std::string_view, 9> kGenericWords = {"com"sv, "org"sv, "net"sv, "app"sv, "dev"sv,
                                                           "io"sv,  "co"sv,  "us"sv,  "de"sv};

// Identifiers that belong to the system or to updaters that outlive their applications, so a
// folder named by one is never a remnant.
constexpr std::array<std::string_view, 5> kNeverRemnant = {
    "com.apple."sv, "com.google.keystone"sv, "com.microsoft.autoupdate"sv, "com.oracle.java"sv, "org.openjdk"sv};

std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

bool is_identifier_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// A reverse-DNS bundle identifier: three or more non-empty dot-separated parts of ASCII letters,
// digits, "-" and "_".
bool is_identifier(std::string_view text) {
  size_t parts = 1;
  size_t part_length = 0;
  for (const char c : text) {
    if (c == '.') {
      if (part_length == 0) return false;
      ++parts;
      part_length = 0;
    } else if (is_identifier_char(c)) {
      ++part_length;
    } else {
      return false;
    }
  }
  return parts >= 3 && part_length > 0;
}

bool is_generic_word(std::string_view part) {
  std::string lower(part);
  for (char& c : lower) c = ascii_lower(c);
  return std::find(kGenericWords.begin(), kGenericWords.end(), lower) != kGenericWords.end();
}

// A readable name made from an identifier: the vendor and product words, title-cased
// (com.example.widget-maker gives "Example Widget-maker").
std::string name_from_identifier(std::string_view identifier) {
  const auto parts = split_dots(identifier);
  auto first = std::find_if_not(parts.begin(), parts.end(), is_generic_word);
  if (first == parts.end()) first = parts.begin();
  std::string name;
  for (auto it = first; it != parts.end(); ++it) {
    if (!name.empty()) name.push_back(' ');
    name += title_case(*it);
  }
  return name;
}

void strip_all(std::string_view& text, std::string_view suffix) {
  while (text.ends_with(suffix)) text.remove_suffix(suffix.size());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Installed applications

std::vector<fs::path> InstalledApps::search_folders(const platform::SystemLayout& layout,
                                                    const std::optional<fs::path>& home) {
  std::vector<fs::path> folders = {
      layout.path("/Applications"),
      layout.path("/System/Applications"),
      layout.path("/System/Applications/Utilities"),
      layout.path("/Applications/Utilities"),
      layout.path("/Applications/Setapp"),
  };
  if (home) folders.push_back(*home / "Applications");
  return folders;
}

std::vector<fs::path> InstalledApps::cask_folders(const platform::SystemLayout& layout) {
  return {layout.path("/opt/homebrew/Caskroom"), layout.path("/usr/local/Caskroom")};
}

InstalledApps InstalledApps::discover() { return discover(platform::SystemLayout::current(), home::home_folder()); }

InstalledApps InstalledApps::discover(const platform::SystemLayout& layout, const std::optional<fs::path>& home) {
  return discover_in(search_folders(layout, home), cask_folders(layout));
}

InstalledApps InstalledApps::discover_in(std::span<const fs::path> folders, std::span<const fs::path> cask_folders) {
  InstalledApps apps;
  for (const auto& folder : folders) collect_apps(folder, apps);
  // Caskroom/<cask>/<version>/<bundle>.app
  for (const auto& caskroom : cask_folders) {
    files::for_each_entry(caskroom, [&](const fs::directory_entry& cask) {
      files::for_each_entry(cask.path(),
                            [&](const fs::directory_entry& version) { collect_apps(version.path(), apps); });
    });
  }
  return apps;
}

void collect_apps(const fs::path& folder, InstalledApps& apps) {
  files::for_each_entry(folder, [&](const fs::directory_entry& entry) {
    if (!is_app_name(entry.path().filename().native())) return;
    auto bundle = read_app_bundle(entry.path());
    if (!bundle) return;
    fs::path location = canonical_or_as_is(entry.path());
    const bool known = std::any_of(apps.installs.begin(), apps.installs.end(),
                                   [&](const auto& install) { return paths::same_path(install.second, location); });
    if (!known) apps.installs.emplace_back(bundle->bundle_id, std::move(location));
    // The bundle read last names the identifier, even when its location was already known.
    apps.names.insert_or_assign(std::move(bundle->bundle_id), std::move(bundle->display_name));
  });
}

std::optional<AppBundle> read_app_bundle(const fs::path& bundle) {
  const auto list_file = property_list_of(bundle);
  if (!list_file) return std::nullopt;
  const auto info = property_list::Dictionary::read(*list_file);
  if (!info) return std::nullopt;

  auto bundle_id = text_value(*info, "CFBundleIdentifier");
  if (!bundle_id) return std::nullopt;
  std::optional<std::string> name = text_value(*info, "CFBundleDisplayName");
  if (!name) name = text_value(*info, "CFBundleName");
  // The bundle's own name also when its path ends in "/" or "/." (where filename() is empty).
  if (!name) name = text::display_text(stem_of(paths::last_name(bundle.native()).value_or(std::string_view())));
  return AppBundle{std::move(*bundle_id), std::move(*name)};
}

std::optional<std::string_view> InstalledApps::display_name(std::string_view bundle_id) const {
  const auto it = names.find(bundle_id);
  if (it == names.end()) return std::nullopt;
  return std::string_view(it->second);
}

std::optional<fs::path> InstalledApps::other_install(std::string_view bundle_id, const fs::path& location) const {
  const fs::path here = canonical_or_as_is(location);
  for (const auto& [id, installed_at] : installs) {
    if (ascii_iequal(id, bundle_id) && !paths::same_path(installed_at, here)) return installed_at;
  }
  return std::nullopt;
}

bool InstalledApps::covers(std::string_view name) const {
  if (names.empty()) return false;
  if (names.contains(name)) return true;
  for (const auto& [key, display] : names) {
    const std::string_view id = key;
    // The name lies below an installed identifier (a helper or extension of it) ...
    if (name.size() > id.size() && name.starts_with(id) && name[id.size()] == '.') return true;
    // ... or above one (the vendor prefix of an installed application).
    if (id.size() > name.size() && id.starts_with(name) && id[name.size()] == '.') return true;
  }
  return false;
}

bool InstalledApps::is_plain_component(std::string_view text) {
  return !text.empty() && text != "." && text != ".." && text.find('/') == std::string_view::npos &&
         text.find('\0') == std::string_view::npos;
}

// ---------------------------------------------------------------------------------------------
// Owner attribution

Attribution Attribution::discover() {
  Attribution attribution{InstalledApps::discover()};
  logging::debug(kTarget, "installed applications discovered",
                 {{"bundles", attribution.installed.installs.size()}, {"apps", attribution.installed.names.size()}});
  return attribution;
}

std::optional<Owner> Attribution::owner_for(const fs::path& path) const {
  const std::string text = text::display_text(path);

  if (text.find("Library/Developer/Xcode") != std::string::npos) {
    return Owner{"Xcode", std::nullopt, OwnerKind::DeveloperTool};
  }

  // Rule 2 walks the components; the last one ("." pieces aside) is the file name for rule 3.
  // Split by hand: this runs for every item of a scan.
  std::string_view file_name;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view component = std::string_view(text).substr(start, end - start);
    start = end + 1;
    if (component.empty() || component == ".") continue;
    for (const auto& [folder, tool] : kDeveloperTools) {
      if (component == folder) return Owner{std::string(tool), std::nullopt, OwnerKind::DeveloperTool};
    }
    file_name = component;
  }
  // No file name: the root, an empty path, or one ending in "..".
  if (file_name.empty() || file_name == "..") return std::nullopt;
  strip_all(file_name, ".plist");
  strip_all(file_name, ".savedState");

  if (is_identifier(file_name)) {
    const OwnerKind kind = file_name.starts_with("com.apple.") ? OwnerKind::System : OwnerKind::App;
    std::string name;
    if (const auto installed_name = installed.display_name(file_name)) {
      name = *installed_name;
    } else if (const auto known = std::find_if(kKnownIdentifiers.begin(), kKnownIdentifiers.end(),
                                               [&](const auto& row) { return row.first == file_name; });
               known != kKnownIdentifiers.end()) {
      name = known->second;
    } else {
      name = name_from_identifier(file_name);
    }
    return Owner{std::move(name), std::string(file_name), kind};
  }

  for (const auto& row : kBrowsers) {
    if (text.find(row.fragment) != std::string::npos) {
      return Owner{std::string(row.name), std::string(row.bundle_id), OwnerKind::App};
    }
  }
  return std::nullopt;
}

bool Attribution::is_remnant(std::string_view name) const {
  if (installed.names.size() < 10) return false;
  for (const std::string_view prefix : kNeverRemnant) {
    if (name.starts_with(prefix)) return false;
  }
  // Dropbox has shipped under two identifier families; data of one is not a remnant while the
  // other is installed.
  const auto any_installed_with_prefix = [&](std::string_view prefix) {
    return std::any_of(installed.names.begin(), installed.names.end(),
                       [&](const auto& entry) { return std::string_view(entry.first).starts_with(prefix); });
  };
  if (name.starts_with("com.dropbox.") && any_installed_with_prefix("com.getdropbox.")) return false;
  if (name.starts_with("com.getdropbox.") && any_installed_with_prefix("com.dropbox.")) return false;
  return !installed.covers(name);
}

std::string title_case(std::string_view word) {
  if (word.empty()) return {};
  int32_t end = 0;
  UChar32 first = 0;
  U8_NEXT(word.data(), end, static_cast<int32_t>(std::min<size_t>(word.size(), 4)), first);
  if (first < 0) return std::string(word);  // not UTF-8 at the start: nothing to map
  std::string out;
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  // The root locale, so that the name does not depend on the user's language.
  icu::CaseMap::utf8ToUpper("", 0, icu::StringPiece(word.data(), end), sink, nullptr, status);
  if (U_FAILURE(status)) return std::string(word);
  out.append(word.substr(static_cast<size_t>(end)));
  return out;
}

}  // namespace velloran_core::attribution

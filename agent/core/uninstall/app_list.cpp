#include "uninstall/app_list.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "attribution.hpp"
#include "files.hpp"
#include "home.hpp"
#include "machine.hpp"
#include "paths.hpp"
#include "text.hpp"

namespace velloran_core::uninstall {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

struct Vendor {
  std::string_view name;
  std::initializer_list<std::string_view> id_prefixes;     // against the lower-cased identifier
  std::initializer_list<std::string_view> name_fragments;  // inside the lower-cased display name
};

// Tried in this order.
const std::array<Vendor, 6>& vendors() {
  static const std::array<Vendor, 6> table = {{
      {"ESET"sv, {"com.eset."sv}, {"eset endpoint"sv, "eset management agent"sv, "eset remote administrator"sv}},
      {"Jamf"sv, {"com.jamf."sv, "com.jamfsoftware."sv}, {"jamf connect"sv, "jamf protect"sv, "jamf self service"sv}},
      {"CrowdStrike"sv, {"com.crowdstrike."sv}, {"crowdstrike"sv, "falcon"sv}},
      {"SentinelOne"sv, {"com.sentinelone."sv, "com.sentinel-labs."sv}, {"sentinelone"sv, "sentinel agent"sv}},
      {"Palo Alto Networks"sv, {"com.paloaltonetworks."sv}, {"globalprotect"sv}},
      {"Cisco"sv,
       {"com.cisco.anyconnect"sv, "com.cisco.secureclient"sv},
       {"cisco secure client"sv, "cisco anyconnect"sv}},
  }};
  return table;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// "app" in any ASCII case after the last "." of the name (a leading dot starts a hidden name,
// not an extension).
bool has_app_extension(std::string_view file_name) {
  const size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return ascii_iequal(file_name.substr(dot + 1), "app");
}

}  // namespace

bool is_apple_identifier(std::string_view bundle_id) {
  constexpr std::string_view kApple = "com.apple";
  if (bundle_id.size() < kApple.size() || !ascii_iequal(bundle_id.substr(0, kApple.size()), kApple)) return false;
  return bundle_id.size() == kApple.size() || bundle_id[kApple.size()] == '.';
}

std::optional<std::string> requires_vendor_uninstaller(std::string_view bundle_id, std::string_view name) {
  const std::string id = text::lower_case(bundle_id);
  const std::string lower_name = text::lower_case(name);
  for (const auto& vendor : vendors()) {
    const bool by_id = std::any_of(vendor.id_prefixes.begin(), vendor.id_prefixes.end(),
                                   [&](std::string_view prefix) { return id.starts_with(prefix); });
    const bool by_name =
        std::any_of(vendor.name_fragments.begin(), vendor.name_fragments.end(),
                    [&](std::string_view fragment) { return lower_name.find(fragment) != std::string::npos; });
    if (by_id || by_name) return std::string(vendor.name);
  }
  return std::nullopt;
}

std::vector<AppListing> list_apps() { return list_apps(platform::SystemLayout::current(), home::home_folder()); }

std::vector<AppListing> list_apps(const platform::SystemLayout& layout, const std::optional<fs::path>& home) {
  std::vector<fs::path> folders = {layout.path("/Applications"), layout.path("/Applications/Utilities")};
  if (home) folders.push_back(paths::join(*home, "Applications"));

  std::vector<AppListing> apps;
  for (const auto& folder : folders) {
    files::for_each_entry(folder, [&](const fs::directory_entry& entry) {
      if (!has_app_extension(entry.path().filename().native())) return;
      // The path travels to the application as display text and comes back as the path to
      // remove: with bytes that are not UTF-8 it could come back naming another bundle.
      if (!text::is_valid_utf8(entry.path().native())) return;
      auto bundle = attribution::read_app_bundle(entry.path());
      if (!bundle) return;
      if (is_apple_identifier(bundle->bundle_id)) return;
      if (bundle->bundle_id == kOwnBundleId) return;
      if (requires_vendor_uninstaller(bundle->bundle_id, bundle->display_name)) return;
      apps.push_back(AppListing{std::move(bundle->display_name), std::move(bundle->bundle_id), entry.path(),
                                std::nullopt, std::nullopt});
    });
  }

  // By name as the user reads it: lower-cased by the full Unicode mapping, then byte order.
  std::vector<std::pair<std::string, AppListing>> keyed;
  keyed.reserve(apps.size());
  for (auto& app : apps) keyed.emplace_back(text::lower_case(app.name), std::move(app));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  // The same bundle read through two search folders (a home folder of "/") sorts next to
  // itself; only the first reading stays.
  std::vector<AppListing> listed;
  listed.reserve(keyed.size());
  for (auto& [key, app] : keyed) {
    if (!listed.empty() && paths::same_path(listed.back().path, app.path)) continue;
    listed.push_back(std::move(app));
  }

  std::vector<fs::path> bundle_paths;
  bundle_paths.reserve(listed.size());
  for (const auto& app : listed) bundle_paths.push_back(app.path);
  const auto usage = machine::spotlight_app_usage(bundle_paths);
  for (size_t i = 0; i < listed.size() && i < usage.size(); ++i) {
    if (usage[i].last_used && *usage[i].last_used <= static_cast<uint64_t>(INT64_MAX))
      listed[i].last_used_epoch = static_cast<int64_t>(*usage[i].last_used);
    listed[i].size_bytes = usage[i].physical_size;
  }
  return listed;
}

}  // namespace velloran_core::uninstall

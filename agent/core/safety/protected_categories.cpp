#include "safety/protected_categories.hpp"

#include <array>
#include <filesystem>
#include <system_error>
#include <vector>

#include "text.hpp"

namespace velloran_core::safety {
namespace {

using text::lower_case;

using namespace std::string_view_literals;

// Where models live that were downloaded at great cost or trained locally and may exist
// nowhere else.
constexpr std::array kModelStores = {
    "/.cache/huggingface"sv,
    "/Library/Caches/huggingface"sv,
    "/.huggingface"sv,
    "/.cache/torch/hub/checkpoints"sv,
    "/.cache/torch/checkpoints"sv,
    "/.ollama/models"sv,
    "/.lmstudio/models"sv,
    "/.cache/lm-studio"sv,
};

// Parts of the model stores that only hold downloads the tools fetch again on demand.
constexpr std::array kRedownloadableModelCaches = {
    "/.cache/huggingface/hub"sv,
    "/.cache/huggingface/xet"sv,
    "/Library/Caches/huggingface/hub"sv,
    "/Library/Caches/huggingface/xet"sv,
};

// Settings and notes of the system, compared with the lower-cased path.
constexpr std::array kProtectedKeywords = {
    "systemsettings"sv, "systempreferences"sv, "controlcenter"sv, "com.apple.settings"sv, "com.apple.notes"sv,
};

// Compiled models of the neural engine; rebuilding them is slow, and uninstalling an
// application is the one time they may go.
constexpr std::string_view kNeuralEngineCache = "com.apple.e5rt.e5bundlecache";

// Personal data and system state, compared with the path exactly as written.
constexpr std::array kUserDataFragments = {
    "/Library/Keychains"sv,
    "/Library/Mobile Documents"sv,
    "/Library/Messages"sv,
    "/Library/Mail"sv,
    "/Library/Calendars"sv,
    "/Library/Contacts"sv,
    "/Library/Accounts"sv,
    "/Library/Caches/GIPPseudonymousID"sv,
    "/Library/Caches/CCTClearcutLogger"sv,
    "com.apple.dock.plist"sv,
    "com.apple.finder.plist"sv,
    "com.apple.Bluetooth"sv,
    "com.apple.wifi"sv,
    "com.apple.icloud"sv,
    "com.apple.CoreAudio"sv,
};

// Applications the system cannot work without; never touched, not even when uninstalling.
constexpr std::array kSystemCriticalPrefixes = {
    "com.apple.finder"sv,
    "com.apple.dock"sv,
    "com.apple.Safari"sv,
    "com.apple.mail"sv,
    "com.apple.systempreferences"sv,
    "com.apple.SystemSettings"sv,
    "com.apple.controlcenter"sv,
    "com.apple.Spotlight"sv,
    "com.apple.notificationcenterui"sv,
    "com.apple.loginwindow"sv,
    "com.apple.SecurityAgent"sv,
    "com.apple.CoreServices"sv,
    "com.apple.SystemUIServer"sv,
    "com.apple.backgroundtaskmanagement"sv,
    "com.apple.loginitems"sv,
    "com.apple.security"sv,
    "com.apple.keychain"sv,
    "com.apple.trustd"sv,
    "com.apple.securityd"sv,
    "com.apple.cloudd"sv,
    "com.apple.iCloud"sv,
    "com.apple.WiFi"sv,
    "com.apple.Bluetooth"sv,
    "com.apple.inputmethod."sv,
    "com.apple.TextInput"sv,
};

// Applications whose data is precious (password managers, AI tools, VPNs, editors,
// terminals, virtual machines, messengers): kept unless the application itself goes.
constexpr std::array kDataProtectedPrefixes = {
    "com.1password"sv,
    "com.agilebits.onepassword"sv,
    "com.lastpass"sv,
    "com.dashlane"sv,
    "com.bitwarden"sv,
    "com.authy"sv,
    "com.yubico"sv,
    "com.anthropic"sv,
    "com.openai"sv,
    "com.lmstudio"sv,
    "com.ollama"sv,
    "com.todesktop.cursor"sv,
    "com.codeium.windsurf"sv,
    "com.raycast"sv,
    "com.tailscale"sv,
    "com.wireguard"sv,
    "com.openvpn"sv,
    "net.shadowsocks"sv,
    "com.v2ray"sv,
    "com.nordvpn"sv,
    "com.expressvpn"sv,
    "com.jetbrains"sv,
    "com.microsoft.VSCode"sv,
    "com.sublimetext"sv,
    "com.apple.dt."sv,
    "com.googlecode.iterm2"sv,
    "net.kovidgoyal.kitty"sv,
    "io.alacritty"sv,
    "com.github.wez.wezterm"sv,
    "dev.warp"sv,
    "com.docker"sv,
    "com.utmapp"sv,
    "com.vmware.fusion"sv,
    "com.parallels"sv,
    "org.virtualbox"sv,
    "com.tencent.xinWeChat"sv,
    "com.tencent.qq"sv,
    "us.zoom"sv,
    "com.microsoft.teams"sv,
    "com.tinyspeck.slackmacgap"sv,
    "com.hnc.Discord"sv,
    "ph.telegra.Telegraph"sv,
};

constexpr std::string_view kContainers = "/Library/Containers/";
constexpr std::string_view kGroupContainers = "/Library/Group Containers/";

template <size_t N>
std::vector<std::string> lower_all(const std::array<std::string_view, N>& list) {
  std::vector<std::string> out;
  out.reserve(N);
  for (const std::string_view entry : list) out.push_back(text::lower_case(entry));
  return out;
}

// A model-store fragment cut at one of its inner "/": a path that ends with the head and
// has the rest inside it holds the store.
struct StoreSplit {
  std::string head_lower;
  std::string_view rest;
  std::string_view fragment;
};

struct Tables {
  std::vector<std::string> model_stores = lower_all(kModelStores);
  std::vector<std::string> redownloadable = lower_all(kRedownloadableModelCaches);
  std::vector<std::string> system_critical = lower_all(kSystemCriticalPrefixes);
  std::vector<std::string> data_protected = lower_all(kDataProtectedPrefixes);
  std::string neural_engine_fragment = text::lower_case(std::string("/").append(kNeuralEngineCache));
  std::vector<StoreSplit> store_splits = [] {
    std::vector<StoreSplit> splits;
    for (const std::string_view fragment : kModelStores) {
      for (size_t slash = fragment.find('/', 1); slash != std::string_view::npos;
           slash = fragment.find('/', slash + 1)) {
        splits.push_back({text::lower_case(fragment.substr(0, slash)), fragment.substr(slash + 1), fragment});
      }
    }
    return splits;
  }();
};

const Tables& tables() {
  static const Tables t;
  return t;
}

bool exists_following_links(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::status(path, ec));
}

bool is_folder_following_links(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(std::filesystem::status(path, ec));
}

std::string joined(std::string_view path, std::string_view rest) {
  std::string out(path);
  out += '/';
  out += rest;
  return out;
}

// Where to start looking for a fragment of `size` bytes so that only the occurrences ending
// past `from` are found (all of them for 0).
size_t search_start(size_t from, size_t size) { return from >= size ? from - size + 1 : 0; }

// fragment_matches, for the occurrences ending past `from` only.
bool fragment_matches_from(std::string_view path, std::string_view fragment, size_t from) {
  for (size_t at = path.find(fragment, search_start(from, fragment.size())); at != std::string_view::npos;
       at = path.find(fragment, at + 1)) {
    const size_t end = at + fragment.size();
    if (end == path.size() || path[end] == '/') return true;
  }
  return false;
}

// `from_lower`: where the text not yet judged begins in `lower` (see check). A store that
// shows is looked up against the re-downloadable caches in the whole text: a folder exempt from
// this step passes however many stores its text names, and so does everything below it.
std::optional<std::string> model_store_reason(std::string_view path, std::string_view lower, size_t from_lower,
                                              bool look_inside) {
  const Tables& t = tables();
  const auto exempt = [&] {
    for (const std::string& cache : t.redownloadable) {
      if (fragment_matches(lower, cache)) return true;
    }
    return false;
  };
  for (size_t i = 0; i < kModelStores.size(); ++i) {
    if (fragment_matches_from(lower, t.model_stores[i], from_lower)) {
      if (exempt()) return std::nullopt;
      return "machine-learning model store, may hold unrecoverable local training: " + std::string(kModelStores[i]);
    }
  }
  // A folder that holds a store (a home's ".cache" holding "huggingface") would take the
  // store with it.
  if (!look_inside || exempt()) return std::nullopt;
  for (const StoreSplit& split : t.store_splits) {
    if (lower.ends_with(split.head_lower) && exists_following_links(joined(path, split.rest))) {
      return "holds a machine-learning model store (" + std::string(split.fragment) +
             "), may hold unrecoverable local training";
    }
  }
  return std::nullopt;
}

bool starts_with_any(const std::string& lower_id, const std::vector<std::string>& lower_prefixes) {
  for (const std::string& prefix : lower_prefixes) {
    if (lower_id.starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace

bool fragment_matches(std::string_view path, std::string_view fragment) {
  return fragment_matches_from(path, fragment, 0);
}

std::optional<std::string> extract_bundle_id(std::string_view path) {
  std::string_view rest;
  if (const size_t at = path.find(kContainers); at != std::string_view::npos) {
    rest = path.substr(at + kContainers.size());
  } else if (const size_t group = path.find(kGroupContainers); group != std::string_view::npos) {
    rest = path.substr(group + kGroupContainers.size());
  } else {
    return std::nullopt;
  }
  // The identifier is one component; a second "/Library/Containers/" further on begins with
  // "/" and therefore already lies past it.
  return std::string(rest.substr(0, rest.find('/')));
}

bool is_system_critical(std::string_view bundle_id) {
  return starts_with_any(text::lower_case(bundle_id), tables().system_critical);
}

bool is_data_protected(std::string_view bundle_id) {
  return starts_with_any(text::lower_case(bundle_id), tables().data_protected);
}

namespace {

// The tests in their order. `from` and `from_lower` are 0 for a path judged on its own, and
// the length of the folder's part of `path` and `lower` for an entry whose folder passed every
// test. A fragment that fires for the entry then shows past that part, so each search finds only
// the occurrences that end past it. The whole text is read only where its start decides: whether
// a store that shows lies in a re-downloadable cache, and which container the entry lies in when
// a container's folder shows (else the entry lies in its folder's container, which passed).
std::optional<std::string> check(std::string_view path, std::string_view lower, size_t from, size_t from_lower,
                                 ForUninstall for_uninstall, bool look_inside) {
  const Tables& t = tables();

  if (auto reason = model_store_reason(path, lower, from_lower, look_inside)) return reason;

  for (const std::string_view keyword : kProtectedKeywords) {
    if (lower.find(keyword, search_start(from_lower, keyword.size())) != std::string::npos)
      return "contains protected keyword: " + std::string(keyword);
  }

  if (for_uninstall == ForUninstall::no) {
    if (fragment_matches_from(lower, t.neural_engine_fragment, from_lower)) {
      return "compiled neural-engine model cache: " + std::string(kNeuralEngineCache);
    }
    if (look_inside && is_folder_following_links(joined(path, kNeuralEngineCache))) {
      return "holds a compiled neural-engine model cache (" + std::string(kNeuralEngineCache) + ")";
    }
  }

  for (const std::string_view fragment : kUserDataFragments) {
    if (path.find(fragment, search_start(from, fragment.size())) != std::string_view::npos)
      return "protected user data: " + std::string(fragment);
  }

  const bool container_shows =
      from == 0 || path.find(kContainers, search_start(from, kContainers.size())) != std::string_view::npos ||
      path.find(kGroupContainers, search_start(from, kGroupContainers.size())) != std::string_view::npos;
  if (const std::optional<std::string> bundle_id = container_shows ? extract_bundle_id(path) : std::nullopt) {
    if (is_system_critical(*bundle_id)) return "system-critical app: " + *bundle_id;
    if (for_uninstall == ForUninstall::no && is_data_protected(*bundle_id)) return "data-protected app: " + *bundle_id;
  }

  return std::nullopt;
}

}  // namespace

std::optional<std::string> check_protected_in(std::string_view path, ForUninstall for_uninstall) {
  return check(path, text::lower_case(path), 0, 0, for_uninstall, true);
}

std::optional<std::string> check_protected_text_below(std::string_view path, std::string_view lower, size_t folder,
                                                      size_t folder_lower, ForUninstall for_uninstall) {
  return check(path, lower, folder, folder_lower, for_uninstall, false);
}

}  // namespace velloran_core::safety

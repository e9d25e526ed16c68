// The demonstration's sample content: the scan's results and the explorer's listings.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QtGlobal>

#include "app_state.hpp"
#include "app_state_flows.hpp"
#include "clock.hpp"
#include "demonstration.hpp"
#include "support_folder.hpp"

namespace velloran {
namespace {

// A GiB is 2^30 bytes, so gib(2.31) is 2,480,343,613.44 before truncation and 2,480,343,613 after.
constexpr double kBytesPerGiB = 1'073'741'824.0;
// ItemBuilder multiplies a sample's age in days by this. For example, 34 days gives 2,937,600
// seconds.
constexpr uint64_t kSecondsPerDay = 86'400;

// The sample figures are given in GiB; their byte counts are truncated, not rounded.
uint64_t gib(double size) { return static_cast<uint64_t>(size * kBytesPerGiB); }

// VELLORAN_MOCK_HUGE as a count of generated build artefacts: only a whole decimal integer
// (an optional leading sign, nothing around it) of at least 1 counts.
std::optional<uint64_t> hugeCount() {
  // An unset variable is told apart from a set but empty one here. An empty value passes this
  // check and is then refused at the emptiness test below.
  if (!qEnvironmentVariableIsSet("VELLORAN_MOCK_HUGE")) return std::nullopt;
  const QByteArray raw = qgetenv("VELLORAN_MOCK_HUGE");
  std::string_view text(raw.constData(), static_cast<size_t>(raw.size()));
  // std::from_chars does not accept a leading '+', so one is stripped by hand: "+5" becomes "5".
  // "++5" still starts with '+' after the strip and is refused on the next line.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);  // "-" is left to the parser
  if (text.empty() || text.front() == '+') return std::nullopt;
  int64_t n = 0;
  // A value too large for int64_t gives an error code, and trailing text such as "12a" or "12 "
  // leaves end short of the text's end. Both give nullopt, as do "0" and "-3", which fail the n <
  // 1 test.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (error != std::errc() || end != text.data() + text.size() || n < 1) return std::nullopt;
  return static_cast<uint64_t>(n);
}

ItemOwner owner(std::string name, std::optional<std::string> bundleId, std::string kind) {
  return ItemOwner{std::move(name), std::move(bundleId), std::move(kind)};
}

// Why an item of this category is safe to remove; `n` names its owner, or the item itself.
Evidence evidenceFor(const std::string& category, const std::string& n) {
  if (category == "build_artifact") {
    return {"Compiler output is fully reproducible from your source code",
            "The next build of " + n + " runs from scratch (slower once)", true};
  }
  if (category == "dev_tools") {
    return {"Package caches and build indexes are re-downloaded or rebuilt on demand",
            "The next " + n + " build or install will be slower while it re-fetches", true};
  }
  if (category == "app_remnant") {
    return {n + " is no longer installed; nothing reads this data",
            "If you reinstall the app later, it will start with fresh settings", false};
  }
  if (category == "large_file") {
    return {"This is your file \u2014 surfaced only because of its size",
            "Moved to Trash so you can recover it if needed", false};
  }
  if (category == "installer") {
    return {"The installer is a leftover download", "You'd need to re-download it to reinstall", false};
  }
  if (category == "browser_data") {
    return {"Browser caches are page copies kept to make sites load faster",
            n + " rebuilds its cache as you browse; first loads run slower", true};
  }
  if (category == "logs") {
    return {"Logs are diagnostic history, not app data", "Past diagnostic reports won't be available to support tools",
            true};
  }
  return {"Caches are scratch data apps rebuild on demand", n + " will rebuild its cache on next launch", true};
}

// Ages are counted back from the current whole second.
struct ItemBuilder {
  // Whole seconds since 1970, already floored and clamped at zero by loadMockData.
  uint64_t now;

  // The evidence uses the owner's name when there is an owner and the item's own name otherwise.
  // An empty desc is replaced by the name, so the log item "Google" is described as "Google".
  Item operator()(std::string name, std::string path, double size, std::string category,
                  std::optional<ItemOwner> itemOwner, uint64_t days, bool preselected, std::string desc,
                  std::optional<std::string> toolchain = std::nullopt,
                  std::optional<ItemOwner> heldBy = std::nullopt) const {
    Item item;
    // This line and the next must read name before it is moved at the line below. Moving it first
    // would hand evidenceFor and the description fallback an empty string.
    item.evidence = evidenceFor(category, itemOwner ? itemOwner->name : name);
    item.description = desc.empty() ? name : std::move(desc);
    item.path = std::move(path);
    item.name = std::move(name);
    item.sizeBytes = gib(size);
    item.category = std::move(category);
    // Risk follows preselected alone, whatever the category's own risk text. The "dev_tools" items
    // come out "high" in a "medium" category.
    item.risk = preselected ? "low" : "high";
    item.owner = std::move(itemOwner);
    // The age is clamped rather than subtracted blindly, so an unsigned wrap is avoided. With now
    // = 100,000 and days = 2, age is 172,800 and lastUsedEpoch becomes 0.
    const uint64_t age = days * kSecondsPerDay;
    item.lastUsedEpoch = now > age ? now - age : 0;
    item.needsElevation = false;
    item.preselected = preselected;
    item.toolchain = std::move(toolchain);
    item.heldBy = std::move(heldBy);
    return item;
  }
};

// The total is not passed in. It starts at zero and sums each item's truncated byte count, so it
// can differ from truncating the sum of the GiB figures.
CategoryResult category(std::string key, std::string displayName, std::string summary, std::string risk,
                        bool preselected, std::vector<Item> items) {
  CategoryResult c{std::move(key),  std::move(displayName), std::move(summary), std::move(risk), preselected, 0,
                   std::move(items)};
  for (const Item& item : c.items) c.totalBytes += item.sizeBytes;
  return c;
}

// The helper lambdas give app owners a bundle id, while tools and projects get none. The order of
// the pushes below is the order the categories are listed in.
std::vector<CategoryResult> sampleCategories(const ItemBuilder& item) {
  const auto app = [](const char* name, const char* bundleId) { return owner(name, std::string(bundleId), "app"); };
  const auto tool = [](const char* name) { return owner(name, std::nullopt, "developer_tool"); };
  const auto project = [](const char* name) { return owner(name, std::nullopt, "project"); };
  const auto none = std::optional<ItemOwner>();

  std::vector<CategoryResult> out;
  out.push_back(category("user_cache", "App Caches", "Per-app caches in ~/Library/Caches \u2014 apps rebuild these",
                         "low", true,
                         {item("Google Chrome", "/u/c/google", 2.31, "user_cache",
                               app("Google Chrome", "com.google.Chrome"), 1, true, "Cache: com.google.Chrome"),
                          item("Xcode", "/u/c/xcode", 1.62, "user_cache", app("Xcode", "com.apple.dt.Xcode"), 3, true,
                               "Cache: com.apple.dt.Xcode"),
                          item("Spotify", "/u/c/spotify", 1.1, "user_cache", app("Spotify", "com.spotify.client"), 2,
                               true, "Cache: com.spotify.client"),
                          item("Figma", "/u/c/figma", 0.74, "user_cache", app("Figma", "com.figma.Desktop"), 9, true,
                               "Cache: com.figma.Desktop"),
                          item("Slack", "/u/c/slack", 0.55, "user_cache", app("Slack", "com.tinyspeck.slackmacgap"), 1,
                               true, "Cache: com.tinyspeck.slackmacgap"),
                          item("Telegram", "/u/c/telegram", 0.41, "user_cache",
                               app("Telegram", "ru.keepcoder.Telegram"), 4, true, "Cache: ru.keepcoder.Telegram")}));
  // A browser holds its own cache while it runs.
  const ItemOwner safari = app("Safari", "com.apple.Safari");
  const ItemOwner chrome = app("Google Chrome", "com.google.Chrome");
  const ItemOwner firefox = app("Firefox", "org.mozilla.firefox");
  // Each browser item passes its owner a second time as heldBy, after a null toolchain. The
  // selection in loadMockData can then leave out whatever a running browser holds.
  out.push_back(category(
      "browser_data", "Browser Data", "Page caches from Safari, Chrome and friends \u2014 rebuilt as you browse", "low",
      true,
      {item("Safari", "/b/safari", 1.24, "browser_data", safari, 0, true, "Cache: com.apple.Safari", std::nullopt,
            safari),
       item("Google Chrome", "/b/chrome", 0.86, "browser_data", chrome, 1, true, "Cache, Code Cache, GPUCache",
            std::nullopt, chrome),
       item("Firefox", "/b/firefox", 0.33, "browser_data", firefox, 5, true, "cache2", std::nullopt, firefox)}));
  // The category and its items are all unselected, so each item's risk is "high".
  out.push_back(
      category("dev_tools", "Developer Tools",
               "Xcode DerivedData, Docker, Cargo and npm caches \u2014 rebuilt on demand", "medium", false,
               {item("Xcode", "/d/deriveddata", 6.42, "dev_tools", tool("Xcode"), 2, false, "DerivedData"),
                item("Docker", "/d/docker-buildx", 4.87, "dev_tools", tool("Docker"), 3, false, "buildx build cache"),
                item("Cargo (Rust)", "/d/cargo", 1.55, "dev_tools", tool("Cargo (Rust)"), 1, false, "Registry cache"),
                item("npm", "/d/npm", 0.96, "dev_tools", tool("npm"), 6, false, "_cacache")}));
  // Only these items carry a toolchain. VELLORAN_MOCK_HUGE replaces this list wholesale.
  out.push_back(category("build_artifact", "Build Artifacts", "Compiler output from local projects", "low", true,
                         {item("velloran", "/p/velloran/target", 5.4, "build_artifact", project("velloran"), 0, true,
                               "Rust build output for velloran", "Rust"),
                          item("pembrik", "/p/pembrik/android/build", 1.21, "build_artifact", project("pembrik"), 34,
                               true, "Gradle build output for pembrik", "Gradle"),
                          item("ml-experiments", "/p/ml/.venv", 0.38, "build_artifact", project("ml-experiments"), 87,
                               true, "Python virtual environment for ml-experiments", "Python")}));
  out.push_back(category(
      "large_file", "Large Files", "Files over 100 MB in your home folders \u2014 review before deleting", "high",
      false,
      {item("farewell-final.mp4", "/h/Movies/farewell-final.mp4", 0.31, "large_file", none, 61, false, "In Movies"),
       item("Ubuntu-24.04.iso", "/h/Downloads/ubuntu.iso", 0.29, "large_file", none, 122, false, "In Downloads"),
       item("keynote-recording.mov", "/h/Desktop/keynote.mov", 0.24, "large_file", none, 30, false, "In Desktop"),
       item("quarterly-all-hands-recording-2024-03-uncut-final-final-v2.mov",
            "/h/Movies/quarterly-all-hands-recording-2024-03-uncut-final-final-v2.mov", 0.19, "large_file", none, 95,
            false, "In Movies")}));
  // The two remnant folders share a name and owner but differ in path, and path is what the
  // selection records.
  out.push_back(category(
      "app_remnant", "App Remnants", "Leftover data from apps that are no longer installed", "high", false,
      {item("Docker Desktop", "/r/docker", 2.22, "app_remnant", app("Docker Desktop", "com.docker.docker"), 200, false,
            "Left behind by an uninstalled app"),
       // One uninstalled app leaves two folders of the same name.
       item("Oldvendor Oldeditor", "/r/support/oldeditor", 0.12, "app_remnant",
            app("Oldvendor Oldeditor", "com.oldvendor.oldeditor"), 400, false, "Left behind by an uninstalled app"),
       item("Oldvendor Oldeditor", "/r/containers/oldeditor", 0.05, "app_remnant",
            app("Oldvendor Oldeditor", "com.oldvendor.oldeditor"), 400, false, "Left behind by an uninstalled app")}));
  // Both descriptions are empty and fall back to the names. "Adobe" has no owner, so its evidence
  // names the item itself.
  out.push_back(
      category("logs", "Logs", "Diagnostic logs from apps and the system", "medium", false,
               {item("Google", "/l/google", 0.04, "logs", app("Google Chrome", "com.google.Chrome"), 0, false, ""),
                item("Adobe", "/l/adobe", 0.03, "logs", none, 15, false, "")}));
  out.push_back(category(
      "installer", "Installers", "Downloaded .dmg / .pkg / .iso files in ~/Downloads", "medium", false,
      {item("Signal-desktop-mac-8.15.0.dmg", "/h/Downloads/signal.dmg", 0.26, "installer", none, 18, false,
            "In Downloads"),
       item("Figma-124.3.5.dmg", "/h/Downloads/figma.dmg", 0.21, "installer", none, 44, false, "In Downloads"),
       item("Xcode_15.4_Release_Candidate_Universal.xip", "/h/Downloads/Xcode_15.4_Release_Candidate_Universal.xip",
            0.14, "installer", none, 70, false, "Installer: Xcode_15.4.xip")}));
  return out;
}

// n generated build artefacts, to try the pages on a very long list.
std::vector<Item> generatedArtefacts(const ItemBuilder& item, uint64_t n) {
  // Picked with i % 7 below, so that count must follow the length of this array.
  static const char* const kToolchains[] = {"Rust", "Node", "Gradle", "CocoaPods", "Python", "Maven", ".NET"};
  std::vector<Item> items;
  // Every generated item is pushed, so reserving n avoids repeated growth on very long lists.
  items.reserve(static_cast<size_t>(n));
  for (uint64_t i = 0; i < n; ++i) {
    const std::string index = std::to_string(i);
    const std::string name = "project-" + index;
    const std::string toolchain = kToolchains[i % 7];
    // Sizes cycle through 0.05 to 9.65 GiB. For example, i = 100 gives 100 % 97 = 3, which is 0.35
    // GiB. Ages repeat every 400 days.
    const double size = static_cast<double>(i % 97) / 10.0 + 0.05;
    // Every generated item is preselected, and its path holds its index, so no two generated paths
    // are equal.
    items.push_back(item(name, "/p/project-" + index + "/artifact-" + index, size, "build_artifact",
                         owner(name, std::nullopt, "project"), i % 400, true, toolchain + " build output for " + name,
                         toolchain));
  }
  return items;
}

}  // namespace

// Only the variable's presence counts; any value, even an empty one, turns the demonstration on.
bool demonstrationMode() { return qEnvironmentVariableIsSet("VELLORAN_MOCK"); }

void AppState::Flows::loadMockData(AppState& self) {
  // Assigning the totals also sets the demonstration's purgeable figure.
  self.setDisk(DiskInfo{494'384'795'648, 55'586'156'544, 438'798'639'104});
  // Granted outright, so the demonstration never asks for disk access.
  self.setFullDiskAccess(true);

  // A clock reading at or below zero makes now 0. Every age then clamps to lastUsedEpoch 0.
  const double now = self.clock_.secondsSince1970();
  const ItemBuilder item{now > 0 ? static_cast<uint64_t>(std::floor(now)) : 0};
  // The categories are set before the optional artefact list replaces one of them.
  self.setCategories(sampleCategories(item));

  // Only the first "build_artifact" category is replaced. Its total is summed again by hand
  // because category() is bypassed. The code writes categories_ directly, so it emits
  // categoriesChanged itself, once.
  if (const std::optional<uint64_t> n = hugeCount()) {
    for (CategoryResult& c : self.categories_) {
      if (c.category != "build_artifact") continue;
      c.items = generatedArtefacts(item, *n);
      c.totalBytes = 0;
      for (const Item& generated : c.items) c.totalBytes += generated.sizeBytes;
      emit self.categoriesChanged();
      break;
    }
  }

  // The recommended categories are selected whatever the user's setting, so that the
  // demonstration always shows the same selection (less whatever a running browser holds).
  std::vector<std::string> chosen;
  // Only preselected categories are walked, so the dev_tools, large_file, app_remnant, logs and
  // installer items stay unselected. Items needing elevation or having a holder are skipped, and
  // the path is what gets selected.
  for (const CategoryResult& c : self.categories_) {
    if (!c.preselected) continue;
    for (const Item& sample : c.items) {
      if (!sample.needsElevation && !self.holder(sample)) chosen.push_back(sample.path);
    }
  }
  // The selection is added after the artefact replacement, so the generated items are the ones
  // selected.
  addToSelection(self, chosen);

  // Ready is set last, once disk, categories and selection are in place.
  self.setPhase(Phase::ready());
}

// The path is compared exactly with the home folder, its Projects and its .cache. Any other path,
// including the home folder with a trailing slash, gets the generic project listing built under
// that path.
SampleListing sampleListing(const std::string& path) {
  struct Listed {
    const char* name;
    double size;
  };
  struct TopFile {
    const char* relativePath;
    double size;
  };

  const std::string home = platform::homeFolder();
  std::vector<Listed> listed;
  std::vector<TopFile> top;
  if (path == home) {
    listed = {{"Projects", 61.5}, {"Library", 48.2},  {"Movies", 38.1},   {"Pictures", 22.9}, {".cache", 14.6},
              {"Music", 9.3},     {"Downloads", 7.8}, {"Documents", 4.2}, {"Desktop", 1.1}};
    top = {{"Movies/keynote-recording.mov", 8.4}, {"Downloads/Xcode_15.4.xip", 3.3}};
  } else if (path == home + "/Projects") {
    listed = {{"acme-platform", 9.8},
              {"ml-experiments", 30.4},
              {"mobile-app", 3.1},
              {"design-system", 1.7},
              {"acme-platform-infrastructure-terraform-modules-and-shared-deployment-pipelines", 0.9},
              {"dotfiles", 0.02}};
    top = {{"ml-experiments/data/embeddings.parquet", 2.1}, {"acme-platform/public/media/launch-keynote.mp4", 0.87}};
  } else if (path == home + "/.cache") {
    listed = {{"huggingface", 9.9}, {"pip", 1.9}, {"electron", 1.4}, {"typescript", 0.8}, {"node-gyp", 0.4}};
  } else {
    listed = {{"node_modules", 3.4}, {".next", 1.9}, {"public", 1.2},
              {".git", 0.61},        {"src", 0.24},  {"coverage", 0.18}};
    top = {{"public/media/launch-keynote.mp4", 0.87},
           {"node_modules/.cache/webpack/client.pack", 0.34},
           {".git/objects/pack/pack-4f21.pack", 0.31}};
  }

  SampleListing sample;
  for (const Listed& l : listed) {
    const std::string name = l.name;
    BrowseEntry entry;
    entry.path = path + "/" + name;
    entry.kind = "directory";
    // Each entry's size and apparent size are the same truncated byte count.
    entry.sizeBytes = entry.apparentBytes = gib(l.size);
    // Cleanable depends on the folder name alone, in whichever listing it appears.
    entry.cleanable = name == "node_modules" || name == ".next" || name == "coverage";
    // Only the .cache listing contains this name, so it is the only entry given a protected
    // reason.
    if (name == "huggingface") {
      entry.protectedReason =
          "machine-learning model store, may hold unrecoverable local training: /.cache/huggingface";
    }
    // The total sums the listed folders only; top files add nothing to it.
    sample.totalBytes += entry.sizeBytes;
    sample.entries.push_back(std::move(entry));
  }
  // Top files are joined under the listed path like the entries. The .cache listing has none.
  const auto file = [&path](const char* relativePath, double size) {
    return BrowseFile{path + "/" + relativePath, gib(size)};
  };
  for (const TopFile& t : top) sample.topFiles.push_back(file(t.relativePath, t.size));
  return sample;
}

}  // namespace velloran

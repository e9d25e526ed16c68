/*
 * Finds dev_tools data that a newer version has replaced and appends each piece as an item through
 * append_inline, which applies the whitelist and the size floor and fills in the item.
 * collect_superseded runs four passes in a fixed order: old framework versions inside the browser
 * bundles, older installs of the self-updating tools, extension folders the editors no longer use,
 * and the editors' caches of downloaded packages. The three tables drive both the passes and
 * superseded_reach, so a new table entry is scanned and reached alike. Every pass skips what it
 * cannot read.
 */
#include "scanner/superseded.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "files.hpp"
#include "machine.hpp"
#include "paths.hpp"
#include "safety/whitelist.hpp"
#include "scanner/units.hpp"
#include "stat_times.hpp"
#include "text.hpp"

namespace velloran_core::scanner {
namespace {

namespace fs = std::filesystem;
using types::Category;
using types::CleanableItem;
using types::Owner;
using types::OwnerKind;

// One browser: the process name asked about, the bundle folder looked for in each application
// folder, and the path inside the bundle to the folder that holds one subfolder per framework
// version plus a Current link.
struct BrowserBundle {
  std::string_view browser;
  std::string_view bundle;
  std::string_view versions;
};
constexpr std::array<BrowserBundle, 3> kBrowserBundles = {{
    {"Google Chrome", "Google Chrome.app", "Contents/Frameworks/Google Chrome Framework.framework/Versions"},
    {"Microsoft Edge", "Microsoft Edge.app", "Contents/Frameworks/Microsoft Edge Framework.framework/Versions"},
    {"Brave Browser", "Brave Browser.app", "Contents/Frameworks/Brave Browser Framework.framework/Versions"},
}};

// One self-updating tool: its label, the folder under home holding one subfolder per install, and
// the launcher under home that resolves into the install in use. When launcher_optional is set and
// the launcher is missing, the tool is still scanned, with no install held back as active.
struct SelfUpdatingTool {
  std::string_view tool;
  std::string_view versions;
  bool launcher_optional;
  std::string_view launcher;
};
constexpr std::array<SelfUpdatingTool, 3> kSelfUpdatingTools = {{
    {"Claude Code", ".local/share/claude/versions", false, ".local/bin/claude"},
    {"Cursor Agent", ".local/share/cursor-agent/versions", false, ".local/bin/cursor-agent"},
    {"Copilot CLI", ".copilot/pkg/universal", true, ".local/bin/copilot"},
}};

// One editor: its extensions folder under home, its label and bundle identifier for the owner, and
// its cache of downloaded packages under home.
struct Editor {
  std::string_view extensions;
  std::string_view name;
  std::string_view bundle_id;
  std::string_view package_cache;
};
constexpr std::array<Editor, 3> kEditors = {{
    {".vscode/extensions", "VS Code", "com.microsoft.VSCode", "Library/Application Support/Code/CachedExtensionVSIXs"},
    {".vscode-insiders/extensions", "VS Code Insiders", "com.microsoft.VSCodeInsiders",
     "Library/Application Support/Code - Insiders/CachedExtensionVSIXs"},
    {".cursor/extensions", "Cursor", "com.todesktop.230313mzl4w4u92",
     "Library/Application Support/Cursor/CachedExtensionVSIXs"},
}};

// An editor's bookkeeping files are small; anything far larger is not read.
constexpr size_t kMaxEditorFileBytes = 16u << 20;
// An extension folder the editor does not list is offered only once it has been unchanged for at
// least this many seconds (one day); a time in the future never qualifies.
constexpr int64_t kExtensionMinAgeSeconds = 86'400;

// Converts a stat time to the clock's time point; duration_cast truncates the nanoseconds to the
// clock's resolution.
clock::TimePoint time_point(const timespec& t) {
  using namespace std::chrono;
  return clock::TimePoint(duration_cast<clock::TimePoint::duration>(seconds(t.tv_sec) + nanoseconds(t.tv_nsec)));
}

// Strictly earlier: seconds decide, and nanoseconds only on a tie, so equal times are not earlier.
bool earlier(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

std::string name_of(const fs::path& path) { return text::display_text(path.filename()); }

// One folder that passed its step's tests, offered when it is not whitelisted and holds at
// least 1 MiB.
void append_inline(const fs::path& folder, const struct stat& own, std::string description, Owner owner,
                   std::optional<Owner> held_by, const Whitelist& whitelist, Items& items) {
  // The whitelist is checked first, so a whitelisted folder is never walked for its size.
  if (whitelist.is_whitelisted(text::display_text(folder))) return;
  const uint64_t size = dir_size(folder);
  if (size < kUnitMinBytes) return;
  CleanableItem item;
  item.path = folder;
  item.category = Category::DevTools;
  item.risk = types::default_risk(Category::DevTools);
  item.size_bytes = size;
  item.description = std::move(description);
  item.evidence = types::SafetyEvidence::for_item(Category::DevTools, owner.name);
  item.owner = std::move(owner);
  item.held_by = std::move(held_by);
  item.needs_elevation = is_system_owned(folder);
  // Last use is the folder's own modification time from the caller's lstat, not the newest time
  // inside it.
  item.last_used = time_point(platform::modified_time(own));
  items.push_back(std::move(item));
}

void old_browser_frameworks(const machine::MacOSDirs& dirs, const Whitelist& whitelist, Items& items) {
  for (const BrowserBundle& b : kBrowserBundles) {
    // A running browser may still load its previous framework until it restarts.
    bool asked = false;
    // Every application folder is searched, so a bundle installed in two of them is handled in
    // both.
    for (const fs::path& apps : dirs.application_dirs) {
      const fs::path versions = apps / b.bundle / b.versions;
      std::error_code ec;
      // The Current link names the version in use; a bundle without it, or where it is not a link,
      // is skipped.
      const fs::path target = fs::read_symlink(versions / "Current", ec);
      if (ec) continue;
      const auto current_name = paths::last_name(target.native());
      if (!current_name) continue;
      struct stat current {};
      // stat follows the link, so `current` holds the times of the in-use version folder, the
      // reference every other version must be older than.
      if (::stat((versions / "Current").c_str(), &current) != 0) continue;
      // The browser is asked about once per browser, and only after a bundle with a usable Current
      // link is found; if it is running, its remaining application folders are skipped as well.
      if (!asked) {
        if (process_is_running(b.browser)) break;
        asked = true;
      }
      files::for_each_entry(versions, [&](const fs::directory_entry& entry) {
        const std::string raw = entry.path().filename().native();
        if (raw == "Current" || raw == *current_name) return;
        struct stat st {};
        // lstat, so a link among the versions is neither followed nor offered.
        if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
        // A version as new as or newer than the current one is kept: with Current modified at time
        // 100, a sibling modified at 90 is offered and one modified at 110 is not.
        if (!earlier(platform::modified_time(st), platform::modified_time(current))) return;
        append_inline(entry.path(), st, "Old version " + name_of(entry.path()) + " \u2014 " + std::string(b.browser),
                      Owner{std::string(b.browser), std::nullopt, OwnerKind::App}, std::nullopt, whitelist, items);
      });
    }
  }
}

void old_tool_installs(const fs::path& home, const Whitelist& whitelist, Items& items) {
  for (const SelfUpdatingTool& t : kSelfUpdatingTools) {
    const fs::path versions = home / t.versions;
    struct Install {
      fs::path path;
      struct stat st;
    };
    std::vector<Install> installs;
    std::error_code ec;
    // The iterator only tests that the versions folder can be opened; a tool without it is
    // skipped.
    fs::directory_iterator probe(versions, ec);
    if (ec) continue;

    std::optional<fs::path> active;
    const fs::path launcher = home / t.launcher;
    struct stat launcher_st {};
    // The launcher must resolve unless it is optional and absent; an optional launcher that does
    // exist must still resolve.
    if (!(t.launcher_optional && ::lstat(launcher.c_str(), &launcher_st) != 0)) {
      // The launcher points into the install in use; where that cannot be told, nothing is offered.
      fs::path resolved = fs::canonical(launcher, ec);
      if (ec) continue;
      active = std::move(resolved);
    }

    files::for_each_entry(versions, [&](const fs::directory_entry& entry) {
      const std::string name = name_of(entry.path());
      // Only entries whose names begin with a digit count as installs; anything else in the folder
      // is ignored.
      if (name.empty() || name.front() < '0' || name.front() > '9') return;
      struct stat st {};
      if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
      installs.push_back({entry.path(), st});
    });
    // Newest first by modification time; the sort is stable, so equal times keep listing order.
    std::stable_sort(installs.begin(), installs.end(), [](const Install& a, const Install& b) {
      return earlier(platform::modified_time(b.st), platform::modified_time(a.st));
    });
    // The newest install is never offered.
    for (size_t i = 1; i < installs.size(); ++i) {
      const Install& c = installs[i];
      if (active) {
        // The install the resolved launcher lies inside is the active one and is kept, as is any
        // install whose canonical path cannot be found; with no active path, every install but the
        // newest is offered.
        const fs::path canonical = fs::canonical(c.path, ec);
        if (ec || paths::starts_with(*active, canonical)) continue;
      }
      append_inline(c.path, c.st, "Old version " + name_of(c.path) + " \u2014 " + std::string(t.tool),
                    Owner{std::string(t.tool), std::nullopt, OwnerKind::DeveloperTool}, std::nullopt, whitelist, items);
    }
  }
}

// Reads at most kMaxEditorFileBytes (16 MiB) of a regular file and parses it without exceptions; a
// file that cannot be read within that limit or does not parse gives nothing.
std::optional<nlohmann::json> read_json(const fs::path& file) {
  const auto content = files::read_regular_file(file, kMaxEditorFileBytes);
  if (!content) return std::nullopt;
  auto parsed = nlohmann::json::parse(*content, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

// The names .obsolete maps to true; a missing or malformed file gives an empty set, so no folder
// counts as obsolete.
std::set<std::string> obsolete_set(const fs::path& dir) {
  std::set<std::string> out;
  const auto json = read_json(dir / ".obsolete");
  if (!json || !json->is_object()) return out;
  for (const auto& [name, value] : json->items())
    if (value.is_boolean() && value.get<bool>()) out.insert(name);
  return out;
}

// The lower-cased relativeLocation of every object in extensions.json. The result is absent rather
// than empty when the file is missing or not an array, which tells dropped_extensions not to judge
// by it.
std::optional<std::set<std::string>> installed_set(const fs::path& dir) {
  const auto json = read_json(dir / "extensions.json");
  if (!json || !json->is_array()) return std::nullopt;
  std::set<std::string> out;
  for (const auto& element : *json) {
    if (!element.is_object()) continue;
    const auto it = element.find("relativeLocation");
    if (it != element.end() && it->is_string()) out.insert(text::lower_case(it->get<std::string>()));
  }
  return out;
}

// Whether the folder holds the extension its package.json names ("publisher.name-1.2.3", with
// an optional platform suffix such as "-darwin-arm64").
bool folder_matches_package(const fs::path& folder, const std::string& lower_name) {
  const auto json = read_json(folder / "package.json");
  if (!json || !json->is_object()) return false;
  const auto text_member = [&](const char* key) -> std::optional<std::string> {
    const auto it = json->find(key);
    if (it == json->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  const auto publisher = text_member("publisher"), name = text_member("name"), version = text_member("version");
  if (!publisher || !name || !version) return false;
  // Example: publisher Foo, name bar and version 1.2.3 give foo.bar-1.2.3. The folder
  // foo.bar-1.2.3-darwin-arm64 matches through the dash; foo.bar-1.2.30 does not.
  const std::string id = text::lower_case(*publisher + "." + *name + "-" + *version);
  return lower_name == id || lower_name.starts_with(id + "-");
}

void dropped_extensions(const fs::path& home, const Whitelist& whitelist, Items& items) {
  // The clock is read once for all editors, so every folder is aged against the same moment.
  const clock::TimePoint now = clock::Clock().now();
  for (const Editor& e : kEditors) {
    const fs::path dir = home / e.extensions;
    std::error_code ec;
    fs::directory_iterator probe(dir, ec);
    if (ec) continue;
    const std::set<std::string> obsolete = obsolete_set(dir);
    const std::optional<std::set<std::string>> installed = installed_set(dir);
    const Owner editor_tool{std::string(e.name), std::string(e.bundle_id), OwnerKind::DeveloperTool};
    const Owner editor_app{std::string(e.name), std::string(e.bundle_id), OwnerKind::App};

    files::for_each_entry(dir, [&](const fs::directory_entry& entry) {
      const std::string name = name_of(entry.path());
      // Hidden entries, .obsolete among them, are never offered.
      if (name.starts_with('.')) return;
      struct stat st {};
      if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
      std::string_view reason;
      // A folder the editor marked obsolete is offered at any age, even without a readable
      // extensions.json.
      if (obsolete.count(name) != 0) {
        reason = "marked obsolete by the editor";
      } else if (installed) {
        const std::string lower = text::lower_case(name);
        // A listed folder is in use. An unlisted one is offered only when its package.json
        // confirms that it holds the extension its name states.
        if (installed->count(lower) != 0 || !folder_matches_package(entry.path(), lower)) return;
        const auto modified = time_point(platform::modified_time(st));
        if (modified > now ||
            std::chrono::duration_cast<std::chrono::seconds>(now - modified).count() < kExtensionMinAgeSeconds)
          return;
        reason = "no longer installed in the editor";
      } else {
        return;
      }
      // The item is owned by the editor as a developer tool and held by the same editor as an app.
      append_inline(entry.path(), st, "Old extension " + name + " \u2014 " + std::string(reason), editor_tool,
                    editor_app, whitelist, items);
    });
  }
}

void extension_packages(const fs::path& home, const Whitelist& whitelist, const Attribution& attribution, Items& items,
                        SharedCache* cache) {
  for (const Editor& e : kEditors) {
    const size_t before = items.size();
    collect_whole_unit(home / e.package_cache, Category::DevTools, whitelist, attribution, items, cache);
    // Only when collect_whole_unit appended something is the last appended item relabelled with
    // the editor and marked as held by it.
    if (items.size() == before) continue;
    items.back().description = "Downloaded extension packages \u2014 " + std::string(e.name);
    items.back().held_by = Owner{std::string(e.name), std::string(e.bundle_id), OwnerKind::App};
  }
}

}  // namespace

// Lists the places the four passes look, in the same order and from the same tables.
std::vector<fs::path> superseded_reach(const machine::MacOSDirs& dirs) {
  std::vector<fs::path> out;
  for (const BrowserBundle& b : kBrowserBundles)
    for (const fs::path& apps : dirs.application_dirs) out.push_back(apps / b.bundle / b.versions);
  for (const SelfUpdatingTool& t : kSelfUpdatingTools) out.push_back(dirs.home / t.versions);
  for (const Editor& e : kEditors) {
    out.push_back(dirs.home / e.extensions);
    out.push_back(dirs.home / e.package_cache);
  }
  return out;
}

void collect_superseded(const machine::MacOSDirs& dirs, const Whitelist& whitelist, const Attribution& attribution,
                        Items& items, SharedCache* cache) {
  old_browser_frameworks(dirs, whitelist, items);
  old_tool_installs(dirs.home, whitelist, items);
  dropped_extensions(dirs.home, whitelist, items);
  extension_packages(dirs.home, whitelist, attribution, items, cache);
}

}  // namespace velloran_core::scanner

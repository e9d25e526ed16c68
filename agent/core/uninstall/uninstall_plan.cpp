#include "uninstall/uninstall_plan.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <utility>

#include "files.hpp"
#include "home.hpp"
#include "paths.hpp"
#include "property_list.hpp"
#include "scanner/scanner.hpp"
#include "text.hpp"

namespace velloran_core::uninstall {
namespace {

namespace fs = std::filesystem;
using attribution::InstalledApps;
using namespace std::string_view_literals;

struct FolderKind {
  std::string_view folder;
  std::string_view kind;
};

// Library folders whose entries are named by bundle identifier, searched in this order.
constexpr std::array<FolderKind, 7> kIdFolders = {{
    {"Application Support"sv, kind::kSupportFiles},
    {"Caches"sv, kind::kCaches},
    {"HTTPStorages"sv, kind::kWebData},
    {"WebKit"sv, kind::kWebData},
    {"Logs"sv, kind::kLogs},
    {"Application Scripts"sv, kind::kSupportFiles},
    {"Containers"sv, kind::kContainers},
}};

// Library folders that may hold a folder named after the application.
constexpr std::array<FolderKind, 3> kNameFolders = {{
    {"Application Support"sv, kind::kSupportFiles},
    {"Caches"sv, kind::kCaches},
    {"Logs"sv, kind::kLogs},
}};

struct CodeEditor {
  std::string_view bundle_id;
  std::string_view data_folder;      // below the home folder
  std::string_view settings_folder;  // below the home folder
};
constexpr std::array<CodeEditor, 2> kCodeEditors = {{
    {"com.microsoft.VSCodeInsiders"sv, "Library/Application Support/Code - Insiders"sv, ".vscode-insiders"sv},
    {"com.microsoft.VSCode"sv, "Library/Application Support/Code"sv, ".vscode"sv},
}};

struct PlugIn {
  std::string_view folder;  // below the Library folder
  std::string_view extension;
};
constexpr std::array<PlugIn, 6> kPlugIns = {{
    {"Services"sv, "workflow"sv},
    {"QuickLook"sv, "qlgenerator"sv},
    {"PreferencePanes"sv, "prefPane"sv},
    {"Screen Savers"sv, "saver"sv},
    {"Internet Plug-Ins"sv, "plugin"sv},
    {"Spotlight"sv, "mdimporter"sv},
}};

// Folders below the home folder where command-line tools keep their files by lower-case name.
constexpr std::array<std::string_view, 3> kToolFolders = {".config"sv, ".cache"sv, ".local/share"sv};
// Names of command-line tools that share their folder name with a desktop application of the
// same name: their folders belong to the tool, not to the application.
constexpr std::array<std::string_view, 4> kNeverLookedUp = {"claude"sv, "codex"sv, "gemini"sv, "opencode"sv};

bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (is_ascii_upper(x)) x = static_cast<char>(x - 'A' + 'a');
    if (is_ascii_upper(y)) y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string replace_spaces(std::string_view text, std::optional<char> with) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != ' ')
      out.push_back(c);
    else if (with)
      out.push_back(*with);
  }
  return out;
}

void push_unique(std::vector<std::string>& list, std::string text) {
  if (text.empty() || std::find(list.begin(), list.end(), text) != list.end()) return;
  list.push_back(std::move(text));
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// The Info.plist texts (name, name variants, identifier) become file names inside the user's
// Library. Only a text that is one plain component stays inside the folder it is joined onto;
// "Foo/../../Documents" or an absolute "/Users/me/Documents" would name some other folder of
// the user's, which the plan would then offer for the Trash. Such a lookup is skipped.
bool usable_as_name(std::string_view text) { return InstalledApps::is_plain_component(text); }

// The program a launch agent starts: "Program", else the first of "ProgramArguments".
std::optional<std::string> launch_agent_program(const fs::path& file) {
  const auto dict = property_list::Dictionary::read(file);
  if (!dict) return std::nullopt;
  if (auto program = dict->text("Program")) return program;
  return dict->first_text_in_array("ProgramArguments");
}

bool is_regular_file_itself(const fs::directory_entry& entry) {
  std::error_code ec;
  return entry.symlink_status(ec).type() == fs::file_type::regular;
}

// The launch agents in `folder` that belong to the application: the one named by its
// identifier, and any whose program lies inside its bundle.
void collect_launch_agents(const fs::path& folder, std::optional<std::string_view> bundle_id,
                           const fs::path& bundle, Plan& plan) {
  files::for_each_entry(folder, [&](const fs::directory_entry& entry) {
    if (!is_regular_file_itself(entry)) return;
    const std::string name = entry.path().filename().native();
    if (name.size() < 6 || !name.ends_with(".plist") || name.starts_with("com.apple.")) return;
    if (bundle_id && name.size() == bundle_id->size() + 6 && name.starts_with(*bundle_id)) {
      push_if_exists(entry.path(), kind::kLaunchAgents, plan);
      return;
    }
    const auto program = launch_agent_program(entry.path());
    if (!program) return;
    // A program that climbs out of a folder is not judged by where its text starts.
    if (program->find("/../") != std::string::npos || program->ends_with("/..")) return;
    if (paths::starts_with(std::string_view(*program), std::string_view(bundle.native()))) {
      push_if_exists(entry.path(), kind::kLaunchAgents, plan);
    }
  });
}

// The group containers shared by the application and its helpers: the identifier alone, or as
// a dot-separated part of a longer name (TEAMID.com.example.tool, group.com.example.tool.x).
void collect_group_containers(const fs::path& folder, std::string_view bundle_id, Plan& plan) {
  std::string dotted;
  dotted.reserve(bundle_id.size() + 2);
  dotted.push_back('.');
  dotted.append(bundle_id);
  dotted.push_back('.');
  const std::string_view leading = std::string_view(dotted).substr(1);                       // "B."
  const std::string_view trailing = std::string_view(dotted).substr(0, dotted.size() - 1);  // ".B"
  files::for_each_entry(folder, [&](const fs::directory_entry& entry) {
    const std::string name = text::display_text(entry.path().filename());
    if (name == bundle_id || name.starts_with(leading) || name.ends_with(trailing) ||
        name.find(dotted) != std::string::npos) {
      push_if_exists(entry.path(), kind::kContainers, plan);
    }
  });
}

// Another installed application shows the same name: name-based lookups could not tell whose
// folders they find.
bool name_is_shared(std::string_view name, std::string_view bundle_id, const InstalledApps& installed) {
  return std::any_of(installed.names.begin(), installed.names.end(), [&](const auto& app) {
    return app.first != bundle_id && ascii_iequal(app.second, name);
  });
}

}  // namespace

void push_if_exists(const fs::path& path, std::string_view kind, Plan& plan) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;
  const bool listed = std::any_of(plan.begin(), plan.end(),
                                  [&](const FootprintEntry& entry) { return paths::same_path(entry.path, path); });
  if (listed) return;
  const uint64_t size = S_ISDIR(st.st_mode) ? scanner::dir_size(path) : static_cast<uint64_t>(st.st_size);
  plan.push_back(FootprintEntry{path, std::string(kind), size});
}

void collect_id_matches(const fs::path& folder, std::string_view bundle_id, std::string_view kind,
                        const InstalledApps& installed, Plan& plan) {
  files::for_each_entry(folder, [&](const fs::directory_entry& entry) {
    const std::string name = text::display_text(entry.path().filename());
    const bool candidate = name == bundle_id || (name.size() > bundle_id.size() && name.starts_with(bundle_id) &&
                                                 name[bundle_id.size()] == '.');
    if (!candidate) return;
    std::string_view id = name;
    while (id.ends_with(".plist")) id.remove_suffix(6);
    while (id.ends_with(".savedState")) id.remove_suffix(11);
    // a.b.c.agent.plist belongs to a.b.c, but a.b.c.pro.plist belongs to an installed a.b.c.pro.
    if (id == bundle_id || !installed.display_name(id)) push_if_exists(entry.path(), kind, plan);
  });
}

std::string split_camel(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i > 0 && is_ascii_upper(c)) {
      const char before = text[i - 1];
      const bool hump = is_ascii_lower(before) || is_ascii_digit(before) ||
                        (is_ascii_upper(before) && i + 1 < text.size() && is_ascii_lower(text[i + 1]));
      if (hump) out.push_back(' ');
    }
    out.push_back(c);
  }
  return out;
}

std::vector<std::string> name_variants(std::string_view name, std::string_view bundle_id) {
  std::vector<std::string> variants{std::string(name)};
  if (name.size() >= 4 && name.find(' ') != std::string_view::npos) {
    push_unique(variants, replace_spaces(name, std::nullopt));
    push_unique(variants, replace_spaces(name, '_'));
    push_unique(variants, replace_spaces(name, '-'));
  }

  // An identifier ending in the name plus more words (com.acme.FooToolsPro for Foo): the
  // application may use the longer product name for its folders.
  const size_t last_dot = bundle_id.rfind('.');
  const std::string_view tail = last_dot == std::string_view::npos ? bundle_id : bundle_id.substr(last_dot + 1);
  const std::string compact = replace_spaces(name, std::nullopt);
  bool hump = false;
  for (size_t i = 0; i + 1 < tail.size(); ++i) {
    if (is_ascii_lower(tail[i]) && is_ascii_upper(tail[i + 1])) hump = true;
  }
  const bool longer_product_name =
      tail.size() >= 8 && compact.size() >= 3 && compact.size() < tail.size() && hump && tail != name &&
      text::lower_case(tail).starts_with(text::lower_case(compact)) &&
      (is_ascii_upper(tail[compact.size()]) || is_ascii_digit(tail[compact.size()]));
  if (longer_product_name) {
    push_unique(variants, std::string(tail));
    push_unique(variants, std::string(name) + " " + split_camel(tail.substr(compact.size())));
  }
  return variants;
}

Plan uninstall_plan(const AppListing& app, const InstalledApps& installed) {
  return uninstall_plan(app, installed, home::home_folder());
}

Plan uninstall_plan(const AppListing& app, const InstalledApps& installed, const std::optional<fs::path>& home) {
  Plan plan;
  const std::string_view id = app.bundle_id;
  const std::string_view name = app.name;
  if (requires_vendor_uninstaller(id, name) || !home) return plan;
  const fs::path library = paths::join(*home, "Library");
  const auto in_library = [&](std::string_view relative) { return library / fs::path(relative); };

  plan.push_back(FootprintEntry{app.path, std::string(kind::kApplication), scanner::dir_size(app.path)});

  // Another copy stays installed: its data belongs to that copy too.
  if (installed.other_install(id, app.path)) return plan;

  // Lookups by identifier. An identifier that is no plain file name (empty, "..", holding "/")
  // names no file of the application's; searching with it could only reach other files.
  const bool id_usable = usable_as_name(id);
  if (id_usable) {
    for (const auto& [folder, kind] : kIdFolders) collect_id_matches(in_library(folder), id, kind, installed, plan);

    const std::string bundle_id(id);
    push_if_exists(in_library("Preferences") / (bundle_id + ".plist"), kind::kPreferences, plan);
    push_if_exists(in_library("Saved Application State") / (bundle_id + ".savedState"), kind::kSavedState, plan);
    push_if_exists(in_library("Cookies") / (bundle_id + ".binarycookies"), kind::kWebData, plan);

    collect_id_matches(in_library("Preferences/ByHost"), id, kind::kPreferences, installed, plan);
  }

  collect_launch_agents(in_library("LaunchAgents"), id_usable ? std::optional(id) : std::nullopt, app.path, plan);

  if (id_usable) {
    const std::string bundle_id(id);
    push_if_exists(in_library("SyncedPreferences") / (bundle_id + ".plist"), kind::kPreferences, plan);
    push_if_exists(in_library("HTTPStorages") / (bundle_id + ".binarycookies"), kind::kWebData, plan);
    push_if_exists(in_library("Autosave Information") / bundle_id, kind::kSupportFiles, plan);
    push_if_exists(in_library("Caches/com.apple.nsurlsessiond/Downloads") / bundle_id, kind::kCaches, plan);
    collect_id_matches(in_library("WebKit/com.apple.WebKit.WebContent"), id, kind::kWebData, installed, plan);
    collect_group_containers(in_library("Group Containers"), id, plan);
  }

  for (const auto& editor : kCodeEditors) {
    if (editor.bundle_id != id) continue;
    push_if_exists(*home / fs::path(editor.data_folder), kind::kSupportFiles, plan);
    push_if_exists(*home / fs::path(editor.settings_folder), kind::kSupportFiles, plan);
  }

  // Lookups by name: too short a name, or one another application shows too, would find
  // folders that are not this application's.
  if (name.size() < 3 || name_is_shared(name, id, installed)) return plan;

  for (const auto& variant : name_variants(name, id)) {
    if (!usable_as_name(variant)) continue;
    for (const auto& [folder, kind] : kNameFolders) {
      const fs::path candidate = in_library(folder) / variant;
      if (is_folder(candidate)) push_if_exists(candidate, kind, plan);
    }
    push_if_exists(in_library("Preferences") / (variant + ".plist"), kind::kPreferences, plan);
    push_if_exists(in_library("Saved Application State") / (variant + ".savedState"), kind::kSavedState, plan);
  }

  if (usable_as_name(name)) {
    for (const auto& plug_in : kPlugIns) {
      push_if_exists(in_library(plug_in.folder) / (std::string(name) + "." + std::string(plug_in.extension)),
                     kind::kSupportFiles, plan);
    }
  }

  const std::string tool_name = replace_spaces(text::lower_case(name), std::nullopt);
  const bool never = std::find(kNeverLookedUp.begin(), kNeverLookedUp.end(), tool_name) != kNeverLookedUp.end();
  if (tool_name.size() >= 4 && !never && usable_as_name(tool_name)) {
    for (const auto folder : kToolFolders) {
      const fs::path candidate = *home / fs::path(folder) / tool_name;
      if (is_folder(candidate)) push_if_exists(candidate, kind::kSupportFiles, plan);
    }
  }
  return plan;
}

}  // namespace velloran_core::uninstall

#include "uninstall/uninstall_plan.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <unordered_set>
#include <utility>

#include "files.hpp"
#include "folder_size/folder_size.hpp"
#include "home.hpp"
#include "paths.hpp"
#include "property_list.hpp"
#include "safety/protected_categories.hpp"
#include "safety/validated_path.hpp"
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

// Where the system and the package managers put command-line programs, besides the folders of
// PATH (an application started from the Dock has only the system's own on its PATH).
constexpr std::array<std::string_view, 6> kSystemProgramFolders = {
    "/bin"sv, "/sbin"sv, "/usr/bin"sv, "/usr/sbin"sv, "/usr/local/bin"sv, "/opt/homebrew/bin"sv,
};

// Identifier lookups by prefix ("B." followed by more) need an identifier of at least this many
// non-empty parts: "com" or "com.apple" would take every vendor's files.
constexpr size_t kPrefixLookupParts = 3;
// Lookups of a folder named exactly by the identifier in the Library folders shared by every
// application (Application Support, Caches, ...) need this many: a one-word identifier such as
// "Google" is no more than a name there, and would find another vendor's folder.
constexpr size_t kExactLookupParts = 2;

bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

char ascii_lower(char c) { return is_ascii_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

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

// The pieces of a text between its "." characters, empty ones included.
std::vector<std::string_view> dot_pieces(std::string_view text) {
  std::vector<std::string_view> pieces;
  while (true) {
    const size_t dot = text.find('.');
    pieces.push_back(text.substr(0, dot));
    if (dot == std::string_view::npos) return pieces;
    text.remove_prefix(dot + 1);
  }
}

// Whether `pieces` holds `run` starting at `at`.
bool run_at(const std::vector<std::string_view>& pieces, const std::vector<std::string_view>& run, size_t at) {
  if (run.empty() || at + run.size() > pieces.size()) return false;
  return std::equal(run.begin(), run.end(), pieces.begin() + static_cast<std::ptrdiff_t>(at));
}

// Whether the identifier has at least `parts` dot-separated parts, none of them empty.
bool has_parts(std::string_view bundle_id, size_t parts) {
  const auto pieces = dot_pieces(bundle_id);
  return pieces.size() >= parts &&
         std::none_of(pieces.begin(), pieces.end(), [](std::string_view piece) { return piece.empty(); });
}

// Whether `other_id` is `bundle_id` followed by "." and more: a product of the application's
// own (com.example.tool.pro of com.example.tool), or of the vendor a short identifier names.
bool continues(std::string_view other_id, std::string_view bundle_id) {
  return other_id.size() > bundle_id.size() && other_id.starts_with(bundle_id) && other_id[bundle_id.size()] == '.';
}

// Whether a name carries Apple's identifier: "com.apple" as a run of its dot-separated pieces,
// in any letter case (com.apple.TCC, group.com.apple.notes).
bool carries_apple_identifier(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), ascii_lower);
  const auto pieces = dot_pieces(lower);
  static const std::vector<std::string_view> apple = {"com"sv, "apple"sv};
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (run_at(pieces, apple, i)) return true;
  }
  return false;
}

// Whether the name, from any of its pieces on, starts with an identifier that the safety layer
// keeps: a system-critical application's, or a data-protected application's unless the
// application being removed is such an application itself (its own data goes with it).
bool carries_kept_identifier(std::string_view name, bool relax_data_protected) {
  for (size_t from = 0; from != std::string_view::npos;) {
    const std::string_view rest = name.substr(from);
    if (safety::is_system_critical(rest)) return true;
    if (!relax_data_protected && safety::is_data_protected(rest)) return true;
    const size_t dot = name.find('.', from);
    from = dot == std::string_view::npos ? dot : dot + 1;
  }
  return false;
}

// Adds what a lookup found unless it belongs to someone else: a file or folder named by Apple's
// identifier or by an identifier the safety layer keeps, or one the removal would refuse as
// protected data. Every lookup of the plan, in every Library folder, goes through here.
class Taker {
 public:
  Taker(std::string_view bundle_id, Plan& plan)
      : plan_(plan), relax_data_protected_(carries_kept_identifier(bundle_id, false)) {}

  void operator()(const fs::path& path, std::string_view kind) const {
    const auto name = paths::last_name(path.native());
    if (!name || carries_apple_identifier(*name) || carries_kept_identifier(*name, relax_data_protected_)) return;
    if (safety::check_protected_in(text::display_text(path), safety::ForUninstall::yes)) return;
    push_if_exists(path, kind, plan_);
  }

 private:
  Plan& plan_;
  bool relax_data_protected_;
};

// "app" in any ASCII case after the last "." of a name (a leading dot starts a hidden name).
bool has_app_extension(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && ascii_iequal(name.substr(dot + 1), "app");
}

// The bundle that an Applications entry which is a link leads to, when the removal may take it
// as the application: the link resolves to a folder that is an application bundle of the same
// identifier, not part of another application (a bundle inside one), valid UTF-8, and accepted
// by path validation in uninstall mode, the way the removal will judge it. Otherwise only the
// link can go, and the application stays installed where it is.
std::optional<fs::path> removable_bundle_behind(const AppListing& app) {
  std::error_code ec;
  const fs::path target = fs::canonical(app.path, ec);
  if (ec || !text::is_valid_utf8(target.native()) || !is_folder(target)) return std::nullopt;
  const auto pieces = paths::components(target.native());
  if (pieces.size() < 2 || !has_app_extension(pieces.back())) return std::nullopt;
  for (size_t i = 1; i + 1 < pieces.size(); ++i) {
    if (has_app_extension(pieces[i])) return std::nullopt;
  }
  const auto bundle = attribution::read_app_bundle(target);
  if (!bundle || bundle->bundle_id != app.bundle_id) return std::nullopt;
  if (!safety::ValidatedPath::new_for_uninstall(target)) return std::nullopt;
  return target;
}

// What each entry of the plan gives back when the plan goes as one removal, in its order: the
// allocated blocks of the entry or of everything below it but the folders (a link as itself, not
// what it leads to; a sparse file, only its written blocks), a file with several links once, in
// the entry that holds the last of them met, and not at all while a link of it lies outside the
// plan.
void measure(Plan& plan) {
  folder_size::FreedSpace freed;
  for (FootprintEntry& entry : plan) {
    entry.size_bytes = 0;
    struct stat st {};
    if (::lstat(entry.path.c_str(), &st) == 0) entry.size_bytes = freed.add_entry(entry.path, st);
  }
}

bool is_link(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Whether a command-line program of this name lies in one of the folders (anything but a
// folder counts, links followed).
bool is_program(std::string_view name, std::span<const fs::path> folders) {
  return std::any_of(folders.begin(), folders.end(), [&](const fs::path& folder) {
    struct stat st {};
    return ::stat(paths::join(folder, name).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
  });
}

// Whether `needle` occurs in `text` as whole words (between spaces or the ends).
bool has_word_run(std::string_view text, std::string_view needle) {
  if (needle.empty()) return false;
  for (size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) {
    const size_t end = at + needle.size();
    if ((at == 0 || text[at - 1] == ' ') && (end == text.size() || text[end] == ' ')) return true;
  }
  return false;
}

// The folder names that other installed applications' names and identifiers lead to: their
// names and name variants, words of their names ("Google" of "Google Chrome") and parts of their
// identifiers ("google" of com.google.Chrome). A folder of such a name may hold another
// application's data (Chrome keeps its profiles in Application Support/Google), so a lookup by
// name never takes it. Compared in lower case; built once per plan.
// A product of the application's own (com.example.tool.pro of com.example.tool) claims only the
// parts it adds ("pro"): the parts it shares are the application's own identifier, and would
// take every name lookup of Tool away. Only an identifier specific enough for lookups by prefix
// has products of its own: what continues com.google is the vendor's, and a part that two of a
// vendor's applications share (com.jetbrains.goland, com.jetbrains.pycharm) stays claimed, as
// the vendor's folder (Application Support/JetBrains) holds every one of them.
class NameClaims {
 public:
  NameClaims(std::string_view bundle_id, const InstalledApps& installed) {
    const bool has_products = has_parts(bundle_id, kPrefixLookupParts);
    const size_t own_parts = dot_pieces(bundle_id).size();
    for (const auto& [other_id, other_name] : installed.names) {
      if (other_id == bundle_id) continue;
      names_.push_back(text::lower_case(other_name));
      for (const auto& variant : name_variants(other_name, other_id)) exact_.insert(text::lower_case(variant));
      const auto pieces = dot_pieces(other_id);
      const size_t shared = has_products && continues(other_id, bundle_id) ? own_parts : 0;
      for (size_t i = shared; i < pieces.size(); ++i) exact_.insert(text::lower_case(pieces[i]));
    }
  }

  bool claims(std::string_view folder_name) const {
    const std::string wanted = text::lower_case(folder_name);
    return exact_.count(wanted) != 0 || std::any_of(names_.begin(), names_.end(), [&](const std::string& name) {
             return has_word_run(name, wanted);
           });
  }

 private:
  std::vector<std::string> names_;
  std::unordered_set<std::string> exact_;
};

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
// identifier, and any whose program lies inside one of `bundles` (the bundle as listed and, for
// an entry that is a link, the bundle behind it).
void collect_launch_agents(const fs::path& folder, std::optional<std::string_view> bundle_id,
                           std::span<const fs::path> bundles, const Taker& take) {
  files::for_each_entry(folder, [&](const fs::directory_entry& entry) {
    if (!is_regular_file_itself(entry)) return;
    const std::string name = entry.path().filename().native();
    if (name.size() < 6 || !name.ends_with(".plist") || carries_apple_identifier(name)) return;
    if (bundle_id && name.size() == bundle_id->size() + 6 && name.starts_with(*bundle_id)) {
      take(entry.path(), kind::kLaunchAgents);
      return;
    }
    const auto program = launch_agent_program(entry.path());
    if (!program) return;
    // A program that climbs out of a folder is not judged by where its text starts.
    if (program->find("/../") != std::string::npos || program->ends_with("/..")) return;
    const bool inside = std::any_of(bundles.begin(), bundles.end(), [&](const fs::path& bundle) {
      return paths::starts_with(std::string_view(*program), std::string_view(bundle.native()));
    });
    if (inside) take(entry.path(), kind::kLaunchAgents);
  });
}

// The group containers shared by the application and its helpers: the identifier alone, or as
// a dot-separated run of a longer name (TEAMID.com.example.tool, group.com.example.tool.x). A
// name that also carries another installed application's identifier outside that run
// (group.com.example.tool.helper with com.example.tool.helper installed) is shared with it, and
// stays.
// An identifier too short for lookups by prefix (`by_prefix` false) takes only the container of
// exactly its name, alone or after one team or "group" part (TEAMID.acme.tool), and none when
// another installed application's identifier continues it: group.com.docker belongs to the
// vendor's com.docker.docker as much as to a com.docker.
void collect_group_containers(const fs::path& folder, std::string_view bundle_id, bool by_prefix,
                              const InstalledApps& installed, const Taker& take) {
  const auto own = dot_pieces(bundle_id);
  if (!by_prefix && std::any_of(installed.names.begin(), installed.names.end(),
                                [&](const auto& app) { return continues(app.first, bundle_id); }))
    return;
  files::for_each_entry(folder, [&](const fs::directory_entry& entry) {
    const std::string name = text::display_text(entry.path().filename());
    const auto pieces = dot_pieces(name);
    std::vector<bool> ours(pieces.size(), false);
    bool found = false;
    for (size_t i = 0; i < pieces.size(); ++i) {
      if (!run_at(pieces, own, i)) continue;
      const bool whole_name = i + own.size() == pieces.size() && (i == 0 || (i == 1 && !pieces[0].empty()));
      if (!by_prefix && !whole_name) continue;
      found = true;
      std::fill(ours.begin() + static_cast<std::ptrdiff_t>(i),
                ours.begin() + static_cast<std::ptrdiff_t>(i + own.size()), true);
    }
    if (!found) return;
    for (const auto& [other_id, other_name] : installed.names) {
      if (other_id == bundle_id || other_id.empty()) continue;
      const auto theirs = dot_pieces(other_id);
      for (size_t i = 0; i < pieces.size(); ++i) {
        if (!run_at(pieces, theirs, i)) continue;
        const bool inside_ours =
            std::all_of(ours.begin() + static_cast<std::ptrdiff_t>(i),
                        ours.begin() + static_cast<std::ptrdiff_t>(i + theirs.size()), [](bool b) { return b; });
        if (!inside_ours) return;
      }
    }
    take(entry.path(), kind::kContainers);
  });
}

// Another installed application shows the same name: name-based lookups could not tell whose
// folders they find.
bool name_is_shared(std::string_view name, std::string_view bundle_id, const InstalledApps& installed) {
  return std::any_of(installed.names.begin(), installed.names.end(),
                     [&](const auto& app) { return app.first != bundle_id && ascii_iequal(app.second, name); });
}

}  // namespace

void push_if_exists(const fs::path& path, std::string_view kind, Plan& plan) {
  if (!text::is_valid_utf8(path.native())) return;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;
  const bool listed = std::any_of(plan.begin(), plan.end(),
                                  [&](const FootprintEntry& entry) { return paths::same_path(entry.path, path); });
  if (listed) return;
  plan.push_back(FootprintEntry{path, std::string(kind), 0});  // measured with the whole plan
}

void collect_id_matches(const fs::path& folder, std::string_view bundle_id, std::string_view kind,
                        const InstalledApps& installed, Plan& plan) {
  const Taker take(bundle_id, plan);
  files::for_each_entry(folder, [&](const fs::directory_entry& entry) {
    const std::string name = text::display_text(entry.path().filename());
    const bool candidate = name == bundle_id || (name.size() > bundle_id.size() && name.starts_with(bundle_id) &&
                                                 name[bundle_id.size()] == '.');
    if (!candidate) return;
    std::string_view id = name;
    while (id.ends_with(".plist")) id.remove_suffix(6);
    while (id.ends_with(".savedState")) id.remove_suffix(11);
    // a.b.c.agent.plist belongs to a.b.c, but a.b.c.pro.plist and a.b.c.pro.helper belong to
    // an installed a.b.c.pro.
    if (id != bundle_id) {
      for (const auto& [other_id, other_name] : installed.names) {
        if (continues(other_id, bundle_id) && (id == other_id || continues(id, other_id))) return;
      }
    }
    take(entry.path(), kind);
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
  const bool longer_product_name = tail.size() >= 8 && compact.size() >= 3 && compact.size() < tail.size() && hump &&
                                   tail != name && text::lower_case(tail).starts_with(text::lower_case(compact)) &&
                                   (is_ascii_upper(tail[compact.size()]) || is_ascii_digit(tail[compact.size()]));
  if (longer_product_name) {
    push_unique(variants, std::string(tail));
    push_unique(variants, std::string(name) + " " + split_camel(tail.substr(compact.size())));
  }
  return variants;
}

std::vector<fs::path> program_folders(std::string_view search_path, const platform::SystemLayout& layout) {
  std::vector<fs::path> folders;
  while (true) {
    const size_t colon = search_path.find(':');
    const std::string_view piece = search_path.substr(0, colon);
    if (!piece.empty()) folders.emplace_back(piece);
    if (colon == std::string_view::npos) break;
    search_path.remove_prefix(colon + 1);
  }
  for (const auto folder : kSystemProgramFolders) folders.push_back(layout.path(folder));
  return folders;
}

std::vector<fs::path> program_folders() {
  const char* search_path = std::getenv("PATH");
  return program_folders(search_path != nullptr ? search_path : "", platform::SystemLayout::current());
}

Plan uninstall_plan(const AppListing& app, const InstalledApps& installed) {
  return uninstall_plan(app, installed, home::home_folder());
}

Plan uninstall_plan(const AppListing& app, const InstalledApps& installed, const std::optional<fs::path>& home) {
  return uninstall_plan(app, installed, home, program_folders());
}

namespace {

// The entries of the plan, in its order, not yet measured.
Plan plan_entries(const AppListing& app, const InstalledApps& installed, const std::optional<fs::path>& home,
                  std::span<const fs::path> program_folders) {
  Plan plan;
  const std::string_view id = app.bundle_id;
  const std::string_view name = app.name;
  if (requires_vendor_uninstaller(id, name) || is_apple_identifier(id) || !home) return plan;
  const fs::path library = paths::join(*home, "Library");
  const auto in_library = [&](std::string_view relative) { return library / fs::path(relative); };
  const Taker take(id, plan);

  // The plan names exactly what the removal takes. An Applications entry that is a link goes as
  // the link; the bundle behind it is planned as the application too when the removal may take
  // it (the link first, so that it is not left pointing nowhere). Otherwise only the link goes,
  // the application stays installed where it is, and nothing of its data is planned.
  std::vector<fs::path> bundles{app.path};
  if (is_link(app.path)) {
    const auto bundle = removable_bundle_behind(app);
    if (!bundle) {
      plan.push_back(FootprintEntry{app.path, std::string(kind::kLinkOnly), 0});
      return plan;
    }
    plan.push_back(FootprintEntry{app.path, std::string(kind::kApplication), 0});
    plan.push_back(FootprintEntry{*bundle, std::string(kind::kApplication), 0});
    bundles.push_back(*bundle);
  } else {
    plan.push_back(FootprintEntry{app.path, std::string(kind::kApplication), 0});
  }

  // Another copy stays installed: its data belongs to that copy too.
  if (installed.other_install(id, app.path)) return plan;

  // Lookups by identifier. An identifier that is no plain file name (empty, "..", holding "/")
  // names no file of the application's; searching with it could only reach other files. Lookups
  // by prefix need an identifier specific enough to be the application's own; a shorter one
  // (acme.tool, com.acme) still finds the folders of exactly its name.
  const bool id_usable = usable_as_name(id);
  const bool by_exact_name = id_usable && has_parts(id, kExactLookupParts);
  const bool by_prefix = id_usable && has_parts(id, kPrefixLookupParts);
  const std::string bundle_id(id);
  const auto by_identifier = [&](const fs::path& folder, std::string_view kind) {
    if (by_prefix)
      collect_id_matches(folder, id, kind, installed, plan);
    else if (by_exact_name)
      take(folder / bundle_id, kind);
  };
  for (const auto& [folder, kind] : kIdFolders) by_identifier(in_library(folder), kind);
  if (id_usable) {
    take(in_library("Preferences") / (bundle_id + ".plist"), kind::kPreferences);
    take(in_library("Saved Application State") / (bundle_id + ".savedState"), kind::kSavedState);
    take(in_library("Cookies") / (bundle_id + ".binarycookies"), kind::kWebData);
  }
  by_identifier(in_library("Preferences/ByHost"), kind::kPreferences);

  collect_launch_agents(in_library("LaunchAgents"), id_usable ? std::optional(id) : std::nullopt, bundles, take);

  if (id_usable) {
    take(in_library("SyncedPreferences") / (bundle_id + ".plist"), kind::kPreferences);
    take(in_library("HTTPStorages") / (bundle_id + ".binarycookies"), kind::kWebData);
    take(in_library("Autosave Information") / bundle_id, kind::kSupportFiles);
    take(in_library("Caches/com.apple.nsurlsessiond/Downloads") / bundle_id, kind::kCaches);
  }
  by_identifier(in_library("WebKit/com.apple.WebKit.WebContent"), kind::kWebData);
  if (by_exact_name) collect_group_containers(in_library("Group Containers"), id, by_prefix, installed, take);

  for (const auto& editor : kCodeEditors) {
    if (editor.bundle_id != id) continue;
    take(*home / fs::path(editor.data_folder), kind::kSupportFiles);
    take(*home / fs::path(editor.settings_folder), kind::kSupportFiles);
  }

  // Lookups by name: too short a name, or one another application shows too, would find
  // folders that are not this application's; so would a name that another application's name
  // or identifier leads to as well.
  if (name.size() < 3 || name_is_shared(name, id, installed)) return plan;
  const NameClaims others(id, installed);
  const auto own_name = [&](std::string_view text) { return usable_as_name(text) && !others.claims(text); };

  for (const auto& variant : name_variants(name, id)) {
    if (!own_name(variant)) continue;
    for (const auto& [folder, kind] : kNameFolders) {
      const fs::path candidate = in_library(folder) / variant;
      if (is_folder(candidate)) take(candidate, kind);
    }
    take(in_library("Preferences") / (variant + ".plist"), kind::kPreferences);
    take(in_library("Saved Application State") / (variant + ".savedState"), kind::kSavedState);
  }

  if (own_name(name)) {
    for (const auto& plug_in : kPlugIns) {
      take(in_library(plug_in.folder) / (std::string(name) + "." + std::string(plug_in.extension)),
           kind::kSupportFiles);
    }
  }

  // The folders of a command-line program of the same name belong to that program.
  const std::string tool_name = replace_spaces(text::lower_case(name), std::nullopt);
  const bool never = std::find(kNeverLookedUp.begin(), kNeverLookedUp.end(), tool_name) != kNeverLookedUp.end();
  if (tool_name.size() >= 4 && !never && own_name(tool_name) && !is_program(tool_name, program_folders)) {
    for (const auto folder : kToolFolders) {
      const fs::path candidate = *home / fs::path(folder) / tool_name;
      if (is_folder(candidate)) take(candidate, kind::kSupportFiles);
    }
  }
  return plan;
}

}  // namespace

Plan uninstall_plan(const AppListing& app, const InstalledApps& installed, const std::optional<fs::path>& home,
                    std::span<const fs::path> program_folders) {
  Plan plan = plan_entries(app, installed, home, program_folders);
  measure(plan);
  return plan;
}

}  // namespace velloran_core::uninstall

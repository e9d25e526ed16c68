#include "safety/process_holds.hpp"

#include <array>
#include <cstdlib>
#include <utility>
#include <vector>

#include "process.hpp"
#include "text.hpp"

namespace velloran_core::safety {
namespace {

using namespace std::string_view_literals;

// Whether some "/"-separated piece of the text satisfies `test`.
template <class Test>
bool any_component(std::string_view path, Test test) {
  size_t start = 0;
  while (start <= path.size()) {
    const size_t slash = path.find('/', start);
    const std::string_view piece =
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (test(piece)) return true;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return false;
}

bool gradle(std::string_view path) {
  return any_component(path, [](std::string_view piece) { return piece == ".gradle"; });
}

bool autodesk(std::string_view path) {
  return any_component(path, [](std::string_view piece) { return piece.starts_with("com.autodesk."); });
}

bool cargo(std::string_view path) {
  return holds_components(path, ".cargo/registry") || holds_components(path, ".cargo/git");
}

bool homebrew(std::string_view path) { return holds_components(path, "Library/Caches/Homebrew/downloads"); }

// clang keeps its module cache in the per-user temporary folder, which macOS keeps under
// /private/var/folders; the same tail elsewhere is not clang's.
bool clang(std::string_view path) {
  return path.size() > 20 && path.starts_with("/private/var/folders/") && holds_components(path, "C/clang");
}

bool codex(std::string_view path) {
  return holds_components(path, ".codex/cache") || holds_components(path, ".codex/.tmp") ||
         holds_components(path, ".codex/log");
}

constexpr std::array<std::string_view, 0> kNone{};
constexpr std::array kGradlePatterns = {"org.gradle.launcher.daemon"sv, "GradleDaemon"sv};
constexpr std::array kAutodeskPatterns = {"com.autodesk."sv,   "AcCoreConsole"sv, "ADPClientService"sv,
                                          "Autodesk Fusion"sv, "Fusion 360"sv,    "Fusion360"sv};
constexpr std::array kCargoNames = {"cargo"sv, "rustc"sv, "rustdoc"sv, "clippy-driver"sv, "cargo-nextest"sv};
constexpr std::array kHomebrewPatterns = {"/Library/Homebrew/brew.rb"sv};
constexpr std::array kClangNames = {"clang"sv, "clang++"sv};
constexpr std::array kCodexNames = {"codex"sv, "Codex"sv, "ChatGPT"sv};
constexpr std::array kCodexPatterns = {"/Codex.app/"sv, "/ChatGPT.app/"sv};

const std::array<HoldRule, 6> kTable = {{
    {"Gradle daemon", gradle, kNone, kGradlePatterns},
    {"Autodesk", autodesk, kNone, kAutodeskPatterns},
    {"Cargo", cargo, kCargoNames, kNone},
    {"Homebrew", homebrew, kNone, kHomebrewPatterns},
    {"clang", clang, kClangNames, kNone},
    {"Codex", codex, kCodexNames, kCodexPatterns},
}};

// What every match of a rule holds: the name the Gradle and Autodesk rules look for (the
// Autodesk one as its start), and the runs of components of the others (clang's also needs its
// folder's start, which a name cannot bring: "/private/var/folders" itself holds no "C/clang").
// A path that a rule accepts for what its last name added holds one of these where that name
// is: a new component is the name itself, and a new run of components ends with it.
constexpr std::array kHoldKeys = {
    ".gradle"sv, "com.autodesk."sv, ".cargo/registry"sv, ".cargo/git"sv, "Library/Caches/Homebrew/downloads"sv,
    "C/clang"sv, ".codex/cache"sv,  ".codex/.tmp"sv,     ".codex/log"sv};

// One "pgrep" question. Only a "pgrep" that ran and answered "none" (status 1) rules the holder
// out; "found" (0), any other status (a bad pattern, a failure reading the process table), death
// by a signal, an answer past the output cap, or no "pgrep" at all count as running: a holder
// that cannot be ruled out must keep its folder.
bool pgrep_says_running(std::string_view flag, std::string_view what) {
  const process::Outcome r = process::run("pgrep", {std::string(flag), std::string(what)});
  const bool says_none = r.started && !r.output_overflow && !r.signal && r.exit_code == 1;
  return !says_none;
}

}  // namespace

bool holds_components(std::string_view path, std::string_view components) {
  if (components.empty()) return false;
  for (size_t at = path.find(components, 1); at != std::string_view::npos; at = path.find(components, at + 1)) {
    const size_t end = at + components.size();
    if (path[at - 1] == '/' && (end == path.size() || path[end] == '/')) return true;
  }
  return false;
}

const HoldRule* hold_for(std::string_view path) {
  for (const HoldRule& rule : kTable) {
    if (rule.path_matcher(path)) return &rule;
  }
  return nullptr;
}

bool may_hold_below(std::string_view path, size_t folder) {
  for (const std::string_view key : kHoldKeys) {
    // Only occurrences that end past the folder's part.
    const size_t start = folder >= key.size() ? folder - key.size() + 1 : 0;
    if (path.find(key, start) != std::string_view::npos) return true;
  }
  return false;
}

bool running(const HoldRule& rule) {
  if (std::getenv("VELLORAN_IGNORE_RUNNING_APPS") != nullptr) return false;
  for (const std::string_view name : rule.exact_names) {
    if (pgrep_says_running("-x", name)) return true;
  }
  for (const std::string_view pattern : rule.command_patterns) {
    if (pgrep_says_running("-f", pattern)) return true;
  }
  return false;
}

std::optional<std::string> live_holder(std::string_view path) {
  const HoldRule* rule = hold_for(path);
  if (rule == nullptr || !running(*rule)) return std::nullopt;
  return std::string(rule->name);
}

const HoldRule* HolderAnswers::live_rule(std::string_view path) {
  const HoldRule* rule = hold_for(path);
  if (rule == nullptr) return nullptr;
  for (const auto& [asked, runs] : asked_) {
    if (asked == rule) return runs ? rule : nullptr;
  }
  const bool runs = running(*rule);
  asked_.emplace_back(rule, runs);
  return runs ? rule : nullptr;
}

void tag_held(std::span<types::CleanableItem> items) {
  HolderAnswers answers;
  for (types::CleanableItem& item : items) {
    if (const HoldRule* rule = answers.live_rule(text::display_text(item.path)))
      item.held_by = types::Owner{std::string(rule->name), std::nullopt, types::OwnerKind::DeveloperTool};
  }
}

}  // namespace velloran_core::safety

#pragma once
// Cache folders that a developer tool keeps writing into while it runs (a Gradle daemon,
// Autodesk's design applications, Cargo and the compilers it starts, Homebrew, clang's module
// cache, Codex and ChatGPT). Removing one under a running tool breaks the tool's current work,
// so the scan marks such items and validation refuses them while the tool runs. A folder that
// holds such a place is held as well: safe deletion asks about every entry below the folder it
// removes (see HolderAnswers), so naming "~/.cargo" never takes "~/.cargo/registry" from a
// running Cargo.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "types.hpp"

namespace velloran_core::safety {

// One row of the fixed hold table.
struct HoldRule {
  std::string_view name;                               // shown to the user
  bool (*path_matcher)(std::string_view path);         // whether a path belongs to this holder
  std::span<const std::string_view> exact_names;       // asked with "pgrep -x NAME"
  std::span<const std::string_view> command_patterns;  // asked with "pgrep -f PATTERN"
};

// True when `components` occurs in `path` somewhere after its start, right after a "/", and is
// followed by "/" or by the end of the text ("/x/.cargo/registry/y" holds ".cargo/registry";
// ".cargo/registry" itself does not).
bool holds_components(std::string_view path, std::string_view components);

// The first rule whose matcher accepts `path` (display text), or null.
const HoldRule* hold_for(std::string_view path);

// For a walk down a tree, which meets each entry as its folder's text, "/" and a name: false
// only when every rule that accepts `path` accepts its folder's text (the first `folder` bytes)
// as well, so that hold_for gives the entry what it gives the folder. True when the name brings
// anything a rule looks for (a ".gradle" folder, a run of components such as ".cargo/registry"
// ending with it, ...). Reads only the end of `path` the name added.
bool may_hold_below(std::string_view path, size_t folder);

// Whether the holder runs now. Nothing is started and the answer is false when
// VELLORAN_IGNORE_RUNNING_APPS is present in the environment (whatever its value). Only a
// "pgrep" that says "none" (exit status 1) rules a name or pattern out; one that cannot be
// started, exits with any other status, dies from a signal or prints past the output cap counts
// as running, because a holder that cannot be ruled out must keep its folder.
bool running(const HoldRule& rule);

// The name of the program that holds `path` and runs now, or absent. Asks afresh every call.
std::optional<std::string> live_holder(std::string_view path);

// The answers of one batch of questions: each holder is asked at most once, however many paths
// it holds (the items of one scan batch, or every entry of a folder tree about to be removed).
class HolderAnswers {
 public:
  // The rule that holds `path` (display text) when its holder runs, else null.
  const HoldRule* live_rule(std::string_view path);

 private:
  // The table is small, so a list is enough.
  std::vector<std::pair<const HoldRule*, bool>> asked_;
};

// Marks each item whose holder runs with that holder (kind developer tool, replacing an
// earlier mark); leaves the others as they are. Each holder is asked at most once per call.
void tag_held(std::span<types::CleanableItem> items);

}  // namespace velloran_core::safety

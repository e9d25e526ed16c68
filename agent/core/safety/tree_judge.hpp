#pragma once
// What safe deletion's walks judge an entry by: the protection tests of validation on the entry's
// own text, as if the entry were named itself, kept as the text of the place the walk is at.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "safety/process_holds.hpp"
#include "safety/protected_categories.hpp"
#include "safety/protected_paths.hpp"
#include "text.hpp"

namespace velloran_core::safety {

// Why an entry met inside a folder would be refused if it were named itself.
struct Refusal {
  bool held = false;   // a running program writes there (else a protected place)
  std::string reason;  // as validation words it
};

// The texts of the place a walk is at, and the verdict on each entry it meets there: the
// protection tests of validation on the entry's own text (protected system paths and protected
// application data in the request's mode, then the running programs that write there). Each
// level adds its name to the texts and takes it off again, so the texts are as long as the
// deepest path and no more; the protected-data test reads only the end a name added (the walk
// goes only into folders that passed it).
class TreeJudge {
 public:
  // Where a folder's texts end, to go back to.
  struct Mark {
    size_t display = 0;
    size_t lower = 0;
  };

  TreeJudge(const std::filesystem::path& top, ForUninstall mode, HolderAnswers& holders)
      : mode_(mode),
        homes_(current_homes()),
        holders_(holders),
        display_(text::display_text(top)),
        lower_(text::lower_case(display_)) {}

  // Why the entry `name` of the current folder would be refused by name; absent when it may go.
  std::optional<Refusal> refusal(std::string_view name) {
    const Mark folder = enter(name);
    std::optional<Refusal> out;
    if (const auto system = check_protected(display_, homes_)) {
      out = Refusal{false, std::string(*system)};
    } else if (auto reason = check_protected_text_below(display_, lower_, folder.display, folder.lower, mode_)) {
      out = Refusal{false, std::move(*reason)};
    } else if (may_hold_below(display_, folder.display)) {
      // Otherwise the entry is held as its folder is, and the walk is inside no folder whose
      // holder runs (see top_refusal).
      if (const HoldRule* rule = holders_.live_rule(display_)) out = held(*rule);
    }
    leave(folder);
    return out;
  }

  // A running holder of the folder the walk starts in refuses it at once: validation asked a
  // moment ago, but these answers are the ones the walk goes by.
  std::optional<Refusal> top_refusal() {
    if (const HoldRule* rule = holders_.live_rule(display_)) return held(*rule);
    return std::nullopt;
  }

  // Goes into the entry `name` of the current folder; leave(mark) comes back.
  Mark enter(std::string_view name) {
    const Mark here{display_.size(), lower_.size()};
    // Neither the display text nor lower-casing reaches across a "/": the texts of the whole
    // path are the texts of its pieces joined.
    const std::string shown = text::display_text(name);
    display_ += '/';
    display_ += shown;
    lower_ += '/';
    lower_ += text::lower_case(shown);
    return here;
  }
  void leave(Mark mark) {
    display_.resize(mark.display);
    lower_.resize(mark.lower);
  }
  Mark mark() const { return Mark{display_.size(), lower_.size()}; }

  // The display text of the entry `name` of the current folder.
  std::string entry_text(std::string_view name) const { return display_ + "/" + text::display_text(name); }

 private:
  static Refusal held(const HoldRule& rule) {
    return Refusal{true, std::string(rule.name) + " is running and writes here; stop it, then clean"};
  }

  ForUninstall mode_;
  std::vector<std::string> homes_;
  HolderAnswers& holders_;
  std::string display_;
  std::string lower_;
};

// Comes back to where the walk began, however it ends.
class BackToTop {
 public:
  explicit BackToTop(TreeJudge& judge) : judge_(judge), top_(judge.mark()) {}
  ~BackToTop() { judge_.leave(top_); }
  BackToTop(const BackToTop&) = delete;
  BackToTop& operator=(const BackToTop&) = delete;

 private:
  TreeJudge& judge_;
  TreeJudge::Mark top_;
};

}  // namespace velloran_core::safety

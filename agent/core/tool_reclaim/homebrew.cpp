/*
 * Finds the Homebrew program at one of two fixed places, runs its cleanup as a dry run in a
 * controlled environment, and reads the output into a HomebrewSection. scan_homebrew chains
 * brew_path, brew_command and process::run, then hands the decoded standard output to
 * parse_brew_dry_run. That parser counts removal lines and takes its byte figure from the first
 * summary line that summary_amount can read. summary_amount splits the word after the summary
 * phrase with split_amount and converts it with amount_number, the local unit table and
 * amount_bytes.
 */
#include "tool_reclaim/homebrew.hpp"

#include <array>
#include <system_error>
#include <utility>

#include "text.hpp"
#include "tool_reclaim/size_text.hpp"

namespace velloran_core::tool_reclaim {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSummary = "would free approximately ";

// Homebrew prints its amounts in powers of 1024, with upper-case units only.
std::optional<double> factor_of(std::string_view unit) {
  // Matching is exact and case-sensitive, so a unit such as "kB" or "GiB" gives nothing and its
  // summary line is passed over.
  constexpr std::array<std::pair<std::string_view, double>, 5> kUnits = {{
      {"B", 1.0},
      {"KB", 1024.0},
      {"MB", 1048576.0},
      {"GB", 1073741824.0},
      {"TB", 1099511627776.0},
  }};
  for (const auto& [name, factor] : kUnits)
    if (unit == name) return factor;
  return std::nullopt;
}

// The amount of one summary line, when it reads.
std::optional<uint64_t> summary_amount(std::string_view line) {
  const size_t at = line.find(kSummary);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(at + kSummary.size());
  // Cutting at a second occurrence of the phrase keeps one summary's words apart from another's on
  // the same line. For example, "would free approximately 1.5GB of disk space" gives the word
  // "1.5GB", which is 1.5 times 1073741824, or 1610612736 bytes.
  rest = rest.substr(0, rest.find(kSummary));
  const auto words = text::words(rest);
  // The phrase can end the line with nothing after it, and then there is no amount to read.
  if (words.empty()) return std::nullopt;
  const auto amount = split_amount(words.front());
  if (!amount) return std::nullopt;
  const auto number = amount_number(amount->number);
  const auto factor = factor_of(amount->unit);
  if (!number || !factor) return std::nullopt;
  return amount_bytes(*number, *factor);
}

}  // namespace

std::optional<fs::path> brew_path() { return brew_path(platform::SystemLayout::current()); }

std::optional<fs::path> brew_path(const platform::SystemLayout& layout) {
  // The order matters: when both places hold a file, the first one wins. Each fixed path goes
  // through `layout` before it is checked.
  for (const std::string_view fixed : {"/opt/homebrew/bin/brew", "/usr/local/bin/brew"}) {
    fs::path candidate = layout.path(fixed);
    std::error_code ec;
    // The error code keeps a missing or unreadable candidate from throwing, so it simply counts as
    // absent.
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

process::Command brew_command(const fs::path& brew) {
  process::Command command;
  command.program = brew.native();
  // The inherited search path is replaced, not extended: Homebrew then finds its own tools and
  // the system's, never whatever else the agent's environment happens to list first.
  std::string search_path = text::display_text(brew.parent_path());
  search_path.append(":/usr/bin:/bin:/usr/sbin:/sbin");
  command.env = {
      {"HOMEBREW_NO_AUTO_UPDATE", "1"},
      {"HOMEBREW_NO_ENV_HINTS", "1"},
      {"PATH", std::move(search_path)},
  };
  return command;
}

std::optional<HomebrewSection> scan_homebrew() { return scan_homebrew(platform::SystemLayout::current()); }

std::optional<HomebrewSection> scan_homebrew(const platform::SystemLayout& layout) {
  const auto brew = brew_path(layout);
  if (!brew) return std::nullopt;
  process::Command command = brew_command(*brew);
  // brew_command leaves the arguments empty, so the cleanup arguments are set here.
  command.args = {"cleanup", "--dry-run", "--prune=all"};
  const process::Outcome result = process::run(command);
  // A run that failed gives nothing at all, which is kept apart from a run that reports 0 bytes.
  if (!result.succeeded()) return std::nullopt;
  return parse_brew_dry_run(text::display_text(result.out));
}

HomebrewSection parse_brew_dry_run(std::string_view output) {
  HomebrewSection section;
  bool have_bytes = false;
  for (const std::string_view line : text::lines(output)) {
    if (line.starts_with("Would remove")) ++section.cleanup_items;
    // Only the first readable summary sets the bytes, but every later line is still checked for
    // "Would remove".
    if (have_bytes) continue;
    if (const auto amount = summary_amount(line)) {
      section.cleanup_bytes = *amount;
      have_bytes = true;
    }
  }
  return section;
}

}  // namespace velloran_core::tool_reclaim

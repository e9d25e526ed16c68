#include "safety/whitelist.hpp"

#include <fnmatch.h>
#include <locale.h>

#include <array>
#include <system_error>

#include "files.hpp"
#include "text.hpp"

namespace velloran_core::safety {
namespace {

using namespace std::string_view_literals;

// Folders whose contents look like caches but are expensive or impossible to get back
// (browser engines, models, virtual environments, IDE indexes, iCloud files), and system
// caches that other parts of macOS rely on.
constexpr std::array kBuiltInPatterns = {
    "~/Library/Caches/ms-playwright*"sv,
    "~/Library/Caches/huggingface*"sv,
    "~/.cache/huggingface*"sv,
    "~/.ollama/models/*"sv,
    "~/Library/Caches/com.nssurge.surge-mac/*"sv,
    "~/Library/Application Support/com.nssurge.surge-mac/*"sv,
    "~/Library/Caches/org.R-project.R/R/renv/*"sv,
    "~/Library/Caches/pypoetry/virtualenvs*"sv,
    "~/Library/Caches/JetBrains*"sv,
    "~/Library/Caches/com.jetbrains.toolbox*"sv,
    "~/Library/Caches/tealdeer/tldr-pages"sv,
    "~/Library/Application Support/JetBrains*"sv,
    "~/Library/Caches/com.apple.finder"sv,
    "~/Library/Mobile Documents*"sv,
    "~/Library/Caches/com.apple.FontRegistry*"sv,
    "~/Library/Caches/com.apple.spotlight*"sv,
    "~/Library/Caches/com.apple.Spotlight*"sv,
    "~/Library/Caches/CloudKit*"sv,
    "~/Library/Caches/com.apple.homed*"sv,
    "~/Library/Caches/com.apple.HomeKit*"sv,
    "~/Library/Caches/com.apple.containermanagerd*"sv,
    "~/Library/Caches/com.apple.ap.adprivacyd*"sv,
    "~/Library/Caches/FamilyCircle*"sv,
    "~/Library/Caches/com.apple.WorkflowKit.BackgroundShortcutRunner.ShortcutsSandboxCache*"sv,
    "~/Library/Caches/com.apple.siriactionsd.ShortcutsSandboxCache*"sv,
    "~/Library/Caches/com.displaylink.*"sv,
    "~/Library/Caches/com.lasersoft-imaging.*"sv,
    "~/Library/Caches/app.cotypist.Cotypist*"sv,
    "~/.gemini*"sv,
};

// End of the bracket expression that opens at `open`, or npos when it is never closed.
// Inside it, "[:name:]", "[.c.]" and "[=c=]" are taken whole when they are closed, the way
// fnmatch reads them; otherwise their "[" is an ordinary member.
size_t class_end(std::string_view pattern, size_t open) {
  size_t i = open + 1;
  if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) ++i;
  if (i < pattern.size() && pattern[i] == ']') ++i;  // a "]" first is a member, not the end
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (c == ']') return i;
    if (c == '[' && i + 1 < pattern.size() &&
        (pattern[i + 1] == ':' || pattern[i + 1] == '.' || pattern[i + 1] == '=')) {
      const char closing[] = {pattern[i + 1], ']', '\0'};
      const size_t close = pattern.find(closing, i + 2);
      if (close != std::string_view::npos) {
        i = close + 2;
        continue;
      }
    }
    ++i;
  }
  return std::string_view::npos;
}

}  // namespace

// Whether a pattern takes part in the glob test, and where its wildcards begin.
//
// Validity rules. A pattern is a valid glob unless it holds a "[" that opens a character
// class which is never closed:
// - "*" (any run of characters, "/" included) and "?" (one character) are always valid;
// - "[" opens a class; an optional "!" (or "^", as fnmatch also reads it) right after it
//   complements the class; a "]" right after "[" or "[!" is a member; the class ends at the
//   next "]";
// - inside a class, "[:name:]", "[.c.]" and "[=c=]" count as one member when closed;
// - "\" is an ordinary character (matching runs with FNM_NOESCAPE);
// - a pattern holding a NUL character is no glob: no path holds one, and fnmatch would
//   read the pattern only up to it.
// fnmatch would quietly take the "[" of an unclosed class as a literal character; an
// invalid pattern instead skips the glob test and only whitelists its exact text and the
// paths below it, so "/a/[b*" does not match "/a/[bx".
Whitelist::GlobForm Whitelist::glob_form(std::string_view pattern) {
  const size_t first = pattern.find_first_of("*?[");
  if (first == std::string_view::npos || pattern.find('\0') != std::string_view::npos) return {false, pattern.size()};
  for (size_t i = first; i < pattern.size(); ++i) {
    if (pattern[i] != '[') continue;
    const size_t end = class_end(pattern, i);
    if (end == std::string_view::npos) return {false, pattern.size()};
    i = end;
  }
  return {true, first};
}

namespace {

// "?" and classes stand for characters, not bytes, so matching runs in a UTF-8 character
// locale of its own. uselocale is per thread: category workers match at the same time and
// the process locale is left alone. Without such a locale, matching goes byte by byte.
locale_t utf8_locale() {
  static const locale_t loc = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

bool glob_matches(const std::string& pattern, std::string_view path) {
  const std::string subject(path);
  const locale_t loc = utf8_locale();
  const locale_t previous = loc != static_cast<locale_t>(nullptr) ? uselocale(loc) : static_cast<locale_t>(nullptr);
  const bool matched = fnmatch(pattern.c_str(), subject.c_str(), FNM_NOESCAPE) == 0;
  if (previous != static_cast<locale_t>(nullptr)) uselocale(previous);
  return matched;
}

error::VelloranError read_error(const std::filesystem::path& file, const std::string& reason) {
  return error::VelloranError::io(text::display_text(file) + ": " + reason);
}

}  // namespace

std::string expand_tilde(std::string_view pattern, const std::filesystem::path& home) {
  if (pattern == "~") return text::display_text(home);
  if (pattern.starts_with("~/")) return text::display_text(home) + std::string(pattern.substr(1));
  return std::string(pattern);
}

Whitelist Whitelist::with_defaults(const std::filesystem::path& home) {
  Whitelist list;
  for (const std::string_view pattern : kBuiltInPatterns) list.add_pattern(pattern, home);
  return list;
}

void Whitelist::add_pattern(std::string_view pattern, const std::filesystem::path& home) {
  std::string expanded = expand_tilde(pattern, home);
  for (const std::string& existing : patterns_) {
    if (existing == expanded) return;
  }
  forms_.push_back(glob_form(expanded));
  patterns_.push_back(std::move(expanded));
}

Result<void> Whitelist::load_from_file(const std::filesystem::path& file, const std::filesystem::path& home) {
  std::error_code ec;
  const std::optional<std::string> content = files::read_regular_file(file, ec);
  if (!content) return read_error(file, ec.message());
  if (!text::is_valid_utf8(*content)) return read_error(file, "stream did not contain valid UTF-8");

  std::string_view rest = *content;
  while (!rest.empty()) {
    const size_t newline = rest.find('\n');
    std::string_view line = rest.substr(0, newline);
    rest = newline == std::string_view::npos ? std::string_view{} : rest.substr(newline + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = text::trim_white_space(line);
    if (line.empty() || line.front() == '#') continue;
    add_pattern(line, home);
  }
  return {};
}

bool Whitelist::is_whitelisted(std::string_view path) const {
  for (size_t i = 0; i < patterns_.size(); ++i) {
    const std::string& pattern = patterns_[i];
    if (path == pattern) return true;
    const GlobForm& form = forms_[i];
    if (form.is_glob &&
        path.substr(0, form.literal_prefix) == std::string_view(pattern).substr(0, form.literal_prefix) &&
        glob_matches(pattern, path)) {
      return true;
    }
    if (path.size() > pattern.size() && path.starts_with(pattern) && path[pattern.size()] == '/') return true;
  }
  return false;
}

}  // namespace velloran_core::safety

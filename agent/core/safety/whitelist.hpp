#pragma once
// The paths the cleanup scan never offers: built-in patterns for folders that look like
// caches but are expensive or impossible to get back, plus the user's own entries from
// "whitelist.conf". The list does not guard deletion; validation does that.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"

namespace velloran_core::safety {

// A leading "~" replaced by the home folder's display text: "~" alone becomes the home, "~/x"
// becomes the home followed by "/x"; anything else ("~alice/x" included) stays as it is.
std::string expand_tilde(std::string_view pattern, const std::filesystem::path& home);

class Whitelist {
 public:
  // An empty list, which never whitelists anything.
  Whitelist() = default;

  // The built-in patterns, expanded for `home`, in their fixed order.
  static Whitelist with_defaults(const std::filesystem::path& home);

  // Expands `pattern` and appends it unless the identical text is already listed.
  void add_pattern(std::string_view pattern, const std::filesystem::path& home);

  // Adds every entry of a whitelist file, in file order. When the file cannot be read
  // (missing, unreadable, not UTF-8) the list stays as it was and the error says why.
  Result<void> load_from_file(const std::filesystem::path& file, const std::filesystem::path& home);

  // True when `path` (display text) equals a pattern, matches it as a glob, or lies below it
  // taken as a folder. Safe to call from many threads at once once the list is built.
  bool is_whitelisted(std::string_view path) const;

  // The expanded patterns, built-ins first. Scanners also read them literally, to keep a
  // folder out that contains a whitelisted path.
  const std::vector<std::string>& patterns() const { return patterns_; }

 private:
  // How a pattern takes part in the glob test, decided once when it is added.
  struct GlobForm {
    bool is_glob = false;       // valid and holds at least one wildcard
    size_t literal_prefix = 0;  // bytes before the first wildcard; every match starts with them
  };
  static GlobForm glob_form(std::string_view pattern);

  std::vector<std::string> patterns_;
  std::vector<GlobForm> forms_;  // parallel to patterns_
};

}  // namespace velloran_core::safety

// The texts the scanner gives items: default descriptions, the partial-download test and the
// labels of developer-tool items.

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "files.hpp"
#include "paths.hpp"
#include "property_list.hpp"
#include "scanner/scanner.hpp"
#include "text.hpp"

namespace velloran_core::scanner {
namespace {

namespace fs = std::filesystem;
using types::Category;

// package.json is small; a file far larger than any real one is not read.
constexpr size_t kMaxLabelFileBytes = 16u << 20;

// The names of a path from its end: empty and "." pieces skipped, the root never given.
class NamesFromEnd {
 public:
  explicit NamesFromEnd(std::string_view path) : rest_(path) {}

  bool next(std::string_view& name) {
    while (!rest_.empty()) {
      while (!rest_.empty() && rest_.back() == '/') rest_.remove_suffix(1);
      if (rest_.empty()) return false;
      const size_t slash = rest_.rfind('/');
      const size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
      name = rest_.substr(begin);
      rest_ = rest_.substr(0, begin);
      if (name != ".") return true;
    }
    return false;
  }

 private:
  std::string_view rest_;
};

// Whether the names of `names` (read from the end) continue with exactly `tail`, last first.
bool continues_with(NamesFromEnd names, std::initializer_list<std::string_view> tail_last_first) {
  std::string_view name;
  for (const std::string_view want : tail_last_first) {
    if (!names.next(name) || name != want) return false;
  }
  return true;
}

// "npx: axios, lodash, react +1" from the dependencies of an npx package folder.
std::optional<std::string> npx_label(const fs::path& folder) {
  const auto text = files::read_regular_file(folder / "package.json", kMaxLabelFileBytes);
  if (!text) return std::nullopt;
  const nlohmann::json doc = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  const auto deps = doc.find("dependencies");
  if (deps == doc.end() || !deps->is_object() || deps->empty()) return std::nullopt;
  std::vector<std::string_view> names;
  names.reserve(deps->size());
  for (auto it = deps->begin(); it != deps->end(); ++it) names.emplace_back(it.key());
  std::sort(names.begin(), names.end());  // byte order
  std::string joined;
  const size_t shown = std::min<size_t>(names.size(), 3);
  for (size_t i = 0; i < shown; ++i) {
    if (i > 0) joined += ", ";
    joined += names[i];
  }
  std::string label = "npx: " + joined;
  if (names.size() > 3) label += " +" + std::to_string(names.size() - 3);
  return label;
}

// "App.xcodeproj — src/App" from the workspace that an Xcode derived-data folder was built from.
std::optional<std::string> derived_data_label(const fs::path& folder) {
  const auto info = property_list::Dictionary::read(folder / "info.plist");
  if (!info) return std::nullopt;
  const auto workspace_path = info->text("WorkspacePath");
  if (!workspace_path) return std::nullopt;
  const std::string_view workspace(*workspace_path);

  const auto parts = paths::components(workspace);
  if (parts.size() < 2) return std::nullopt;  // no parent
  const std::string_view last = parts.back();
  if (last == "/" || last == "." || last == "..") return std::nullopt;
  // The last two components of the parent, in their natural order; the root is written once.
  const size_t parent_count = parts.size() - 1;
  std::string where;
  for (size_t i = parent_count >= 2 ? parent_count - 2 : 0; i < parent_count; ++i) {
    if (!where.empty() && where.back() != '/') where.push_back('/');
    where.append(parts[i]);
  }
  return text::display_text(last) + " \u2014 " + text::display_text(where);
}

}  // namespace

std::string describe_item(const fs::path& path, Category category) {
  const auto last = paths::last_name(path.native());
  const std::string name = last ? text::display_text(*last) : std::string("unknown");
  switch (category) {
    case Category::SystemCache:
    case Category::UserCache:
      return "Cache: " + name;
    case Category::Logs:
      return "Log: " + name;
    case Category::TempFiles:
      return "Temporary item: " + name;
    case Category::BrowserData:
      return "Browser data: " + name;
    case Category::DevTools:
      return "Dev tools: " + name;
    case Category::AppRemnant:
      return "Left behind by an uninstalled app: " + name;
    case Category::BuildArtifact:
      return "Build artifact: " + name;
    case Category::Installer:
      return (is_partial_download(path) ? "Incomplete download: " : "Installer: ") + name;
    case Category::LargeFile:
      return "Large file: " + name;
  }
  return name;
}

bool is_partial_download(const fs::path& path) {
  const auto name = paths::last_name(path.native());
  if (!name) return false;
  const size_t dot = name->rfind('.');
  // No dot, or only the leading dot of a hidden name: no extension.
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view ext = name->substr(dot + 1);
  if (!text::is_valid_utf8(ext)) return false;
  std::string lower(ext);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return lower == "part" || lower == "download" || lower == "crdownload";
}

std::optional<std::string> dev_tool_label(const fs::path& path) {
  NamesFromEnd names(path.native());
  std::string_view last;
  if (!names.next(last)) return std::nullopt;  // no parent
  // `names` now reads the parent's names from its end.
  if (continues_with(names, {"_npx", ".npm"})) return npx_label(path);
  if (continues_with(names, {"DerivedData", "Xcode"})) return derived_data_label(path);
  if (continues_with(names, {"cache", "registry", ".cargo"})) return "crates.io registry downloads";
  if (continues_with(names, {"src", "registry", ".cargo"})) return "crates.io registry sources";
  if (last == "_cacache") {
    if (continues_with(names, {".npm"})) return "npm download cache";
    NamesFromEnd all(path.native());
    for (std::string_view name; all.next(name);) {
      if (name == "Zed") return "Zed's bundled npm cache";
    }
  }
  return std::nullopt;
}

}  // namespace velloran_core::scanner

#pragma once
// Crafted application bundles and launch agents for the uninstaller tests: property lists are
// written as XML text, the way a developer's Info.plist looks on the disk.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/agent_harness.hpp"

namespace velloran_test::bundles {

inline std::string xml_escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// A dictionary of texts, and optionally one array of texts, as an XML property list.
inline std::string xml_plist(const std::vector<std::pair<std::string, std::string>>& texts,
                             const std::optional<std::pair<std::string, std::vector<std::string>>>& array = {}) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n<dict>\n";
  for (const auto& [key, value] : texts) {
    xml += "  <key>" + xml_escaped(key) + "</key>\n  <string>" + xml_escaped(value) + "</string>\n";
  }
  if (array) {
    xml += "  <key>" + xml_escaped(array->first) + "</key>\n  <array>\n";
    for (const auto& value : array->second) xml += "    <string>" + xml_escaped(value) + "</string>\n";
    xml += "  </array>\n";
  }
  xml += "</dict>\n</plist>\n";
  return xml;
}

// An application bundle folder/file_name with its identifier and, when given, display name,
// and a 4 KiB executable so that the bundle has a size.
inline fs::path make_app(const fs::path& folder, const std::string& file_name, const std::string& bundle_id,
                         const std::optional<std::string>& name = std::nullopt) {
  const fs::path bundle = folder / file_name;
  std::vector<std::pair<std::string, std::string>> texts = {{"CFBundleIdentifier", bundle_id}};
  if (name) texts.emplace_back("CFBundleName", *name);
  write_file(bundle / "Contents" / "Info.plist", xml_plist(texts));
  write_blocks(bundle / "Contents" / "MacOS" / "main", 4096);
  return bundle;
}

}  // namespace velloran_test::bundles

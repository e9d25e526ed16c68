#include "scanner/dev_projects.hpp"

#include <array>
#include <fstream>
#include <string_view>
#include <system_error>

namespace velloran_core::dev_projects {
namespace {

// The first line of every valid CACHEDIR.TAG, from the Cache Directory Tagging convention.
constexpr std::string_view kCachedirSignature = "Signature: 8a477f597d28d172789f06886806bc55";

}  // namespace

bool has_cachedir_tag(const std::filesystem::path& folder) {
  const std::filesystem::path tag = folder / "CACHEDIR.TAG";
  // A link could point anywhere; only a tag that the folder itself holds marks the folder.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(tag, ec))) return false;
  std::ifstream in(tag, std::ios::binary);
  std::array<char, kCachedirSignature.size()> head{};
  if (!in.read(head.data(), head.size())) return false;
  return std::string_view(head.data(), head.size()) == kCachedirSignature;
}

}  // namespace velloran_core::dev_projects

#include "project_rules/cachedir_tag.hpp"

#include <fcntl.h>

#include <array>
#include <string_view>
#include <system_error>

#include "platform/platform.hpp"
#include "posix/fd.hpp"
#include "posix/io.hpp"

namespace velloran_core::project_rules {
namespace {

namespace fs = std::filesystem;

// The first line of every valid CACHEDIR.TAG, from the Cache Directory Tagging convention.
constexpr std::string_view kCachedirSignature = "Signature: 8a477f597d28d172789f06886806bc55";

}  // namespace

bool has_cachedir_tag(const fs::path& folder) {
  const fs::path tag = folder / "CACHEDIR.TAG";
  // A link could point anywhere; only a tag that the folder itself holds marks the folder.
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(tag, ec))) return false;
  const posix::Fd fd(
      platform::open_keeping_access_time(AT_FDCWD, tag.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return false;
  std::array<char, kCachedirSignature.size()> head{};
  const size_t got = posix::read_fully(fd.get(), head);
  return got == head.size() && std::string_view(head.data(), head.size()) == kCachedirSignature;
}

}  // namespace velloran_core::project_rules

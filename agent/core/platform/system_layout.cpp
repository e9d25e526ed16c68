#include "platform/platform.hpp"

namespace velloran_core::platform {

SystemLayout::SystemLayout(std::optional<std::filesystem::path> root) {
  if (!root || root->empty()) return;
  // "/tmp/fake/" and "/tmp/fake" are one root; "/" stays "/".
  std::string text = root->native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  root_ = std::filesystem::path(std::move(text));
}

std::filesystem::path SystemLayout::path(std::string_view fixed) const {
  if (!root_ || fixed.empty() || fixed.front() != '/') return std::filesystem::path(fixed);
  // Plain text concatenation: std::filesystem's "/" would let the absolute text replace the root.
  const size_t rest = fixed.find_first_not_of('/');
  if (rest == std::string_view::npos) return *root_;
  std::string joined = root_->native();
  if (joined.empty() || joined.back() != '/') joined.push_back('/');
  joined.append(fixed.substr(rest));
  return std::filesystem::path(std::move(joined));
}

}  // namespace velloran_core::platform

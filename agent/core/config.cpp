#include "config.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "home.hpp"
#include "paths.hpp"
#include "text.hpp"

namespace velloran_core::config {
namespace {

std::optional<std::filesystem::path> config_file(std::string_view name) {
  const auto home = home::home_folder();
  if (!home) return std::nullopt;
  return *home / "Library" / "Application Support" / "Velloran" / std::string(name);
}

std::string_view trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  const size_t first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

// The whole file; absent when it cannot be read or is not a regular file (a folder, or a pipe
// that would make the agent wait for ever).
std::optional<std::string> read_regular_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> content;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    content.emplace();
    char buffer[16384];
    while (true) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        content->append(buffer, static_cast<size_t>(n));
      } else if (n == 0) {
        break;
      } else if (errno != EINTR) {
        content.reset();
        break;
      }
    }
  }
  ::close(fd);
  return content;
}

}  // namespace

std::optional<std::filesystem::path> Config::whitelist_path() { return config_file("whitelist.conf"); }

std::optional<std::filesystem::path> Config::project_roots_path() { return config_file("roots.conf"); }

std::vector<std::filesystem::path> parse_project_roots(std::string_view text, const std::filesystem::path& home) {
  std::vector<std::filesystem::path> roots;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? text.size() + 1 : end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim(line);
    if (line.empty() || line.front() == '#') continue;
    std::filesystem::path entry;
    if (line == "~")
      entry = home;
    else if (line.starts_with("~/"))
      entry = paths::join(home, line.substr(2));
    else
      entry = std::filesystem::path(line);
    bool known = false;
    for (const auto& r : roots) known = known || paths::same_path(r, entry);
    if (!known) roots.push_back(std::move(entry));
  }
  return roots;
}

std::vector<std::filesystem::path> Config::load_project_roots() {
  const auto file = project_roots_path();
  if (!file) return {};
  const auto content = read_regular_file(*file);
  if (!content || !text::is_valid_utf8(*content)) return {};
  const std::filesystem::path home = home::home_folder().value_or(std::filesystem::path());
  std::vector<std::filesystem::path> existing;
  for (auto& root : parse_project_roots(*content, home)) {
    std::error_code ec;
    if (std::filesystem::is_directory(root, ec)) existing.push_back(std::move(root));
  }
  return existing;
}

}  // namespace velloran_core::config

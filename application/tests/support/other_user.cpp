#include "other_user.hpp"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velloran_test::other_user {
namespace {

namespace fs = std::filesystem;

// The exit status of a child that could not become that user; no errno value is that high.
constexpr int kNotBecome = 255;

// Runs `step` in a forked child as that user; its exit status, or -1 when it ended otherwise.
int statusAs(const std::function<int()>& step) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (!become()) ::_exit(kNotBecome);
    ::_exit(step());
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

bool neededHere() { return ::geteuid() == 0; }

bool become() { return ::setgroups(0, nullptr) == 0 && ::setgid(kId) == 0 && ::setuid(kId) == 0; }

bool run(const std::function<bool()>& step) {
  if (!neededHere()) return step();
  return statusAs([&] { return step() ? 0 : 1; }) == 0;
}

std::optional<std::string> refusal(const fs::path& path, int mode) {
  const auto allowed = [](const fs::path& p, int m) {
    return statusAs([&] { return ::access(p.c_str(), m) == 0 ? 0 : errno; });
  };
  const int answer = allowed(path, mode);
  if (answer == 0) return std::nullopt;
  std::string why = "user " + std::to_string(kId) + " may not reach " + path.string() + ": " +
                    (answer > 0 && answer != kNotBecome ? std::strerror(answer) : "it could not be asked");
  // The folder that shuts it out, searched from the top down.
  fs::path above;
  for (const fs::path& piece : path.parent_path()) {
    above /= piece;
    if (allowed(above, X_OK) != 0) {
      why += " (" + above.string() + " is closed to it)";
      break;
    }
  }
  return why;
}

fs::path copyProgram(const fs::path& program, const fs::path& folder) {
  fs::create_directories(folder);
  const fs::perms open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                         fs::perms::others_exec;
  fs::permissions(folder, open);
  const fs::path copy = folder / program.filename();
  fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
  fs::permissions(copy, open);
  return copy;
}

}  // namespace velloran_test::other_user

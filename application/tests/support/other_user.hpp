#pragma once
// A step of a test run as another user. Root reads and writes whatever a mode says, so a
// refusal ("permission denied") can only be seen as someone else: the unprivileged user 65534.
// That user may not enter the checkout when it lies under /root or in a folder of mode 0700 (a
// new user's clone, CI's): what it must run is copied to a folder it can reach, and whether it
// can reach a path is asked as that user, never as root, to whom access() always says yes.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace velloran_test::other_user {

// The user, and its group, a step runs as.
inline constexpr uid_t kId = 65534;

// Whether this test runs as root, who must hand a step to the other user to meet a refusal.
bool neededHere();

// Makes the calling process that user, without supplementary groups; between fork and exec
// (a child process modifier) as well. False when the system refused.
bool become();

// Runs `step` as that user in a forked child of this process and returns what it returned;
// false when the child could not become that user or did not end normally. Not root, this
// process runs it itself.
bool run(const std::function<bool()>& step);

// Why that user may not reach `path` as `mode` asks (R_OK, W_OK, X_OK or F_OK, as access()
// takes them), asked as that user by a test that runs as root; nothing when it may. The reason
// names the path and the nearest folder above it that the user may not enter, if there is one.
std::optional<std::string> refusal(const std::filesystem::path& path, int mode);

// Copies the program at `program` into `folder` (made when missing, open to everyone) under
// its own name, runnable by everyone, and returns the copy's path.
std::filesystem::path copyProgram(const std::filesystem::path& program, const std::filesystem::path& folder);

}  // namespace velloran_test::other_user

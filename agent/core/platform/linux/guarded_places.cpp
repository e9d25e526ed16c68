// The Linux places that the protection rules guard besides the macOS ones: this build runs on
// Linux, where the accounts live in /home and /root, the kernel shows itself as folders, and the
// system keeps its programs, libraries, boot files, run-time state and package databases in
// folders that macOS does not have. "/bin", "/sbin", "/usr", "/etc", "/opt" and "/var" are
// already guarded by the macOS rules.

#include <array>

#include "platform/platform.hpp"

namespace velloran_core::platform {
namespace {

using namespace std::string_view_literals;

constexpr std::array kAccountParents = {"/home"sv};
constexpr std::array kAccountFolders = {"/root"sv};
// Protected as themselves only: the account folders inside "/home" are judged by the account
// rules, and what lies in the others (temporary files, mounted media, optional software, served
// data) may be cleaned. "/var/tmp" is the system's second folder of temporary files: like "/tmp",
// its contents may go, the folder itself never.
constexpr std::array kCriticalPaths = {"/home"sv, "/mnt"sv, "/media"sv, "/snap"sv, "/srv"sv, "/tmp"sv, "/var/tmp"sv};
// Protected with everything below them: the kernel's own folders, the boot files, the run-time
// state of running services and the installed packages' state (the package databases among it).
constexpr std::array kSystemFolders = {"/dev"sv, "/proc"sv, "/sys"sv, "/boot"sv, "/run"sv, "/var/lib"sv};
// The libraries, however the system names their folders ("/lib", "/lib32", "/lib64", "/libx32").
constexpr std::array kSystemFolderStems = {"lib"sv};

}  // namespace

const GuardedPlaces& guarded_places() {
  static const GuardedPlaces places{kAccountParents, kAccountFolders, kCriticalPaths, kSystemFolders,
                                    kSystemFolderStems};
  return places;
}

}  // namespace velloran_core::platform

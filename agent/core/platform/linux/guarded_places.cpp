// The Linux places that the protection rules guard besides the macOS ones: this build runs on
// Linux, where the accounts live in /home and /root and the kernel shows itself as folders.

#include <array>

#include "platform/platform.hpp"

namespace velloran_core::platform {
namespace {

using namespace std::string_view_literals;

constexpr std::array kAccountParents = {"/home"sv};
constexpr std::array kAccountFolders = {"/root"sv};
// "/home" as itself only: the account folders inside it are judged by the account rules, and
// what lies in them may be cleaned.
constexpr std::array kCriticalPaths = {"/home"sv};
constexpr std::array kSystemFolders = {"/dev"sv, "/proc"sv, "/sys"sv};

}  // namespace

const GuardedPlaces& guarded_places() {
  static const GuardedPlaces places{kAccountParents, kAccountFolders, kCriticalPaths, kSystemFolders};
  return places;
}

}  // namespace velloran_core::platform

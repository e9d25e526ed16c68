/*
 * Returns the current user's folders, or the given failure when MacOSDirs finds no home folder.
 */
#include "commands.hpp"

namespace velloran_agent::commands {

velloran_core::Result<velloran_core::machine::MacOSDirs, Failure> require_home(const Failure& without) {
  auto dirs = velloran_core::machine::MacOSDirs::current_user();
  if (!dirs) return without;
  return std::move(*dirs);
}

}  // namespace velloran_agent::commands

// "diagnostics": the plain-text report the user copies for support, sent whole in one
// "diagnostics" event.

#include "commands.hpp"
#include "diagnostics/diagnostics.hpp"

namespace velloran_agent::commands {

Done diagnostics(const Args& /*args*/, Output& out) {
  const auto dirs = require_home();
  if (!dirs) return dirs.error();
  emit(out, dto::Diagnostics{velloran_core::diagnostics::report(dirs->home)});
  return {};
}

}  // namespace velloran_agent::commands

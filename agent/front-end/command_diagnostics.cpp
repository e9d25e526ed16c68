// "diagnostics": the plain-text report the user copies for support, sent whole in one
// "diagnostics" event.

#include "commands.hpp"
#include "diagnostics/diagnostics.hpp"
#include "macos.hpp"

namespace velloran_agent::commands {

void diagnostics(const Args& /*args*/, Output& out) {
  namespace core = velloran_core;
  const auto dirs = core::macos::MacOSDirs::current_user();
  if (!dirs) fail(out, "cannot determine home directory", 1);
  emit(out, dto::Diagnostics{core::diagnostics::report(dirs->home)});
}

}  // namespace velloran_agent::commands

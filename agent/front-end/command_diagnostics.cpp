#include "commands.hpp"

namespace velloran_agent::commands {

void diagnostics(const Args& /*args*/, Output& out) { not_available(out, "diagnostics"); }

}  // namespace velloran_agent::commands

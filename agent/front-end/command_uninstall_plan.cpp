#include "commands.hpp"

namespace velloran_agent::commands {

void uninstall_plan(const Args& /*args*/, Output& out) { not_available(out, "uninstall-plan"); }

}  // namespace velloran_agent::commands

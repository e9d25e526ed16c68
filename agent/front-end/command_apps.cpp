#include "commands.hpp"

namespace velloran_agent::commands {

void apps(const Args& /*args*/, Output& out) { not_available(out, "apps"); }

}  // namespace velloran_agent::commands

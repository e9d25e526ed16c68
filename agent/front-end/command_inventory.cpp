#include "commands.hpp"

namespace velloran_agent::commands {

void inventory(const Args& /*args*/, Output& out) { not_available(out, "inventory"); }

}  // namespace velloran_agent::commands

#include "commands.hpp"

namespace velloran_agent::commands {

void status(const Args& /*args*/, Output& out) { not_available(out, "status"); }

}  // namespace velloran_agent::commands

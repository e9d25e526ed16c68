#include "commands.hpp"

namespace velloran_agent::commands {

void scan(const Args& /*args*/, Output& out) { not_available(out, "scan"); }

}  // namespace velloran_agent::commands

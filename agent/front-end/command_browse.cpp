#include "commands.hpp"

namespace velloran_agent::commands {

void browse(const Args& /*args*/, Output& out) { not_available(out, "browse"); }

}  // namespace velloran_agent::commands

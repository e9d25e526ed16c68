#include "commands.hpp"

namespace velloran_agent::commands {

void trash(const Args& /*args*/, Output& out) { not_available(out, "trash"); }

}  // namespace velloran_agent::commands

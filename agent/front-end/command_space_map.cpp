#include "commands.hpp"

namespace velloran_agent::commands {

void space_map(const Args& /*args*/, Output& out) { not_available(out, "space-map"); }

}  // namespace velloran_agent::commands

#include "commands.hpp"

namespace velloran_agent::commands {

void remove_inventory(const Args& /*args*/, Output& out) { not_available(out, "remove-inventory"); }

}  // namespace velloran_agent::commands

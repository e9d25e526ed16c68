#include "commands.hpp"

namespace velloran_agent::commands {

void delete_paths(const Args& /*args*/, Output& out) { not_available(out, "delete"); }

}  // namespace velloran_agent::commands

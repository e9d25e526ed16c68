/*
 * Passes to fail, with code 2, a message naming the quoted command as unavailable in this build.
 */
#include "commands.hpp"
#include "text.hpp"

namespace velloran_agent::commands {

void not_available(Output& out, std::string_view word) {
  fail(out, "command " + velloran_core::text::quoted(word) + " is not available in this build", 2);
}

}  // namespace velloran_agent::commands

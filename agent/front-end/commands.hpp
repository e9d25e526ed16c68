#pragma once
// The command bodies. Each is called by main with the arguments after the command word and
// either returns normally or ends the process after one "error" event.

#include <string>
#include <vector>

#include "emit.hpp"

namespace velloran_agent::commands {

using Args = std::vector<std::string>;

void status(const Args& args, Output& out);
void trash(const Args& args, Output& out);
void scan(const Args& args, Output& out);
void delete_paths(const Args& args, Output& out);
void apps(const Args& args, Output& out);
void uninstall_plan(const Args& args, Output& out);
void browse(const Args& args, Output& out);
void inventory(const Args& args, Output& out);
void space_map(const Args& args, Output& out);
void remove_inventory(const Args& args, Output& out);
void diagnostics(const Args& args, Output& out);


}  // namespace velloran_agent::commands

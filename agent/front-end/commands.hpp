#pragma once
// The command bodies. Each is called by `dispatch` with the arguments after the command word and
// the output writer; it writes its events and ends done, or with a failure that `dispatch` turns
// into one "error" event and the process's exit status.

#include <optional>
#include <string>
#include <vector>

#include "emit.hpp"
#include "machine.hpp"
#include "result.hpp"

namespace velloran_agent::commands {

using Args = std::vector<std::string>;

// How a command ends early: the text of its one "error" event (none when the command has
// answered with its events already) and the exit status.
struct Failure {
  std::optional<std::string> message;
  int status = 1;
};

// A command's end: done (exit status 0), or the failure it stops with.
using Done = velloran_core::Result<void, Failure>;

Done status(const Args& args, Output& out);
Done trash(const Args& args, Output& out);
Done scan(const Args& args, Output& out);
Done delete_paths(const Args& args, Output& out);
Done apps(const Args& args, Output& out);
Done uninstall_plan(const Args& args, Output& out);
Done browse(const Args& args, Output& out);
Done inventory(const Args& args, Output& out);
Done space_map(const Args& args, Output& out);
Done remove_inventory(const Args& args, Output& out);
Done diagnostics(const Args& args, Output& out);

// What the commands that work in the home folder answer without one.
inline const Failure kNoHomeFolder{"cannot determine home directory", 1};

// The user's folders, or `without` when there is no home folder.
velloran_core::Result<velloran_core::machine::MacOSDirs, Failure> require_home(const Failure& without = kNoHomeFolder);

}  // namespace velloran_agent::commands

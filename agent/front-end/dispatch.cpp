/*
 * Finds the command body named by the first argument after the program name. It runs that body
 * with the remaining arguments and a fresh output writer. Success flushes and returns 0. A body's
 * failure, or an unknown word, goes through end_with, which exits the process before run can
 * return.
 */
#include "dispatch.hpp"

#include <array>
#include <cstdlib>
#include <utility>

#include "commands.hpp"
#include "text.hpp"

namespace velloran_agent {
namespace {

using Body = commands::Done (*)(const commands::Args&, Output&);

constexpr std::array<std::pair<std::string_view, Body>, 11> kCommands = {{
    {"status", commands::status},
    {"trash", commands::trash},
    {"scan", commands::scan},
    {"delete", commands::delete_paths},
    {"apps", commands::apps},
    {"uninstall-plan", commands::uninstall_plan},
    {"browse", commands::browse},
    {"inventory", commands::inventory},
    {"space-map", commands::space_map},
    {"remove-inventory", commands::remove_inventory},
    {"diagnostics", commands::diagnostics},
}};

// Writes the failure's "error" event, flushes, and ends the process at once with its status: no
// clean-up runs, so no other thread can write after the error.
[[noreturn]] void end_with(Output& out, const commands::Failure& failure) {
  if (failure.message) emit(out, dto::Error{*failure.message});
  out.flush();
  std::_Exit(failure.status);
}

}  // namespace

int run(const std::vector<std::string>& argv) {
  // With no command word, word is empty, matches no name and ends in the unknown-command error
  // with status 2.
  const std::string word = argv.size() > 1 ? argv[1] : std::string();
  Output out;
  for (const auto& [name, body] : kCommands) {
    if (word == name) {
      // Arguments start after the program name and command word; with only those two, the range is
      // empty.
      const commands::Args args(argv.size() > 2 ? argv.begin() + 2 : argv.end(), argv.end());
      const commands::Done done = body(args, out);
      if (!done) end_with(out, done.error());
      out.flush();
      return 0;
    }
  }
  end_with(out, {"unknown command " + velloran_core::text::quoted(word) +
                     "; expected status | trash | scan | delete | apps | uninstall-plan | browse | inventory | "
                     "space-map | remove-inventory | diagnostics",
                 2});
}

}  // namespace velloran_agent

#include "dispatch.hpp"

#include <array>
#include <utility>

#include "commands.hpp"
#include "text.hpp"

namespace velloran_agent {
namespace {

using Body = void (*)(const commands::Args&, Output&);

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

}  // namespace

int run(const std::vector<std::string>& argv) {
  const std::string word = argv.size() > 1 ? argv[1] : std::string();
  Output out;
  for (const auto& [name, body] : kCommands) {
    if (word == name) {
      const commands::Args args(argv.size() > 2 ? argv.begin() + 2 : argv.end(), argv.end());
      body(args, out);
      out.flush();
      return 0;
    }
  }
  fail(out,
       "unknown command " + velloran_core::text::quoted(word) +
           "; expected status | trash | scan | delete | apps | uninstall-plan | browse | inventory | space-map | "
           "remove-inventory | diagnostics",
       2);
  return 2;
}

}  // namespace velloran_agent

#include "attribution.hpp"
#include "commands.hpp"
#include "paths.hpp"
#include "uninstall/app_list.hpp"
#include "uninstall/uninstall_plan.hpp"

namespace velloran_agent::commands {
namespace {

namespace uninstall = velloran_core::uninstall;

// The listed application an argument names: a path (it starts with "/") by its components, any
// other text as an exact bundle identifier. Only listed applications can be planned, so
// Apple's, our own and vendor-managed ones never are.
const uninstall::AppListing* chosen(const std::vector<uninstall::AppListing>& apps, const std::string& argument) {
  for (const auto& app : apps) {
    const bool match = argument.starts_with('/') ? velloran_core::paths::same_path(app.path.native(), argument)
                                                 : app.bundle_id == argument;
    if (match) return &app;
  }
  return nullptr;
}

}  // namespace

Done uninstall_plan(const Args& args, Output& out) {
  if (args.empty()) return Failure{"usage: uninstall-plan <app-path|bundle-id> […]", 2};

  const auto apps = uninstall::list_apps();
  const auto installed = velloran_core::attribution::InstalledApps::discover();
  bool planned = false;
  for (const auto& argument : args) {
    const auto* app = chosen(apps, argument);
    if (app == nullptr) {
      emit(out, dto::Error{"no installed app at " + argument});
      continue;
    }
    dto::UninstallPlan event;
    event.app = dto::app_dto(*app);
    for (const auto& entry : uninstall::uninstall_plan(*app, installed)) {
      event.total_bytes += entry.size_bytes;
      event.entries.push_back(dto::footprint_dto(entry));
    }
    emit(out, event);
    planned = true;
  }
  // Every argument was answered with its error already; the status tells the caller that
  // nothing at all can be planned.
  if (!planned) return Failure{std::nullopt, 1};
  return {};
}

}  // namespace velloran_agent::commands

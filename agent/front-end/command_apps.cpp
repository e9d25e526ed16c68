/*
 * Sends every application that list_apps finds as one app-list event, converted by app_dto;
 * arguments are ignored.
 */
#include "commands.hpp"
#include "uninstall/app_list.hpp"

namespace velloran_agent::commands {

Done apps(const Args& /*args*/, Output& out) {
  dto::AppList event;
  for (const auto& app : velloran_core::uninstall::list_apps()) event.apps.push_back(dto::app_dto(app));
  emit(out, event);
  return {};
}

}  // namespace velloran_agent::commands

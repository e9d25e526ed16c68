#include "commands.hpp"
#include "uninstall/app_list.hpp"

namespace velloran_agent::commands {

void apps(const Args& /*args*/, Output& out) {
  dto::AppList event;
  for (const auto& app : velloran_core::uninstall::list_apps()) event.apps.push_back(dto::app_dto(app));
  emit(out, event);
}

}  // namespace velloran_agent::commands

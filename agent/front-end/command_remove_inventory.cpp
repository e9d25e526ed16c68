// "remove-inventory": one item of the development page removed, by its own tool or through
// the safety layer, as the request on standard input names it; one "inventory_removed" event
// tells how it went.

#include <variant>

#include "commands.hpp"
#include "folder_size/browse_cache.hpp"
#include "inventory/removals.hpp"
#include "request.hpp"
#include "text.hpp"

namespace velloran_agent::commands {

Done remove_inventory(const Args& /*args*/, Output& out) {
  namespace core = velloran_core;
  const auto dirs = require_home();
  if (!dirs) return dirs.error();

  const Failure malformed{"malformed removal request", 2};
  const auto request = dto::read_inventory_remove_request();
  if (std::holds_alternative<dto::ReadFailure>(request)) return Failure{"could not read the request", 2};
  if (std::holds_alternative<dto::ParseFailure>(request)) return malformed;
  const dto::InventoryRemoveRequest& req = std::get<dto::InventoryRemoveRequest>(request);
  // An id with a NUL or another control character names no item of any kind; the request is
  // refused as a whole, before any tool could be handed a cut or altered name.
  if (!core::inventory::id_names_an_item(req.id)) return malformed;

  const auto removal = core::inventory::Removal::parse(req.kind, req.id);
  if (!removal) return Failure{"unknown removal kind " + core::text::quoted(req.kind), 2};

  const core::inventory::RemovalResult removed = core::inventory::remove(*removal, dirs->home);
  // The next browse, scan or inventory measures the changed folder again.
  if (removed) core::folder_size::forget_removed({core::inventory::affected_path(*removal, dirs->home)});
  std::optional<std::string> failure;
  if (!removed) failure = removed.error();
  emit(out, dto::InventoryRemoved{req.kind, req.id, removed.ok(), failure});
  return {};
}

}  // namespace velloran_agent::commands

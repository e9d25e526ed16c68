// "remove-inventory": one item of the development page removed, by its own tool or through
// the safety layer, as the request on standard input names it; one "inventory_removed" event
// tells how it went.

#include <variant>

#include "browse_cache.hpp"
#include "commands.hpp"
#include "inventory/removals.hpp"
#include "macos.hpp"
#include "request.hpp"
#include "text.hpp"

namespace velloran_agent::commands {

void remove_inventory(const Args& /*args*/, Output& out) {
  namespace core = velloran_core;
  const auto dirs = core::macos::MacOSDirs::current_user();
  if (!dirs) fail(out, "cannot determine home directory", 1);

  const auto request = dto::read_inventory_remove_request();
  if (std::holds_alternative<dto::ReadFailure>(request)) fail(out, "could not read the request", 2);
  if (std::holds_alternative<dto::ParseFailure>(request)) fail(out, "malformed removal request", 2);
  const dto::InventoryRemoveRequest& req = std::get<dto::InventoryRemoveRequest>(request);
  // An id with a NUL or another control character names no item of any kind; the request is
  // refused as a whole, before any tool could be handed a cut or altered name.
  if (!core::inventory::id_names_an_item(req.id)) fail(out, "malformed removal request", 2);

  const auto removal = core::inventory::Removal::parse(req.kind, req.id);
  if (!removal) fail(out, "unknown removal kind " + core::text::quoted(req.kind), 2);

  const std::optional<std::string> failure = core::inventory::remove(*removal, dirs->home);
  if (!failure) {
    // The next browse, scan or inventory measures the changed folder again. A cache that cannot
    // be loaded or saved changes nothing about the removal.
    if (const auto file = core::browse_cache::default_path()) {
      auto cache = core::browse_cache::BrowseCache::load(*file);
      cache.invalidate_subtree(core::inventory::affected_path(*removal, dirs->home));
      cache.save(*file);
    }
  }
  emit(out, dto::InventoryRemoved{req.kind, req.id, !failure.has_value(), failure});
}

}  // namespace velloran_agent::commands

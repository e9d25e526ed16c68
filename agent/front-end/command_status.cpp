#include "commands.hpp"
#include "macos.hpp"

namespace velloran_agent::commands {

Done status(const Args& /*args*/, Output& out) {
  namespace macos = velloran_core::macos;
  dto::Status event;
  event.version = VELLORAN_VERSION;  // the version the application shows and compares
  event.full_disk_access = macos::has_full_disk_access();
  event.macos = macos::macos_version();
  if (const auto usage = macos::disk_usage("/"))
    event.disk = dto::DiskDto{usage->total_bytes, usage->free_bytes, usage->used_bytes()};
  emit(out, event);
  return {};
}

}  // namespace velloran_agent::commands

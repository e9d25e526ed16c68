/*
 * Answers "status" with one event: the agent's version, whether full disk access is granted, the
 * macOS version and the usage of the "/" volume, written as null when unreadable.
 */
#include "commands.hpp"
#include "machine.hpp"

namespace velloran_agent::commands {

Done status(const Args& /*args*/, Output& out) {
  namespace machine = velloran_core::machine;
  dto::Status event;
  event.version = VELLORAN_VERSION;  // the version the application shows and compares
  event.full_disk_access = machine::has_full_disk_access();
  event.macos = machine::macos_version();
  if (const auto usage = machine::disk_usage("/"))
    event.disk = dto::DiskDto{usage->total_bytes, usage->free_bytes, usage->used_bytes()};
  emit(out, event);
  return {};
}

}  // namespace velloran_agent::commands

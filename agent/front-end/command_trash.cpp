/*
 * Answers "trash" with one event that adds up the sizes of the current user's Trash entries and
 * lists each entry's path as display text; a missing home folder or unlistable Trash leaves the
 * defaults.
 */
#include "commands.hpp"
#include "machine.hpp"
#include "text.hpp"

namespace velloran_agent::commands {

Done trash(const Args& /*args*/, Output& out) {
  namespace machine = velloran_core::machine;
  dto::TrashStatus event;  // unreadable and empty unless the Trash can be listed
  if (const auto dirs = machine::MacOSDirs::current_user()) {
    if (const auto entries = machine::user_trash_contents(dirs->home)) {
      event.readable = true;
      for (const auto& entry : *entries) {
        event.bytes += entry.bytes;
        event.paths.push_back(velloran_core::text::display_text(entry.path));
      }
    }
  }
  emit(out, event);
  return {};
}

}  // namespace velloran_agent::commands

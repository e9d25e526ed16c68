/*
 * Maps each alternative of the AgentEvent variant to the agent's "type" word. The primary template
 * is null, and a macro adds one explicit specialisation per case. eventType visits the event's
 * value; a static_assert inside the visitor stops the build for any case that has no word, so
 * adding a case to the variant means adding its line here.
 */
#pragma once
// The "type" word of the agent's line that a decoded event came from, by the event's case. The
// tests' own table, written from the agent's words, so a line decoded into the wrong case shows.

#include <string>
#include <type_traits>
#include <variant>

#include "agent_event.hpp"

namespace velloran_test {

// The null default is what lets the static_assert spot a case without a specialisation.
template <class Case>
inline constexpr const char* kEventType = nullptr;

// Each use defines one explicit specialisation; the macro is undefined after the table so it does
// not leak to includers.
#define VELLORAN_EVENT_TYPE(Case, word) \
  template <>                           \
  inline constexpr const char* kEventType<velloran::AgentEvent::Case> = word;
VELLORAN_EVENT_TYPE(Status, "status")
VELLORAN_EVENT_TYPE(ScanStarted, "scan_started")
VELLORAN_EVENT_TYPE(CategoryProgress, "category_progress")
VELLORAN_EVENT_TYPE(CategoryResult, "category_result")
VELLORAN_EVENT_TYPE(ScanFinished, "scan_finished")
VELLORAN_EVENT_TYPE(DeleteResult, "delete_result")
VELLORAN_EVENT_TYPE(DeleteFinished, "delete_finished")
VELLORAN_EVENT_TYPE(TrashStatus, "trash_status")
VELLORAN_EVENT_TYPE(AppList, "app_list")
VELLORAN_EVENT_TYPE(UninstallPlan, "uninstall_plan")
VELLORAN_EVENT_TYPE(BrowseStarted, "browse_started")
VELLORAN_EVENT_TYPE(BrowseEntry, "browse_entry")
VELLORAN_EVENT_TYPE(BrowseFiles, "browse_files")
VELLORAN_EVENT_TYPE(BrowseFinished, "browse_finished")
VELLORAN_EVENT_TYPE(InventoryScope, "inventory_scope")
VELLORAN_EVENT_TYPE(InventoryToolchain, "inventory_toolchain")
VELLORAN_EVENT_TYPE(InventoryEmulators, "inventory_emulators")
VELLORAN_EVENT_TYPE(InventorySimulators, "inventory_simulators")
VELLORAN_EVENT_TYPE(InventoryDocker, "inventory_docker")
VELLORAN_EVENT_TYPE(InventoryHomebrew, "inventory_homebrew")
VELLORAN_EVENT_TYPE(InventoryRemoved, "inventory_removed")
VELLORAN_EVENT_TYPE(Diagnostics, "diagnostics")
VELLORAN_EVENT_TYPE(SpaceMapStarted, "space_map_started")
VELLORAN_EVENT_TYPE(SpaceBucket, "space_bucket")
VELLORAN_EVENT_TYPE(SpaceMapFinished, "space_map_finished")
VELLORAN_EVENT_TYPE(Error, "error")
VELLORAN_EVENT_TYPE(InventoryStarted, "inventory_started")
VELLORAN_EVENT_TYPE(InventoryFinished, "inventory_finished")
#undef VELLORAN_EVENT_TYPE

inline std::string eventType(const velloran::AgentEvent& event) {
  // std::visit instantiates the lambda once for each alternative of event.value, so the check runs
  // for every case at compile time, not only the one held.
  return std::visit(
      [](const auto& value) {
        using Case = std::decay_t<decltype(value)>;
        static_assert(kEventType<Case> != nullptr, "every case of an event has its word");
        return std::string(kEventType<Case>);
      },
      event.value);
}

}  // namespace velloran_test

#pragma once
// The development page's rules, free of widgets, and its sections as rows: the toolchain
// groups, the Android emulators, the iOS simulators, Docker and Homebrew, with the removal each
// of their actions offers and the shell commands the user may copy.

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "inventory_state.hpp"
#include "records.hpp"
#include "tints.hpp"

namespace velloran::views {

// ---- The page's rules, free of widgets.

namespace development {

// "kind:id", the key Inventory::removingId holds while the removal runs.
std::string removalKey(const InventoryRemoval& removal);

// The confirmation's title ("Remove the emulator “Pixel”?"), its name whole however long;
// "Remove this?" without a removal.
QString confirmationTitle(const std::optional<InventoryRemoval>& removal);
// The consequence, when there is one, and "Handled by <method>.", joined by one space.
QString confirmationMessage(const InventoryRemoval& removal);

// The footer's short list of the scanned project folders: their last path components, the
// locale's list for one to three, "A, B and N more" above, "no project folders" for none.
QString rootNames(const std::vector<std::string>& roots);
// "Read 12 project files in code and work" (the count in plain digits).
QString projectsText(int64_t projectsScanned, const std::vector<std::string>& roots);

// What a row's action area shows.
enum class SlotState { empty, progress, button, disabledButton };
SlotState slotState(const std::optional<InventoryRemoval>& removal, const std::optional<std::string>& removingId);

// The colour of a status dot.
ui::Tint statusTint(VersionStatus status);

// ---- Shell commands the user may copy. They are only copied, never run.

// The text inside single quotes, each single quote written as '\'' : one literal shell word.
std::string singleQuoted(const std::string& text);
// Whether the text is one shell word that needs no quoting beyond double quotes: only
// letters, digits and . _ , : ; + @ % = / - (and not empty).
bool isOrdinaryWord(const std::string& text);

// ---- Toolchains

uint64_t unreferencedBytes(const ToolchainGroup& group);
// "ran 3 days ago", "ran recently" without a date.
QString lastRan(const ToolchainVersion& version, double now);
// Why the version is (not) in use: "used by 2 projects", "no emulator uses it", …
QString evidence(const ToolchainVersion& version, const ToolchainGroup* group, double now);
// The removal the version's group allows, whatever its status; none for JDKs, shared Gradle
// entries and groups of any other name.
std::optional<InventoryRemoval> removal(const ToolchainVersion& version, const ToolchainGroup& group);
// A command that removes the version by hand: sdkmanager for the Android groups, rm -rf
// (sudo for the system's JDKs) for the others. A version that is not an ordinary word is
// single-quoted, so a crafted folder name stays text when the command is pasted.
std::string removalCommand(const ToolchainVersion& version, const ToolchainGroup& group);
// "required by 1 project · not installed".
QString missingText(int64_t declaredBy);

// ---- Android emulators

InventoryRemoval emulatorRemoval(const AvdDevice& device);
InventoryRemoval snapshotsRemoval(const AvdDevice& device);
InventoryRemoval wipeRemoval(const AvdDevice& device);
// Offered inline only for an emulator not running and last modified more than 30 days ago.
bool offersInlineRemoval(const AvdDevice& device, double now);
// "avdmanager delete avd -n 'NAME'".
std::string emulatorRemovalCommand(const AvdDevice& device);

// ---- iOS simulators

InventoryRemoval removeSimulator(const SimDevice& device);
InventoryRemoval runtimeRemoval(const SimRuntime& runtime);
InventoryRemoval unavailableSimulatorsRemoval();
QString runtimeDetail(const SimRuntime& runtime);
// "xcrun simctl delete UDID"; a udid that is not an ordinary word is single-quoted.
std::string simulatorRemovalCommand(const SimDevice& device);
// The devices' total and every runtime's size.
uint64_t simulatorTotal(const SimulatorSection& section);

// ---- Docker and Homebrew

InventoryRemoval buildCacheRemoval();
InventoryRemoval imagesRemoval();
InventoryRemoval brewCleanupRemoval();
// The stores by reclaimable bytes, largest first; equal ones in the agent's order.
std::vector<DockerStore> sortedStores(const DockerSection& section);

}  // namespace development

// ---- The list's rows

enum class DevRowKind {
  sectionGap,     // space between sections
  sectionHeader,  // a section's title and totals
  version,        // an installed toolchain version
  missing,        // a version projects declare that is not installed
  emulator,       // an Android emulator's main row
  reclaim,        // one reclaimable amount: title over detail, bytes, action
  device,         // an iOS simulator
  summary,        // Docker's disk image
  message,        // a line of text in place of rows ("No simulators installed.")
  sectionFooter,  // a section's closing note
};

// One item of a row's context menu.
struct DevMenuItem {
  enum class Action { remove, reveal, copy };
  QString title;
  Action action = Action::copy;
  bool enabled = true;
  std::optional<InventoryRemoval> removal;  // remove: the removal to confirm
  std::string text;                         // reveal: the path; copy: the text
};

// Everything a row shows, ready to paint.
struct DevRow {
  DevRowKind kind = DevRowKind::message;
  std::string id;  // unique within the list; rows with the same id are the same row

  QString title;
  bool titleMedium = false;
  QString detail;  // reclaim rows: the line under the title
  QString note;    // callout text before the bytes
  ui::Tint noteTint = ui::LabelStyle::secondary;
  QString lastNote;                  // emulators: the last use, after the note
  std::optional<VersionStatus> dot;  // a status dot before the title
  QString symbol;                    // a symbol before the title (missing versions, messages)
  ui::Tint symbolTint = ui::LabelStyle::secondary;
  bool trailing = true;  // has the bytes and action columns
  QString bytes;
  ui::Tint bytesTint = ui::LabelStyle::primary;
  bool indented = false;
  std::optional<InventoryRemoval> removal;  // the action slot's removal; none: an empty slot
  QString actionTitle;

  // Section headers: "1.2 GB unreferenced" and "of" before the total, when not empty.
  QString headerUnreferenced;
  QString headerTotal;

  std::vector<DevMenuItem> menu;  // no items: no context menu
};

// The page's rows for the state's inventory, section by section. The toolchain sections are
// left out without `withToolchains`.
std::vector<DevRow> developmentRows(const Inventory& inventory, double now, bool withToolchains);

}  // namespace velloran::views

// The development page's sections as rows: the toolchain groups, the Android emulators, the
// iOS simulators, Docker and Homebrew, with the removal each of their actions offers and the
// shell commands the user may copy.

#include "development_sections.hpp"

#include <QDateTime>
#include <QStringList>

#include <algorithm>
#include <string_view>

#include "confirmation.hpp"
#include "format.hpp"
#include "inventory_state.hpp"

namespace velloran::views {

namespace development {

namespace {

// Converts a UTF-8 std::string from the inventory into a QString.
QString text(const std::string& s) { return QString::fromStdString(s); }

// An emulator counts as idle once it has not changed for 30 days.
constexpr double kIdleSeconds = 2'592'000.0;

// Fractional seconds are truncated to whole milliseconds: 1.2345 seconds becomes 1234 ms.
QDateTime dateAt(double secondsSince1970) {
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(secondsSince1970 * 1000.0));
}

// The last component of a path as the platform takes it: trailing slashes do not count, and
// "/" stays "/".
QString lastComponent(const std::string& path) {
  // Trailing slashes are chopped, but never the last character: "/a/b//" becomes "/a/b" and "///"
  // becomes "/".
  QString p = text(path);
  while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
  if (p == QLatin1String("/")) return p;
  // Without a slash, lastIndexOf gives -1 and mid(0) keeps the whole text, so "a" stays "a";
  // "/a/b" gives "b".
  return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
}

// Builds a removal in field order: kind, id, label, method, consequence, verb. Kind and id
// together form removalKey.
InventoryRemoval record(std::string kind, std::string id, std::string label, std::string method,
                        std::optional<std::string> consequence, std::string verb) {
  return InventoryRemoval{std::move(kind),   std::move(id),          std::move(label),
                          std::move(method), std::move(consequence), std::move(verb)};
}

// The sdkmanager package of a version: "ndk;25.2.9519653", "system-images;android-34;google_apis;arm64-v8a".
std::optional<std::string> sdkPackage(const ToolchainVersion& version, const ToolchainGroup& group) {
  // Each branch matches the group's display name exactly; any other group has no package.
  if (group.name == "Android NDK") return "ndk;" + version.version;
  if (group.name == "Android platforms") return "platforms;" + version.version;
  if (group.name == "Android system images") {
    std::string path = version.version;
    // A system image's version is a path, so "android-34/google_apis/arm64-v8a" becomes the
    // semicolon form above.
    std::replace(path.begin(), path.end(), '/', ';');
    return "system-images;" + path;
  }
  return std::nullopt;
}

}  // namespace

// Joins kind and id with a colon, such as "avd:Test". slotState compares this key with removingId
// to find the running removal.
std::string removalKey(const InventoryRemoval& removal) { return removal.kind + ":" + removal.id; }

QString confirmationTitle(const std::optional<InventoryRemoval>& removal) {
  if (!removal) return QStringLiteral("Remove this?");
  // Verb, label passed through ui::wholeName, and a question mark, such as "Remove the Gradle 8.5
  // cache?".
  return text(removal->verb) + QLatin1Char(' ') + ui::wholeName(text(removal->label)) + QLatin1Char('?');
}

QString confirmationMessage(const InventoryRemoval& removal) {
  const QString handled = QStringLiteral("Handled by ") + text(removal.method) + QLatin1Char('.');
  if (!removal.consequence) return handled;
  // A consequence, when there is one, comes before the sentence naming the method.
  return text(*removal.consequence) + QLatin1Char(' ') + handled;
}

QString rootNames(const std::vector<std::string>& roots) {
  std::vector<QString> names;
  names.reserve(roots.size());
  for (const std::string& root : roots) names.push_back(lastComponent(root));
  if (names.empty()) return QStringLiteral("no project folders");
  // Up to three names are joined by Format::list. More give the first two and a count, so five
  // roots read "a, b and 3 more".
  if (names.size() > 3) {
    return names[0] + QStringLiteral(", ") + names[1] + QStringLiteral(" and ") + QString::number(names.size() - 2) +
           QStringLiteral(" more");
  }
  return Format::list(names);
}

QString projectsText(int64_t projectsScanned, const std::vector<std::string>& roots) {
  // The count comes first and the folder names second, such as "Read 12 project files in app and
  // lib".
  return QStringLiteral("Read %1 project files in %2").arg(QString::number(projectsScanned), rootNames(roots));
}

// No removal gives an empty slot. A removingId equal to this removal's key gives progress.
// Otherwise the slot shows a button, disabled whenever some other removal is under way.
SlotState slotState(const std::optional<InventoryRemoval>& removal, const std::optional<std::string>& removingId) {
  if (!removal) return SlotState::empty;
  if (removingId && *removingId == removalKey(*removal)) return SlotState::progress;
  return removingId ? SlotState::disabledButton : SlotState::button;
}

// Only in-use, unreferenced and recently used versions get a system color; missing, shared and
// unknown fall back to the secondary label style.
ui::Tint statusTint(VersionStatus status) {
  switch (status) {
    case VersionStatus::inUse:
      return SystemColor::green;
    case VersionStatus::unreferenced:
      return SystemColor::orange;
    case VersionStatus::recentlyUsed:
      return SystemColor::yellow;
    case VersionStatus::missing:
    case VersionStatus::shared:
    case VersionStatus::unknown:
      break;
  }
  return ui::LabelStyle::secondary;
}

// Quotes text for a POSIX shell. Each embedded quote closes the string, adds an escaped quote and
// reopens it, so it's becomes 'it'\''s'.
std::string singleQuoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// True only for a non-empty string of ASCII letters, digits and ._,:;+@%=/-. None of these is
// special inside double quotes, and bytes above 127 fail every test.
bool isOrdinaryWord(const std::string& text) {
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
           std::string_view("._,:;+@%=/-").find(c) != std::string_view::npos;
  });
}

// ---- Toolchains

uint64_t unreferencedBytes(const ToolchainGroup& group) {
  // Counts only unreferenced versions; toolchainSection adds a nonzero sum to the header as "N
  // unreferenced".
  uint64_t total = 0;
  for (const ToolchainVersion& v : group.versions)
    if (v.status == VersionStatus::unreferenced) total += v.sizeBytes;
  return total;
}

QString lastRan(const ToolchainVersion& version, double now) {
  // With no recorded last use the text stays vague rather than giving a date.
  if (!version.lastUsedEpoch) return QStringLiteral("ran recently");
  return QStringLiteral("ran ") +
         Format::relativeDate(dateAt(static_cast<double>(*version.lastUsedEpoch)), dateAt(now));
}

QString evidence(const ToolchainVersion& version, const ToolchainGroup* group, double now) {
  const QString count = QString::number(version.declaredBy);
  // System images count emulators rather than projects, whatever their status.
  if (group && group->name == "Android system images") {
    // Singular wording for exactly one emulator, and its own sentence for none.
    if (version.declaredBy == 1) return QStringLiteral("used by 1 emulator");
    if (version.declaredBy == 0) return QStringLiteral("no emulator uses it");
    return QStringLiteral("used by ") + count + QStringLiteral(" emulators");
  }
  switch (version.status) {
    case VersionStatus::inUse:
      return version.declaredBy == 1 ? QStringLiteral("used by 1 project")
                                     : QStringLiteral("used by ") + count + QStringLiteral(" projects");
    case VersionStatus::unreferenced:
      return QStringLiteral("no project declares it");
    case VersionStatus::recentlyUsed:
      return lastRan(version, now) + QStringLiteral(" · no scanned project declares it");
    case VersionStatus::missing:
      return QStringLiteral("not installed");
    case VersionStatus::shared:
      return QStringLiteral("shared by every version");
    case VersionStatus::unknown:
      break;
  }
  // Unknown status reads as no projects scanned.
  return QStringLiteral("no projects scanned");
}

// Only the three SDK groups and non-shared Gradle caches offer a removal. The dereferenced
// sdkPackage is always present in those branches because it tests the same group names.
std::optional<InventoryRemoval> removal(const ToolchainVersion& version, const ToolchainGroup& group) {
  const std::string& v = version.version;
  if (group.name == "Android NDK")
    return record("sdk", *sdkPackage(version, group), "NDK " + v, "sdkmanager", std::nullopt, "Remove");
  if (group.name == "Android platforms")
    return record("sdk", *sdkPackage(version, group), "platform " + v, "sdkmanager", std::nullopt, "Remove");
  if (group.name == "Android system images") {
    // The warning depends on whether any emulator declares the image.
    std::string consequence = version.declaredBy > 0
                                  ? "Emulators that boot it stop working until you download it again."
                                  : "Android Studio downloads it again if you create an emulator that needs it.";
    return record("sdk", *sdkPackage(version, group), "the " + v + " system image", "sdkmanager",
                  std::move(consequence), "Remove");
  }
  // The shared Gradle entry is never offered for removal.
  if (group.name == "Gradle caches" && version.status != VersionStatus::shared) {
    return record("directory", version.path, "the Gradle " + v + " cache", "moving it to the Trash",
                  "Gradle re-downloads what it needs on the next build.", "Remove");
  }
  return std::nullopt;
}

std::string removalCommand(const ToolchainVersion& version, const ToolchainGroup& group) {
  // SDK packages use the package manager's uninstall; every other version's path is removed with
  // rm -rf, always single-quoted.
  if (const auto package = sdkPackage(version, group)) {
    // The package names a version read from a folder name: double quotes keep an ordinary one
    // exactly as sdkmanager lists it, but would still expand $(…), `…` and $VAR, so anything
    // else goes in single quotes.
    const std::string argument = isOrdinaryWord(*package) ? "\"" + *package + "\"" : singleQuoted(*package);
    // An ordinary package is double-quoted, so "ndk;25.2.9519653" is kept whole even though the
    // semicolon would otherwise end the shell command.
    return "sdkmanager --uninstall " + argument;
  }
  // Paths in the Java JDKs group are prefixed with sudo.
  if (group.name == "Java JDKs") return "sudo rm -rf " + singleQuoted(version.path);
  return "rm -rf " + singleQuoted(version.path);
}

QString missingText(int64_t declaredBy) {
  // Singular wording for exactly one: 1 gives "required by 1 project · not installed", and 3 gives
  // "3 projects".
  const QString count =
      declaredBy == 1 ? QStringLiteral("1 project") : QString::number(declaredBy) + QStringLiteral(" projects");
  return QStringLiteral("required by ") + count + QStringLiteral(" · not installed");
}

// ---- Android emulators

InventoryRemoval emulatorRemoval(const AvdDevice& device) {
  // The name is wrapped in curly quotes in the label. The id is the emulator name, so its key
  // reads "avd:" plus that name.
  return record("avd", device.name, "the emulator \u201C" + device.name + "\u201D", "avdmanager",
                "Its system image re-downloads. Anything you installed inside it does not.", "Remove");
}

InventoryRemoval snapshotsRemoval(const AvdDevice& device) {
  // Snapshots and wipe use kinds of their own with the same id, so their keys never collide with
  // the emulator's removal key or each other's.
  return record("avd-snapshots", device.name, "the Quick Boot snapshots of \u201C" + device.name + "\u201D",
                "deleting them directly", "Its next start is a cold boot; Quick Boot then saves a fresh snapshot.",
                "Delete");
}

InventoryRemoval wipeRemoval(const AvdDevice& device) {
  return record(
      "avd-wipe", device.name, "\u201C" + device.name + "\u201D", "the same reset as Android Studio's Wipe Data",
      "Apps, accounts and files inside the emulator are erased. The emulator itself stays, like a new device.", "Wipe");
}

// The button is offered only when the modification time is known, the emulator is stopped, and
// more than 30 days (2,592,000 seconds) have passed. The row's menu still offers removal
// otherwise.
bool offersInlineRemoval(const AvdDevice& device, double now) {
  if (!device.modifiedEpoch || device.running) return false;
  return now - static_cast<double>(*device.modifiedEpoch) > kIdleSeconds;
}

std::string emulatorRemovalCommand(const AvdDevice& device) {
  // The name is always single-quoted, since it comes from the inventory.
  return "avdmanager delete avd -n " + singleQuoted(device.name);
}

// ---- iOS simulators

InventoryRemoval removeSimulator(const SimDevice& device) {
  std::optional<std::string> consequence;
  // Only an available simulator warns about its apps and data; one whose runtime is gone gets no
  // consequence.
  if (device.available) consequence = "Apps and data inside this simulator go with it.";
  return record("simulator", device.udid, "the simulator \u201C" + device.name + "\u201D", "simctl",
                std::move(consequence), "Remove");
}

InventoryRemoval runtimeRemoval(const SimRuntime& runtime) {
  // The warning depends on whether any simulator is built on the runtime.
  std::string consequence = runtime.deviceCount == 0
                                ? "Xcode downloads it again if a project needs it."
                                : "Simulators built on it stop working until you download it again in Xcode.";
  return record("sim-runtime", runtime.identifier, "the " + runtime.name + " runtime", "simctl", std::move(consequence),
                "Delete");
}

InventoryRemoval unavailableSimulatorsRemoval() {
  // A fixed id keeps the same key on every rebuild, so the bulk row keeps its progress state while
  // the removal runs.
  return record("sim-unavailable", "unavailable", "every simulator whose runtime is gone", "simctl", std::nullopt,
                "Delete");
}

QString runtimeDetail(const SimRuntime& runtime) {
  // Checked in order: a runtime that cannot be deleted first, then exactly one simulator, none,
  // and any larger count.
  if (!runtime.deletable) return QStringLiteral("Managed by Xcode; remove it in Xcode's Components settings");
  if (runtime.deviceCount == 1) return QStringLiteral("1 simulator uses it and stops working without it");
  if (runtime.deviceCount == 0) return QStringLiteral("No simulator uses it");
  return QString::number(runtime.deviceCount) + QStringLiteral(" simulators use it and stop working without it");
}

std::string simulatorRemovalCommand(const SimDevice& device) {
  // A udid is letters, digits and dashes; anything else came from a crafted listing and is
  // quoted so that pasting the command cannot run it.
  return "xcrun simctl delete " + (isOrdinaryWord(device.udid) ? device.udid : singleQuoted(device.udid));
}

uint64_t simulatorTotal(const SimulatorSection& section) {
  // Device bytes plus every runtime's size, when runtimes were listed.
  uint64_t total = section.totalBytes;
  if (section.runtimes)
    for (const SimRuntime& runtime : *section.runtimes) total += runtime.sizeBytes;
  return total;
}

// ---- Docker and Homebrew

InventoryRemoval buildCacheRemoval() {
  // The Docker and Homebrew removals have fixed ids, one per action; their method text is what
  // confirmationMessage shows after "Handled by".
  return record("docker-build-cache", "build-cache", "Docker's unused build cache", "docker builder prune",
                "Your next image builds run slower once while layers rebuild.", "Clear");
}

InventoryRemoval imagesRemoval() {
  return record("docker-images", "images", "images no container uses", "docker image prune",
                "They download again the next time you pull or run them.", "Remove");
}

InventoryRemoval brewCleanupRemoval() {
  return record("brew-cleanup", "cleanup", "Homebrew's old versions and downloads", "brew cleanup",
                "What you have installed keeps working; you can't roll back to the removed versions.", "Clean up");
}

std::vector<DockerStore> sortedStores(const DockerSection& section) {
  std::vector<DockerStore> stores = section.stores.value_or(std::vector<DockerStore>{});
  // Largest reclaimable amount first, with stable_sort keeping the inventory's order among equal
  // amounts. A missing store list gives an empty vector.
  std::stable_sort(stores.begin(), stores.end(),
                   [](const DockerStore& a, const DockerStore& b) { return a.reclaimableBytes > b.reclaimableBytes; });
  return stores;
}

}  // namespace development

// ---- Rows

namespace {

using namespace development;

// A nullopt total leaves headerTotal empty, and paint then draws no figures for it.
DevRow header(std::string id, const QString& title, std::optional<uint64_t> total) {
  DevRow row;
  row.kind = DevRowKind::sectionHeader;
  row.id = std::move(id);
  row.title = title;
  row.trailing = false;
  if (total) row.headerTotal = Format::fileSize(*total);
  return row;
}

DevRow gap(const std::string& before) {
  DevRow row;
  row.kind = DevRowKind::sectionGap;
  // A gap's id derives from the section after it, keeping it stable for setRows' comparison.
  row.id = "gap:" + before;
  row.trailing = false;
  return row;
}

DevRow footer(std::string id, const QString& note) {
  DevRow row;
  row.kind = DevRowKind::sectionFooter;
  row.id = std::move(id);
  // The note travels in title; the delegate draws it wrapped in the caption style.
  row.title = note;
  row.trailing = false;
  return row;
}

// One reclaimable amount: bytes in the primary style when they can be reclaimed here.
DevRow reclaimRow(std::string id, const QString& title, const QString& detail, uint64_t bytes, const QString& action,
                  std::optional<InventoryRemoval> removal, bool indented) {
  DevRow row;
  row.kind = DevRowKind::reclaim;
  row.id = std::move(id);
  row.title = title;
  row.detail = detail;
  row.bytes = Format::fileSize(bytes);
  // Bytes are drawn in the primary style only when a removal can be started from this row.
  row.bytesTint = removal ? ui::LabelStyle::primary : ui::LabelStyle::secondary;
  // The action gets an ellipsis, so "Delete" becomes "Delete…".
  row.actionTitle = action + QStringLiteral("…");
  row.removal = std::move(removal);
  row.indented = indented;
  return row;
}

DevMenuItem removeItem(const InventoryRemoval& removal, bool enabled = true) {
  // Remove entries carry the removal. Reveal and copy entries carry a path or the text to copy in
  // their last field.
  return DevMenuItem{QStringLiteral("Remove…"), DevMenuItem::Action::remove, enabled, removal, {}};
}
DevMenuItem revealItem(const std::string& path) {
  return DevMenuItem{QStringLiteral("Reveal in Finder"), DevMenuItem::Action::reveal, true, std::nullopt, path};
}
DevMenuItem copyItem(const QString& title, std::string textToCopy) {
  return DevMenuItem{title, DevMenuItem::Action::copy, true, std::nullopt, std::move(textToCopy)};
}

void toolchainSection(std::vector<DevRow>& rows, const ToolchainGroup& group, double now) {
  // Ids are built from the group root and version paths, so an unchanged folder set gives the same
  // ids and setRows only repaints.
  const std::string base = "toolchain:" + group.root;
  DevRow head = header(base, text(group.name), group.totalBytes);
  if (const uint64_t unreferenced = unreferencedBytes(group); unreferenced != 0)
    head.headerUnreferenced = Format::fileSize(unreferenced) + QStringLiteral(" unreferenced");
  rows.push_back(std::move(head));

  for (const ToolchainVersion& version : group.versions) {
    DevRow row;
    row.kind = DevRowKind::version;
    row.id = base + ":version:" + version.path;
    row.dot = version.status;
    row.title = text(version.version);
    row.titleMedium = version.status == VersionStatus::unreferenced;
    row.note = evidence(version, &group, now);
    row.bytes = Format::fileSize(version.sizeBytes);
    const std::optional<InventoryRemoval> offered = removal(version, group);
    // Every offered removal goes into the menu, but the inline button appears only on unreferenced
    // versions.
    if (version.status == VersionStatus::unreferenced) row.removal = offered;
    row.actionTitle = QStringLiteral("Remove…");
    if (offered) row.menu.push_back(removeItem(*offered));
    row.menu.push_back(revealItem(version.path));
    row.menu.push_back(copyItem(QStringLiteral("Copy Removal Command"), removalCommand(version, group)));
    row.menu.push_back(copyItem(QStringLiteral("Copy Path"), version.path));
    rows.push_back(std::move(row));
  }
  // Missing versions have no bytes, no removal and no menu, so flags leaves them out of keyboard
  // focus.
  for (const ToolchainVersion& version : group.missing) {
    DevRow row;
    row.kind = DevRowKind::missing;
    row.id = base + ":missing:" + version.path;
    row.symbol = QStringLiteral("exclamationmark.triangle.fill");
    row.symbolTint = SystemColor::orange;
    row.title = text(version.version);
    row.note = missingText(version.declaredBy);
    row.noteTint = SystemColor::orange;
    row.bytes = QStringLiteral("—");
    row.bytesTint = ui::LabelStyle::tertiary;
    rows.push_back(std::move(row));
  }
}

void emulatorSection(std::vector<DevRow>& rows, const std::vector<AvdDevice>& emulators, uint64_t total, double now) {
  rows.push_back(header("emulators", QStringLiteral("Android emulators"), total));
  for (const AvdDevice& device : emulators) {
    const std::string base = "emulator:" + device.path;
    DevRow main;
    main.kind = DevRowKind::emulator;
    main.id = base;
    main.title = text(device.name);
    main.titleMedium = true;
    if (device.apiLevel) main.note = text(*device.apiLevel);
    if (device.modifiedEpoch) {
      const auto last = Format::lastUsed(dateAt(static_cast<double>(*device.modifiedEpoch)), dateAt(now));
      if (last) main.lastNote = *last;
    }
    main.bytes = Format::fileSize(device.sizeBytes);
    // The inline button depends on offersInlineRemoval; the menu entry is present in every case,
    // enabled only while the emulator is stopped.
    if (offersInlineRemoval(device, now)) main.removal = emulatorRemoval(device);
    main.actionTitle = QStringLiteral("Remove…");
    main.menu.push_back(removeItem(emulatorRemoval(device), !device.running));
    main.menu.push_back(revealItem(device.path));
    main.menu.push_back(copyItem(QStringLiteral("Copy Removal Command"), emulatorRemovalCommand(device)));
    rows.push_back(std::move(main));

    const QString runningText = QStringLiteral("Running. Close the emulator first.");
    std::optional<InventoryRemoval> snapshots;
    // The snapshot and data rows always appear. Their buttons exist only while the emulator is
    // stopped and the amount is nonzero; a running emulator shows runningText instead.
    if (!device.running && device.snapshotBytes != 0) snapshots = snapshotsRemoval(device);
    rows.push_back(reclaimRow(base + ":snapshots", QStringLiteral("Quick Boot snapshots"),
                              device.running ? runningText : QStringLiteral("The next start is a cold boot"),
                              device.snapshotBytes, QStringLiteral("Delete"), std::move(snapshots), true));
    std::optional<InventoryRemoval> wipe;
    if (!device.running && device.dataBytes != 0) wipe = wipeRemoval(device);
    rows.push_back(reclaimRow(base + ":data", QStringLiteral("Apps and data inside it"),
                              device.running ? runningText : QStringLiteral("Wiping resets it to a new device"),
                              device.dataBytes, QStringLiteral("Wipe"), std::move(wipe), true));
  }
  rows.push_back(footer("emulators:footer",
                        QStringLiteral("Removing an emulator re-downloads its system image when you create it again. "
                                       "Anything you installed inside it does not come back.")));
}

void simulatorSection(std::vector<DevRow>& rows, const SimulatorSection& section) {
  rows.push_back(header("simulators", QStringLiteral("iOS simulators"), simulatorTotal(section)));
  // An unavailable reason replaces the whole list, an empty device list shows one message, and
  // otherwise runtimes come before devices.
  if (section.unavailableReason) {
    DevRow row;
    row.kind = DevRowKind::message;
    row.id = "simulators:reason";
    row.symbol = QStringLiteral("questionmark.circle");
    row.title = text(*section.unavailableReason);
    row.trailing = false;
    rows.push_back(std::move(row));
  } else if (section.devices.empty()) {
    DevRow row;
    row.kind = DevRowKind::message;
    row.id = "simulators:none";
    row.title = QStringLiteral("No simulators installed.");
    row.trailing = false;
    rows.push_back(std::move(row));
  } else {
    if (section.runtimes) {
      for (const SimRuntime& runtime : *section.runtimes) {
        std::optional<InventoryRemoval> offered;
        // A runtime that cannot be deleted still gets a row, with secondary bytes and no button.
        if (runtime.deletable) offered = runtimeRemoval(runtime);
        rows.push_back(reclaimRow("simulators:runtime:" + runtime.identifier,
                                  text(runtime.name) + QStringLiteral(" runtime"), runtimeDetail(runtime),
                                  runtime.sizeBytes, QStringLiteral("Delete"), std::move(offered), false));
      }
    }
    for (const SimDevice& device : section.devices) {
      DevRow row;
      row.kind = DevRowKind::device;
      row.id = "simulators:device:" + device.udid;
      // Reuses version statuses for the dot: green for available, orange for a simulator whose
      // runtime is gone.
      row.dot = device.available ? VersionStatus::inUse : VersionStatus::unreferenced;
      row.title = text(device.name);
      if (device.available) {
        row.note = text(device.runtime);
      } else {
        row.note = QStringLiteral("runtime removed");
        row.noteTint = SystemColor::orange;
      }
      row.bytes = Format::fileSize(device.sizeBytes);
      // Only unavailable simulators get the inline button; every simulator has Remove in its menu.
      if (!device.available) row.removal = removeSimulator(device);
      row.actionTitle = QStringLiteral("Remove…");
      row.menu.push_back(removeItem(removeSimulator(device)));
      row.menu.push_back(copyItem(QStringLiteral("Copy Removal Command"), simulatorRemovalCommand(device)));
      rows.push_back(std::move(row));
    }
  }
  // The bulk row follows whichever branch ran above whenever unavailable bytes remain.
  if (section.unavailableBytes != 0) {
    rows.push_back(reclaimRow("simulators:unavailable", QStringLiteral("Simulators whose runtime is gone"),
                              QStringLiteral("They can never start again"), section.unavailableBytes,
                              QStringLiteral("Delete"), unavailableSimulatorsRemoval(), false));
  }
}

DevRow dockerRow(const DockerStore& store) {
  const std::string id = "docker:store:" + store.kind;
  const QString kept = QStringLiteral("Kept: can hold your data");
  if (store.kind == "build_cache") {
    // An active cache counts only its reclaimable part, an inactive one its whole size: with
    // active 0 and 2 GB in size, the row shows 2 GB.
    const uint64_t bytes = store.active != 0 ? store.reclaimableBytes : store.sizeBytes;
    std::optional<InventoryRemoval> offered;
    if (bytes != 0) offered = buildCacheRemoval();
    return reclaimRow(id, QStringLiteral("Build cache"),
                      QStringLiteral("Your next image builds rebuild what they need"), bytes, QStringLiteral("Clear"),
                      std::move(offered), true);
  }
  if (store.kind == "images") {
    std::optional<InventoryRemoval> offered;
    if (store.reclaimableBytes != 0) offered = imagesRemoval();
    return reclaimRow(id, QStringLiteral("Images"),
                      QStringLiteral("%1 of %2 are used by a container; the rest download again when you pull them")
                          .arg(QString::number(store.active), QString::number(store.count)),
                      store.reclaimableBytes, QStringLiteral("Remove"), std::move(offered), true);
  }
  // Any other kind is titled Containers unless it is volumes, and never offers an action.
  const QString title = store.kind == "volumes" ? QStringLiteral("Volumes") : QStringLiteral("Containers");
  DevRow row = reclaimRow(id, title, kept, store.sizeBytes, QString(), std::nullopt, true);
  // reclaimRow appended an ellipsis to the empty action; clearing it leaves the slot without a
  // title.
  row.actionTitle.clear();
  return row;
}

void dockerSection(std::vector<DevRow>& rows, const DockerSection& section) {
  rows.push_back(header("docker", QStringLiteral("Docker"), std::nullopt));
  DevRow summary;
  summary.kind = DevRowKind::summary;
  summary.id = "docker:summary";
  // A daemon that is not running shows an unknown dot, which statusTint draws in the secondary
  // style.
  summary.dot = section.daemonRunning ? VersionStatus::inUse : VersionStatus::unknown;
  summary.title =
      section.daemonRunning ? QStringLiteral("Docker's disk image") : QStringLiteral("Docker is not running");
  summary.bytes = Format::fileSize(section.onDiskBytes);
  rows.push_back(std::move(summary));
  // Stores follow the summary, sorted by reclaimable size.
  for (const DockerStore& store : sortedStores(section)) rows.push_back(dockerRow(store));
  rows.push_back(footer("docker:footer", text(section.note)));
}

void homebrewSection(std::vector<DevRow>& rows, const HomebrewSection& section) {
  // The header total is the cleanup amount itself.
  rows.push_back(header("homebrew", QStringLiteral("Homebrew"), section.cleanupBytes));
  rows.push_back(reclaimRow("homebrew:cleanup", QStringLiteral("Old versions and downloads"),
                            QString::number(section.cleanupItems) + QStringLiteral(" items no installed formula needs"),
                            section.cleanupBytes, QStringLiteral("Clean up"), brewCleanupRemoval(), false));
}

// Starts a section: a gap before every section but the first.
void beginSection(std::vector<DevRow>& rows, const std::string& id) {
  // The first section gets no gap; every later one is preceded by a gap whose id names it.
  if (!rows.empty()) rows.push_back(gap(id));
}

}  // namespace

std::vector<DevRow> developmentRows(const Inventory& inventory, double now, bool withToolchains) {
  std::vector<DevRow> rows;
  if (withToolchains) {
    size_t versions = 0;
    // The reserve estimate counts each group's versions and missing rows plus two for its header
    // and gap, with 32 more for the other sections.
    for (const ToolchainGroup& group : inventory.toolchains)
      versions += group.versions.size() + group.missing.size() + 2;
    rows.reserve(versions + 32);
    for (const ToolchainGroup& group : inventory.toolchains) {
      beginSection(rows, "toolchain:" + group.root);
      toolchainSection(rows, group, now);
    }
  }
  if (!inventory.emulators.empty()) {
    beginSection(rows, "emulators");
    emulatorSection(rows, inventory.emulators, inventory.emulatorBytes, now);
  }
  if (inventory.simulators) {
    beginSection(rows, "simulators");
    simulatorSection(rows, *inventory.simulators);
  }
  if (inventory.docker) {
    beginSection(rows, "docker");
    dockerSection(rows, *inventory.docker);
  }
  // Homebrew is left out when nothing can be cleaned up.
  if (inventory.homebrew && inventory.homebrew->cleanupBytes != 0) {
    beginSection(rows, "homebrew");
    homebrewSection(rows, *inventory.homebrew);
  }
  return rows;
}

}  // namespace velloran::views

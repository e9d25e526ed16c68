// The development page tests' shared records, outcome lines and menu readers.

#include "development_fixture.hpp"

#include <QProcess>

#include <nlohmann/json.hpp>

namespace development_tests {

// Builds a toolchain version record. The parameters come in a different order from the record's
// fields, which put declaredBy before status, so the braces reorder them.
ToolchainVersion version(const std::string& v, const std::string& path, uint64_t size, VersionStatus status,
                         int64_t declaredBy, std::optional<uint64_t> lastUsed) {
  return ToolchainVersion{v, path, size, declaredBy, status, lastUsed};
}

ToolchainGroup group(const std::string& name, const std::string& root, std::vector<ToolchainVersion> versions,
                     std::vector<ToolchainVersion> missing) {
  // totalBytes starts at 0 and adds only the installed versions, so missing ones never count. For
  // example, versions of 3'000'000'000 and 1'500'000'000 give the 4.5 GB header total that
  // toolchainRows expects.
  ToolchainGroup g{name, root, std::move(versions), std::move(missing), 0};
  for (const ToolchainVersion& v : g.versions) g.totalBytes += v.sizeBytes;
  return g;
}

AvdDevice emulator(const std::string& name, std::optional<int64_t> modified, bool running, uint64_t snapshots,
                   uint64_t data) {
  AvdDevice d;
  d.name = name;
  // The path depends only on the name, so a test can call emulator again with the same name to
  // rebuild a row id such as "emulator:" + path + ":data".
  d.path = "/Users/me/.android/avd/" + name + ".avd";
  d.sizeBytes = 6'000'000'000;
  d.apiLevel = "API 34";
  d.modifiedEpoch = modified;
  d.snapshotBytes = snapshots;
  d.dataBytes = data;
  d.running = running;
  return d;
}

std::string removedLine(const InventoryRemoval& r, bool ok, std::optional<std::string> error) {
  // The error key is written only when an error is given. A refusal without one is how the tests
  // reach the generic "The tool refused." message.
  nlohmann::json line = {{"type", "inventory_removed"}, {"kind", r.kind}, {"id", r.id}, {"ok", ok}};
  if (error) line["error"] = *error;
  return line.dump();
}

QStringList menuTitles(QMenu* menu) {
  QStringList out;
  if (!menu) return out;
  // A disabled action gets " (disabled)" after its text, so one list comparison checks both the
  // titles and the enabled state. A null menu gives an empty list.
  for (QAction* a : menu->actions()) out << a->text() + (a->isEnabled() ? "" : " (disabled)");
  return out;
}

QAction* menuAction(QMenu* menu, const QString& title) {
  // Returns the first action whose text matches exactly, or nullptr when none does. The menu must
  // not be null.
  for (QAction* a : menu->actions())
    if (a->text() == title) return a;
  return nullptr;
}

QString pastedArguments(const std::string& command, const std::string& commandWords, const QString& folder) {
  const std::string prefix = commandWords + " ";
  // rfind(prefix, 0) checks that the command starts with the command words. Any other command is
  // never run: it returns a marker text, so the comparison fails visibly.
  if (command.rfind(prefix, 0) != 0) return "<not " + QString::fromStdString(commandWords) + ">";
  QProcess shell;
  shell.setWorkingDirectory(folder);
  // The words after the prefix go to sh behind printf '%s\n', so each argument the shell forms
  // lands on its own line. The working folder is the scratch folder, so any command that slipped
  // through would leave its file there.
  shell.start("/bin/sh", {"-c", QString::fromStdString("printf '%s\\n' " + command.substr(prefix.size()))});
  // Waits up to ten seconds for the shell to finish.
  shell.waitForFinished(10000);
  // chopped(1) drops the newline printf writes after the last argument.
  return QString::fromUtf8(shell.readAllStandardOutput()).chopped(1);
}

}  // namespace development_tests

// The fixture's meta-object here rather than beside the other fixture's: both headers bring
// their own names into the global namespace.
#include "moc_development_fixture.cpp"

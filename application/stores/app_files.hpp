#pragma once
// Where the application keeps its own files: the product's folder inside the user's
// Application Support folder, the same folder the agent reads whitelist.conf and roots.conf
// from. Every write replaces its file atomically, so a reader (the agent included) sees the
// old contents or the new, never half of them.

#include <QByteArray>
#include <QString>

#include <optional>

namespace velloran::AppFiles {

QString supportDir();        // "<Application Support>/Velloran"
QString historyFile();       // history.json
QString whitelistFile();     // whitelist.conf
QString projectRootsFile();  // roots.conf

// Creates the support folder with any missing parents; errors are ignored. Called before
// every write, never before a read.
void ensureSupportDir();

// The whole file: nothing when it does not exist, `unreadable` when it exists but cannot be
// read (a folder in its place, no permission, an input/output error).
struct Contents {
  enum class State { missing, unreadable, read };
  State state = State::missing;
  QByteArray bytes;
};
Contents readWhole(const QString& path);

// Writes `bytes` to a temporary file in the same folder and moves it over `path`. False
// when anything failed; the old file is then left as it was.
bool writeAtomically(const QString& path, const QByteArray& bytes);

}  // namespace velloran::AppFiles

/*
 * Builds the paths of the application's files under its support folder, and reads whole files or
 * replaces them atomically, telling a missing file apart from one that cannot be read.
 */
#include "app_files.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "support_folder.hpp"

namespace velloran::AppFiles {

QString supportDir() {
  return QString::fromStdString(platform::applicationSupportFolder()) + QStringLiteral("/Velloran");
}

QString historyFile() { return supportDir() + QStringLiteral("/history.json"); }

QString whitelistFile() { return supportDir() + QStringLiteral("/whitelist.conf"); }

QString projectRootsFile() { return supportDir() + QStringLiteral("/roots.conf"); }

void ensureSupportDir() { (void)QDir().mkpath(supportDir()); }

Contents readWhole(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) return {};
  QFile file(path);
  // A folder at the path counts as unreadable, not missing, because something exists there.
  if (info.isDir() || !file.open(QIODevice::ReadOnly)) return {Contents::State::unreadable, {}};
  QByteArray bytes = file.readAll();
  // An error during readAll also makes the file unreadable, so partial bytes are never reported as
  // read.
  if (file.error() != QFileDevice::NoError) return {Contents::State::unreadable, {}};
  return {Contents::State::read, std::move(bytes)};
}

bool writeAtomically(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  // A short write cancels the save, so the destination file is not replaced.
  if (file.write(bytes) != bytes.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

}  // namespace velloran::AppFiles

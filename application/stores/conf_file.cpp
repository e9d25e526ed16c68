/*
 * Reads and rewrites one-path-a-line files. Reading decodes the whole file as UTF-8 and keeps its
 * trimmed, non-comment lines. Add and remove reread the file and refuse to touch it when it cannot
 * be read or decoded. Otherwise they write it back whole, header first, through an atomic replace.
 */
#include "conf_file.hpp"

#include <QDir>
#include <QStringDecoder>
#include <QStringList>

#include <algorithm>

#include "app_files.hpp"

namespace velloran::conf_file {
namespace {

// Tabs are not in Unicode's space-separator category, so they are tested apart; other control
// characters, such as a carriage return, are not trimmed.
bool isTrimmed(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

QString trimmed(const QString& piece) {
  qsizetype begin = 0;
  qsizetype end = piece.size();
  while (begin < end && isTrimmed(piece[begin])) ++begin;
  while (end > begin && isTrimmed(piece[end - 1])) --end;
  // For " \tfoo  " begin stops at 2 and end at 5, giving "foo".
  return piece.mid(begin, end - begin);
}

std::string shown(const QString& file) { return QDir::toNativeSeparators(file).toStdString(); }

Change refused(std::string failure) { return {false, std::move(failure)}; }

Change unreadable(const QString& file) {
  return refused("Velloran left " + shown(file) + " unchanged because it can't be read as UTF-8 text.");
}

Change save(const QString& file, std::string_view header, const std::vector<std::string>& entries) {
  // The folder is created first, because the atomic write puts its temporary file inside it.
  AppFiles::ensureSupportDir();
  if (!AppFiles::writeAtomically(file, render(header, entries))) {
    return refused("Velloran couldn't write " + shown(file) + ".");
  }
  // A default Change means saved with no failure.
  return {};
}

}  // namespace

std::vector<std::string> entriesOf(const QString& text) {
  std::vector<std::string> entries;
  // SkipEmptyParts drops blank pieces early; pieces that trim to nothing are dropped below.
  for (const QString& piece : text.split(u'\n', Qt::SkipEmptyParts)) {
    const QString entry = trimmed(piece);
    // "#" marks a comment only after trimming, so an indented "  # note" is skipped too.
    if (!entry.isEmpty() && !entry.startsWith(u'#')) entries.push_back(entry.toStdString());
  }
  return entries;
}

std::optional<std::vector<std::string>> read(const QString& path) {
  const AppFiles::Contents contents = AppFiles::readWhole(path);
  switch (contents.state) {
    case AppFiles::Contents::State::missing:
      return std::vector<std::string>{};
    case AppFiles::Contents::State::unreadable:
      return std::nullopt;
    case AppFiles::Contents::State::read:
      break;
  }
  // The decoder's error flag makes invalid UTF-8 give nothing, rather than replacement characters
  // that a later rewrite would store.
  QStringDecoder decoder(QStringConverter::Utf8);
  const QString text = decoder.decode(contents.bytes);
  if (decoder.hasError()) return std::nullopt;
  return entriesOf(text);
}

QByteArray render(std::string_view header, const std::vector<std::string>& entries) {
  // With entries "a" and "b" the result is the header, "\n", "a\nb", "\n"; with no entries it is
  // the header followed by two line feeds.
  QByteArray out(header.data(), static_cast<qsizetype>(header.size()));
  out += '\n';
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out += '\n';
    out += QByteArray::fromStdString(entries[i]);
  }
  out += '\n';
  return out;
}

Change add(const QString& file, std::string_view header, const std::string& path) {
  // Checked before reading, so such a path is refused even when the file is fine.
  if (path.find('\n') != std::string::npos) {
    return refused("A path with a line break can't be kept in " + shown(file) + ", which holds one path per line.");
  }
  auto entries = read(file);
  if (!entries) return unreadable(file);
  // An exact duplicate counts as saved, and the file is not rewritten.
  if (std::find(entries->begin(), entries->end(), path) != entries->end()) return {};
  entries->push_back(path);
  return save(file, header, *entries);
}

Change remove(const QString& file, std::string_view header, const std::string& path) {
  auto entries = read(file);
  if (!entries) return unreadable(file);
  // Every equal entry goes. The file is rewritten even when none matched, keeping only the header
  // and entries, so other comments and blank lines are dropped.
  std::erase(*entries, path);
  return save(file, header, *entries);
}

}  // namespace velloran::conf_file

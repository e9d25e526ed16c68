#pragma once
// The two one-path-a-line files the agent reads (whitelist.conf, roots.conf): their reading
// rule and how the application rewrites them.

#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velloran::conf_file {

// The entries of a file's text: split at line feeds, each piece trimmed of spaces (any
// Unicode space separator) and tabs, keeping in file order every piece that is not empty and
// does not start with "#". Duplicates stay.
std::vector<std::string> entriesOf(const QString& text);

// The file's entries; no file gives none. Nothing when the file exists but cannot be read
// or is not valid UTF-8: its entries are unknown, so it must not be rewritten.
std::optional<std::vector<std::string>> read(const QString& path);

// The text the application writes: the header line, the entries, a final line feed.
QByteArray render(std::string_view header, const std::vector<std::string>& entries);

// What a change of one of these files came to. The caller tells the user `failure`: the path
// the user asked about is not (or still) on the list, and would come back (or stay away) at
// the next scan.
struct Change {
  bool saved = true;    // the file holds the change: written, or nothing needed writing
  std::string failure;  // otherwise why not, as one sentence naming the file

  explicit operator bool() const { return saved; }
};

// Appends `path` unless it is an entry already (exact text); only then writes the file. A
// file that cannot be read or decoded is left as it is (its entries are unknown), and a path
// holding a line break is refused (it would read back as two entries).
Change add(const QString& file, std::string_view header, const std::string& path);

// Drops every entry equal to `path` and writes the file, also when nothing was dropped; an
// unreadable or undecodable file is left as it is.
Change remove(const QString& file, std::string_view header, const std::string& path);

}  // namespace velloran::conf_file

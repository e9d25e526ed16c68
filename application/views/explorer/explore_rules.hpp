#pragma once
// The explorer's rules, free of widgets: the breadcrumb, the volumes worth offering, the
// Finder's name order, and the texts, badges and pictures a row shows.

#include <QCollator>
#include <QIcon>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "explorer_state.hpp"
#include "records.hpp"
#include "state_rules.hpp"
#include "system_color.hpp"
#include "volume_info.hpp"

namespace velloran::explore {

// The order the list shows, kept by the explorer's state.
using SortMode = ExplorerSort;

// A place in the breadcrumb.
struct Crumb {
  QString label;
  std::string path;
  friend bool operator==(const Crumb&, const Crumb&) = default;
};

// A volume the location menu offers.
struct Volume {
  QString name;
  std::string path;
  friend bool operator==(const Volume&, const Volume&) = default;
};

// The badge of a row: what the system thinks of the child.
struct Badge {
  QString label;
  SystemColor tint;
  QString help;
};

// The last path component as the Finder names it: "/" for "/", trailing slashes ignored.
using state_rules::lastPathComponent;

// The breadcrumb of `browsePath`: "Home" for the home folder and everything inside it, "/"
// for any other folder first, the current folder last. Empty when no folder is set.
std::vector<Crumb> crumbTrail(const std::optional<std::string>& browsePath, const std::string& home);

// The volumes worth offering: local and browsable ones, in the system's order, named by
// their name or else by the last component of their path.
std::vector<Volume> volumesFrom(const std::optional<std::vector<platform::MountedVolume>>& mounted);

// The Finder's name order (case ignored, runs of digits by their value) in the current locale.
QCollator finderCollator();

// sizeBytes / total, 0 for a total of 0; not capped (a row's files all count in the folder's
// total, so no row passes it).
double share(const BrowseEntry& entry, uint64_t total);
// "12.5% of this folder".
QString shareHelp(double share);
// Apparent size well above the allocated size (more than the larger of 1 MiB and a tenth).
bool isSparse(const BrowseEntry& entry);
QString sparseText(const BrowseEntry& entry);
QString sparseHelp(const BrowseEntry& entry);
// The size, "≥ " first when part of the folder could not be read.
QString sizeText(const BrowseEntry& entry);
// The explanation of a lower-bound size, or nothing.
QString sizeHelp(const BrowseEntry& entry);
// What the system thinks of the child, with the user's whitelist: a child at or below a path
// the user keeps out of cleaning (compared by components) is no longer in the Clean.
std::optional<Badge> badge(const BrowseEntry& entry, const std::vector<std::string>& protectedPaths);

// The model names inside a Hugging Face cache entry; absent outside such a cache.
std::optional<std::vector<std::string>> downloadedModels(const BrowseEntry& entry);
// The confirmation's message: what is about to go to the Trash.
QString trashMessage(const BrowseEntry& entry);

// Whether moving `path` to the Trash would touch the Trash folder (`trashFolder`): the path is
// that folder, a folder that holds it (the Trash cannot go into itself), or something already
// inside it (it is in the Trash already). Compared by components as written and once more with
// the folders above each resolved through their links; a link to the Trash is only a link. The
// explorer never offers such a move.
bool touchesTheTrash(const std::string& path, const std::string& trashFolder);

// A largest file's path as shown: relative to the folder when it lies inside it.
QString relativeFilePath(const std::string& filePath, const std::optional<std::string>& browsePath);

// The footer's summary: "1,234 items · ≥ 2.5 GB".
QString footerSummary(const std::vector<BrowseEntry>& entries, uint64_t totalBytes);

// The platform's picture for a path: the item's own icon when it exists, else a folder or the
// icon of the file's type.
QIcon icon(const std::string& path, bool isDirectory);

}  // namespace velloran::explore

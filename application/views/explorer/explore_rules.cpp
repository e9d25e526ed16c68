/*
 * Holds the explorer page's widget-free rules: path arithmetic for the breadcrumb and for spotting
 * the Trash, the volumes to offer, the name collator, a row's size, share, sparse and badge texts,
 * the Trash confirmation's wording and cached file icons. Most functions compute from a
 * BrowseEntry or a path alone. Three read the system: resolvedAbove calls realpath,
 * downloadedModels lists a cache folder, and icon looks items up through a process-wide cache.
 * trashMessage builds on downloadedModels and modelName, and touchesTheTrash builds on
 * resolvedAbove and deletingLastPathComponent.
 */
#include "explore_rules.hpp"

#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QMimeDatabase>
#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "kit.hpp"

namespace velloran::explore {

namespace {

// The smallest gap between apparent and allocated size that isSparse can treat as sparse.
constexpr uint64_t kMiB = 1'048'576;

// The path without its last component, as the platform removes it: "/a/b" → "/a", "/a" → "/",
// "/" → "/", "a" → "".
std::string deletingLastPathComponent(const std::string& path) {
  // Trailing slashes are skipped first, then the last slash before that point, then any run of
  // slashes before it. Example: "/a//b/" gives end 4 at 'b', slash 3 and keep 1 at 'a', so "/a".
  const auto end = path.find_last_not_of('/');
  // Only slashes, or nothing: empty stays empty and any run of slashes gives "/".
  if (end == std::string::npos) return path.empty() ? path : "/";
  const auto slash = path.rfind('/', end);
  if (slash == std::string::npos) return "";
  const auto keep = path.find_last_not_of('/', slash);
  // Only slashes precede the name, as in "/a", so the parent is the root.
  if (keep == std::string::npos) return "/";
  return path.substr(0, keep + 1);
}

constexpr std::string_view kModelsPrefix = "models--";

// "models--org--name" → "org/name".
std::string modelName(const std::string& component) {
  // Callers pass only names that begin with the prefix; a shorter string would make substr throw
  // std::out_of_range.
  std::string rest = component.substr(kModelsPrefix.size());
  std::string out;
  for (size_t i = 0; i < rest.size(); ++i) {
    // Each "--" becomes one slash and the extra ++i skips its second dash; a lone dash is kept.
    // "org--name" gives "org/name", and "a---b" gives "a/-b".
    if (rest.compare(i, 2, "--") == 0) {
      out += '/';
      ++i;
    } else {
      out += rest[i];
    }
  }
  return out;
}

// The path with the folders above its last component resolved through their links; the last
// component is kept as it is (moving a link moves the link, not what it leads to). Nothing
// when those folders cannot be resolved.
std::optional<std::string> resolvedAbove(const std::string& path) {
  const std::string parent = deletingLastPathComponent(path);
  // A bare name with no parent gives nothing, as does an embedded NUL, which c_str would cut
  // short.
  if (parent.empty() || path.find('\0') != std::string::npos) return std::nullopt;
  // With a null buffer realpath allocates the result, hence the std::free below; it fails when any
  // folder on the way is missing or cannot be searched.
  char* real = ::realpath(parent.c_str(), nullptr);
  if (real == nullptr) return std::nullopt;
  std::string resolved(real);
  std::free(real);
  const std::string name = lastPathComponent(path);
  // The path is the root itself, so the resolved parent stands alone.
  if (name == "/") return resolved;
  // Only a resolved root ends in '/', so every other folder needs a slash before the name.
  if (resolved.back() != '/') resolved += '/';
  return resolved + name;
}

// Tries in turn the existing item's own icon, a generic folder, the theme icon of the type guessed
// from the extension alone, and finally a generic file.
QIcon lookUpIcon(const std::string& path, bool isDirectory) {
  static QFileIconProvider provider;
  const QFileInfo info(ui::qs(path));
  if (info.exists()) return provider.icon(info);
  if (isDirectory) return provider.icon(QAbstractFileIconProvider::Folder);
  const QString suffix = info.suffix();
  if (!suffix.isEmpty()) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    // The default type is the catch-all one and says nothing about the file.
    if (type.isValid() && !type.isDefault()) {
      const QIcon themed = QIcon::fromTheme(type.iconName());
      if (!themed.isNull()) return themed;
    }
  }
  return provider.icon(QAbstractFileIconProvider::File);
}

}  // namespace

// Walks from the folder up through its parents until home or the root, then reverses so that end
// comes first. With home "/Users/a": "/Users/a/x" gives Home then x, and "/tmp" gives "/" then
// tmp.
std::vector<Crumb> crumbTrail(const std::optional<std::string>& browsePath, const std::string& home) {
  std::vector<Crumb> trail;
  if (!browsePath) return trail;
  std::string current = *browsePath;
  for (;;) {
    QString label = ui::qs(lastPathComponent(current));
    if (current == home) {
      label = QStringLiteral("Home");
    } else if (label.isEmpty()) {
      label = QStringLiteral("/");
    }
    trail.push_back({label, current});
    if (current == home || current == "/") break;
    std::string parent = deletingLastPathComponent(current);
    // Stops when the parent no longer changes, so a path that never meets home or "/" still ends.
    if (parent == current) break;
    current = std::move(parent);
  }
  std::reverse(trail.begin(), trail.end());
  return trail;
}

// Volumes with unreadable values are skipped, and an unknown browsable or local flag counts as no.
std::vector<Volume> volumesFrom(const std::optional<std::vector<platform::MountedVolume>>& mounted) {
  std::vector<Volume> out;
  if (!mounted) return out;
  for (const platform::MountedVolume& v : *mounted) {
    if (!v.valuesReadable) continue;
    if (!v.isBrowsable.value_or(false) || !v.isLocal.value_or(false)) continue;
    out.push_back({ui::qs(v.name.value_or(lastPathComponent(v.path))), v.path});
  }
  return out;
}

QCollator finderCollator() {
  QLocale locale;
  // The C locale has no collation: the Finder's order needs a real one.
  if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
  QCollator collator(locale);
  // Numeric mode puts "file2" before "file10".
  collator.setNumericMode(true);
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  collator.setIgnorePunctuation(false);
  return collator;
}

double share(const BrowseEntry& entry, uint64_t total) {
  if (total == 0) return 0.0;
  return static_cast<double>(entry.sizeBytes) / static_cast<double>(total);
}

// A share of 0.125 reads "12.5% of this folder".
QString shareHelp(double share) { return QString::asprintf("%.1f%% of this folder", share * 100.0); }

bool isSparse(const BrowseEntry& entry) {
  // Example: 50 MiB on disk gives a slack of 5 MiB, so an apparent size above 55 MiB is sparse;
  // below 10 MiB on disk the slack stays 1 MiB.
  const uint64_t slack = std::max<uint64_t>(kMiB, entry.sizeBytes / 10);
  // Compared without adding, so sizes near the top of the range cannot wrap.
  return entry.apparentBytes > entry.sizeBytes && entry.apparentBytes - entry.sizeBytes > slack;
}

QString sparseText(const BrowseEntry& entry) {
  return Format::fileSize(entry.apparentBytes) + QStringLiteral(" apparent — sparse");
}

QString sparseHelp(const BrowseEntry& entry) {
  return QStringLiteral("Contains sparse data (disk images, VM volumes): programs see ") +
         Format::fileSize(entry.apparentBytes) + QStringLiteral(", but only ") + Format::fileSize(entry.sizeBytes) +
         QStringLiteral(" is actually occupied on disk — deleting frees the smaller figure.");
}

QString sizeText(const BrowseEntry& entry) {
  // An unknown partial flag counts as a complete measurement.
  return (entry.partial.value_or(false) ? QStringLiteral("≥ ") : QString()) + Format::fileSize(entry.sizeBytes);
}

QString sizeHelp(const BrowseEntry& entry) {
  if (!entry.partial.value_or(false)) return {};
  return QStringLiteral(
      "Some folders inside couldn't be read, so the real size is larger. Full Disk Access lets Velloran measure all "
      "of it.");
}

// Checked in priority order: a protected reason wins, then Clean's coverage unless the entry lies
// at or below a path kept out of cleaning, then the cleanable flag.
std::optional<Badge> badge(const BrowseEntry& entry, const std::vector<std::string>& protectedPaths) {
  if (entry.protectedReason) {
    return Badge{
        QStringLiteral("Protected"), SystemColor::orange,
        QStringLiteral("Velloran refuses to delete this — ") + ui::qs(*entry.protectedReason) + QStringLiteral(".")};
  }
  // The agent tells what its scan covers by place alone; the scan leaves out what the user
  // keeps out of cleaning ("Never Clean This").
  const bool neverCleaned = std::any_of(protectedPaths.begin(), protectedPaths.end(), [&](const std::string& kept) {
    return state_rules::isSameOrBelow(entry.path, kept);
  });
  if (entry.handledBy && !neverCleaned) {
    return Badge{QStringLiteral("In Clean"), SystemColor::blue,
                 QStringLiteral("Velloran's Clean already covers this, with full safety evidence — select it from the "
                                "sidebar category instead of deleting by hand.")};
  }
  if (entry.cleanable) {
    return Badge{QStringLiteral("Safe to delete"), SystemColor::green,
                 QStringLiteral("Build output or a dependency cache — a toolchain rebuilds this on demand. Deleting "
                                "costs one slower rebuild, nothing else.")};
  }
  return std::nullopt;
}

// Three outcomes: nothing outside a Hugging Face cache path, one model for an entry that is itself
// a models-- folder, else the sorted models-- children of a directory (empty for a file or a
// folder without any).
std::optional<std::vector<std::string>> downloadedModels(const BrowseEntry& entry) {
  if (entry.path.find("/.cache/huggingface/") == std::string::npos) return std::nullopt;
  const std::string name = lastPathComponent(entry.path);
  if (name.rfind(kModelsPrefix, 0) == 0) return std::vector<std::string>{modelName(name)};
  std::vector<std::string> models;
  if (entry.kind != "directory") return models;
  // An unreadable folder lists nothing: it counts as a cache without models.
  const QStringList names =
      QDir(ui::qs(entry.path)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QString& n : names) {
    const std::string child = n.toStdString();
    if (child.rfind(kModelsPrefix, 0) == 0) models.push_back(modelName(child));
  }
  std::sort(models.begin(), models.end());
  return models;
}

QString trashMessage(const BrowseEntry& entry) {
  QString message = ui::wholeName(ui::qs(lastPathComponent(entry.path))) + QStringLiteral(" — ") +
                    Format::unbreakable(Format::fileSize(entry.sizeBytes)) + QStringLiteral(".");
  // The three outcomes of downloadedModels pick the middle sentence. At most three models are
  // named and the rest counted: five models give the first three in sorted order, then " and 2
  // more".
  const auto models = downloadedModels(entry);
  if (!models) {
    message += QStringLiteral(" ");
  } else if (models->empty()) {
    message += QStringLiteral(" Hugging Face download cache — apps re-fetch anything they still need. ");
  } else {
    QStringList first;
    for (size_t i = 0; i < models->size() && i < 3; ++i) first << ui::qs((*models)[i]);
    message += QStringLiteral(" Holds downloaded AI models: ") + first.join(QStringLiteral(", "));
    if (models->size() > 3) message += QStringLiteral(" and %1 more").arg(models->size() - 3);
    message += QStringLiteral(". Apps re-download what they still use — nothing trained locally lives here. ");
  }
  return message + QStringLiteral("Recoverable from the Trash until you empty it.");
}

// True when the path is the Trash, lies inside it or contains it, compared first as written and
// then with the folders above each resolved through links.
bool touchesTheTrash(const std::string& path, const std::string& trashFolder) {
  const auto related = [](const std::string& a, const std::string& trash) {
    return state_rules::isSameOrBelow(trash, a) || state_rules::isSameOrBelow(a, trash);
  };
  if (related(path, trashFolder)) return true;
  // The same folders reached through links: a home folder below a linked folder, say.
  const std::optional<std::string> resolvedPath = resolvedAbove(path);
  const std::optional<std::string> resolvedTrash = resolvedAbove(trashFolder);
  return resolvedPath && resolvedTrash && related(*resolvedPath, *resolvedTrash);
}

QString relativeFilePath(const std::string& filePath, const std::optional<std::string>& browsePath) {
  const QString path = ui::qs(filePath);
  if (!browsePath) return path;
  const QString folder = ui::qs(*browsePath);
  // Counted in characters, as the Finder counts them.
  if (path.startsWith(folder + QLatin1Char('/'))) return path.mid(folder.size() + 1);
  return path;
}

QString footerSummary(const std::vector<BrowseEntry>& entries, uint64_t totalBytes) {
  // The total is marked as a lower bound when any single entry is partial.
  const bool partial =
      std::any_of(entries.begin(), entries.end(), [](const BrowseEntry& e) { return e.partial.value_or(false); });
  return Format::itemCount(static_cast<int64_t>(entries.size())) + QStringLiteral(" · ") +
         (partial ? QStringLiteral("≥ ") : QString()) + Format::fileSize(totalBytes);
}

QIcon icon(const std::string& path, bool isDirectory) {
  // Rows are painted again and again while a folder streams in or scrolls: each path asks the
  // file system and the type database once, until the cache fills up and starts over.
  static QHash<QString, QIcon> cache;
  // The key carries the directory flag, so a path asked as file and as folder keeps separate
  // icons.
  const QString key = (isDirectory ? QStringLiteral("d:") : QStringLiteral("f:")) + ui::qs(path);
  if (const auto found = cache.constFind(key); found != cache.constEnd()) return *found;
  // Dropping every entry at 4096 bounds memory without tracking which icons are in use.
  if (cache.size() >= 4096) cache.clear();
  QIcon made = lookUpIcon(path, isDirectory);
  cache.insert(key, made);
  return made;
}

}  // namespace velloran::explore

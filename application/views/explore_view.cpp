/*
 * Builds the explore page, which lists a folder's entries by size or name, shows their badges and
 * share of the folder, and lets the user open, reveal or trash them. Free helpers in `explore`
 * hold the rules: breadcrumbs, volumes, ordering, badges, size and tooltip texts, trash messages
 * and icons. `ExplorerModel` mirrors the `ExplorerState` listing as a permutation of entry indices
 * with cached sort keys and sizes, growing in time-limited batches, with an optional header and
 * file rows after the entries. `ExplorerRowDelegate` draws rows and answers tooltips from the same
 * computed geometry. `ExploreView` builds the breadcrumb bar, content stack and footer, and folds
 * each `changed` signal into one deferred `refresh` that syncs the model and then redraws crumbs,
 * content and footer.
 */
#include "explore_view.hpp"

#include <QAbstractItemView>
#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QElapsedTimer>

#include <algorithm>
#include <numeric>

#include "app_state.hpp"
#include "explorer_state.hpp"
#include "file_manager.hpp"
#include "format.hpp"
#include "kit.hpp"
#include "never_clean.hpp"
#include "support_folder.hpp"

namespace velloran {

namespace {

// Converts through `QString::fromStdString`, so the bytes are read as UTF-8.
QString qs(const std::string& s) { return QString::fromStdString(s); }

// Inset, in pixels, of the icon on the left and of the size column on the right, for both entry
// and file rows.
constexpr int kSideMargin = 16;
// Full width of the share bar's track; a share times this width gives the width of its fill.
constexpr int kShareWidth = 140;
constexpr int kSizeWidth = 84;
// One mebibyte, the smallest gap between apparent and on-disk size that can mark an entry as
// sparse.
constexpr uint64_t kMiB = 1'048'576;

// How often the list catches up with a folder that is still streaming in: often enough to look
// live, seldom enough that re-sorting a hundred thousand rows never piles up.
constexpr int kStreamingRefreshMs = 100;
// How long one catch-up may sort new entries in before it lets the event loop run.
constexpr std::chrono::milliseconds kSyncBudget{12};

}  // namespace

// ---- Rules

namespace explore {

namespace {

// The path without its last component, as the platform removes it: "/a/b" → "/a", "/a" → "/",
// "/" → "/", "a" → "".
std::string deletingLastPathComponent(const std::string& path) {
  // Trailing slashes are skipped first, so "/a/b/" is treated like "/a/b".
  const auto end = path.find_last_not_of('/');
  // Only slashes, or nothing at all: an empty path stays empty and "///" becomes the root.
  if (end == std::string::npos) return path.empty() ? path : "/";
  // The slash just before the last component.
  const auto slash = path.rfind('/', end);
  // A single relative component such as "a" has no parent and yields the empty string.
  if (slash == std::string::npos) return "";
  // Runs of slashes before the component are dropped too, so "/a//b" gives "/a".
  const auto keep = path.find_last_not_of('/', slash);
  // Only slashes come before the component, so the parent is the root.
  if (keep == std::string::npos) return "/";
  return path.substr(0, keep + 1);
}

}  // namespace

// Walks upward from the browsed folder, one crumb per level, until it reaches the home folder or
// the root, then reverses so the trail runs from outermost to current. With home "/Users/x" and
// browse path "/Users/x/Documents/p" the trail is Home, Documents, p; a path outside home runs up
// to a crumb labelled "/". No browse path gives an empty trail.
std::vector<Crumb> crumbTrail(const std::optional<std::string>& browsePath, const std::string& home) {
  std::vector<Crumb> trail;
  if (!browsePath) return trail;
  std::string current = *browsePath;
  for (;;) {
    QString label = qs(lastPathComponent(current));
    // The home test comes before the empty-label test, so the home folder is always labelled
    // "Home" and the walk stops there rather than going on to the root.
    if (current == home) {
      label = QStringLiteral("Home");
    } else if (label.isEmpty()) {
      label = QStringLiteral("/");
    }
    trail.push_back({label, current});
    if (current == home || current == "/") break;
    std::string parent = deletingLastPathComponent(current);
    // A parent equal to its child ends the walk, so the empty string (whose parent is itself)
    // cannot loop forever.
    if (parent == current) break;
    current = std::move(parent);
  }
  // Crumbs were gathered from the current folder upward; the bar shows them from the outermost
  // down.
  std::reverse(trail.begin(), trail.end());
  return trail;
}

// No volume list gives no menu entries. A volume whose values couldn't be read is skipped, and so
// is one not both browsable and local, with a missing flag counting as false. A volume without a
// name is labelled with the last component of its path.
std::vector<Volume> volumesFrom(const std::optional<std::vector<platform::MountedVolume>>& mounted) {
  std::vector<Volume> out;
  if (!mounted) return out;
  for (const platform::MountedVolume& v : *mounted) {
    if (!v.valuesReadable) continue;
    if (!v.isBrowsable.value_or(false) || !v.isLocal.value_or(false)) continue;
    out.push_back({qs(v.name.value_or(lastPathComponent(v.path))), v.path});
  }
  return out;
}

// Numeric mode makes "file2" sort before "file10"; case is ignored and punctuation still counts.
QCollator finderCollator() {
  QLocale locale;
  // The C locale has no collation: the Finder's order needs a real one.
  if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
  QCollator collator(locale);
  collator.setNumericMode(true);
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  collator.setIgnorePunctuation(false);
  return collator;
}

// Size mode puts the largest first, and the stable sort keeps equal sizes in their input order.
// Name mode builds one collation key per entry up front, stably sorts indices by those keys, then
// moves the entries out in that order, so no comparison has to collate a name again.
std::vector<BrowseEntry> sorted(const std::vector<BrowseEntry>& entries, SortMode mode) {
  std::vector<BrowseEntry> out = entries;
  if (mode == SortMode::size) {
    std::stable_sort(out.begin(), out.end(),
                     [](const BrowseEntry& a, const BrowseEntry& b) { return a.sizeBytes > b.sizeBytes; });
    return out;
  }
  const QCollator collator = finderCollator();
  std::vector<QCollatorSortKey> keys;
  keys.reserve(out.size());
  for (const BrowseEntry& e : out) keys.push_back(collator.sortKey(qs(lastPathComponent(e.path))));
  std::vector<size_t> order(out.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a].compare(keys[b]) < 0; });
  std::vector<BrowseEntry> result;
  result.reserve(out.size());
  for (size_t i : order) result.push_back(std::move(out[i]));
  return result;
}

// A zero total yields 0 rather than a division by zero. For 250 bytes of a 1000-byte folder the
// share is 0.25, which `shareHelp` renders as "25.0% of this folder".
double share(const BrowseEntry& entry, uint64_t total) {
  if (total == 0) return 0.0;
  return static_cast<double>(entry.sizeBytes) / static_cast<double>(total);
}

QString shareHelp(double share) {
  return QString::asprintf("%.1f%% of this folder", share * 100.0);
}

bool isSparse(const BrowseEntry& entry) {
  // Slack is the larger of one MiB and a tenth of the on-disk size. With 100 MiB on disk, slack is
  // 10 MiB: an apparent 120 MiB is sparse, while an apparent 105 MiB is not.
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

// A partial measurement is a lower bound, so it is prefixed with "≥ ".
QString sizeText(const BrowseEntry& entry) {
  return (entry.partial.value_or(false) ? QStringLiteral("≥ ") : QString()) + Format::fileSize(entry.sizeBytes);
}

QString sizeHelp(const BrowseEntry& entry) {
  // Complete sizes have no help; the empty string lets the tooltip code hide any tip.
  if (!entry.partial.value_or(false)) return {};
  return QStringLiteral(
      "Some folders inside couldn't be read, so the real size is larger. Full Disk Access lets Velloran measure all "
      "of it.");
}

// At most one badge: protected wins over handled-by-Clean, which wins over cleanable. No flag
// gives no badge, and the row draws none.
std::optional<Badge> badge(const BrowseEntry& entry) {
  if (entry.protectedReason) {
    return Badge{QStringLiteral("Protected"), SystemColor::orange,
                 QStringLiteral("Velloran refuses to delete this — ") + qs(*entry.protectedReason) + QStringLiteral(".")};
  }
  if (entry.handledBy) {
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

namespace {

constexpr std::string_view kModelsPrefix = "models--";

// "models--org--name" → "org/name".
std::string modelName(const std::string& component) {
  std::string rest = component.substr(kModelsPrefix.size());
  std::string out;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest.compare(i, 2, "--") == 0) {
      out += '/';
      ++i;
    } else {
      out += rest[i];
    }
  }
  return out;
}

}  // namespace

// Returns nullopt for paths outside the cache folder tested here, which tells the caller that this
// is not such a cache. An entry that is itself a "models--" folder yields just its own model. A
// directory yields its "models--" children, and any other entry yields an empty list.
std::optional<std::vector<std::string>> downloadedModels(const BrowseEntry& entry) {
  if (entry.path.find("/.cache/huggingface/") == std::string::npos) return std::nullopt;
  const std::string name = lastPathComponent(entry.path);
  if (name.rfind(kModelsPrefix, 0) == 0) return std::vector<std::string>{modelName(name)};
  std::vector<std::string> models;
  if (entry.kind != "directory") return models;
  // An unreadable folder lists nothing: it counts as a cache without models.
  const QStringList names =
      QDir(qs(entry.path)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QString& n : names) {
    const std::string child = n.toStdString();
    if (child.rfind(kModelsPrefix, 0) == 0) models.push_back(modelName(child));
  }
  // Sorted so the first names shown in the trash message do not depend on the order the folder
  // listing returned.
  std::sort(models.begin(), models.end());
  return models;
}

// Builds the confirmation text in one of three shapes: a plain entry gets only its name and size;
// a cache with no models gets a re-fetch note; a cache with models names the first three. With
// five models the text lists three names and then " and 2 more". Every shape ends with the
// recovery note.
QString trashMessage(const BrowseEntry& entry) {
  QString message = qs(lastPathComponent(entry.path)) + QStringLiteral(" — ") + Format::fileSize(entry.sizeBytes) +
                    QStringLiteral(".");
  const auto models = downloadedModels(entry);
  if (!models) {
    message += QStringLiteral(" ");
  } else if (models->empty()) {
    message += QStringLiteral(" Hugging Face download cache — apps re-fetch anything they still need. ");
  } else {
    QStringList first;
    for (size_t i = 0; i < models->size() && i < 3; ++i) first << qs((*models)[i]);
    message += QStringLiteral(" Holds downloaded AI models: ") + first.join(QStringLiteral(", "));
    if (models->size() > 3) message += QStringLiteral(" and %1 more").arg(models->size() - 3);
    message += QStringLiteral(". Apps re-download what they still use — nothing trained locally lives here. ");
  }
  return message + QStringLiteral("Recoverable from the Trash until you empty it.");
}

QString relativeFilePath(const std::string& filePath, const std::optional<std::string>& browsePath) {
  const QString path = qs(filePath);
  if (!browsePath) return path;
  const QString folder = qs(*browsePath);
  // Counted in characters, as the Finder counts them.
  if (path.startsWith(folder + QLatin1Char('/'))) return path.mid(folder.size() + 1);
  return path;
}

// Declared here so that `icon` can call it before its definition below.
QIcon lookUpIcon(const std::string& path, bool isDirectory);

QString footerSummary(const std::vector<BrowseEntry>& entries, uint64_t totalBytes) {
  // One partial entry is enough to make the total a lower bound.
  const bool partial =
      std::any_of(entries.begin(), entries.end(), [](const BrowseEntry& e) { return e.partial.value_or(false); });
  return Format::itemCount(static_cast<int64_t>(entries.size())) + QStringLiteral(" · ") +
         (partial ? QStringLiteral("≥ ") : QString()) + Format::fileSize(totalBytes);
}

QIcon icon(const std::string& path, bool isDirectory) {
  // Rows are painted again and again while a folder streams in or scrolls: each path asks the
  // file system and the type database once, until the cache fills up and starts over.
  static QHash<QString, QIcon> cache;
  // The prefix keeps a path asked for as a folder apart from the same path asked for as a file.
  const QString key = (isDirectory ? QStringLiteral("d:") : QStringLiteral("f:")) + qs(path);
  if (const auto found = cache.constFind(key); found != cache.constEnd()) return *found;
  // Clearing the whole cache at 4096 entries bounds its memory; the rows that are painted next
  // simply fill it again.
  if (cache.size() >= 4096) cache.clear();
  QIcon made = lookUpIcon(path, isDirectory);
  cache.insert(key, made);
  return made;
}

// An existing path gets the provider's icon for that file. A path that no longer exists falls back
// to the generic folder icon for directories. For files it tries the themed icon of the type
// guessed from the extension alone, then the generic file icon. The provider is created on first
// use and shared by all calls.
QIcon lookUpIcon(const std::string& path, bool isDirectory) {
  static QFileIconProvider provider;
  const QFileInfo info(qs(path));
  if (info.exists()) return provider.icon(info);
  if (isDirectory) return provider.icon(QAbstractFileIconProvider::Folder);
  const QString suffix = info.suffix();
  if (!suffix.isEmpty()) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    if (type.isValid() && !type.isDefault()) {
      const QIcon themed = QIcon::fromTheme(type.iconName());
      if (!themed.isNull()) return themed;
    }
  }
  return provider.icon(QAbstractFileIconProvider::File);
}

}  // namespace explore

// ---- ExplorerModel

ExplorerModel::ExplorerModel(const ExplorerState& explorer, QObject* parent)
    : QAbstractListModel(parent), explorer_(explorer), collator_(explore::finderCollator()) {
  // Takes a first batch of whatever the listing already holds, so a view attached later starts
  // with rows.
  sync();
}

int ExplorerModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  // One flat list: the sorted entries, then `fileRows_` more rows, which is either zero or the
  // header plus the files.
  return static_cast<int>(order_.size()) + fileRows_;
}

ExplorerModel::RowKind ExplorerModel::kindAt(int row) const {
  // Rows past the entries are the header (the first such row) and then files. The row is not
  // bounds-checked, so callers pass valid rows.
  const int entries = static_cast<int>(order_.size());
  if (row < entries) return RowKind::entry;
  return row == entries ? RowKind::filesHeader : RowKind::file;
}

const BrowseEntry* ExplorerModel::entryAt(int row) const {
  if (row < 0 || row >= static_cast<int>(order_.size())) return nullptr;
  // The row is mapped through `order_` into the listing's entries. The pointer is only good until
  // the listing's vector changes, and out-of-range rows give null, which is how callers tell entry
  // rows from the rest.
  return &explorer_.listing().entries[order_[static_cast<size_t>(row)]];
}

bool ExplorerModel::followsCurrentList() const {
  const ExplorerListing& listing = explorer_.listing();
  // True when the next sync can only append: same generation, and the listing has not shrunk below
  // the rows already shown.
  return listing.entriesGeneration == seenGeneration_ && listing.entries.size() >= order_.size();
}

const BrowseFile* ExplorerModel::fileAt(int row) const {
  // Skips the entries and the header. With 3 entries, row 3 is the header (at = -1, so null) and
  // row 4 maps to `files_[0]`.
  const int at = row - static_cast<int>(order_.size()) - 1;
  if (at < 0 || at >= static_cast<int>(files_.size()) || row >= rowCount()) return nullptr;
  return &files_[static_cast<size_t>(at)];
}

QVariant ExplorerModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  // Only display and accessible text are served; there is no tooltip or decoration role, since the
  // delegate draws and explains everything itself.
  if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
  if (const BrowseEntry* e = entryAt(index.row())) return qs(explore::lastPathComponent(e->path));
  if (const BrowseFile* f = fileAt(index.row())) return qs(f->path);
  // Neither an entry nor a file, so this is the section header.
  return QStringLiteral("Largest files within");
}

Qt::ItemFlags ExplorerModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // The section header is only a title: the keyboard passes over it.
  if (kindAt(index.row()) == RowKind::filesHeader) return Qt::NoItemFlags;
  // Rows are enabled but never selectable; the view uses no selection.
  return Qt::ItemIsEnabled;
}

bool ExplorerModel::before(uint32_t a, uint32_t b) const {
  // `a` and `b` are positions in the listing's entries, parallel to `nameKeys_` and `sizes_`. Size
  // mode puts larger first, and name mode follows the collator.
  if (mode_ == explore::SortMode::size) return sizes_[a] > sizes_[b];
  return nameKeys_[a].compare(nameKeys_[b]) < 0;
}

// Appends a key and a size for each entry from `from` on, keeping `nameKeys_` and `sizes_`
// parallel to the listing's entries, and returns the first index it did not reach. The clock is
// read only on every 256th entry: starting at 0, the first check comes at i = 255, so if the
// budget has already run out, entries 0 to 254 are keyed and 255 is returned.
size_t ExplorerModel::addKeys(size_t from, std::chrono::nanoseconds budget) {
  const auto& entries = explorer_.listing().entries;
  QElapsedTimer clock;
  clock.start();
  size_t i = from;
  for (; i < entries.size(); ++i) {
    if ((i - from) % 256 == 255 && clock.nsecsElapsed() >= budget.count()) break;
    nameKeys_.push_back(collator_.sortKey(qs(explore::lastPathComponent(entries[i].path))));
    sizes_.push_back(entries[i].sizeBytes);
  }
  return i;
}

// Every persistent index (the hovered row, the current one) follows its row to its new place.
void ExplorerModel::reorder(std::vector<uint32_t> order) {
  // Views and persistent indexes must hear of the change before `order_` is swapped.
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const QModelIndexList persistent = persistentIndexList();
  if (!persistent.isEmpty()) {
    // Maps each entry index to its row in the new order; entries not yet in `order_` keep -1.
    std::vector<int> newRow(explorer_.listing().entries.size(), -1);
    for (size_t r = 0; r < order.size(); ++r) newRow[order[r]] = static_cast<int>(r);
    QModelIndexList to;
    to.reserve(persistent.size());
    for (const QModelIndex& from : persistent) {
      // An old entry row goes to its entry index through the old `order_`, then to its new row.
      // Header and file rows keep their row, since the number of entry rows does not change here.
      if (from.row() < static_cast<int>(order_.size())) {
        to << index(newRow[order_[static_cast<size_t>(from.row())]], 0);
      } else {
        to << from;
      }
    }
    // Assigned only after the loop above has read the old order.
    order_ = std::move(order);
    changePersistentIndexList(persistent, to);
  } else {
    order_ = std::move(order);
  }
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void ExplorerModel::resort() {
  std::vector<uint32_t> order = order_;
  // The final tie-break on the index gives a total order, so equal entries end up in the same
  // place whatever order they had before.
  std::stable_sort(order.begin(), order.end(), [this](uint32_t a, uint32_t b) {
    // Equal entries keep the order in which the agent reported them.
    if (before(a, b)) return true;
    if (before(b, a)) return false;
    return a < b;
  });
  // Views are told only when the order really changed, which spares a layout pass on most
  // refreshes.
  if (order != order_) reorder(std::move(order));
}

void ExplorerModel::setSortMode(explore::SortMode mode) {
  if (mode == mode_) return;
  mode_ = mode;
  resort();
}

// Returns true while some entries still lack keys, which tells the caller to come back for another
// batch. A new generation, or a listing shorter than the rows shown, resets everything, including
// the file rows.
bool ExplorerModel::sync(std::chrono::nanoseconds budget) {
  const auto& entries = explorer_.listing().entries;
  if (explorer_.listing().entriesGeneration != seenGeneration_ || entries.size() < order_.size()) {
    // A new list: start over.
    beginResetModel();
    seenGeneration_ = explorer_.listing().entriesGeneration;
    seenEdits_ = explorer_.listing().entriesEdits;
    order_.clear();
    nameKeys_.clear();
    sizes_.clear();
    files_.clear();
    fileRows_ = 0;
    endResetModel();
  }

  const size_t known = order_.size();
  // Sort keys are the costly part: a batch takes as many new entries as the budget allows, and
  // the caller comes back for the rest.
  const size_t count = addKeys(known, budget);
  // Each new entry gets a row at the end first, so views see a plain insert; then `reorder` moves
  // the rows into place and takes the persistent indexes with them.
  if (count > known) {
    // The new entries are sorted among themselves, then merged behind the equal old ones; the
    // list learns of them as one range at the end, then of the new order.
    std::vector<uint32_t> fresh(count - known);
    std::iota(fresh.begin(), fresh.end(), static_cast<uint32_t>(known));
    const auto less = [this](uint32_t a, uint32_t b) { return before(a, b); };
    std::stable_sort(fresh.begin(), fresh.end(), less);
    beginInsertRows(QModelIndex(), static_cast<int>(known), static_cast<int>(count) - 1);
    order_.insert(order_.end(), fresh.begin(), fresh.end());
    endInsertRows();
    if (known > 0) {
      std::vector<uint32_t> merged;
      merged.reserve(count);
      // Both halves are already sorted. On ties `std::merge` takes from the first range, so older
      // entries stay ahead of equal newer ones.
      std::merge(order_.begin(), order_.begin() + static_cast<std::ptrdiff_t>(known),
                 order_.begin() + static_cast<std::ptrdiff_t>(known), order_.end(), std::back_inserter(merged), less);
      if (merged != order_) reorder(std::move(merged));
    }
  }
  // In-place edits are taken in only once every entry has a key. Until then `seenEdits_` stays
  // stale, and a later call picks the edits up.
  if (explorer_.listing().entriesEdits != seenEdits_ && count == entries.size()) {
    // Entries replaced where they stood: their names may be the same, their sizes not.
    seenEdits_ = explorer_.listing().entriesEdits;
    // All keys and sizes are rebuilt, since any entry may have changed.
    for (size_t i = 0; i < count; ++i) {
      nameKeys_[i] = collator_.sortKey(qs(explore::lastPathComponent(entries[i].path)));
      sizes_[i] = entries[i].sizeBytes;
    }
    resort();
    // Every entry row is repainted, because a row can keep its place while its size text changes.
    if (!order_.empty()) emit dataChanged(index(0, 0), index(static_cast<int>(order_.size()) - 1, 0));
  }
  syncFiles();
  return order_.size() < explorer_.listing().entries.size();
}

// Takes at most `kMaxFiles` of the listing's top files, and does nothing if they equal what is
// shown. Otherwise the whole header-and-files block is removed and, if any files remain, inserted
// again after the entries. With 10 entries and 5 files, the block is rows 10 to 15.
void ExplorerModel::syncFiles() {
  std::vector<BrowseFile> files;
  const auto& top = explorer_.listing().topFiles;
  for (size_t i = 0; i < top.size() && i < kMaxFiles; ++i) files.push_back(top[i]);
  if (files == files_) return;
  const int first = static_cast<int>(order_.size());
  if (fileRows_ > 0) {
    beginRemoveRows(QModelIndex(), first, first + fileRows_ - 1);
    files_.clear();
    fileRows_ = 0;
    endRemoveRows();
  }
  if (!files.empty()) {
    const int rows = static_cast<int>(files.size()) + 1;
    beginInsertRows(QModelIndex(), first, first + rows - 1);
    files_ = std::move(files);
    fileRows_ = rows;
    endInsertRows();
  }
}

// ---- ExplorerRowDelegate

ExplorerRowDelegate::ExplorerRowDelegate(const ExplorerState& explorer, QObject* parent)
    : QStyledItemDelegate(parent), explorer_(explorer) {}

QSize ExplorerRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  // Every row has the same height, as the list's uniform item sizes expect; the width is only
  // nominal.
  return QSize(200, kRowHeight);
}

// The geometry shared by `paint` and `helpAt`, so that a tooltip answers exactly where an element
// is drawn. For a directory in a row spanning x 0 to 799, the icon takes 16–39 and the size column
// 700–783. The share bar starts at 550, the text runs from 50 to 522, and that leaves 472 px for
// name and badge.
ExplorerRowDelegate::EntryLayout ExplorerRowDelegate::entryLayout(const QStyleOptionViewItem& option,
                                                                  const BrowseEntry& entry) const {
  EntryLayout l;
  const QRect r = option.rect;
  const int cy = r.center().y();
  l.icon = QRect(r.left() + kSideMargin, cy - 12, 24, 24);
  l.size = QRect(r.right() - kSideMargin - kSizeWidth + 1, r.top(), kSizeWidth, r.height());
  l.shareBar = QRect(l.size.left() - 10 - kShareWidth, cy - 2, kShareWidth, 5);

  const QFontMetrics nameFm(ui::font(ui::TextStyle::body));
  const QFontMetrics captionFm(ui::font(ui::TextStyle::caption));
  const QFontMetrics badgeFm(ui::font(ui::TextStyle::caption2, QFont::Medium));
  const bool sparse = explore::isSparse(entry);
  const int textLeft = l.icon.right() + 1 + 10;
  const bool chevron = entry.kind == "directory";
  // The text column may take what the chevron and the share bar leave.
  const int textRight = l.shareBar.left() - 10 - (chevron ? 8 + 10 : 0);
  const int textWidth = std::max(0, textRight - textLeft);

  const auto b = explore::badge(entry);
  const int badgeWidth = b ? badgeFm.horizontalAdvance(b->label) + 12 : 0;
  const int badgeHeight = badgeFm.height() + 2;
  // A badge takes its own width plus a 6 px gap out of the name's room.
  const int nameRoom = std::max(0, textWidth - (b ? badgeWidth + 6 : 0));
  // A pixel or two beyond the advance: eliding measures the text's bounds, which may be wider.
  const int nameWidth =
      std::min(nameRoom, nameFm.horizontalAdvance(qs(explore::lastPathComponent(entry.path))) + 2);
  const int lineHeight = nameFm.height();
  // The name and the sparse caption form one block that is centred vertically in the row.
  const int blockHeight = lineHeight + (sparse ? 1 + captionFm.height() : 0);
  const int top = cy - blockHeight / 2;
  l.name = QRect(textLeft, top, nameWidth, lineHeight);
  if (b) l.badge = QRect(l.name.right() + 1 + 6, top + (lineHeight - badgeHeight) / 2, badgeWidth, badgeHeight);
  // The chevron follows the wider of the name-and-badge line and the sparse caption, 10 px after
  // it. Rectangles left unset stay invalid, and drawing and hit-testing skip them.
  int columnWidth = (b ? l.badge.right() + 1 : l.name.right() + 1) - textLeft;
  if (sparse) {
    const int w = std::min(textWidth, captionFm.horizontalAdvance(explore::sparseText(entry)) + 2);
    l.sparse = QRect(textLeft, l.name.bottom() + 2, w, captionFm.height());
    columnWidth = std::max(columnWidth, w);
  }
  if (chevron) l.chevron = QRect(textLeft + columnWidth + 10, cy - 4, 8, 8);
  return l;
}

QRect ExplorerRowDelegate::filePathRect(const QStyleOptionViewItem& option) const {
  const QRect r = option.rect;
  // Leaves room for the margin, an 18 px icon and a 10 px gap; the path stops 10 px before the
  // size column.
  const int left = r.left() + kSideMargin + 18 + 10;
  const int right = r.right() - kSideMargin - kSizeWidth - 10;
  return QRect(left, r.top(), std::max(0, right - left), r.height());
}

// Entry elements are tested in drawing order: badge, sparse caption, share bar, size column. File
// rows answer with the full path, even though the drawn text is the shorter relative one. An empty
// string means there is no help at this point.
QString ExplorerRowDelegate::helpAt(const QStyleOptionViewItem& option, const QModelIndex& index,
                                    const QPoint& pos) const {
  const auto* model = qobject_cast<const ExplorerModel*>(index.model());
  if (!model) return {};
  if (const BrowseEntry* e = model->entryAt(index.row())) {
    const EntryLayout l = entryLayout(option, *e);
    if (l.badge.isValid() && l.badge.contains(pos)) return explore::badge(*e)->help;
    if (l.sparse.isValid() && l.sparse.contains(pos)) return explore::sparseHelp(*e);
    // The bar is thin: the pointer may be a little above or below it.
    if (l.shareBar.adjusted(0, -6, 0, 6).contains(pos))
      return explore::shareHelp(explore::share(*e, explorer_.listing().totalBytes));
    if (l.size.contains(pos)) return explore::sizeHelp(*e);
    return {};
  }
  if (const BrowseFile* f = model->fileAt(index.row())) {
    if (filePathRect(option).contains(pos)) return qs(f->path);
  }
  return {};
}

bool ExplorerRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
  // Only tooltip events are handled here; every other help event goes to the base class.
  if (!event || event->type() != QEvent::ToolTip) return QStyledItemDelegate::helpEvent(event, view, option, index);
  const QString help = helpAt(option, index, event->pos());
  if (help.isEmpty()) {
    QToolTip::hideText();
  } else {
    QToolTip::showText(event->globalPos(), help, view->viewport());
  }
  // Returning true marks the event handled, so the base class never shows a tip of its own.
  return true;
}

void ExplorerRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* model = qobject_cast<const ExplorerModel*>(index.model());
  if (!model) return;
  // Saved and restored so that font, pen and antialiasing never leak into the next row.
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  // Only entry rows get the hover fill; the header and file rows stay plain.
  if (option.state & QStyle::State_MouseOver && model->kindAt(index.row()) == ExplorerModel::RowKind::entry) {
    painter->fillRect(option.rect, ui::fillColor(ui::LabelStyle::quaternary, option.palette));
  }
  if (ui::isFocusRow(option, index)) ui::paintFocusRow(*painter, option.rect, option.palette);
  if (const BrowseEntry* e = model->entryAt(index.row())) {
    paintEntry(painter, option, *e);
  } else if (const BrowseFile* f = model->fileAt(index.row())) {
    paintFile(painter, option, *f);
  } else {
    // The section header.
    painter->setFont(ui::font(ui::TextStyle::subheadline, QFont::DemiBold));
    painter->setPen(ui::labelColor(ui::LabelStyle::secondary, option.palette));
    const QRect text = option.rect.adjusted(kSideMargin, 0, -kSideMargin, -6);
    painter->drawText(text, Qt::AlignLeft | Qt::AlignBottom | Qt::TextDontClip, QStringLiteral("Largest files within"));
  }
  painter->restore();
}

void ExplorerRowDelegate::paintEntry(QPainter* painter, const QStyleOptionViewItem& option,
                                     const BrowseEntry& entry) const {
  const EntryLayout l = entryLayout(option, entry);
  const QPalette& pal = option.palette;
  // Any kind other than "file" is looked up as a directory, so packages and other kinds get
  // folder-style fallbacks.
  explore::icon(entry.path, entry.kind != "file").paint(painter, l.icon);

  const QFont nameFont = ui::font(ui::TextStyle::body);
  painter->setFont(nameFont);
  painter->setPen(ui::labelColor(ui::LabelStyle::primary, pal));
  const QString name = qs(explore::lastPathComponent(entry.path));
  // Middle elision keeps both the start and the extension of a long name.
  painter->drawText(l.name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                    QFontMetrics(nameFont).elidedText(name, Qt::ElideMiddle, l.name.width()));

  if (const auto b = explore::badge(entry)) {
    const QColor tint = ui::systemColor(b->tint, pal);
    QColor fill = tint;
    // The capsule is the tint at 16 % opacity over the list's background.
    fill.setAlphaF(0.16f);
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(l.badge), l.badge.height() / 2.0, l.badge.height() / 2.0);
    painter->fillPath(capsule, fill);
    painter->setFont(ui::font(ui::TextStyle::caption2, QFont::Medium));
    // Legible on its pale capsule, over the list's background.
    const QColor base = pal.color(QPalette::Base);
    // The colour the capsule really shows: the base blended 16 % toward the tint, the same mix as
    // the fill above. The text colour is picked against it.
    const QColor under = QColor::fromRgbF(base.redF() + (tint.redF() - base.redF()) * 0.16f,
                                          base.greenF() + (tint.greenF() - base.greenF()) * 0.16f,
                                          base.blueF() + (tint.blueF() - base.blueF()) * 0.16f);
    painter->setPen(ui::textColor(b->tint, pal, under));
    painter->drawText(l.badge, Qt::AlignCenter | Qt::TextDontClip, b->label);
  }

  if (l.sparse.isValid()) {
    const QFont caption = ui::font(ui::TextStyle::caption);
    painter->setFont(caption);
    painter->setPen(ui::labelColor(ui::LabelStyle::secondary, pal));
    painter->drawText(l.sparse, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                      QFontMetrics(caption).elidedText(explore::sparseText(entry), Qt::ElideRight, l.sparse.width()));
  }

  if (l.chevron.isValid()) {
    ui::Symbols::paint(*painter, l.chevron, QStringLiteral("chevron.right"),
                       ui::labelColor(ui::LabelStyle::tertiary, pal));
  }

  // The share bar: the folder's whole width as a track, the entry's part over it.
  const QRectF track(l.shareBar);
  QPainterPath trackPath;
  trackPath.addRoundedRect(track, track.height() / 2, track.height() / 2);
  painter->fillPath(trackPath, ui::fillColor(ui::LabelStyle::quaternary, pal));
  // At least 2 px, so a tiny entry still shows a sliver. A share of 0.25 gives 35 px; 0.001 would
  // give 0.14 px and is raised to 2.
  const double width = std::max(explore::share(entry, explorer_.listing().totalBytes) * kShareWidth, 2.0);
  QPainterPath fillPath;
  fillPath.addRoundedRect(QRectF(track.left(), track.top(), width, track.height()), track.height() / 2,
                          track.height() / 2);
  painter->fillPath(fillPath, ui::systemColor(SystemColor::blue, pal));  // the accent

  painter->setFont(ui::font(ui::TextStyle::body));
  painter->setPen(ui::labelColor(ui::LabelStyle::secondary, pal));
  ui::paintFigure(*painter, l.size, Qt::AlignRight | Qt::AlignVCenter, explore::sizeText(entry));
}

void ExplorerRowDelegate::paintFile(QPainter* painter, const QStyleOptionViewItem& option,
                                    const BrowseFile& file) const {
  const QRect r = option.rect;
  const QPalette& pal = option.palette;
  // File rows use a smaller 18 px icon, in line with the gap `filePathRect` leaves for it.
  explore::icon(file.path, false).paint(painter, QRect(r.left() + kSideMargin, r.center().y() - 9, 18, 18));
  const QFont font = ui::font(ui::TextStyle::callout);
  painter->setFont(font);
  painter->setPen(ui::labelColor(ui::LabelStyle::primary, pal));
  const QRect pathRect = filePathRect(option);
  // The path is shown relative to the browsed folder; the tooltip carries the full one.
  const QString shown = explore::relativeFilePath(file.path, explorer_.listing().path);
  painter->drawText(pathRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                    QFontMetrics(font).elidedText(shown, Qt::ElideMiddle, pathRect.width()));
  painter->setPen(ui::labelColor(ui::LabelStyle::secondary, pal));
  // The same size column as entry rows, so the figures line up down the list.
  const QRect size(r.right() - kSideMargin - kSizeWidth + 1, r.top(), kSizeWidth, r.height());
  ui::paintFigure(*painter, size, Qt::AlignRight | Qt::AlignVCenter, Format::fileSize(file.sizeBytes));
}

// ---- ExploreView

namespace {

// A divider line across the page.
QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  line->setFixedHeight(1);
  // Draws the line in the palette's mid colour, so it follows light and dark themes.
  line->setStyleSheet(QStringLiteral("color: palette(mid);"));
  return line;
}

QToolButton* menuButton(const QString& symbol, const QString& help, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setAutoRaise(true);
  // The menu opens on the first press; the hidden indicator keeps the button icon-only.
  button->setPopupMode(QToolButton::InstantPopup);
  button->setIcon(ui::Symbols::icon(symbol));
  button->setIconSize(QSize(16, 16));
  button->setToolTip(help);
  button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
  button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return button;
}

}  // namespace

// The breadcrumb's row of crumbs: shown from its end, where the current folder is, whenever it
// is too long for the bar; the wheel, turned either way, scrolls it sideways.
class CrumbScroll final : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;

  // Called after every resize, so the owner can refit the current crumb.
  std::function<void()> resized;

 protected:
  void wheelEvent(QWheelEvent* event) override {
    const QPoint delta = event->angleDelta();
    // The vertical delta is used when present, so an ordinary wheel also scrolls sideways.
    const int steps = delta.y() != 0 ? delta.y() : delta.x();
    QScrollBar* bar = horizontalScrollBar();
    // A typical notch of 120 with the single step of 20 set by the view moves 60 px; turning the
    // wheel up moves toward the start of the trail.
    bar->setValue(bar->value() - steps * bar->singleStep() / 40);
    event->accept();
  }
  void resizeEvent(QResizeEvent* event) override {
    QScrollArea::resizeEvent(event);
    if (resized) resized();
  }
};

std::string ExploreView::homeFolder() { return platform::homeFolder(); }

// Parented to the view, the model and delegate live exactly as long as it does. `reveal` can be
// replaced after construction; the menus call it only when it is set.
ExploreView::ExploreView(AppState& state, ExplorerState& explorer, QWidget* parent)
    : QWidget(parent), state_(state), explorer_(explorer) {
  setObjectName(QStringLiteral("ExploreView"));
  reveal = [](const std::string& path) { platform::revealInFileManager(path); };
  model_ = new ExplorerModel(explorer_, this);
  delegate_ = new ExplorerRowDelegate(explorer_, this);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  // The breadcrumb bar.
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("exploreBreadcrumb"));
  auto* barLayout = new QHBoxLayout(bar);
  barLayout->setContentsMargins(20, 0, 20, 0);
  barLayout->setSpacing(8);
  location_ = menuButton(QStringLiteral("internaldrive"), QStringLiteral("Browse another volume"), bar);
  location_->setObjectName(QStringLiteral("exploreLocation"));
  locationMenu_ = new QMenu(location_);
  location_->setMenu(locationMenu_);
  // The volumes are read anew every time the menu opens.
  connect(locationMenu_, &QMenu::aboutToShow, this, &ExploreView::fillLocationMenu);
  barLayout->addWidget(location_);

  auto* crumbScroll = new CrumbScroll(bar);
  crumbScroll_ = crumbScroll;
  crumbScroll->setObjectName(QStringLiteral("exploreCrumbScroll"));
  crumbScroll->setFrameShape(QFrame::NoFrame);
  crumbScroll->horizontalScrollBar()->setSingleStep(20);
  crumbScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  crumbScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  crumbScroll->setWidgetResizable(true);
  crumbScroll->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
  crumbScroll->viewport()->setAutoFillBackground(false);
  crumbs_ = new QWidget;
  crumbs_->setObjectName(QStringLiteral("exploreCrumbs"));
  crumbs_->setAutoFillBackground(false);
  crumbsLayout_ = new QHBoxLayout(crumbs_);
  crumbsLayout_->setContentsMargins(0, 10, 0, 10);
  crumbsLayout_->setSpacing(4);
  crumbScroll->setWidget(crumbs_);
  // The bar's height is one line of the demi-bold body font plus the layout's 10 px top and bottom
  // margins and one extra pixel.
  crumbScroll->setFixedHeight(QFontMetrics(ui::font(ui::TextStyle::body, QFont::DemiBold)).lineSpacing() + 21);
  barLayout->addWidget(crumbScroll, 1);
  // A new trail, or a new width, shows the trail's end: the current folder.
  crumbScroll->resized = [this] { fitCurrentCrumb(); };
  // Any growth in the scroll range, from a longer trail or a narrower bar, jumps to the end so the
  // current folder stays visible.
  connect(crumbScroll->horizontalScrollBar(), &QScrollBar::rangeChanged, this,
          [crumbScroll](int, int max) { crumbScroll->horizontalScrollBar()->setValue(max); });

  sort_ = menuButton(QStringLiteral("arrow.up.arrow.down"), QStringLiteral("Sort order"), bar);
  sort_->setObjectName(QStringLiteral("exploreSort"));
  auto* sortMenu = new QMenu(sort_);
  auto* sortGroup = new QActionGroup(sortMenu);
  sortGroup->setExclusive(true);
  // The mode is kept in each action's data, so `setSortMode` can re-check the right action however
  // the mode was changed.
  for (const auto& [text, mode] : {std::pair{QStringLiteral("By Size"), explore::SortMode::size},
                                   std::pair{QStringLiteral("By Name"), explore::SortMode::name}}) {
    QAction* action = sortMenu->addAction(text);
    action->setCheckable(true);
    action->setChecked(mode == explore::SortMode::size);
    action->setData(static_cast<int>(mode));
    sortGroup->addAction(action);
    // The mode is copied into the lambda, because structured bindings cannot be captured directly
    // before C++20.
    connect(action, &QAction::triggered, this, [this, mode = mode] { setSortMode(mode); });
  }
  sort_->setMenu(sortMenu);
  barLayout->addWidget(sort_);
  outer->addWidget(bar);
  outer->addWidget(divider(this));

  // The content: the error, the progress or the list.
  content_ = new QStackedWidget(this);
  errorView_ = new ui::ContentUnavailableView(QStringLiteral("Can't browse here"),
                                              QStringLiteral("folder.badge.questionmark"), QString(), content_);
  errorView_->setObjectName(QStringLiteral("exploreError"));
  content_->addWidget(errorView_);
  progress_ = new QWidget(content_);
  progress_->setObjectName(QStringLiteral("exploreProgress"));
  {
    auto* l = new QVBoxLayout(progress_);
    auto* spinner = new QProgressBar(progress_);
    // A range of 0 to 0 makes the bar a busy indicator with no known end.
    spinner->setRange(0, 0);
    spinner->setMaximumWidth(160);
    spinner->setTextVisible(false);
    auto* label = new QLabel(QStringLiteral("Sizing…"), progress_);
    ui::setLabelStyle(label, ui::LabelStyle::secondary);
    l->addStretch();
    l->addWidget(spinner, 0, Qt::AlignHCenter);
    l->addWidget(label, 0, Qt::AlignHCenter);
    l->addStretch();
  }
  content_->addWidget(progress_);
  list_ = new QListView(content_);
  list_->setObjectName(QStringLiteral("exploreList"));
  list_->setModel(model_);
  list_->setItemDelegate(delegate_);
  // Rows are actions, not selections: a click opens a folder and the menu acts on one row.
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setUniformItemSizes(true);  // every row is as tall: the list never measures them one by one
  list_->setFrameShape(QFrame::NoFrame);
  list_->setMouseTracking(true);
  // Mouse tracking and hover make the style set the hover state that `paint` uses for its
  // highlight.
  list_->setAttribute(Qt::WA_Hover);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(list_, &QListView::clicked, this, &ExploreView::rowClicked);
  connect(list_, &QListView::customContextMenuRequested, this, &ExploreView::showContextMenu);
  // From the keyboard: the arrows walk the rows, Return opens a folder, the menu key opens a
  // row's menu.
  auto* keys = new ui::RowKeys(list_);
  connect(keys, &ui::RowKeys::activateRequested, this, &ExploreView::rowClicked);
  connect(keys, &ui::RowKeys::menuRequested, this, [this](const QModelIndex& index, const QPoint& globalPos) {
    if (QMenu* menu = contextMenuFor(index.row(), this)) {
      // Deleted once it closes, so each request leaves no menu behind.
      menu->setAttribute(Qt::WA_DeleteOnClose);
      menu->popup(globalPos);
    }
  });
  content_->addWidget(list_);
  outer->addWidget(content_, 1);
  outer->addWidget(divider(this));

  // The footer, on the bar's background.
  auto* footer = new QWidget(this);
  footer->setObjectName(QStringLiteral("exploreFooter"));
  footer->setAutoFillBackground(true);
  footer->setBackgroundRole(QPalette::Window);
  auto* footerLayout = new QHBoxLayout(footer);
  footerLayout->setContentsMargins(20, 10, 20, 10);
  footerLayout->setSpacing(8);
  // A failed move to the Trash: one line, shortened at its end, the whole text on hover.
  footerError_ = new QWidget(footer);
  footerError_->setObjectName(QStringLiteral("exploreFooterError"));
  {
    auto* l = new QHBoxLayout(footerError_);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(6);
    // The symbol is drawn a little larger than the callout text it sits beside.
    const int glyph = qRound(ui::font(ui::TextStyle::callout).pixelSize() * 1.15);
    l->addWidget(new ui::SymbolView(QStringLiteral("exclamationmark.circle"), glyph, SystemColor::orange, footerError_), 0,
                 Qt::AlignVCenter);
    footerErrorText_ = new ui::ElidedLabel(QString(), footerError_);
    footerErrorText_->setObjectName(QStringLiteral("exploreFooterErrorText"));
    footerErrorText_->setElideMode(Qt::ElideRight);
    ui::setTextStyle(footerErrorText_, ui::TextStyle::callout);
    ui::setTextColor(footerErrorText_, SystemColor::orange);
    l->addWidget(footerErrorText_, 1);
  }
  footerLayout->addWidget(footerError_, 1);
  footerProgress_ = new QWidget(footer);
  footerProgress_->setObjectName(QStringLiteral("exploreFooterProgress"));
  {
    auto* l = new QHBoxLayout(footerProgress_);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(8);
    auto* spinner = new QProgressBar(footerProgress_);
    spinner->setRange(0, 0);
    spinner->setFixedSize(48, 8);
    spinner->setTextVisible(false);
    auto* label = new QLabel(QStringLiteral("Sizing…"), footerProgress_);
    ui::setTextStyle(label, ui::TextStyle::callout);
    ui::setLabelStyle(label, ui::LabelStyle::secondary);
    l->addWidget(spinner);
    l->addWidget(label);
  }
  footerLayout->addWidget(footerProgress_);
  footerSummary_ = new QLabel(footer);
  footerSummary_->setObjectName(QStringLiteral("exploreFooterSummary"));
  ui::markFigure(footerSummary_);
  ui::setTextStyle(footerSummary_, ui::TextStyle::callout);
  ui::setLabelStyle(footerSummary_, ui::LabelStyle::secondary);
  footerLayout->addWidget(footerSummary_);
  footerLayout->addStretch();
  outer->addWidget(footer);

  // A folder streams in: every change of the state asks for one refresh, done soon after.
  connect(&explorer_, &ExplorerState::changed, this, &ExploreView::scheduleRefresh);
  // Shows the state as it already stands, before any change arrives.
  refresh();
}

QMessageBox* ExploreView::confirmation() const { return confirmation_; }

ExploreView::~ExploreView() {
  if (confirmation_) delete confirmation_;
}

void ExploreView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The listing is read again inside the deferred call, since something may have started browsing
  // before it runs.
  if (!explorer_.listing().path) {
    // The first showing lists the home folder; later ones keep whatever the state holds.
    QTimer::singleShot(0, this, [this] {
      if (!explorer_.listing().path) explorer_.browse(homeFolder());
    });
  }
}

void ExploreView::scheduleRefresh() {
  // At most one refresh is queued at any time, however many changes arrive.
  if (refreshQueued_) return;
  refreshQueued_ = true;
  // While a folder streams in, the list catches up a few times a second; anything else (the
  // end of the stream, an error, a new folder) shows at once.
  const bool streaming =
      explorer_.listing().loading && model_->entryCount() > 0 && model_->followsCurrentList();
  QTimer::singleShot(streaming ? kStreamingRefreshMs : 0, this, [this] {
    if (refreshQueued_) refresh();
  });
}

void ExploreView::refresh() {
  // Cleared first, so a change during this refresh can queue another.
  refreshQueued_ = false;
  if (model_->sync(kSyncBudget)) {
    // More entries wait: the next batch on the next turn of the event loop.
    refreshQueued_ = true;
    // While this batch is queued the flag stays set, so `scheduleRefresh` adds no delayed refresh
    // alongside it.
    QTimer::singleShot(0, this, [this] {
      if (refreshQueued_) refresh();
    });
  }
  refreshCrumbs();
  refreshContent();
  refreshFooter();
}

void ExploreView::refreshCrumbs() {
  const std::vector<explore::Crumb> trail = crumbTrail();
  // An unchanged trail keeps its widgets, which spares rebuilding them on every streaming refresh.
  if (trail == shownCrumbs_) return;
  shownCrumbs_ = trail;
  while (QLayoutItem* item = crumbsLayout_->takeAt(0)) {
    // Deletion is deferred to the event loop rather than done during layout work.
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  for (size_t i = 0; i < trail.size(); ++i) {
    const explore::Crumb& crumb = trail[i];
    if (i >= 1) {
      auto* chevron = new ui::SymbolView(QStringLiteral("chevron.right"), 9, ui::LabelStyle::tertiary, crumbs_);
      crumbsLayout_->addWidget(chevron);
    }
    // The last crumb is the current folder: a bold label that can be shortened, not a link.
    if (i + 1 == trail.size()) {
      auto* label = new ui::ElidedLabel(crumb.label, crumbs_);
      label->setObjectName(QStringLiteral("exploreCurrentCrumb"));
      ui::setTextStyle(label, ui::TextStyle::body, QFont::DemiBold);
      currentCrumb_ = label;
      crumbsLayout_->addWidget(label);
    } else {
      auto* link = new QPushButton(crumb.label, crumbs_);
      link->setObjectName(QStringLiteral("exploreCrumb"));
      link->setFlat(true);
      link->setCursor(Qt::PointingHandCursor);
      ui::setTextStyle(link, ui::TextStyle::body);
      ui::setTextColor(link, SystemColor::blue);
      link->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0px; }"));
      // Each link carries its own copy of the path, independent of `trail`.
      const std::string path = crumb.path;
      connect(link, &QPushButton::clicked, this, [this, path] { explorer_.browse(path); });
      crumbsLayout_->addWidget(link);
    }
  }
  // The stretch keeps the crumbs packed to the left when they fit.
  crumbsLayout_->addStretch();
  fitCurrentCrumb();
}

void ExploreView::fitCurrentCrumb() {
  if (!currentCrumb_) return;
  // The current folder keeps its whole name, unless the name alone is wider than the bar: then
  // it is shortened in the middle to the bar's width.
  const int whole = currentCrumb_->sizeHint().width();
  const int room = crumbScroll_->viewport()->width();
  // The minimum is the full name when it fits and the bar's width when it doesn't. A 300 px name
  // in a 200 px bar gets 200 px and is shortened in the middle.
  currentCrumb_->setMinimumWidth(std::max(0, std::min(whole, room)));
  const int max = crumbScroll_->horizontalScrollBar()->maximum();
  crumbScroll_->horizontalScrollBar()->setValue(max);
}

void ExploreView::refreshContent() {
  // An error wins; the spinner shows only while nothing has arrived yet, so a folder still loading
  // shows its rows as soon as it has some.
  if (explorer_.listing().error) {
    errorView_->setDescription(qs(*explorer_.listing().error));
    content_->setCurrentWidget(errorView_);
  } else if (explorer_.listing().entries.empty() && explorer_.listing().loading) {
    content_->setCurrentWidget(progress_);
  } else {
    content_->setCurrentWidget(list_);
  }
}

void ExploreView::refreshFooter() {
  // A failed trash action wins over loading, which wins over the summary; exactly one of the three
  // is visible.
  const bool error = explorer_.listing().actionError.has_value();
  const bool loading = !error && explorer_.listing().loading;
  footerError_->setVisible(error);
  footerProgress_->setVisible(loading);
  footerSummary_->setVisible(!error && !loading);
  if (error) {
    footerErrorText_->setText(qs(*explorer_.listing().actionError));
    footerError_->setToolTip(qs(*explorer_.listing().actionError));
  } else if (!loading) {
    footerSummary_->setText(explore::footerSummary(explorer_.listing().entries, explorer_.listing().totalBytes));
  }
}

// The entries are copied in the order the list shows them.
std::vector<BrowseEntry> ExploreView::entries() const {
  std::vector<BrowseEntry> out;
  out.reserve(static_cast<size_t>(model_->entryCount()));
  for (int row = 0; row < model_->entryCount(); ++row) out.push_back(*model_->entryAt(row));
  return out;
}

std::vector<explore::Crumb> ExploreView::crumbTrail() const {
  return explore::crumbTrail(explorer_.listing().path, homeFolder());
}

std::vector<explore::Volume> ExploreView::mountedVolumes() const {
  return explore::volumesFrom(state_.volumes().mountedVolumes());
}

explore::SortMode ExploreView::sortMode() const { return model_->sortMode(); }

// The menu check marks are also set here, so a mode set from elsewhere shows in the menu.
void ExploreView::setSortMode(explore::SortMode mode) {
  model_->setSortMode(mode);
  for (QAction* action : sort_->menu()->actions()) {
    action->setChecked(action->data().toInt() == static_cast<int>(mode));
  }
}

void ExploreView::fillLocationMenu() {
  // Clearing also drops the previous actions' connections along with the actions.
  locationMenu_->clear();
  connect(locationMenu_->addAction(ui::Symbols::icon(QStringLiteral("house")), QStringLiteral("Home")),
          &QAction::triggered, this, [this] { explorer_.browse(homeFolder()); });
  locationMenu_->addSeparator();
  for (const explore::Volume& volume : mountedVolumes()) {
    // The root volume gets the internal-drive symbol and every other volume the external one.
    const QString symbol = volume.path == "/" ? QStringLiteral("internaldrive") : QStringLiteral("externaldrive");
    QAction* action = locationMenu_->addAction(ui::Symbols::icon(symbol), volume.name);
    action->setData(qs(volume.path));
    const std::string path = volume.path;
    connect(action, &QAction::triggered, this, [this, path] { explorer_.browse(path); });
  }
}

void ExploreView::rowClicked(const QModelIndex& index) {
  const BrowseEntry* entry = model_->entryAt(index.row());
  // Only folders open; files and packages ignore a click.
  if (entry && entry->kind == "directory") explorer_.browse(std::string(entry->path));
}

QMenu* ExploreView::contextMenuFor(int row, QWidget* parent) {
  if (const BrowseEntry* found = model_->entryAt(row)) {
    // Copied, because the pointer points into the listing, which may change before an action
    // fires; the trash action keeps this copy.
    const BrowseEntry entry = *found;
    auto* menu = new QMenu(parent);
    if (entry.kind == "directory") {
      connect(menu->addAction(QStringLiteral("Open")), &QAction::triggered, this,
              [this, path = entry.path] { explorer_.browse(path); });
    }
    connect(menu->addAction(QStringLiteral("Reveal in Finder")), &QAction::triggered, this,
            [this, path = entry.path] { if (reveal) reveal(path); });
    menu->addSeparator();
    QAction* trash = menu->addAction(QStringLiteral("Move to Trash…"));
    // A protected entry shows the action but cannot trigger it; `askToTrash` refuses it as well.
    trash->setEnabled(!entry.protectedReason);
    connect(trash, &QAction::triggered, this, [this, entry] { askToTrash(entry); });
    connect(menu->addAction(QStringLiteral("Never Clean This")), &QAction::triggered, this,
            [this, path = entry.path] { views::neverCleanThis(state_, path, this); });
    // The caller owns the returned menu; rows that are neither entries nor files give null.
    return menu;
  }
  if (const BrowseFile* file = model_->fileAt(row)) {
    auto* menu = new QMenu(parent);
    connect(menu->addAction(QStringLiteral("Reveal in Finder")), &QAction::triggered, this,
            [this, path = file->path] { if (reveal) reveal(path); });
    return menu;
  }
  return nullptr;
}

void ExploreView::showContextMenu(const QPoint& pos) {
  const QModelIndex index = list_->indexAt(pos);
  if (!index.isValid()) return;
  QMenu* menu = contextMenuFor(index.row(), this);
  if (!menu) return;
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // The position comes in viewport coordinates, so it is mapped from the viewport.
  menu->popup(list_->viewport()->mapToGlobal(pos));
}

void ExploreView::askToTrash(const BrowseEntry& entry) {
  // A protected entry never reaches the confirmation.
  if (entry.protectedReason) return;
  // Only one confirmation exists at a time; an older one is scheduled for deletion.
  if (confirmation_) confirmation_->deleteLater();
  pendingTrash_ = entry;
  auto* box = new QMessageBox(this);
  box->setObjectName(QStringLiteral("exploreTrashConfirmation"));
  // Window-modal and opened with `open`, so the call returns at once and the answer comes through
  // `finished`.
  box->setWindowModality(Qt::WindowModal);
  box->setIcon(QMessageBox::Warning);
  box->setWindowTitle(QStringLiteral("Move to Trash?"));
  box->setText(QStringLiteral("Move to Trash?"));
  box->setInformativeText(explore::trashMessage(entry));
  QPushButton* move = box->addButton(QStringLiteral("Move to Trash"), QMessageBox::DestructiveRole);
  QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  // Cancel is both default and escape, so Return or Escape never trashes anything.
  box->setDefaultButton(cancel);
  box->setEscapeButton(cancel);
  connect(box, &QMessageBox::finished, this, [this, box, move] {
    // However the alert closed, nothing waits any more.
    const std::optional<BrowseEntry> entry = std::move(pendingTrash_);
    pendingTrash_.reset();
    // Only a click on the destructive button counts; closing the alert any other way leaves the
    // entry alone.
    const bool confirmed = box->clickedButton() == move;
    box->deleteLater();
    if (confirmed && entry) explorer_.trashFromExplorer(*entry);
  });
  confirmation_ = box;
  box->open();
}

}  // namespace velloran

#pragma once
// The explorer page: the children of one folder by the space they take on disk (or by name),
// the largest files somewhere below it and the folder's totals, with a breadcrumb to walk up
// and a menu of volumes to walk across. The folder and its contents live in ExplorerState; the
// page keeps only its sort order and the entry waiting for the Move to Trash confirmation.
//
// The rows are one model and one delegate, never a widget per row: a folder may hold a
// hundred thousand children. The model follows the state's entries as they stream in,
// sorting the new ones into place and telling the list about them in ranges.

#include <QAbstractListModel>
#include <QCollator>
#include <QIcon>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "records.hpp"
#include "state_rules.hpp"
#include "system_color.hpp"
#include "volume_info.hpp"

class QHBoxLayout;
class QLabel;
class QListView;
class QMenu;
class QMessageBox;
class QScrollArea;
class QStackedWidget;
class QToolButton;

namespace velloran {

class AppState;
class ExplorerState;

namespace ui {
class ContentUnavailableView;
class ElidedLabel;
}  // namespace ui

// ---- The page's rules, free of widgets.

namespace explore {

enum class SortMode { size, name };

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

// `entries` in display order: by size, largest first, or by name; equal ones keep their order.
std::vector<BrowseEntry> sorted(const std::vector<BrowseEntry>& entries, SortMode mode);

// sizeBytes / total, 0 for a total of 0; not capped.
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
std::optional<Badge> badge(const BrowseEntry& entry);

// The model names inside a Hugging Face cache entry; absent outside such a cache.
std::optional<std::vector<std::string>> downloadedModels(const BrowseEntry& entry);
// The confirmation's message: what is about to go to the Trash.
QString trashMessage(const BrowseEntry& entry);

// A largest file's path as shown: relative to the folder when it lies inside it.
QString relativeFilePath(const std::string& filePath, const std::optional<std::string>& browsePath);

// The footer's summary: "1,234 items · ≥ 2.5 GB".
QString footerSummary(const std::vector<BrowseEntry>& entries, uint64_t totalBytes);

// The platform's picture for a path: the item's own icon when it exists, else a folder or the
// icon of the file's type.
QIcon icon(const std::string& path, bool isDirectory);

}  // namespace explore

// ---- The list's model: the entries in display order, then the largest-files section.

class ExplorerModel final : public QAbstractListModel {
  Q_OBJECT

 public:
  enum class RowKind { entry, filesHeader, file };
  static constexpr int kMaxFiles = 5;

  explicit ExplorerModel(const ExplorerState& explorer, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  RowKind kindAt(int row) const;
  // The entry or largest file of a row, or null.
  const BrowseEntry* entryAt(int row) const;
  const BrowseFile* fileAt(int row) const;
  int entryCount() const { return static_cast<int>(order_.size()); }
  // Whether the rows belong to the state's current list of entries (perhaps not all of it yet),
  // not to a list the state has since replaced.
  bool followsCurrentList() const;

  explore::SortMode sortMode() const { return mode_; }
  // Reorders every row at once.
  void setSortMode(explore::SortMode mode);

  // Catches up with the state's entries and largest files: new entries are sorted into
  // place, changed ones moved, and the list told in ranges. Takes at most about `budget` over
  // new entries; says whether some are still waiting.
  bool sync(std::chrono::nanoseconds budget = std::chrono::nanoseconds::max());

 private:
  bool before(uint32_t a, uint32_t b) const;
  void resort();
  // Makes the sort keys of new entries from `from` on for about `budget`; the end of those done.
  size_t addKeys(size_t from, std::chrono::nanoseconds budget);
  void syncFiles();
  void reorder(std::vector<uint32_t> order);

  const ExplorerState& explorer_;
  explore::SortMode mode_ = explore::SortMode::size;
  QCollator collator_;
  std::vector<uint32_t> order_;              // indices into the state's entries, in display order
  std::vector<QCollatorSortKey> nameKeys_;   // per state entry, made as entries arrive
  std::vector<uint64_t> sizes_;               // per state entry, kept close together for sorting
  uint64_t seenGeneration_ = 0;
  uint64_t seenEdits_ = 0;
  int fileRows_ = 0;                          // the section's rows, header included
  std::vector<BrowseFile> files_;
};

// Paints the rows: a child with its icon, name, badge, sparse note, share bar and size; the
// section header; a largest file with its path and size. Hover texts belong to the part of a
// row under the pointer.
class ExplorerRowDelegate final : public QStyledItemDelegate {
  Q_OBJECT

 public:
  ExplorerRowDelegate(const ExplorerState& explorer, QObject* parent = nullptr);

  static constexpr int kRowHeight = 36;

  // Where the parts of an entry's row lie.
  struct EntryLayout {
    QRect icon, name, badge, sparse, chevron, shareBar, size;
  };
  EntryLayout entryLayout(const QStyleOptionViewItem& option, const BrowseEntry& entry) const;
  QRect filePathRect(const QStyleOptionViewItem& option) const;

  // The hover text of the part of row `index` at `pos` (empty: none).
  QString helpAt(const QStyleOptionViewItem& option, const QModelIndex& index, const QPoint& pos) const;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

 private:
  void paintEntry(QPainter* painter, const QStyleOptionViewItem& option, const BrowseEntry& entry) const;
  void paintFile(QPainter* painter, const QStyleOptionViewItem& option, const BrowseFile& file) const;

  const ExplorerState& explorer_;
};

class ExploreView final : public QWidget {
  Q_OBJECT

 public:
  ExploreView(AppState& state, ExplorerState& explorer, QWidget* parent = nullptr);
  ~ExploreView() override;

  // The home folder every navigation starts from.
  static std::string homeFolder();

  // Shows a Finder window on the item ("Reveal in Finder"); replaceable for tests.
  std::function<void(const std::string& path)> reveal;

  std::vector<BrowseEntry> entries() const;
  std::vector<explore::Crumb> crumbTrail() const;
  std::vector<explore::Volume> mountedVolumes() const;
  explore::SortMode sortMode() const;
  void setSortMode(explore::SortMode mode);

  // The context menu of a list row, built as it would be shown (null for the header).
  QMenu* contextMenuFor(int row, QWidget* parent);
  // Asks for the Move to Trash confirmation of this entry.
  void askToTrash(const BrowseEntry& entry);
  const std::optional<BrowseEntry>& pendingTrash() const { return pendingTrash_; }
  QMessageBox* confirmation() const;

  // For tests and screenshots.
  ExplorerModel* model() const { return model_; }
  QListView* list() const { return list_; }
  QStackedWidget* content() const { return content_; }
  ui::ContentUnavailableView* errorView() const { return errorView_; }
  QWidget* progressView() const { return progress_; }
  QWidget* crumbsRow() const { return crumbs_; }
  QToolButton* locationButton() const { return location_; }
  QToolButton* sortButton() const { return sort_; }
  QMenu* locationMenu() const { return locationMenu_; }
  // The breadcrumb's scroll area and its current folder.
  QScrollArea* crumbScroll() const { return crumbScroll_; }
  ui::ElidedLabel* currentCrumb() const { return currentCrumb_; }
  // The footer's parts: the error, the progress and the summary (one is shown).
  QWidget* footerError() const { return footerError_; }
  ui::ElidedLabel* footerErrorText() const { return footerErrorText_; }
  QWidget* footerProgress() const { return footerProgress_; }
  QLabel* footerSummary() const { return footerSummary_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void scheduleRefresh();
  void refresh();
  void refreshCrumbs();
  void fitCurrentCrumb();
  void refreshFooter();
  void refreshContent();
  void fillLocationMenu();
  void rowClicked(const QModelIndex& index);
  void showContextMenu(const QPoint& pos);

  AppState& state_;  // for "Never Clean This" and the mounted volumes
  ExplorerState& explorer_;
  ExplorerModel* model_;
  ExplorerRowDelegate* delegate_;
  QToolButton* location_;
  QMenu* locationMenu_;
  QScrollArea* crumbScroll_;
  QWidget* crumbs_;
  QHBoxLayout* crumbsLayout_;
  QPointer<ui::ElidedLabel> currentCrumb_;
  QToolButton* sort_;
  QStackedWidget* content_;
  ui::ContentUnavailableView* errorView_;
  QWidget* progress_;
  QListView* list_;
  QWidget* footerError_;
  ui::ElidedLabel* footerErrorText_;
  QWidget* footerProgress_;
  QLabel* footerSummary_;
  std::optional<BrowseEntry> pendingTrash_;
  QPointer<QMessageBox> confirmation_;
  std::vector<explore::Crumb> shownCrumbs_;
  bool refreshQueued_ = false;
};

}  // namespace velloran

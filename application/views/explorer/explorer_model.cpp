/*
 * Keeps a display order over the explorer state's entries and adds a section after them for up to
 * kMaxFiles largest files. sync compares the state's generation and edit counters with those last
 * seen. A new generation resets everything. New entries get sort keys in time-limited batches and
 * are then sorted and merged in. Edits rebuild every key and re-sort. nameKeys_ and sizes_ are
 * indexed by the state's entry index, while order_ is indexed by row. reorder moves persistent
 * indexes whenever the order changes, and syncFiles rebuilds the file section last.
 */
#include "explorer_model.hpp"

#include <QElapsedTimer>

#include <algorithm>
#include <iterator>
#include <numeric>

#include "explorer_state.hpp"
#include "kit.hpp"

namespace velloran {

ExplorerModel::ExplorerModel(const ExplorerState& explorer, QObject* parent)
    : QAbstractListModel(parent), explorer_(explorer), collator_(explore::finderCollator()) {
  // Keys every entry already present, with no budget, so the model is complete once construction
  // ends.
  sync();
}

int ExplorerModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return static_cast<int>(order_.size()) + fileRows_;
}

ExplorerModel::RowKind ExplorerModel::kindAt(int row) const {
  const int entries = static_cast<int>(order_.size());
  if (row < entries) return RowKind::entry;
  // Rows past the entries: the first is the header and the rest are files. The header row only
  // exists while fileRows_ is non-zero.
  return row == entries ? RowKind::filesHeader : RowKind::file;
}

const BrowseEntry* ExplorerModel::entryAt(int row) const {
  if (row < 0 || row >= static_cast<int>(order_.size())) return nullptr;
  // order_ maps a row to an index into the state's entries, so the state must still hold the list
  // order_ was built from; followsCurrentList reports whether it does.
  return &explorer_.listing().entries[order_[static_cast<size_t>(row)]];
}

bool ExplorerModel::followsCurrentList() const {
  const ExplorerListing& listing = explorer_.listing();
  // A shrunken list also counts as replaced, as in sync, because order_ could then hold indices
  // past its end.
  return listing.entriesGeneration == seenGeneration_ && listing.entries.size() >= order_.size();
}

const BrowseFile* ExplorerModel::fileAt(int row) const {
  // The header takes the first row after the entries, hence the extra 1: with 10 entries, row 10
  // is the header and row 11 is the first file.
  const int at = row - static_cast<int>(order_.size()) - 1;
  if (at < 0 || at >= static_cast<int>(files_.size()) || row >= rowCount()) return nullptr;
  return &files_[static_cast<size_t>(at)];
}

QVariant ExplorerModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
  if (const BrowseEntry* e = entryAt(index.row())) return ui::qs(explore::lastPathComponent(e->path));
  if (const BrowseFile* f = fileAt(index.row())) return ui::qs(f->path);
  // A row that is neither an entry nor a file is the section header, whose text is its title.
  return QStringLiteral("Largest files within");
}

Qt::ItemFlags ExplorerModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // The section header is only a title: the keyboard passes over it.
  if (kindAt(index.row()) == RowKind::filesHeader) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled;
}

bool ExplorerModel::before(uint32_t a, uint32_t b) const {
  // In size mode larger entries come first; otherwise the collator keys order names ascending.
  if (mode_ == explore::SortMode::size) return sizes_[a] > sizes_[b];
  return nameKeys_[a].compare(nameKeys_[b]) < 0;
}

size_t ExplorerModel::addKeys(size_t from, std::chrono::nanoseconds budget) {
  const auto& entries = explorer_.listing().entries;
  QElapsedTimer clock;
  clock.start();
  size_t i = from;
  for (; i < entries.size(); ++i) {
    // The clock is read only after the 255th entry and then every 256th. So even a zero budget
    // keys 255 entries (or all that remain), and each call makes progress.
    if ((i - from) % 256 == 255 && clock.nsecsElapsed() >= budget.count()) break;
    // Keys are appended in entry order, so nameKeys_ and sizes_ stay indexed by entry index as
    // long as from equals their size.
    nameKeys_.push_back(collator_.sortKey(ui::qs(explore::lastPathComponent(entries[i].path))));
    sizes_.push_back(entries[i].sizeBytes);
  }
  return i;
}

// Every persistent index (the hovered row, the current one) follows its row to its new place.
void ExplorerModel::reorder(std::vector<uint32_t> order) {
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const QModelIndexList persistent = persistentIndexList();
  if (!persistent.isEmpty()) {
    // Inverse of the new order: newRow[entry index] is that entry's new row, and -1 for entries
    // not in the order.
    std::vector<int> newRow(explorer_.listing().entries.size(), -1);
    for (size_t r = 0; r < order.size(); ++r) newRow[order[r]] = static_cast<int>(r);
    QModelIndexList to;
    to.reserve(persistent.size());
    for (const QModelIndex& from : persistent) {
      if (from.row() < static_cast<int>(order_.size())) {
        // An entry row follows its entry: the old row maps to an entry index through the old
        // order_, then to the new row. File rows keep their place because the entry count does not
        // change.
        to << index(newRow[order_[static_cast<size_t>(from.row())]], 0);
      } else {
        to << from;
      }
    }
    // Replaced only after the loop above has read the old order.
    order_ = std::move(order);
    changePersistentIndexList(persistent, to);
  } else {
    order_ = std::move(order);
  }
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void ExplorerModel::resort() {
  std::vector<uint32_t> order = order_;
  std::stable_sort(order.begin(), order.end(), [this](uint32_t a, uint32_t b) {
    // Equal entries keep the order in which the agent reported them.
    if (before(a, b)) return true;
    if (before(b, a)) return false;
    // Ties fall back to entry index, so the same keys always give the same order, whatever the
    // order was before.
    return a < b;
  });
  // Only a real change emits the layout signals and moves persistent indexes.
  if (order != order_) reorder(std::move(order));
}

void ExplorerModel::setSortMode(explore::SortMode mode) {
  if (mode == mode_) return;
  mode_ = mode;
  resort();
}

bool ExplorerModel::sync(std::chrono::nanoseconds budget) {
  const auto& entries = explorer_.listing().entries;
  // A new generation, or fewer entries than rows, means order_ no longer fits the list. The file
  // section is dropped too, and syncFiles rebuilds it below.
  if (explorer_.listing().entriesGeneration != seenGeneration_ || entries.size() < order_.size()) {
    // A new list: start over.
    beginResetModel();
    seenGeneration_ = explorer_.listing().entriesGeneration;
    // The edit counter is taken as it stands, so the edit branch below does not rekey a list that
    // is being keyed from scratch.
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
  if (count > known) {
    // The new entries are sorted among themselves, then merged behind the equal old ones; the
    // list learns of them as one range at the end, then of the new order.
    std::vector<uint32_t> fresh(count - known);
    // The new entry indices, known to count-1, are in arrival order, so the stable sort keeps
    // equal ones in that order.
    std::iota(fresh.begin(), fresh.end(), static_cast<uint32_t>(known));
    const auto less = [this](uint32_t a, uint32_t b) { return before(a, b); };
    std::stable_sort(fresh.begin(), fresh.end(), less);
    // Inserted at the end of the entries and before the file section, whose rows shift down;
    // fileAt and kindAt count from order_.size(), so they follow.
    beginInsertRows(QModelIndex(), static_cast<int>(known), static_cast<int>(count) - 1);
    order_.insert(order_.end(), fresh.begin(), fresh.end());
    endInsertRows();
    // With no old rows, the inserted order is already final.
    if (known > 0) {
      std::vector<uint32_t> merged;
      merged.reserve(count);
      // std::merge takes equal elements from the first range first, and every old index is smaller
      // than every new one, so this matches resort's index tie-break. For example, old order
      // [2,0,1] with sizes 30, 20, 10 and new entry 3 of size 20 merges to [2,0,3,1].
      std::merge(order_.begin(), order_.begin() + static_cast<std::ptrdiff_t>(known),
                 order_.begin() + static_cast<std::ptrdiff_t>(known), order_.end(), std::back_inserter(merged), less);
      if (merged != order_) reorder(std::move(merged));
    }
  }
  // Edits wait until every entry has a key, because the loop reads nameKeys_ and sizes_ for all of
  // them. seenEdits_ stays behind, so a later call that finishes keying picks the edits up.
  if (explorer_.listing().entriesEdits != seenEdits_ && count == entries.size()) {
    // Entries replaced where they stood: their names may be the same, their sizes not.
    seenEdits_ = explorer_.listing().entriesEdits;
    for (size_t i = 0; i < count; ++i) {
      nameKeys_[i] = collator_.sortKey(ui::qs(explore::lastPathComponent(entries[i].path)));
      sizes_[i] = entries[i].sizeBytes;
    }
    resort();
    // Names and sizes may have changed in place, so every entry row is repainted even when the
    // order stays the same.
    if (!order_.empty()) emit dataChanged(index(0, 0), index(static_cast<int>(order_.size()) - 1, 0));
  }
  syncFiles();
  // True while some entries still lack keys, which tells the caller to call sync again.
  return order_.size() < explorer_.listing().entries.size();
}

void ExplorerModel::syncFiles() {
  std::vector<BrowseFile> files;
  const auto& top = explorer_.listing().topFiles;
  // At most kMaxFiles files, taken from the front of the state's list.
  for (size_t i = 0; i < top.size() && i < kMaxFiles; ++i) files.push_back(top[i]);
  // Unchanged files leave the rows alone; any change replaces the whole section.
  if (files == files_) return;
  const int first = static_cast<int>(order_.size());
  if (fileRows_ > 0) {
    beginRemoveRows(QModelIndex(), first, first + fileRows_ - 1);
    files_.clear();
    fileRows_ = 0;
    endRemoveRows();
  }
  if (!files.empty()) {
    // One header row plus the files: 3 files make 4 rows.
    const int rows = static_cast<int>(files.size()) + 1;
    beginInsertRows(QModelIndex(), first, first + rows - 1);
    files_ = std::move(files);
    fileRows_ = rows;
    endInsertRows();
  }
}

}  // namespace velloran

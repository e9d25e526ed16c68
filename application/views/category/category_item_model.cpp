/*
 * Serves a category's items as a five-column table whose rows are a sorted list of indexes into
 * the model's own copy of the items. setResult replaces or extends that copy, keeps one collator
 * sort key per item and the set of names carried more than once, then resorts inside a model
 * reset. sort reorders the rows inside a layout change and carries persistent indexes along. data
 * recomputes each cell on every request from the category_detail rules and the state's selection,
 * holders and clock, so selectionChanged and holdersChanged only have to announce which cells are
 * stale.
 */
#include "category_item_model.hpp"

#include <QDir>

#include <algorithm>
#include <numeric>

#include "app_state.hpp"
#include "clock.hpp"
#include "format.hpp"
#include "labels.hpp"

namespace velloran {

using ui::qs;

CategoryItemModel::CategoryItemModel(AppState& state, QObject* parent) : QAbstractTableModel(parent), state_(state) {
  // Numeric mode puts "file2" before "file10"; case is ignored in the name order.
  collator_.setNumericMode(true);
  collator_.setCaseSensitivity(Qt::CaseInsensitive);
}

int CategoryItemModel::rowCount(const QModelIndex& parent) const {
  // A flat table: any valid parent has no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int CategoryItemModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnCount_; }

const Item* CategoryItemModel::itemAt(int row) const {
  // Out-of-range rows, including -1 from an invalid index, give null instead of reading past the
  // vectors.
  if (row < 0 || row >= static_cast<int>(rows_.size())) return nullptr;
  return &items_[static_cast<std::size_t>(rows_[static_cast<std::size_t>(row)])];
}

std::optional<std::string> CategoryItemModel::holderOf(const Item& item) const { return state_.holder(item); }

QVariant CategoryItemModel::data(const QModelIndex& index, int role) const {
  using namespace category_detail;
  const Item* item = index.isValid() ? itemAt(index.row()) : nullptr;
  if (!item) return {};
  switch (role) {
    case PathRole:
      return qs(item->path);
    case CleanCellRole:
      return static_cast<int>(cleanCell(*item, holderOf(*item)));
    case CheckedRole:
      // The selection is keyed by path, so a ticked path shows on every row that carries it.
      return state_.selection().count(item->path) != 0;
    case TagRole:
      return toolchainTag(*item).value_or(QString());
    case LineRole:
    case LineTintRole:
    case LineElideRole: {
      // All three line roles recompute the same line from the same inputs, so the text, tint and
      // elide mode always agree.
      const auto line = explanatoryLine(*item, holderOf(*item), isEscalated(*item, categoryRisk_), QDir::homePath(),
                                        sharedNames_.count(item->name) != 0);
      if (role == LineRole) return line ? line->text : QString();
      if (role == LineTintRole) return static_cast<int>(line ? line->tint : ExplanatoryLine::Tint::secondary);
      return static_cast<int>(line && line->elideInMiddle ? Qt::ElideMiddle : Qt::ElideRight);
    }
    case Qt::ToolTipRole:
      if (index.column() == clean) {
        const QString text = cleanHoverText(*item, holderOf(*item));
        return text.isEmpty() ? QVariant() : QVariant(ui::plainToolTip(text));
      }
      if (index.column() == reveal) return tr("Reveal in Finder");
      // Two items of one name are told apart by where they are.
      if (index.column() == name && sharedNames_.count(item->name)) return ui::plainToolTip(qs(item->path));
      return {};
    case Qt::DisplayRole:
      switch (index.column()) {
        case name:
          return qs(item->name);
        case lastUsed:
          return lastUsedText(*item, state_.clock().secondsSince1970());
        case size:
          return Format::fileSize(item->sizeBytes);
        default:
          return {};
      }
    default:
      return {};
  }
}

QVariant CategoryItemModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  if (role == Qt::DisplayRole) {
    switch (section) {
      case clean:
        return tr("Clean");
      case name:
        return tr("Name");
      case lastUsed:
        return tr("Last Used");
      case size:
        return tr("Size");
      default:
        return QString();
    }
  }
  if (role == Qt::TextAlignmentRole) {
    // Size is right-aligned over its right-aligned figures; the reveal column's title is empty.
    if (section == size) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
  }
  return {};
}

Qt::ItemFlags CategoryItemModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // Enabled but neither selectable nor editable, because ticking goes through the state and not
  // through the view's selection.
  return Qt::ItemIsEnabled;
}

void CategoryItemModel::setResult(const CategoryResult* result) {
  if (!result) {
    // When the model is already empty and has no risk, the reset is skipped, so the view is not
    // told of a change that did not happen.
    if (items_.empty() && !categoryRisk_) return;
    beginResetModel();
    items_.clear();
    nameKeys_.clear();
    sharedNames_.clear();
    rows_.clear();
    categoryRisk_.reset();
    endResetModel();
    return;
  }
  // The risk is compared before it is stored, because an item's escalation depends on it.
  const bool riskChanged = categoryRisk_ != std::optional<std::string>(result->risk);
  categoryRisk_ = result->risk;
  if (result->items == items_) {
    // Another category changed, or only this one's figures: no row moved.
    if (riskChanged && !rows_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount_ - 1));
    return;
  }
  beginResetModel();
  // A scan appends batches to a category: keep what is already there and its sort keys.
  const bool grew =
      result->items.size() >= items_.size() && std::equal(items_.begin(), items_.end(), result->items.begin());
  if (grew) {
    items_.insert(items_.end(), result->items.begin() + static_cast<std::ptrdiff_t>(items_.size()),
                  result->items.end());
  } else {
    items_ = result->items;
    nameKeys_.clear();
  }
  // Invariant: nameKeys_[i] is the key of items_[i], so the loop starts where the kept keys end.
  nameKeys_.reserve(items_.size());
  for (std::size_t i = nameKeys_.size(); i < items_.size(); ++i)
    nameKeys_.push_back(collator_.sortKey(qs(items_[i].name)));
  sharedNames_.clear();
  std::set<std::string> seen;
  // A name seen a second time joins sharedNames_; a name seen once never does.
  for (const Item& item : items_)
    if (!seen.insert(item.name).second) sharedNames_.insert(item.name);
  // Resorting inside the reset means the view first sees the new rows already in the current
  // order.
  resort();
  endResetModel();
}

void CategoryItemModel::sort(int column, Qt::SortOrder order) {
  // An unsortable column returns before anything is emitted.
  if (!sortable(column)) return;
  sortColumn_ = column;
  sortOrder_ = order;
  // The view must get layoutAboutToBeChanged before rows_ is rebuilt and layoutChanged after the
  // persistent indexes have moved.
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // Rows that the view keeps hold of (the one under the pointer) follow their item.
  const QModelIndexList before = persistentIndexList();
  std::vector<int> itemsBefore;
  itemsBefore.reserve(static_cast<std::size_t>(before.size()));
  // Each persistent index is turned into the item it shows before the rows move.
  for (const QModelIndex& i : before) itemsBefore.push_back(rows_[static_cast<std::size_t>(i.row())]);
  resort();
  if (!before.isEmpty()) {
    std::vector<int> rowOfItem(items_.size());
    // Inverts rows_: an index at row 2 that showed item 7 moves to row 5, same column, when item 7
    // now sorts to row 5.
    for (std::size_t r = 0; r < rows_.size(); ++r) rowOfItem[static_cast<std::size_t>(rows_[r])] = static_cast<int>(r);
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype k = 0; k < before.size(); ++k)
      after.push_back(
          index(rowOfItem[static_cast<std::size_t>(itemsBefore[static_cast<std::size_t>(k)])], before[k].column()));
    changePersistentIndexList(before, after);
  }
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Rows in the category's order, then stably sorted: items with equal keys keep that order
// whichever way the column sorts.
void CategoryItemModel::resort() {
  rows_.resize(items_.size());
  // Starting each time from the identity order, not from the previous sort, is what makes ties
  // fall back to the category's order.
  std::iota(rows_.begin(), rows_.end(), 0);
  const bool descending = sortOrder_ == Qt::DescendingOrder;
  const auto by = [&](auto key) {
    // Descending swaps the arguments instead of negating the result, so equal keys still compare
    // false both ways and keep their places: sizes 5, 9, 5 sorted descending give rows 1, 0, 2.
    std::stable_sort(rows_.begin(), rows_.end(), [&](int a, int b) { return descending ? key(b, a) : key(a, b); });
  };
  switch (sortColumn_) {
    case name:
      by([this](int a, int b) {
        return nameKeys_[static_cast<std::size_t>(a)].compare(nameKeys_[static_cast<std::size_t>(b)]) < 0;
      });
      break;
    case lastUsed:
      by([this](int a, int b) {
        // An item with no last use sorts as epoch 0, the oldest.
        return items_[static_cast<std::size_t>(a)].lastUsedEpoch.value_or(0) <
               items_[static_cast<std::size_t>(b)].lastUsedEpoch.value_or(0);
      });
      break;
    case size:
      by([this](int a, int b) {
        return items_[static_cast<std::size_t>(a)].sizeBytes < items_[static_cast<std::size_t>(b)].sizeBytes;
      });
      break;
    default:
      break;
  }
}

void CategoryItemModel::selectionChanged() {
  if (rows_.empty()) return;
  // Only the clean column's CheckedRole changes with the selection.
  emit dataChanged(index(0, clean), index(rowCount() - 1, clean), {CheckedRole});
}

void CategoryItemModel::holdersChanged() {
  if (rows_.empty()) return;
  // A holder changes the clean cell, the explanatory line and the hover text, so every cell is
  // marked.
  emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount_ - 1));
}

}  // namespace velloran

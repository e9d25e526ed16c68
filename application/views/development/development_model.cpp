/*
 * Holds the development list as a flat vector of DevRow values. Views read these rows through
 * rowAt rather than through data roles; data only gives the title for DisplayRole. setRows chooses
 * between a repaint and a full reset by comparing ids and kinds in order.
 */
#include "development_model.hpp"

#include <algorithm>
#include <utility>

namespace velloran::views {

int DevelopmentModel::rowCount(const QModelIndex& parent) const {
  // A flat list: any valid parent has no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant DevelopmentModel::data(const QModelIndex& index, int role) const {
  const DevRow* row = rowAt(index.row());
  if (!row) return {};
  if (role == Qt::DisplayRole) return row->title;
  return {};
}

Qt::ItemFlags DevelopmentModel::flags(const QModelIndex& index) const {
  const DevRow* row = rowAt(index.row());
  if (!row) return Qt::NoItemFlags;
  // The keyboard stops at rows that can do something: a removal or a menu.
  return row->removal || !row->menu.empty() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

const DevRow* DevelopmentModel::rowAt(int row) const {
  // An out-of-range row gives null, which data, flags and the delegate treat as no row.
  if (row < 0 || row >= static_cast<int>(rows_.size())) return nullptr;
  return &rows_[static_cast<size_t>(row)];
}

bool DevelopmentModel::setRows(std::vector<DevRow> rows) {
  // Same length, with id and kind equal pair by pair. Other fields may differ, which is why views
  // still receive dataChanged.
  const bool same = rows.size() == rows_.size() &&
                    std::equal(rows.begin(), rows.end(), rows_.begin(),
                               [](const DevRow& a, const DevRow& b) { return a.id == b.id && a.kind == b.kind; });
  if (same) {
    rows_ = std::move(rows);
    // Only the contents changed, so views repaint every row without rebuilding their layout.
    if (!rows_.empty()) emit dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1));
    return false;
  }
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
  return true;
}

}  // namespace velloran::views

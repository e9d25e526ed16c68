#pragma once
// The item table of a cleanup category's page. It keeps its own copy of the category's items
// with their sort keys computed once, sorts a list of row numbers (stably: ties keep the
// scan's order) and tells the view with one reset or one layout change, never row by row, so
// a category of many thousands of items opens and sorts at once. The selection and the
// running programs are read from the state as the rows are drawn.

#include <QAbstractTableModel>
#include <QCollator>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "category_detail_rules.hpp"
#include "records.hpp"

namespace velloran {

class AppState;

class CategoryItemModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { clean, name, reveal, lastUsed, size, columnCount_ };
  enum Role {
    PathRole = Qt::UserRole + 1,
    CleanCellRole,  // category_detail::CleanCell
    CheckedRole,    // whether the path is selected
    TagRole,        // the toolchain tag, empty for none
    LineRole,       // the explanatory line's text, empty for none
    LineTintRole,   // ExplanatoryLine::Tint
    LineElideRole,  // Qt::TextElideMode for the line
  };
  // Hover texts: the clean cell's lock or holder, "Reveal in Finder", and the path of an item
  // whose name another item of the category carries too.

  CategoryItemModel(AppState& state, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Orders the rows by "Name", "Last Used" or "Size"; other columns leave the order alone.
  // Items with equal keys keep their order in the category, in either direction.
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
  static bool sortable(int column) { return column == name || column == lastUsed || column == size; }

  // Takes the category's items (none: an empty table). Unchanged items change nothing; a
  // category that grew by a batch keeps the keys it had.
  void setResult(const CategoryResult* result);
  // The selection or the running applications changed: the cells that show them redraw.
  void selectionChanged();
  void holdersChanged();

  // The item of a row, or null.
  const Item* itemAt(int row) const;

 private:
  void resort();
  std::optional<std::string> holderOf(const Item& item) const;

  AppState& state_;
  QCollator collator_;
  std::vector<Item> items_;  // the category's order
  std::optional<std::string> categoryRisk_;
  std::vector<QCollatorSortKey> nameKeys_;  // per item, computed once
  std::vector<int> rows_;                   // row → index into items_
  std::set<std::string> sharedNames_;       // names more than one item carries
  int sortColumn_ = size;
  Qt::SortOrder sortOrder_ = Qt::DescendingOrder;
};

}  // namespace velloran

#pragma once
// The page of one cleanup category: a header with the category's badge, name, summary, a
// hint about items unused for a month and its totals; the table of its items; and a footer
// with Select All, the "Select Stale" menu and what is selected here. When the category is
// not (or no longer) among the results the page says "All clean here" instead.
//
// The table is a model and a painting delegate, no widget per row. The page owns the sort
// order; the state owns everything else and is only read and called.

#include <QWidget>

#include <functional>
#include <string>

#include "category_item_model.hpp"
#include "records.hpp"

class QLabel;
class QMenu;
class QPushButton;
class QTableView;
class QToolButton;

namespace velloran {

class AppState;

namespace ui {
class ContentUnavailableView;
class ElidedLabel;
class SymbolTile;
}  // namespace ui

class CategoryDetailView final : public QWidget {
  Q_OBJECT

 public:
  CategoryDetailView(AppState& state, std::string categoryKey, QWidget* parent = nullptr);
  ~CategoryDetailView() override;

  // The row actions; "Reveal in Finder" and "Copy Path" are replaceable for tests.
  std::function<void(const QString& path)> reveal;
  std::function<void(const QString& text)> copy;
  // The context menu of a row, built as it is shown.
  QMenu* contextMenuFor(int row, QWidget* parent);

 private:
  // The table's sort order, which the page keeps for as long as it lives: a column of the
  // model and its direction; size, largest first, at the start.
  struct SortOrder {
    int column = CategoryItemModel::size;
    Qt::SortOrder order = Qt::DescendingOrder;
  };

  // What a click on a column's header does: a sortable column becomes the key, ascending,
  // or reverses when it already is; any other column changes nothing.
  void headerClicked(int column);
  void neverCleanItem(const Item& item);
  void refresh();
  void refreshFooter();
  void showContextMenu(const QPoint& pos);
  void clicked(const QModelIndex& index);

  AppState& state_;
  std::string categoryKey_;
  SortOrder sortOrder_;
  CategoryItemModel* model_;
  QWidget* content_;
  ui::ContentUnavailableView* empty_;
  ui::SymbolTile* badge_;
  QLabel* title_;
  ui::ElidedLabel* summary_;
  QWidget* insight_;
  QLabel* insightLabel_;
  QPushButton* selectIt_;
  QLabel* total_;
  QLabel* count_;
  QTableView* table_;
  QPushButton* selectAll_;
  QToolButton* selectStale_;
  QMenu* staleMenu_;
  QLabel* selection_;
};

}  // namespace velloran

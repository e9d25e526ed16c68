#pragma once
// The page of one cleanup category: a header with the category's badge, name, summary, a
// hint about items unused for a month and its totals; the table of its items; and a footer
// with Select All, the "Select Stale" menu and what is selected here. When the category is
// not (or no longer) among the results the page says "All clean here" instead.
//
// The table is a model and a painting delegate, no widget per row, so a category of many
// thousands of items opens and sorts at once: the model keeps its own copy of the items with
// their sort keys computed once, sorts a list of row numbers (stably, ties keep the scan's
// order) and tells the view with one reset or one layout change, never row by row. The page
// owns the sort order; the state owns everything else and is only read and called.

#include <QAbstractTableModel>
#include <QCollator>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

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

// ---- The page's rules, free of widgets.

namespace category_detail {

// The stale hint in the header appears from this many bytes unused for a month.
inline constexpr uint64_t kInsightThreshold = 25'000'000;

// The items, in the category's order, that need no elevation and were last used strictly
// before `now` − days × 86,400 seconds. Items held by a running program count: the selection
// operations leave those out themselves.
std::vector<const Item*> staleItems(const CategoryResult& result, int64_t days, double now);
uint64_t totalSize(const std::vector<const Item*>& items);

// "1.2 GB hasn't been touched in over a month", or none below the threshold.
std::optional<QString> staleInsight(const CategoryResult& result, double now);

// One entry of "Select Stale": "Unused for 3+ months — 2 items, 40 MB", or the bare label,
// disabled, when nothing is that old.
struct StaleOption {
  int64_t days;
  QString title;
  bool enabled;
};
std::vector<StaleOption> staleOptions(const CategoryResult& result, double now);

// "Deselect All" when every item of the category is selected, else "Select All".
QString selectAllTitle(std::size_t selected, std::size_t items);
// "Nothing selected", or "3 of 1,234 items · 2.5 GB" (the first count never grouped).
QString selectionSummary(const std::vector<Item>& selected, std::size_t items);

// An item riskier than its category: "high" in a category that is not (or is no longer there).
bool isEscalated(const Item& item, const std::optional<std::string>& categoryRisk);
// The tag beside the name: the item's toolchain, else the name of the developer tool that
// owns it when that differs from the item's own name.
std::optional<QString> toolchainTag(const Item& item);
// The folder that holds `path`, the home folder written as "~".
QString containingFolder(const std::string& path, const QString& home);

// What the "Clean" cell shows, first matching rule first.
enum class CleanCell { locked, held, checkbox };
CleanCell cleanCell(const Item& item, const std::optional<std::string>& holder);
// The hover text of a locked or held cell; empty for a live checkbox.
QString cleanHoverText(const Item& item, const std::optional<std::string>& holder);

// The second line of the name cell.
struct ExplanatoryLine {
  enum class Tint { secondary, orange };
  QString text;
  Tint tint = Tint::secondary;
  bool elideInMiddle = false;  // a folder: the end of a path says the most
};
// An item whose name another item of the category carries too (`sharedName`) is told apart by
// its folder, where its description would say the same as the other's.
std::optional<ExplanatoryLine> explanatoryLine(const Item& item, const std::optional<std::string>& holder,
                                               bool escalated, const QString& home, bool sharedName = false);

// "Today", "3 weeks ago", or "—" without a date.
QString lastUsedText(const Item& item, double now);

}  // namespace category_detail

// ---- The item table's model.

class CategoryItemModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { clean, name, reveal, lastUsed, size, columnCount_ };
  enum Role {
    PathRole = Qt::UserRole + 1,
    CleanCellRole,   // category_detail::CleanCell
    CheckedRole,     // whether the path is selected
    TagRole,         // the toolchain tag, empty for none
    LineRole,        // the explanatory line's text, empty for none
    LineTintRole,    // ExplanatoryLine::Tint
    LineElideRole,   // Qt::TextElideMode for the line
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
  int sortColumn() const { return sortColumn_; }
  Qt::SortOrder sortOrder() const { return sortOrder_; }

 private:
  void resort();
  std::optional<std::string> holderOf(const Item& item) const;

  AppState& state_;
  QCollator collator_;
  std::vector<Item> items_;                 // the category's order
  std::optional<std::string> categoryRisk_;
  std::vector<QCollatorSortKey> nameKeys_;  // per item, computed once
  std::vector<int> rows_;                   // row → index into items_
  std::set<std::string> sharedNames_;       // names more than one item carries
  int sortColumn_ = size;
  Qt::SortOrder sortOrder_ = Qt::DescendingOrder;
};

// Paints the cells: the checkbox or lock, the name over its explanatory line with the
// toolchain tag, the reveal symbol, the last use and the size.
class CategoryItemDelegate final : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  static int rowHeight();
};

// ---- The page.

class CategoryDetailView final : public QWidget {
  Q_OBJECT

 public:
  CategoryDetailView(AppState& state, std::string categoryKey, QWidget* parent = nullptr);
  ~CategoryDetailView() override;

  const std::string& categoryKey() const { return categoryKey_; }

  // The table's sort order, which the page keeps for as long as it lives: a column of the
  // model and its direction; size, largest first, at the start.
  struct SortOrder {
    int column = CategoryItemModel::size;
    Qt::SortOrder order = Qt::DescendingOrder;
    friend bool operator==(const SortOrder&, const SortOrder&) = default;
  };
  const SortOrder& sortOrder() const { return sortOrder_; }
  // What a click on a column's header does: a sortable column becomes the key, ascending,
  // or reverses when it already is; any other column changes nothing.
  void headerClicked(int column);

  // The row actions; "Reveal in Finder" and "Copy Path" are replaceable for tests.
  std::function<void(const QString& path)> reveal;
  std::function<void(const QString& text)> copy;
  void neverCleanItem(const Item& item);

  // For tests and screenshots.
  bool showsEmptyState() const;
  QTableView* table() const { return table_; }
  CategoryItemModel* model() const { return model_; }
  QString insightText() const;  // empty when hidden
  QPushButton* selectStaleLink() const { return selectIt_; }
  QPushButton* selectAllButton() const { return selectAll_; }
  QToolButton* selectStaleButton() const { return selectStale_; }
  QMenu* selectStaleMenu() const { return staleMenu_; }
  QString selectionSummaryText() const;
  QString itemCountText() const;
  QString totalText() const;
  // The context menu of a row, built as it is shown.
  QMenu* contextMenuFor(int row, QWidget* parent);

 private:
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

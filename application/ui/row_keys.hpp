#pragma once
// Lists of painted rows from the keyboard: the focused row, how it is marked, and the keys that
// move and act on it.

#include <QModelIndex>
#include <QObject>
#include <QPalette>
#include <QPoint>
#include <QRect>

class QAbstractItemView;
class QPainter;
class QStyleOptionViewItem;

namespace velloran::ui {

// Whether the row of `index` is the current row of the list that paints it, and the list has
// the keyboard focus: the row to mark with paintFocusRow.
bool isFocusRow(const QStyleOptionViewItem& option, const QModelIndex& index);
// Marks the focused row: a tint of the accent under it and a ring around it. A table paints it
// cell by cell: the ring closes at the first and the last column.
void paintFocusRow(QPainter& painter, const QRect& cell, const QPalette& palette, bool firstColumn = true,
                   bool lastColumn = true);

// Makes a list of painted rows work from the keyboard: it takes the focus in the tab order
// (Tab goes on to the next control), the arrow keys move its current row (rows that are not
// enabled are passed over), and Space, Return (or Enter) and the context-menu key (or
// Shift+F10) say so for the current row. The list repaints its rows when the current row or
// the focus changes, so the focus ring follows.
class RowKeys final : public QObject {
  Q_OBJECT

 public:
  // Given a list that already has its model.
  explicit RowKeys(QAbstractItemView* view);

  // Where the context menu of a row opens: at the row's leading edge, below its middle.
  QPoint menuPosition(const QModelIndex& index) const;

 signals:
  void toggleRequested(const QModelIndex& index);                         // Space
  void activateRequested(const QModelIndex& index);                       // Return, Enter
  void menuRequested(const QModelIndex& index, const QPoint& globalPos);  // Menu, Shift+F10

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QAbstractItemView* view_;
};

}  // namespace velloran::ui

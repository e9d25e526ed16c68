/*
 * Marks and drives the keyboard's current row in item views. A delegate asks isFocusRow whether
 * the cell it paints belongs to the current row of a focused view, then paints the mark with
 * paintFocusRow. RowKeys, made once the view has its selection model, filters the view's own
 * events: it repaints the viewport when focus or the current index changes, so the mark moves with
 * it, and turns Space, Return or Enter and the menu keys into signals for the current index. Keys
 * it does not take go on to the view.
 */
#include "row_keys.hpp"

#include <QAbstractItemView>
#include <QEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionViewItem>

#include "style.hpp"

namespace velloran::ui {

bool isFocusRow(const QStyleOptionViewItem& option, const QModelIndex& index) {
  const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
  // False when the option names no item view or that view lacks focus, so only the focused list
  // shows the mark.
  if (!view || !view->hasFocus()) return false;
  const QModelIndex current = view->currentIndex();
  // Row and parent are compared, not the column, so every cell of a table row counts; the parent
  // keeps rows with the same number in other branches unmarked.
  return current.isValid() && current.row() == index.row() && current.parent() == index.parent();
}

void paintFocusRow(QPainter& p, const QRect& cell, const QPalette& palette, bool firstColumn, bool lastColumn) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  QColor tint = palette.color(QPalette::Active, QPalette::Highlight);
  tint.setAlphaF(0.14f);
  p.fillRect(cell, tint);
  const QColor ring = focusRingColor(palette);
  // Inset by one pixel at top and bottom, but at the sides only at the row's ends, so the strokes
  // of neighbouring cells join into one line across the row.
  const QRect r = cell.adjusted(firstColumn ? 1 : 0, 1, lastColumn ? -1 : 0, -1);
  p.fillRect(QRect(r.left(), r.top(), r.width(), 2), ring);
  // QRect's bottom is inclusive, so bottom() - 1 puts the two-pixel band on the last two rows of
  // r.
  p.fillRect(QRect(r.left(), r.bottom() - 1, r.width(), 2), ring);
  if (firstColumn) p.fillRect(QRect(r.left(), r.top(), 2, r.height()), ring);
  if (lastColumn) p.fillRect(QRect(r.right() - 1, r.top(), 2, r.height()), ring);
  p.restore();
}

RowKeys::RowKeys(QAbstractItemView* view) : QObject(view), view_(view) {
  view->setFocusPolicy(Qt::StrongFocus);
  // With Tab navigation off, Tab leaves the view for the next control instead of moving between
  // cells.
  view->setTabKeyNavigation(false);
  view->installEventFilter(this);
  // Made once the list has its model (and with it the selection model that keeps its row).
  if (QItemSelectionModel* rows = view->selectionModel())
    connect(rows, &QItemSelectionModel::currentChanged, this, [this] { view_->viewport()->update(); });
}

QPoint RowKeys::menuPosition(const QModelIndex& index) const {
  QRect row = view_->visualRect(index);
  // Starting at the viewport's left edge makes the menu open at the row's leading edge, whatever
  // column the index is in.
  row.setLeft(0);
  // For a 20-pixel row at top 40, center().y() is 49 and a quarter of the height adds 5, so the
  // menu opens at viewport point (24, 54), mapped to the screen.
  return view_->viewport()->mapToGlobal(QPoint(row.left() + 24, row.center().y() + row.height() / 4));
}

bool RowKeys::eventFilter(QObject* watched, QEvent* event) {
  if (watched != view_) return false;
  if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
    view_->viewport()->update();
    // Returning false lets the view handle the focus change itself.
    return false;
  }
  if (event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  const QModelIndex current = view_->currentIndex();
  // Keys on the keypad carry KeypadModifier; removing it lets the keypad's Enter pass the
  // NoModifier checks.
  const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
  switch (key->key()) {
    case Qt::Key_Space:
      if (modifiers != Qt::NoModifier) return false;
      if (current.isValid()) emit toggleRequested(current);
      // The key is eaten even without a current index, so the view never handles it.
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (modifiers != Qt::NoModifier) return false;
      if (current.isValid()) emit activateRequested(current);
      return true;
    // The menu key is accepted with any modifiers, unlike Shift+F10, which needs Shift alone.
    case Qt::Key_Menu:
      if (current.isValid()) emit menuRequested(current, menuPosition(current));
      return true;
    case Qt::Key_F10:
      if (modifiers != Qt::ShiftModifier) return false;
      if (current.isValid()) emit menuRequested(current, menuPosition(current));
      return true;
    default:
      return false;
  }
}

}  // namespace velloran::ui

#pragma once
// Paints a row of the uninstaller's list: a checkbox, the application's icon, its name over
// its bundle identifier, and at the right its size and last use, or the "Uninstall…" button
// while the pointer is over it. A row is as wide as the list, never wider: a name or an
// identifier that does not fit is shortened, and shown whole on hover. A header row is a
// section title, the stale one with a "Select all" link. Clicks on the checkbox, the link and
// the button act here.

#include <QStyledItemDelegate>

namespace velloran {

class AppRowDelegate final : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

  // Where the parts of a row lie within its rectangle: the checkbox, the "Uninstall…" button
  // (while the pointer is over the row), the size and last-use column (otherwise), the name
  // and the identifier under it, which give way to the one or the other.
  static QRect checkRect(const QRect& row);
  static QRect uninstallRect(const QRect& row);
  static QRect columnRect(const QRect& row);
  static QRect textRect(const QRect& row, bool hovering);
  static QRect selectAllRect(const QRect& row);
  // The name and the identifier as the row shows them in `textRect`: shortened with "…" when
  // they do not fit.
  static QString shownName(const QModelIndex& index, const QRect& row, bool hovering);
  static QString shownSubtitle(const QModelIndex& index, const QRect& row, bool hovering);
  // Whether the row shows its button (under the pointer, or on the row the keyboard is on).
  static bool showsButton(const QStyleOptionViewItem& option, const QModelIndex& index);

 signals:
  void uninstallRequested(const QModelIndex& index);
};

}  // namespace velloran

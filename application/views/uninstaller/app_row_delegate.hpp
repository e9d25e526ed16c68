#pragma once
// Paints a row of the uninstaller's list: a checkbox, the application's icon, its name over
// its bundle identifier, and at the right its size and last use, or the "Uninstall…" button
// while the pointer is over it. A header row is a section title, the stale one with a
// "Select all" link. Clicks on the checkbox, the link and the button act here.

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

  // Where the parts of a row lie within its rectangle.
  static QRect checkRect(const QRect& row);
  static QRect uninstallRect(const QRect& row);
  static QRect selectAllRect(const QRect& row);

 signals:
  void uninstallRequested(const QModelIndex& index);
};

}  // namespace velloran

#pragma once
// Paints the cells of a category's item table: the checkbox or lock, the name over its
// explanatory line with the toolchain tag, the reveal symbol, the last use and the size. No
// widget per row, and every row as tall as the others.

#include <QStyledItemDelegate>

namespace velloran {

class CategoryItemDelegate final : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // The height of every row: the name over its explanatory line.
  static int rowHeight();
};

}  // namespace velloran

#pragma once
// Paints the history's rows: a header (date on the left, outcome on the right) or an item (name
// over its category, size on the right). Every row is as tall, so the list never measures them.

#include <QStyledItemDelegate>

namespace velloran {

class HistoryRowDelegate final : public QStyledItemDelegate {
  Q_OBJECT

 public:
  static constexpr int kRowHeight = 40;

  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace velloran

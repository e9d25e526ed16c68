#pragma once
// Paints the development page's rows (section headers and footers, versions, emulators,
// reclaimable amounts, simulators, messages) and turns a click on a row's button into
// actionRequested. A removal under way shows a progress indicator in its row's action slot.

#include <QStyledItemDelegate>

#include "inventory_state.hpp"

namespace velloran::views {

class DevRowDelegate final : public QStyledItemDelegate {
  Q_OBJECT

 public:
  DevRowDelegate(const InventoryState& inventory, QObject* parent);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

  // Where a row's button lies within its rectangle (the trailing part of its action slot).
  static QRect buttonRect(const QRect& row, const QString& title);
  // The step of the progress indicators, advanced while a removal runs.
  void setActivityStep(int step) { step_ = step; }

 signals:
  void actionRequested(const velloran::InventoryRemoval& removal);

 private:
  const InventoryState& inventory_;
  int step_ = 0;
};

}  // namespace velloran::views

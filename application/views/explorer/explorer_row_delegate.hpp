#pragma once
// Paints the explorer's rows: a child with its icon, name, badge, sparse note, share bar and
// size; the section header; a largest file with its path and size. Hover texts belong to the
// part of a row under the pointer.

#include <QRect>
#include <QStyledItemDelegate>

#include "records.hpp"

namespace velloran {

class AppState;
class ExplorerState;

class ExplorerRowDelegate final : public QStyledItemDelegate {
  Q_OBJECT

 public:
  // `state` gives the whitelist the badges follow.
  ExplorerRowDelegate(const ExplorerState& explorer, const AppState& state, QObject* parent = nullptr);

  static constexpr int kRowHeight = 36;

  // Where the parts of an entry's row lie.
  struct EntryLayout {
    QRect icon, name, badge, sparse, chevron, shareBar, size;
  };
  EntryLayout entryLayout(const QStyleOptionViewItem& option, const BrowseEntry& entry) const;
  QRect filePathRect(const QStyleOptionViewItem& option) const;

  // The hover text of the part of row `index` at `pos` (empty: none).
  QString helpAt(const QStyleOptionViewItem& option, const QModelIndex& index, const QPoint& pos) const;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

 private:
  void paintEntry(QPainter* painter, const QStyleOptionViewItem& option, const BrowseEntry& entry) const;
  void paintFile(QPainter* painter, const QStyleOptionViewItem& option, const BrowseFile& file) const;

  const ExplorerState& explorer_;
  const AppState& state_;
};

}  // namespace velloran

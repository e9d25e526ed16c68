#pragma once
// The record of every clean: one section per recorded clean, newest first, with when it
// happened, what it freed and where the items went, and one row per removed item. It only
// shows.
//
// The rows are one model and one delegate, never widgets: a recorded clean may hold tens of
// thousands of items. A change of the history resets the model, which only indexes the
// state's list; nothing is built per row until a row is painted.

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <vector>

class QListView;

namespace velloran {

class AppState;
struct HistoryItem;
struct HistorySession;

namespace ui {
class ContentUnavailableView;
}

// The sections of the history as rows: a recorded clean's header, then its items, for every
// clean in the order of the history.
class HistoryModel final : public QAbstractListModel {
  Q_OBJECT

 public:
  enum class RowKind { header, item };

  explicit HistoryModel(AppState& state, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  // The display role carries the row's texts for assistive technology.
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  RowKind kindAt(int row) const;
  const HistorySession* sessionAt(int row) const;  // the clean a row belongs to
  const HistoryItem* itemAt(int row) const;        // null for a header
  // The texts a row shows: a header's date and outcome; an item's name, category and size.
  QStringList texts(int row) const;

 private:
  void rebuild();

  struct Row {
    uint32_t session;
    int32_t item;  // -1: the session's header
  };
  AppState& state_;
  std::vector<Row> rows_;
};

// Paints a header (date on the left, outcome on the right) or an item (name over its
// category, size on the right). Every row is as tall, so the list never measures them.
class HistoryRowDelegate final : public QStyledItemDelegate {
  Q_OBJECT

 public:
  static constexpr int kRowHeight = 40;

  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class HistoryView : public QWidget {
  Q_OBJECT

 public:
  explicit HistoryView(AppState& state, QWidget* parent = nullptr);

  // The texts of a section header: the clean's date and its outcome.
  static QString dateText(const HistorySession& session);
  static QString outcomeText(const HistorySession& session);

  HistoryModel* model() const { return model_; }
  QListView* list() const { return list_; }
  ui::ContentUnavailableView* placeholder() const { return placeholder_; }

 private:
  void refresh();

  AppState& state_;
  ui::ContentUnavailableView* placeholder_;
  HistoryModel* model_;
  QListView* list_;
};

}  // namespace velloran

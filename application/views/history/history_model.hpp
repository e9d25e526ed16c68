#pragma once
// The history's model: the sections of the history as rows, a recorded clean's header, then
// its items, for every clean in the order of the history. It is one model, never a widget per
// row: a recorded clean may hold tens of thousands of items. A change of the history resets
// it; it only indexes the state's list, so nothing is built per row until a row is painted.

#include <QAbstractListModel>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace velloran {

class AppState;
struct HistoryItem;
struct HistorySession;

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

}  // namespace velloran

/*
 * Flattens the state's history into one list of rows: each recorded session gives a header row
 * followed by one row per item. A row holds only a session index and an item index, with -1 for
 * the header. sessionAt and itemAt resolve these against the state's list on every call, and texts
 * builds what a row shows from them. Each history change signalled by the state rebuilds the whole
 * list inside a model reset.
 */
#include "history_model.hpp"

#include "app_state.hpp"
#include "format.hpp"
#include "history_session.hpp"
#include "history_view.hpp"
#include "kit.hpp"

namespace velloran {

using ui::qs;

HistoryModel::HistoryModel(AppState& state, QObject* parent) : QAbstractListModel(parent), state_(state) {
  connect(&state_, &AppState::historyChanged, this, &HistoryModel::rebuild);
  rebuild();
}

void HistoryModel::rebuild() {
  beginResetModel();
  rows_.clear();
  const auto& history = state_.history();
  size_t count = history.size();
  // One row per session plus one per item. Two sessions with 2 and 0 items reserve 4 rows, laid
  // out as (0,-1), (0,0), (0,1), (1,-1).
  for (const HistorySession& session : history) count += session.items.size();
  rows_.reserve(count);
  for (size_t s = 0; s < history.size(); ++s) {
    rows_.push_back({static_cast<uint32_t>(s), -1});
    for (size_t i = 0; i < history[s].items.size(); ++i) {
      rows_.push_back({static_cast<uint32_t>(s), static_cast<int32_t>(i)});
    }
  }
  endResetModel();
}

int HistoryModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

Qt::ItemFlags HistoryModel::flags(const QModelIndex& index) const {
  // The page only shows: nothing is selected or edited.
  return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

HistoryModel::RowKind HistoryModel::kindAt(int row) const {
  // at() throws for a row out of range, while sessionAt and itemAt return null instead.
  return rows_.at(static_cast<size_t>(row)).item < 0 ? RowKind::header : RowKind::item;
}

// The rows index the state's list as it was at the last reset, which follows every change of
// it; the bounds are checked all the same.
const HistorySession* HistoryModel::sessionAt(int row) const {
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return nullptr;
  const auto& history = state_.history();
  const uint32_t session = rows_[static_cast<size_t>(row)].session;
  return session < history.size() ? &history[session] : nullptr;
}

const HistoryItem* HistoryModel::itemAt(int row) const {
  const HistorySession* session = sessionAt(row);
  // A header's -1, or a session that is no longer there, makes the result null.
  const int32_t item = session ? rows_[static_cast<size_t>(row)].item : -1;
  if (item < 0 || static_cast<size_t>(item) >= session->items.size()) return nullptr;
  return &session->items[static_cast<size_t>(item)];
}

QStringList HistoryModel::texts(int row) const {
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return {};
  if (kindAt(row) == RowKind::item) {
    const HistoryItem* item = itemAt(row);
    if (!item) return {};
    return {qs(item->name), qs(item->category), Format::fileSize(item->sizeBytes)};
  }
  const HistorySession* session = sessionAt(row);
  if (!session) return {};
  // Header rows give two texts and item rows three; the row delegate reads them by position.
  return {HistoryView::dateText(*session), HistoryView::outcomeText(*session)};
}

QVariant HistoryModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || role != Qt::DisplayRole) return {};
  // All of a row's texts are joined into one string separated by commas.
  return texts(index.row()).join(QStringLiteral(", "));
}

}  // namespace velloran

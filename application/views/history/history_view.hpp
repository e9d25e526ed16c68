#pragma once
// The record of every clean: one section per recorded clean, newest first, with when it
// happened, what it freed and where the items went, and one row per removed item. It only
// shows.
//
// The rows are one model (HistoryModel) and one delegate (HistoryRowDelegate), never widgets:
// a recorded clean may hold tens of thousands of items.

#include <QString>
#include <QWidget>

#include "history_model.hpp"

class QListView;

namespace velloran {

class AppState;
struct HistorySession;

namespace ui {
class ContentUnavailableView;
}

class HistoryView : public QWidget {
  Q_OBJECT

 public:
  explicit HistoryView(AppState& state, QWidget* parent = nullptr);

  // The texts of a section header: the clean's date and its outcome.
  static QString dateText(const HistorySession& session);
  static QString outcomeText(const HistorySession& session);

 private:
  void refresh();

  AppState& state_;
  ui::ContentUnavailableView* placeholder_;
  HistoryModel* model_;
  QListView* list_;
};

}  // namespace velloran

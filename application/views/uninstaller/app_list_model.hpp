#pragma once
// The uninstaller's list: an optional section of the applications not opened for three months
// (not running), then every other application the search finds, each with a tick. The ticks
// are the model's own; the applications, the running ones and the time come from outside.

#include <QAbstractListModel>

#include <set>
#include <string>
#include <vector>

#include "records.hpp"

namespace velloran {

class AppState;

namespace platform {
class Clock;
class RunningApps;
}  // namespace platform

class AppListModel final : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    KindRole = Qt::UserRole + 1,  // RowKind
    PathRole,
    SubtitleRole,
    SizeRole,      // the size text, empty when unknown
    LastUsedRole,  // "Opened …" or "No usage record"
  };
  enum RowKind { header, app };

  AppListModel(AppState& state, platform::RunningApps& runningApps, const platform::Clock& clock,
               QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // The application of a row, or null for a header.
  const InstalledApp* appAt(int row) const;
  bool isStaleHeader(int row) const;

  void setSearch(const QString& search);
  const std::set<std::string>& selection() const { return selection_; }
  void setSelection(std::set<std::string> selection);
  // Ticks every application of the stale section, keeping the other ticks.
  void selectAllStale();
  // Rebuilds the rows from the state (the installed list, the running applications, the time).
  void rebuild();

 signals:
  void selectionChanged();

 private:
  struct Row {
    RowKind kind;
    QString title;  // a header's text
    InstalledApp app;
    bool staleHeader = false;
  };

  AppState& state_;
  platform::RunningApps& runningApps_;
  const platform::Clock& clock_;
  QString search_;
  std::set<std::string> selection_;
  std::vector<Row> rows_;
  std::vector<std::string> stalePaths_;
};

}  // namespace velloran

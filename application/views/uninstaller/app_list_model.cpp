/*
 * Turns the app state into the uninstaller list's rows: with no search, a stale header, the stale
 * applications, an "All apps" header and the remaining matches; with a search, just the matches.
 * rebuild replaces every row at once and is run by the constructor and setSearch. Ticks are kept
 * as a set of paths apart from the rows, so rebuilding leaves them in place. setData and
 * selectAllStale both pass through setSelection, which signals only when the set really changes.
 */
#include "app_list_model.hpp"

#include <algorithm>

#include "app_state.hpp"
#include "application_icon.hpp"
#include "clock.hpp"
#include "format.hpp"
#include "running_apps.hpp"
#include "uninstall_list_rules.hpp"

namespace velloran {

AppListModel::AppListModel(AppState& state, platform::RunningApps& runningApps, const platform::Clock& clock,
                           QObject* parent)
    : QAbstractListModel(parent), state_(state), runningApps_(runningApps), clock_(clock) {
  rebuild();
}

void AppListModel::rebuild() {
  using namespace uninstall_list;
  const auto& apps = state_.installedApps();
  std::vector<InstalledApp> stale;
  // The stale section is built only for an empty search, so typing anything hides it and its
  // header.
  if (search_.isEmpty()) {
    stale = staleApps(apps, clock_.secondsSince1970(),
                      [this](const std::string& id) { return runningApps_.isRunning(id); });
  }
  beginResetModel();
  rows_.clear();
  stalePaths_.clear();
  const auto matching = filtered(apps, search_);
  if (!stale.empty()) {
    rows_.push_back(Row{header, staleHeaderText(stale), {}, true});
    for (const InstalledApp& app : stale) {
      rows_.push_back(Row{RowKind::app, {}, app, false});
      stalePaths_.push_back(app.path);
    }
    rows_.push_back(Row{header, QStringLiteral("All apps"), {}, false});
    for (const InstalledApp& app : matching) {
      // The "All apps" section skips paths already shown as stale, so each application appears
      // once; with an empty search the matches are every installed app.
      if (std::find(stalePaths_.begin(), stalePaths_.end(), app.path) == stalePaths_.end())
        rows_.push_back(Row{RowKind::app, {}, app, false});
    }
  } else {
    for (const InstalledApp& app : matching) rows_.push_back(Row{RowKind::app, {}, app, false});
  }
  endResetModel();
}

int AppListModel::rowCount(const QModelIndex& parent) const {
  // A flat list: a valid parent has no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

const InstalledApp* AppListModel::appAt(int row) const {
  if (row < 0 || row >= static_cast<int>(rows_.size()) || rows_[row].kind != RowKind::app) return nullptr;
  return &rows_[row].app;
}

bool AppListModel::isStaleHeader(int row) const {
  return row >= 0 && row < static_cast<int>(rows_.size()) && rows_[row].staleHeader;
}

QVariant AppListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const Row& row = rows_[index.row()];
  // KindRole is answered for both kinds so the delegate can tell headers from applications before
  // asking for anything else.
  if (role == KindRole) return row.kind;
  if (row.kind == header) {
    if (role == Qt::DisplayRole) return row.title;
    return {};
  }
  const InstalledApp& app = row.app;
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromStdString(app.name);
    case Qt::CheckStateRole:
      return selection_.count(app.path) ? Qt::Checked : Qt::Unchecked;
    case Qt::DecorationRole:
      return applicationIcon(app.path);
    case PathRole:
      return QString::fromStdString(app.path);
    case SubtitleRole:
      // Each subtitle request scans the whole installed list for another app with the same bundle
      // identifier.
      return uninstall_list::subtitle(app, uninstall_list::sharesBundleId(state_.installedApps(), app));
    case SizeRole:
      // An unknown size gives an empty string, which the delegate leaves blank.
      return app.sizeBytes ? Format::fileSize(*app.sizeBytes) : QString();
    case LastUsedRole:
      return uninstall_list::lastUsedText(app, clock_.secondsSince1970());
    default:
      return {};
  }
}

bool AppListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  const InstalledApp* app = appAt(index.row());
  if (!app || role != Qt::CheckStateRole) return false;
  // Works on a copy so setSelection can compare; ticking an already ticked row yields an equal set
  // and emits nothing.
  std::set<std::string> next = selection_;
  if (value.toInt() == Qt::Checked) {
    next.insert(app->path);
  } else {
    next.erase(app->path);
  }
  setSelection(std::move(next));
  return true;
}

Qt::ItemFlags AppListModel::flags(const QModelIndex& index) const {
  // The stale section's header holds "Select all"; the other header holds nothing to do, so
  // the keyboard passes over it.
  if (!appAt(index.row())) return isStaleHeader(index.row()) ? Qt::ItemIsEnabled : Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
}

void AppListModel::setSearch(const QString& search) {
  if (search == search_) return;
  search_ = search;
  rebuild();
}

void AppListModel::setSelection(std::set<std::string> selection) {
  if (selection == selection_) return;
  selection_ = std::move(selection);
  // Every row is repainted because one change, as in selectAllStale, can tick several rows; the
  // guard avoids an invalid range on an empty list.
  if (!rows_.empty()) emit dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1), {Qt::CheckStateRole});
  emit selectionChanged();
}

void AppListModel::selectAllStale() {
  std::set<std::string> next = selection_;
  // When searching, stalePaths_ is empty, so the set is unchanged and no signal follows.
  next.insert(stalePaths_.begin(), stalePaths_.end());
  setSelection(std::move(next));
}

}  // namespace velloran

#pragma once
// The uninstaller page: the installed applications, searchable by name or bundle identifier,
// the ones not opened for three months singled out at the top, a tick per application and a
// bar that sends the ticked ones to uninstall. While an uninstall is under way it presents the
// uninstall sheet. The page only reads the state and calls its operations.

#include <QAbstractListModel>
#include <QIcon>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "records.hpp"

class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPushButton;
class QStackedWidget;

namespace velloran {

class AppState;
class UninstallSheet;

namespace platform {
class Clock;
class RunningApps;
}  // namespace platform

// The workspace's icon for an application bundle; a generic application symbol when the
// system has none to give (no icon theme, a bundle that is gone).
QIcon applicationIcon(const std::string& path);

// ---- The page's rules, free of widgets.

namespace uninstall_list {

// Applications not opened for this long (90 days) are offered for removal first.
inline constexpr double kStaleSeconds = 7'776'000.0;

// The applications whose name or bundle identifier contains `search`, ignoring case, in list
// order; all of them for an empty search (a search of spaces is a real search).
std::vector<InstalledApp> filtered(const std::vector<InstalledApp>& apps, const QString& search);

// The applications last used strictly before `now` − 90 days that are not running, oldest
// first (equal dates in list order). Only those old enough are asked about.
std::vector<InstalledApp> staleApps(const std::vector<InstalledApp>& apps, double now,
                                    const std::function<bool(const std::string&)>& isRunning);

// The applications whose path is ticked, in list order.
std::vector<InstalledApp> selectedApps(const std::vector<InstalledApp>& apps, const std::set<std::string>& selection);

// The sum of the known sizes.
uint64_t totalSize(const std::vector<InstalledApp>& apps);

// Whether another installed application has the same bundle identifier, ignoring case.
bool sharesBundleId(const std::vector<InstalledApp>& apps, const InstalledApp& app);

// "Not opened in 3+ months · 2 items · 1.5 GB" (no size part when the total is 0).
QString staleHeaderText(const std::vector<InstalledApp>& stale);
// "1 app selected · 10 MB", "3 apps selected".
QString selectionText(const std::vector<InstalledApp>& selected);
// "Uninstall 1 App…", "Uninstall 3 Apps…".
QString uninstallTitle(std::size_t count);
// The second line of a row: the bundle identifier, after the bundle's file name when another
// copy shares the identifier.
QString subtitle(const InstalledApp& app, bool sharesBundleId);
// "Opened today", "Opened 3 months ago", "No usage record".
QString lastUsedText(const InstalledApp& app, double now);

}  // namespace uninstall_list

// ---- The list's model: an optional stale section, then every other matching application.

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

  const QString& search() const { return search_; }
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

// Paints a row: a checkbox, the application's icon, its name over its bundle identifier, and
// at the right its size and last use, or the "Uninstall…" button while the pointer is over it.
// A header row is a section title, the stale one with a "Select all" link.
class AppRowDelegate final : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

  // Where the parts of a row lie within its rectangle.
  static QRect checkRect(const QRect& row);
  static QRect uninstallRect(const QRect& row);
  static QRect selectAllRect(const QRect& row);

 signals:
  void uninstallRequested(const QModelIndex& index);
};

class UninstallView final : public QWidget {
  Q_OBJECT

 public:
  UninstallView(AppState& state, platform::RunningApps& runningApps, const platform::Clock& clock,
                QWidget* parent = nullptr);
  ~UninstallView() override;

  // Opens the file manager on an application bundle ("Reveal in Finder"); replaceable for tests.
  std::function<void(const QString& path)> reveal;

  // For tests and screenshots.
  AppListModel* model() const { return model_; }
  QListView* list() const { return list_; }
  QLineEdit* searchField() const { return search_; }
  QWidget* loadingView() const { return loading_; }
  QWidget* selectionBar() const { return bar_; }
  QLabel* selectionLabel() const { return barText_; }
  QPushButton* deselectAllButton() const { return deselect_; }
  QPushButton* uninstallSelectedButton() const { return uninstallSelected_; }
  UninstallSheet* sheet() const { return sheet_; }
  // The context menu of a row, built as it is shown (null for a header). Owned by `parent`.
  QMenu* contextMenuFor(int row, QWidget* parent);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  void updateBar();
  void installedAppsChanged();
  void stepChanged();
  void showContextMenu(const QPoint& pos);
  void toggleRow(const QModelIndex& index);

  AppState& state_;
  platform::RunningApps& runningApps_;
  AppListModel* model_;
  QStackedWidget* stack_;
  QWidget* loading_;
  QLineEdit* search_;
  QListView* list_;
  QWidget* divider_;
  QWidget* bar_;
  QLabel* barText_;
  QPushButton* deselect_;
  QPushButton* uninstallSelected_;
  QPointer<UninstallSheet> sheet_;
};

}  // namespace velloran

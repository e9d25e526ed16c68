#pragma once
// The uninstaller page: the installed applications, searchable by name or bundle identifier,
// the ones not opened for three months singled out at the top, a tick per application and a
// bar that sends the ticked ones to uninstall. While an uninstall is under way it presents the
// uninstall sheet. The page only reads the state and calls its operations.

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPushButton;
class QStackedWidget;

namespace velloran {

class AppListModel;
class AppState;
class UninstallSheet;

namespace platform {
class Clock;
class RunningApps;
}  // namespace platform

class UninstallView final : public QWidget {
  Q_OBJECT

 public:
  UninstallView(AppState& state, platform::RunningApps& runningApps, const platform::Clock& clock,
                QWidget* parent = nullptr);
  ~UninstallView() override;

  // Opens the file manager on an application bundle ("Reveal in Finder"); replaceable for tests.
  std::function<void(const QString& path)> reveal;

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

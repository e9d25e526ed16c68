#pragma once
// The explorer page: the children of one folder by the space they take on disk (or by name),
// the largest files somewhere below it and the folder's totals, with a breadcrumb to walk up
// and a menu of volumes to walk across. The folder, its contents and their order live in
// ExplorerState; the page keeps only the entry waiting for the Move to Trash confirmation.
// The rows are an ExplorerModel painted by an ExplorerRowDelegate.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "elided_label.hpp"
#include "explore_rules.hpp"
#include "explorer_model.hpp"
#include "records.hpp"

class QHBoxLayout;
class QLabel;
class QListView;
class QMenu;
class QMessageBox;
class QScrollArea;
class QStackedWidget;
class QToolButton;

namespace velloran {

class AppState;
class ExplorerRowDelegate;
class ExplorerState;

namespace ui {
class ContentUnavailableView;
}  // namespace ui

class ExploreView final : public QWidget {
  Q_OBJECT

 public:
  ExploreView(AppState& state, ExplorerState& explorer, QWidget* parent = nullptr);
  ~ExploreView() override;

  // The home folder every navigation starts from.
  static std::string homeFolder();

  // Shows a Finder window on the item ("Reveal in Finder"); replaceable for tests.
  std::function<void(const std::string& path)> reveal;

  std::vector<explore::Crumb> crumbTrail() const;
  std::vector<explore::Volume> mountedVolumes() const;
  void setSortMode(explore::SortMode mode);

  // The context menu of a list row, built as it would be shown (null for the header).
  QMenu* contextMenuFor(int row, QWidget* parent);
  // Asks for the Move to Trash confirmation of this entry.
  void askToTrash(const BrowseEntry& entry);

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void scheduleRefresh();
  void showSort();  // the state's order, in the list and the menu
  void refresh();
  void refreshCrumbs();
  void fitCurrentCrumb();
  void refreshFooter();
  void refreshContent();
  void fillLocationMenu();
  void rowClicked(const QModelIndex& index);
  void showContextMenu(const QPoint& pos);

  AppState& state_;  // for "Never Clean This" and the mounted volumes
  ExplorerState& explorer_;
  ExplorerModel* model_;
  ExplorerRowDelegate* delegate_;
  QToolButton* location_;
  QMenu* locationMenu_;
  QScrollArea* crumbScroll_;
  QWidget* crumbs_;
  QHBoxLayout* crumbsLayout_;
  QPointer<ui::ElidedLabel> currentCrumb_;
  QToolButton* sort_;
  QStackedWidget* content_;
  ui::ContentUnavailableView* errorView_;
  QWidget* progress_;
  QListView* list_;
  QWidget* footerError_;
  ui::ElidedLabel* footerErrorText_;
  QWidget* footerProgress_;
  QLabel* footerSummary_;
  std::optional<BrowseEntry> pendingTrash_;  // the entry waiting for the Move to Trash confirmation
  QPointer<QMessageBox> confirmation_;
  std::vector<explore::Crumb> shownCrumbs_;
  bool refreshQueued_ = false;
};

}  // namespace velloran

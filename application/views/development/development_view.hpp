#pragma once
// The development page: what developer tools keep on this disk, as the agent's "inventory"
// measured it. One list holds a section per toolchain group (Gradle caches, Android NDK,
// platforms and system images, JDKs), then the Android emulators, the iOS simulators, Docker
// and Homebrew. Every removable item offers a removal; all of them pass one confirmation on
// this page and then go to InventoryState::removeInventoryItem. Below the list a footer names the
// project folders read and offers the diagnostic report and a new measurement.
//
// The list is one model of plain rows painted by a delegate, so a toolchain with hundreds of
// versions costs no widgets: rows are rebuilt from the state when the inventory changes, and
// only repainted while a removal runs.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

#include "activity_indicator.hpp"
#include "content_unavailable_view.hpp"
#include "inventory_state.hpp"

class QLabel;
class QListView;
class QMenu;
class QMessageBox;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace velloran {

namespace platform {
class Clock;
class Pasteboard;
}  // namespace platform

namespace views {

class DevelopmentModel;
class DevRowDelegate;

class DevelopmentView final : public QWidget {
  Q_OBJECT

 public:
  // The clock dates the emulators' last use; the pasteboard takes what the rows' menus copy.
  DevelopmentView(InventoryState& inventory, const platform::Clock& clock, platform::Pasteboard& pasteboard,
                  QWidget* parent = nullptr);
  ~DevelopmentView() override;

  // Opens the file manager on an item ("Reveal in Finder"); replaceable for tests.
  std::function<void(const QString& path)> reveal;

  // Asks the user to confirm this removal (what a row's button or menu item does).
  void requestRemoval(const InventoryRemoval& removal);

  // The context menu of a row, or null when the row has none. Owned by the caller.
  QMenu* contextMenu(int row, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void inventoryChanged();
  void rebuildRows();
  void refreshContent();
  void refreshFooter();
  void removingChanged();
  void removalErrorChanged();
  void showContextMenu(const QPoint& pos);

  InventoryState& inventory_;
  const platform::Clock& clock_;
  platform::Pasteboard& pasteboard_;
  Inventory shown_;                          // the inventory as the page last showed it
  std::optional<InventoryRemoval> pending_;  // the removal waiting for confirmation
  DevelopmentModel* model_;
  DevRowDelegate* delegate_;
  QStackedWidget* stack_;
  ui::ContentUnavailableView* unavailable_;
  QListView* list_;
  QWidget* loading_;
  QWidget* projectsSymbol_;
  QLabel* projects_;
  QPushButton* diagnostics_;
  QPushButton* measure_;
  ui::ActivityIndicator* footerSpinner_;
  QTimer* rowSpinner_;
  int rowStep_ = 0;
  QPointer<QMessageBox> confirmation_;
  QPointer<QMessageBox> failure_;
};

}  // namespace views
}  // namespace velloran

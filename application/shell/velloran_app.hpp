#pragma once
// The application: its state objects, the main window (made afresh when none is open), the
// settings window, the menu-bar extra (a tray icon that follows "menuBarEnabled"), the
// updater, and the rules for the Dock icon and for quitting with the last window.

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "main_window.hpp"
#include "state_objects.hpp"
#include "updater.hpp"

class QMenu;
class QSystemTrayIcon;

namespace velloran {

namespace platform {
class ActivationPolicy;
}

class VelloranApp : public QObject {
  Q_OBJECT

 public:
  struct Services {
    AppState::Services state;
    platform::ActivationPolicy& policy;
    bool trayAvailable = false;  // whether the desktop shows tray icons
    std::function<void()> quit;  // what quitting does; the application's quit when empty
  };

  explicit VelloranApp(Services services, QObject* parent = nullptr);
  ~VelloranApp() override;

  // The main window, made when none is open.
  MainWindow* showMainWindow();
  QWidget* showSettings();

  // "menuBarEnabled" (a value that is not a Boolean counts as on).
  bool menuBarEnabled() const;
  // Whether the menu-bar extra is really there: on, and the desktop shows tray icons. Without
  // a tray the application would otherwise keep running with no window and no way back.
  bool menuBarPresent() const;

  // The rules of the Dock icon and of quitting, run for titled windows (main, settings).
  void titledWindowBecameKey();
  void titledWindowClosed();  // after the window has left the visible ones
  bool shouldQuitAfterLastWindowClosed() const { return !menuBarPresent(); }

  // Marks a top-level window as titled, so its activation and closing count.
  static void markTitled(QWidget* window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refreshTray();
  void buildMenuBar(MainWindow* window);
  bool anyTitledWindowVisible() const;

  platform::Defaults& defaults_;
  platform::ActivationPolicy& policy_;
  bool trayAvailable_;
  std::unique_ptr<StateObjects> states_;
  Updater updater_;
  QPointer<MainWindow> mainWindow_;
  QPointer<QWidget> settings_;
  QSystemTrayIcon* tray_ = nullptr;  // while there is one
  std::unique_ptr<QMenu> trayMenu_;  // the menu-bar extra's menu, also when no tray shows it
  std::function<void()> quit_;
};

}  // namespace velloran

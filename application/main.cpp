// The Velloran application: the main window, the menu-bar extra and the settings window
// around the one application state.

#include <QApplication>
#include <QStyleFactory>
#include <QSystemTrayIcon>

#include "activation_policy.hpp"
#include "app_activation.hpp"
#include "clock.hpp"
#include "defaults.hpp"
#include "screenshot_harness.hpp"
#include "system_platform.hpp"
#include "test_press.hpp"
#include "velloran_app.hpp"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Velloran"));
  // Fusion is Qt's own style, so widgets are drawn the same whichever platform style is installed.
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

  velloran::platform::Defaults defaults;
  velloran::platform::GuiAppActivation activation;
  // runningApps and volumes are owned here through unique_ptrs and are dereferenced when handed to
  // the application state.
  const auto runningApps = velloran::platform::systemRunningApps();
  const auto volumes = velloran::platform::systemVolumeInfo();
  const velloran::platform::SystemClock clock;
  velloran::platform::ActivationPolicy policy;

  // Every service object is declared before velloran, so each is destroyed only after it and stays
  // alive for its whole lifetime.
  velloran::VelloranApp velloran(
      {{defaults, *runningApps, activation, *volumes, clock}, policy, QSystemTrayIcon::isSystemTrayAvailable()});
  velloran::ScreenshotHarness::watchWindows();
  velloran::ScreenshotHarness::holdMotion();
  velloran::TestPress::watch();
  // The window is shown before the event loop starts; exec then runs until the application quits
  // and returns its exit code.
  velloran.showMainWindow();
  return QApplication::exec();
}

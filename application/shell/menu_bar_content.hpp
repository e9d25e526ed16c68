#pragma once
// The menu of the menu-bar extra: what the last scan found at a glance, when it ran, and the
// ways back into the application (a new scan, the main window, the settings) or out of it.
// It fills a menu it is given, so it works (and is tested) without a tray icon; the menu
// follows whenever the scan's phase or results change, and each time it opens.

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "app_state_types.hpp"
#include "records.hpp"

#include <QMenu>

namespace velloran {

class AppState;

namespace platform {
class ActivationPolicy;
class Defaults;
}  // namespace platform

class MenuBarContent : public QObject {
  Q_OBJECT

 public:
  struct Actions {
    // Opens the main window (making one when none is open) and brings it to the front.
    std::function<void()> openMainWindow;
    std::function<void()> openSettings;
    std::function<void()> quit;
  };

  MenuBarContent(AppState& state, platform::Defaults& defaults, platform::ActivationPolicy& policy, Actions actions,
                 QMenu* menu);

  // "Scanning…", "Not scanned yet", "<size> reclaimable" or "Nothing to clean".
  static QString statusLine(const Phase& phase, const std::vector<CategoryResult>& categories);
  // "Last scan <relative time>", or nothing when no scan time is stored (absent, 0 or negative).
  static std::optional<QString> lastScanLine(std::optional<double> lastScanDate, double now);

  // Brings the texts and states up to date (done by itself on every change and opening).
  void refresh();
  void openVelloran();

 private:
  void build();

  AppState& state_;
  platform::Defaults& defaults_;
  platform::ActivationPolicy& policy_;
  Actions actions_;
  QPointer<QMenu> menu_;
  QAction* status_ = nullptr;
  QAction* lastScan_ = nullptr;
  QAction* scanNow_ = nullptr;
};

}  // namespace velloran

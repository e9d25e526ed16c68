#pragma once
// The review screen of the uninstall sheet: header, what each application leaves, the footer
// with the warnings and the buttons. Its expanded application and the running test live as
// long as it does.

#include <QWidget>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "records.hpp"

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace velloran {

class AppState;
class DisclosureClip;
struct UninstallStepReview;

namespace platform {
class RunningApps;
}
namespace ui {
class SymbolView;
}

class ReviewPlans final : public QWidget {
  Q_OBJECT

 public:
  ReviewPlans(AppState& state, platform::RunningApps& runningApps, const UninstallStepReview& review,
              QWidget* parent = nullptr);

  // The applications of the plans that run now, in plan order.
  std::vector<InstalledApp> runningApps() const;
  const std::optional<std::string>& expandedAppPath() const { return expandedAppPath_; }
  // Opens this application's footprint (closing any other), or closes it when it is open.
  void toggle(const std::string& appPath);

  QPushButton* uninstallButton() const { return uninstall_; }
  QPushButton* cancelButton() const { return cancel_; }
  QLabel* trashNote() const { return trashNote_; }
  QWidget* droppedLabel() const { return dropped_; }
  // The "Quit …" buttons of the running applications, in plan order.
  std::vector<QPushButton*> quitButtons() const;
  // The footprint widget of a plan's application (shown or hidden).
  QWidget* footprintOf(const std::string& appPath) const;
  // Whether a footprint is still opening or closing.
  bool animating() const;

  // The height of the list of paths: back to its full height (it scrolls beyond it), and
  // shortened by `points` where the window is short (it keeps room for a few paths;
  // false when it cannot give any more).
  void restoreListHeight();
  bool shortenList(int points);

 private:
  void updateExpanded(bool animate);
  void updateRunning();

  AppState& state_;
  platform::RunningApps& running_;
  std::vector<UninstallPlan> plans_;
  std::optional<std::string> expandedAppPath_;
  int processTick_ = 0;
  std::vector<std::pair<std::string, DisclosureClip*>> footprints_;  // by application path
  std::vector<std::pair<std::string, ui::SymbolView*>> arrows_;      // disclosure arrows, by path
  QWidget* dropped_ = nullptr;
  QScrollArea* list_ = nullptr;
  QVBoxLayout* runningRows_ = nullptr;
  QLabel* trashNote_ = nullptr;
  QWidget* trashRow_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* uninstall_ = nullptr;
};

}  // namespace velloran

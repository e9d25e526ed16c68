#pragma once
// The review screen of the uninstall sheet: header, what each application leaves, the footer
// with the warnings and the buttons. Its expanded application and the running test live as
// long as it does. A plan's title row opens its footprint (closing any other) or closes it.

#include <QWidget>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "records.hpp"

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

  // The height of the list of paths: back to its full height (it scrolls beyond it), and
  // shortened by `points` where the window is short (it keeps room for a few paths;
  // false when it cannot give any more).
  void restoreListHeight();
  bool shortenList(int points);

 private:
  // The applications of the plans that run now, in plan order.
  std::vector<InstalledApp> runningApps() const;
  // Opens this application's footprint (closing any other), or closes it when it is open.
  void toggle(const std::string& appPath);
  void updateExpanded(bool animate);
  void updateRunning();

  AppState& state_;
  platform::RunningApps& running_;
  std::vector<UninstallPlan> plans_;
  std::optional<std::string> expandedAppPath_;
  int processTick_ = 0;
  std::vector<std::pair<std::string, DisclosureClip*>> footprints_;  // by application path
  std::vector<std::pair<std::string, ui::SymbolView*>> arrows_;      // disclosure arrows, by path
  QScrollArea* list_ = nullptr;
  QVBoxLayout* runningRows_ = nullptr;
  QWidget* trashRow_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* uninstall_ = nullptr;
};

}  // namespace velloran

#pragma once
// The uninstall sheet: carries one uninstall from planning through the review of everything
// each application leaves on the disk, to the removal and its outcome. It follows
// AppState::uninstallStep(), closes it from Cancel and Done, and confirms from the review's
// uninstall button; the state does the work. It cannot be dismissed while files are moving.

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

#include "records.hpp"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velloran {

class AppState;
struct UninstallStepReview;

namespace platform {
class RunningApps;
}

// One block of a plan's footprint: the entries of one kind, in the agent's order.
struct FootprintGroup {
  std::string kind;
  std::vector<FootprintEntry> entries;
  uint64_t totalBytes = 0;
};

// The plan's entries grouped by kind (exact text), largest group first; equal totals keep the
// order in which their kind first appears.
std::vector<FootprintGroup> footprintGroups(const UninstallPlan& plan);

struct UninstallStepFinished;

// The result screen's words. The headline says an application was uninstalled only when its
// bundle went to the Trash: all went ("Foo uninstalled", "2 apps uninstalled"), none went
// ("Foo wasn't uninstalled"), or some went and `keptLine` names the others.
struct UninstallOutcomeText {
  bool allUninstalled = false;
  QString headline;
  QString keptLine;    // empty unless some applications went and some stayed
  QString failedLine;  // "1 item couldn't be removed"; empty when none failed
  QStringList failures;  // the first few paths that stayed, by name, with the agent's reason
};
UninstallOutcomeText uninstallOutcomeText(const UninstallStepFinished& finished);

// The review screen: header, what each application leaves, the footer with the warnings and
// the buttons. Its expanded application and the running test live as long as it does.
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

 private:
  void updateExpanded(bool animate);
  void updateRunning();

  AppState& state_;
  platform::RunningApps& running_;
  std::vector<UninstallPlan> plans_;
  std::optional<std::string> expandedAppPath_;
  int processTick_ = 0;
  std::vector<std::pair<std::string, QWidget*>> footprints_;  // by application path
  std::vector<std::pair<std::string, QWidget*>> arrows_;      // disclosure arrows, by path
  QWidget* dropped_ = nullptr;
  QVBoxLayout* runningRows_ = nullptr;
  QLabel* trashNote_ = nullptr;
  QWidget* trashRow_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* uninstall_ = nullptr;
};

class UninstallSheet final : public QDialog {
  Q_OBJECT

 public:
  UninstallSheet(AppState& state, platform::RunningApps& runningApps, QWidget* parent = nullptr);

  // A plan's footprint opens and closes smoothly unless this is switched off (tests, screenshots).
  static void setAnimationsEnabled(bool enabled);
  static bool animationsEnabled();

  // The screen shown now ("loading", "review", "working", "finished", "unplanned"), and the
  // review itself.
  QString screen() const { return screen_; }
  ReviewPlans* review() const { return review_; }
  QWidget* content() const { return content_; }

 public slots:
  // Escape and the window's close: a dismissal, refused while files are moving.
  void reject() override;

 private:
  void rebuild();

  AppState& state_;
  platform::RunningApps& running_;
  QWidget* content_ = nullptr;
  QPointer<ReviewPlans> review_;
  QString screen_;
};

}  // namespace velloran

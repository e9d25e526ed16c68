#pragma once
// The uninstall sheet: carries one uninstall from planning through the review of everything
// each application leaves on the disk, to the removal and its outcome. It follows
// AppState::uninstallStep(), closes it from Cancel and Done, and confirms from the review's
// uninstall button; the state does the work. It cannot be dismissed while files are moving.
// It lies within the window it belongs to, placed again whenever its screen changes and
// whenever the window moves or changes size; where the window is short, the review's list of
// paths gives up height and scrolls.

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "review_plans.hpp"

namespace velloran {

class AppState;

namespace platform {
class RunningApps;
}

class UninstallSheet final : public QDialog {
  Q_OBJECT

 public:
  UninstallSheet(AppState& state, platform::RunningApps& runningApps, QWidget* parent = nullptr);

  // A plan's footprint opens and closes smoothly unless this is switched off (tests, screenshots).
  static void setAnimationsEnabled(bool enabled);
  static bool animationsEnabled();

 public slots:
  // Escape and the window's close: a dismissal, refused while files are moving.
  void reject() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void rebuild();
  // Centres the sheet on the window, fitting it to the window's height first unless only the
  // window moved.
  void placeWithinWindow(bool fit = true);

  AppState& state_;
  platform::RunningApps& running_;
  QPointer<QWidget> window_;  // the window the sheet lies within
  QWidget* content_ = nullptr;
  QPointer<ReviewPlans> review_;
  QString screen_;  // the screen shown now: "loading", "review", "working", "finished" or "unplanned"
};

}  // namespace velloran

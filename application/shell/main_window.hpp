#pragma once
// The main window: a sidebar that chooses the page, the page itself, the toolbar (scan,
// selection, clean), the three sheets (review, onboarding, terms) and the decision taken
// each time the window is first shown (terms, onboarding or a scan).

#include <QDialog>
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <optional>

#include "route.hpp"

class QAction;

class QListWidget;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace velloran {

class AppState;
class StateObjects;

namespace platform {
class Defaults;
}

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr int kMinimumWidth = 900;
  static constexpr int kMinimumHeight = 580;
  static constexpr int kDefaultWidth = 1080;
  static constexpr int kDefaultHeight = 700;

  MainWindow(StateObjects& states, platform::Defaults& defaults, std::function<void()> openSettings,
             QWidget* parent = nullptr);
  ~MainWindow() override;

  void setRoute(std::optional<Route> route);
  QString routeTitle() const;
  QString cleanButtonTitle() const;

  void setShowOnboarding(bool show);
  void setShowAgreement(bool show);
  // What the terms sheet calls once the acceptance is recorded.
  void agree();

  // The decision made when the window's content is first shown; runs by itself after the
  // first show (followed by screenshot mode), and is public so that a test can run it
  // without a window system.
  void runFirstAppearance();

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  enum class Sheet { review, onboarding, agreement };

  QWidget* buildSidebar();
  void buildToolbar();
  void rebuildSidebar();
  void selectRouteInSidebar();
  void markSelectedSidebarRow();
  void sidebarSelectionChanged();
  void showPage();
  void refreshTitle();
  void refreshToolbar();
  void presentSheets();
  void sheetDismissed(Sheet sheet);
  void rescanIfIdle();

  StateObjects& states_;  // each page gets the ones it reads
  AppState& state_;
  platform::Defaults& defaults_;
  std::function<void()> openSettings_;

  std::optional<Route> route_ = Route::overview();
  bool showOnboarding_ = false;
  bool showAgreement_ = false;
  bool firstAppearanceDone_ = false;

  QListWidget* sidebarList_ = nullptr;
  QWidget* detail_ = nullptr;
  QVBoxLayout* detailLayout_ = nullptr;
  QWidget* page_ = nullptr;
  QAction* scanAction_ = nullptr;
  QToolButton* selectionButton_ = nullptr;
  QPushButton* cleanButton_ = nullptr;
  QPointer<QDialog> sheet_;
  std::optional<Sheet> sheetKind_;
};

}  // namespace velloran

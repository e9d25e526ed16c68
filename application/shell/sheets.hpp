#pragma once
// Onboarding and the terms in their first form. Each is a window-modal dialog the main window opens and closes from the state.

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;

namespace velloran {

class AppState;

namespace platform {
class Defaults;
}

// The first-run introduction; `finish` ends it.
class OnboardingView : public QDialog {
  Q_OBJECT

 public:
  OnboardingView(std::function<void()> finish, QWidget* parent = nullptr);
};

// The terms of use. "I Agree" records the acceptance (version 3 and the date), then calls
// `agree`. It cannot be dismissed any other way.
class AgreementView : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kTermsVersion = 3;

  AgreementView(platform::Defaults& defaults, std::function<void()> agree, QWidget* parent = nullptr);

  void reject() override {}

 protected:
  void closeEvent(QCloseEvent* event) override;
};

}  // namespace velloran

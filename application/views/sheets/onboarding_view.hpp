#pragma once
// The introduction shown once, after the terms: what Velloran does in three rows, and whether
// Full Disk Access is already granted, with a way to the system's privacy settings when it is
// not. It learns about the access by asking the agent for its "status" each time it comes on
// screen; going off screen stops that request. It writes no setting and closes only through
// its buttons, each of which calls the presenter's `finish`.

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>

#include "system_color.hpp"
#include "url_opener.hpp"

class QVBoxLayout;

namespace velloran {

class AgentStream;

class OnboardingView : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kWidth = 520;
  // The privacy settings at the Full Disk Access page.
  static constexpr const char* kPrivacyAddress =
      "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles";

  OnboardingView(std::function<void()> finish, QWidget* parent = nullptr,
                 platform::UrlOpener& opener = platform::systemUrlOpener());
  ~OnboardingView() override;

  // Only the buttons close the sheet.
  void reject() override {}

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QWidget* featureRow(const QString& symbol, SystemColor color, const QString& title, const QString& detail,
                      QWidget* parent);
  void startProbe();
  void setFdaGranted(bool granted);
  void rebuildAccess();
  void grant();

  std::function<void()> finish_;
  platform::UrlOpener& opener_;
  std::optional<bool> fdaGranted_;  // what the last "status" said; nothing until one has arrived
  std::unique_ptr<AgentStream> probe_;
  QWidget* access_ = nullptr;
  QVBoxLayout* accessHolder_ = nullptr;
};

}  // namespace velloran

#pragma once
// The terms of use, shown before anything else happens until the current version has been
// accepted. "I Agree" stays disabled until the end of the text has come into view; accepting
// records the version and the date, declining quits the application, and nothing else
// (Escape, the window's close) dismisses the sheet; the application's quit, from here or
// elsewhere, closes it.

#include <QDialog>

#include <functional>

#include "url_opener.hpp"

class QPushButton;
class QScrollArea;
class QWidget;

namespace velloran {

namespace platform {
class Defaults;
}

namespace Agreement {

// The version of the terms below; the main window asks again while the recorded one is lower.
inline constexpr int kVersion = 3;
// The same terms as a web page.
inline constexpr const char* kWebAddress = "https://velloran.app/terms.html";

// Records the acceptance: "agreedTermsVersion" = kVersion, then "agreedTermsDate" = now
// (seconds since 1970).
void record(platform::Defaults& defaults);

// The terms, as plain text shown verbatim.
const char* termsText();

}  // namespace Agreement

class AgreementView : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kWidth = 620;
  static constexpr int kHeight = 560;
  // How far below the visible bottom edge the end of the text may still be for the gate to open.
  static constexpr int kEndMargin = 8;

  // `agree` runs after the acceptance is recorded; `quit` is how "Disagree and Quit" ends the
  // application (the application's normal quit when not given).
  AgreementView(platform::Defaults& defaults, std::function<void()> agree, QWidget* parent = nullptr,
                platform::UrlOpener& opener = platform::systemUrlOpener(), std::function<void()> quit = {});

  // Escape does not dismiss the terms.
  void reject() override {}

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* buildHeader();
  QWidget* buildTerms();
  QWidget* buildFooter();
  // Opens the gate when the end-of-text marker is within reach of the visible bottom edge.
  void checkEnd();
  void setReachedEnd();

  platform::Defaults& defaults_;
  std::function<void()> agree_;
  platform::UrlOpener& opener_;
  std::function<void()> quit_;
  bool reachedEnd_ = false;
  bool quitting_ = false;  // the application's quit is under way

  QScrollArea* scroll_ = nullptr;
  QWidget* marker_ = nullptr;
  QWidget* hint_ = nullptr;
  QPushButton* agreeButton_ = nullptr;
};

}  // namespace velloran

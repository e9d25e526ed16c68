/*
 * Builds the two first-run dialogs. Each one hands its outcome to a callback that the caller
 * passes in, and neither closes itself. The onboarding dialog's "Get Started" button calls
 * `finish`. The agreement dialog writes the accepted terms version and the acceptance time to the
 * defaults, then calls `agree`. Together with `reject()` doing nothing, ignoring the close event
 * leaves "I Agree" as its only way out. The buttons' object names are what the test-press seam
 * looks them up by.
 */
#include "sheets.hpp"

#include <QCloseEvent>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app_state.hpp"
#include "brand_mark.hpp"
#include "default_keys.hpp"
#include "defaults.hpp"
#include "format.hpp"
#include "typography.hpp"

namespace velloran {

namespace {

// Plain text keeps markup characters in a message from being read as rich text, and word wrap lets
// long sentences break inside the fixed 480-pixel width.
QLabel* wrapped(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setWordWrap(true);
  l->setTextFormat(Qt::PlainText);
  return l;
}

}  // namespace

OnboardingView::OnboardingView(std::function<void()> finish, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("OnboardingView"));
  setWindowTitle(QStringLiteral("Welcome to Velloran"));
  setFixedWidth(480);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new ui::BrandMark(this));
  auto* title = wrapped(QStringLiteral("Welcome to Velloran"), this);
  ui::setTextStyle(title, ui::TextStyle::title2, QFont::DemiBold);
  layout->addWidget(title);
  layout->addWidget(wrapped(QStringLiteral("Velloran finds what can safely go and shows you before anything is removed."), this));
  auto* start = new QPushButton(QStringLiteral("Get Started"), this);
  start->setObjectName(QStringLiteral("finishButton"));
  start->setDefault(true);
  layout->addWidget(start, 0, Qt::AlignRight);
  // `finish` is moved into the lambda and runs on every click; the dialog stays open until its
  // owner closes it.
  connect(start, &QPushButton::clicked, this, [finish = std::move(finish)] { finish(); });
}

AgreementView::AgreementView(platform::Defaults& defaults, std::function<void()> agree, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("AgreementView"));
  setWindowTitle(QStringLiteral("Terms of Use"));
  setFixedWidth(480);
  // CustomizeWindowHint lets the title-bar buttons be chosen one by one, so the next line can drop
  // just the close button.
  setWindowFlags(windowFlags() | Qt::CustomizeWindowHint);
  setWindowFlag(Qt::WindowCloseButtonHint, false);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new ui::BrandMark(this));
  layout->addWidget(wrapped(QStringLiteral("Please read and accept the terms of use before you continue."), this));
  auto* accept = new QPushButton(QStringLiteral("I Agree"), this);
  accept->setObjectName(QStringLiteral("agreeButton"));
  accept->setDefault(true);
  layout->addWidget(accept, 0, Qt::AlignRight);
  // `defaults` is captured by reference, so it must outlive the dialog. The version and date are
  // stored before `agree` runs, so the callback already sees the acceptance recorded.
  connect(accept, &QPushButton::clicked, this, [&defaults, agree = std::move(agree)] {
    defaults.setInteger(QString::fromLatin1(DefaultKeys::agreedTermsVersion), kTermsVersion);
    // Seconds since the epoch as a double, for example 1500 ms becomes 1.5.
    defaults.setFloatingPoint(QString::fromLatin1(DefaultKeys::agreedTermsDate),
                              static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
    agree();
  });
}

// Ignoring the event keeps the dialog open when the system asks to close it.
void AgreementView::closeEvent(QCloseEvent* event) { event->ignore(); }

}  // namespace velloran

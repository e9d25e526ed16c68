/*
 * Shows the terms in a fixed-size dialog and keeps "I Agree" disabled until a one-pixel marker
 * after the text is within kEndMargin of the viewport's bottom edge. checkEnd makes that test. It
 * runs when the scroll bar moves, on the move and resize events the dialog filters from the
 * marker, the content and the viewport, and once just after showing. Acceptance writes the version
 * and a timestamp through Agreement::record before calling `agree`. A QuitWatcher child sets a
 * flag shared with the dialog while the application's quit is under way, and closeEvent accepts a
 * close only then.
 */
#include "agreement_view.hpp"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "default_keys.hpp"
#include "defaults.hpp"
#include "kit.hpp"

namespace velloran {

using ui::LabelStyle;
using ui::textLabel;
using ui::TextStyle;

namespace Agreement {

void record(platform::Defaults& defaults) {
  // The version is written before the date, each under its own key, through the Defaults the
  // caller passed in.
  defaults.setInteger(QString::fromLatin1(DefaultKeys::agreedTermsVersion), kVersion);
  // Milliseconds divided by 1000.0 give fractional seconds: 1500 ms is stored as 1.5.
  defaults.setFloatingPoint(QString::fromLatin1(DefaultKeys::agreedTermsDate),
                            static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
}

}  // namespace Agreement

namespace {

// Tells the sheet while the application's quit is under way: the quit closes every window
// first, and a sheet that refused that close would keep the application running.
class QuitWatcher : public QObject {
 public:
  // Filters every event sent to the application object. With no application instance it installs
  // nothing, and the flag stays false.
  QuitWatcher(bool& quitting, QObject* parent) : QObject(parent), quitting_(quitting) {
    if (QCoreApplication::instance() != nullptr) QCoreApplication::instance()->installEventFilter(this);
  }

 protected:
  // Only the Quit event aimed at the application object matters. Returning false lets every event,
  // the quit included, go on to its receiver.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) {
      // The flag is set before the quit closes the windows, so this sheet's closeEvent accepts the
      // close that follows.
      quitting_ = true;
      // A quit that another window refused leaves the application running: from then on the
      // sheet refuses to close again.
      QTimer::singleShot(0, this, [this] { quitting_ = false; });
    }
    return false;
  }

 private:
  bool& quitting_;
};

}  // namespace

// An empty `quit` is replaced by QCoreApplication::quit, so "Disagree and Quit" always has
// something to call.
AgreementView::AgreementView(platform::Defaults& defaults, std::function<void()> agree, QWidget* parent,
                             platform::UrlOpener& opener, std::function<void()> quit)
    : QDialog(parent),
      defaults_(defaults),
      agree_(std::move(agree)),
      opener_(opener),
      quit_(quit ? std::move(quit) : [] { QCoreApplication::quit(); }) {
  setObjectName(QStringLiteral("AgreementView"));
  // Made before anything else, so a quit that arrives at any later time sets quitting_. The dialog
  // owns it as a child.
  new QuitWatcher(quitting_, this);
  setWindowTitle(QStringLiteral("Velloran Terms of Use"));
  setWindowFlags(windowFlags() | Qt::CustomizeWindowHint);
  // The title bar loses its close button. closeEvent still guards every other way of closing.
  setWindowFlag(Qt::WindowCloseButtonHint, false);
  setFixedSize(kWidth, kHeight);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(buildHeader());
  layout->addWidget(new ui::Hairline(this));
  // Stretch 1: the terms take all the height that the header, footer and hairlines leave inside
  // the fixed size.
  layout->addWidget(buildTerms(), 1);
  layout->addWidget(new ui::Hairline(this));
  layout->addWidget(buildFooter());
  new ui::SheetEdge(this);
}

QWidget* AgreementView::buildHeader() {
  auto* header = new QWidget(this);
  auto* layout = new QVBoxLayout(header);
  layout->setContentsMargins(0, 22, 0, 14);
  layout->setSpacing(4);
  layout->addWidget(new ui::BrandMark(header), 0, Qt::AlignHCenter);
  auto* title = textLabel(QStringLiteral("Terms of Use"), TextStyle::title3, header, QFont::Medium);
  title->setObjectName(QStringLiteral("title"));
  layout->addWidget(title, 0, Qt::AlignHCenter);
  auto* line = textLabel(QStringLiteral("Please read this before using Velloran."), TextStyle::callout, header);
  ui::setLabelStyle(line, LabelStyle::secondary);
  layout->addWidget(line, 0, Qt::AlignHCenter);
  return header;
}

QWidget* AgreementView::buildTerms() {
  // Kept in scroll_ because showEvent, eventFilter and checkEnd all need it.
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("termsArea"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The text sits on the text-background colour, as documents do.
  scroll_->setBackgroundRole(QPalette::Base);
  scroll_->viewport()->setBackgroundRole(QPalette::Base);

  auto* content = new QWidget(scroll_);
  content->setObjectName(QStringLiteral("termsContent"));
  content->setBackgroundRole(QPalette::Base);
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(24, 18, 24, 18);
  layout->setSpacing(0);

  auto* text = new QLabel(QString::fromUtf8(Agreement::termsText()), content);
  text->setObjectName(QStringLiteral("termsText"));
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Selectable by mouse only. The keyboard stays with the scroll area, which scrolls.
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  text->setFont(ui::systemFont(12));
  layout->addWidget(text);

  // A transparent strip after the text: the gate opens once it comes into view.
  marker_ = new QWidget(content);
  marker_->setObjectName(QStringLiteral("endOfText"));
  // One pixel high and with no content, the marker only has a position; checkEnd reads it.
  marker_->setFixedHeight(1);
  layout->addWidget(marker_);

  scroll_->setWidget(content);
  // The text is read from the keyboard too: arrows and Page Up/Down scroll it, and so do
  // Home and End (to the top and to the end).
  scroll_->setFocusPolicy(Qt::StrongFocus);
  // Key presses on the scroll area give Home and End. Moves of the marker and the content, and
  // resizes of the viewport, re-run checkEnd, because a layout change can bring the end into view
  // without the scroll bar moving.
  scroll_->installEventFilter(this);
  marker_->installEventFilter(this);
  content->installEventFilter(this);
  scroll_->viewport()->installEventFilter(this);
  // Wheel, drag and arrow keys all change the bar's value, and each change re-checks the end.
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, &AgreementView::checkEnd);
  return scroll_;
}

QWidget* AgreementView::buildFooter() {
  auto* footer = new QWidget(this);
  auto* layout = new QVBoxLayout(footer);
  layout->setContentsMargins(20, 14, 20, 14);
  layout->setSpacing(10);

  auto* hint =
      new ui::SymbolLabel(QStringLiteral("arrow.down"), QStringLiteral("Scroll to the end to continue"), footer);
  hint->setObjectName(QStringLiteral("scrollHint"));
  hint->setTextStyle(TextStyle::callout);
  hint->setTint(LabelStyle::secondary);
  hint_ = hint;
  layout->addWidget(hint, 0, Qt::AlignHCenter);

  auto* row = new QHBoxLayout();
  row->setSpacing(10);
  auto* browser = new QPushButton(QStringLiteral("Open in browser"), footer);
  browser->setObjectName(QStringLiteral("openInBrowserButton"));
  browser->setFlat(true);
  browser->setCursor(Qt::PointingHandCursor);
  ui::setTextStyle(browser, TextStyle::callout);
  browser->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; color: palette(link); }"));
  // The address goes through the injected opener.
  connect(browser, &QPushButton::clicked, this, [this] { opener_.open(Agreement::kWebAddress); });
  row->addWidget(browser, 0, Qt::AlignVCenter);
  row->addStretch(1);

  auto* disagree = new QPushButton(QStringLiteral("Disagree and Quit"), footer);
  disagree->setObjectName(QStringLiteral("disagreeButton"));
  // Calls whatever `quit` the constructor settled on. Nothing is recorded.
  connect(disagree, &QPushButton::clicked, this, [this] { quit_(); });
  row->addWidget(disagree, 0, Qt::AlignVCenter);

  agreeButton_ = new QPushButton(QStringLiteral("I Agree"), footer);
  agreeButton_->setObjectName(QStringLiteral("agreeButton"));
  agreeButton_->setDefault(true);
  // Stays disabled until setReachedEnd.
  agreeButton_->setEnabled(false);
  ui::makeProminent(agreeButton_, SystemColor::blue);
  connect(agreeButton_, &QPushButton::clicked, this, [this] {
    // Records only after the end has been reached. The record is written before `agree` runs, so
    // the caller finds it saved. An empty `agree` just skips the call.
    if (!reachedEnd_) return;
    Agreement::record(defaults_);
    if (agree_) agree_();
  });
  row->addWidget(agreeButton_, 0, Qt::AlignVCenter);
  layout->addLayout(row);
  return footer;
}

void AgreementView::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The keys go to the text first: "I Agree" waits for its end.
  scroll_->setFocus(Qt::OtherFocusReason);
  // The whole text may already fit once laid out.
  QTimer::singleShot(0, this, &AgreementView::checkEnd);
}

bool AgreementView::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (watched == scroll_ && type == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Home || key == Qt::Key_End) {
      QScrollBar* bar = scroll_->verticalScrollBar();
      // Home jumps to the bar's minimum and End to its maximum. Returning true keeps the scroll
      // area from also handling the key.
      bar->setValue(key == Qt::Key_Home ? bar->minimum() : bar->maximum());
      return true;
    }
  }
  // These events can move the end of the text relative to the viewport without changing the scroll
  // bar's value.
  if ((watched == marker_ && type == QEvent::Move) || (watched == scroll_->widget() && type == QEvent::Move) ||
      (watched == scroll_->viewport() && type == QEvent::Resize)) {
    checkEnd();
  }
  return QDialog::eventFilter(watched, event);
}

void AgreementView::checkEnd() {
  // Before the marker is on screen its place is not yet the laid-out one.
  if (reachedEnd_ || !marker_->isVisible()) return;
  QWidget* viewport = scroll_->viewport();
  const int markerTop = marker_->mapTo(viewport, QPoint(0, 0)).y();
  // The marker's top is mapped into viewport coordinates. With a viewport 400 high and kEndMargin
  // 8, a top at 405 opens the gate and a top at 409 does not.
  if (markerTop <= viewport->height() + kEndMargin) setReachedEnd();
}

void AgreementView::setReachedEnd() {
  // The gate only opens: nothing resets reachedEnd_, so scrolling back up leaves "I Agree"
  // enabled.
  reachedEnd_ = true;
  hint_->hide();
  agreeButton_->setEnabled(true);
}

// Only the application's quit closes the sheet this way; nothing is recorded then.
void AgreementView::closeEvent(QCloseEvent* event) {
  // Accepted only while the application's quit is under way. Every other close request is ignored.
  if (quitting_) {
    event->accept();
  } else {
    event->ignore();
  }
}

}  // namespace velloran

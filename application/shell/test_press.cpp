/*
 * Lets a child process press a named button from outside. An application-wide event filter watches
 * every top-level window as it is shown. On the next event-loop turn it clicks the first visible,
 * enabled button with that object name, and it does this once per process.
 */
#include "test_press.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace velloran::TestPress {

namespace {

class Presser : public QObject {
 public:
  Presser(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Only top-level windows are checked, and returning false lets every event continue unchanged.
    if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
    auto* window = static_cast<QWidget*>(watched);
    if (!window->isWindow()) return false;
    // Once the window has finished appearing, as a person would see it.
    QTimer::singleShot(0, this, [this, shown = QPointer<QWidget>(window)] {
      // The QPointer becomes null if the window is destroyed before the deferred call runs.
      if (!shown || pressed_) return;
      auto* button = shown->findChild<QAbstractButton*>(name_);
      if (button == nullptr || !button->isVisible() || !button->isEnabled()) return;
      // The flag is set before the click, so a window that the click opens is never pressed again.
      pressed_ = true;
      std::fprintf(stderr, "[test] pressed %s\n", qPrintable(name_));
      std::fflush(stderr);
      button->click();
    });
    return false;
  }

 private:
  QString name_;
  bool pressed_ = false;
};

}  // namespace

void watch() {
  if (!qEnvironmentVariableIsSet("VELLORAN_TEST_PRESS") || qApp == nullptr) return;
  qApp->installEventFilter(new Presser(qEnvironmentVariable("VELLORAN_TEST_PRESS"), qApp));
}

}  // namespace velloran::TestPress

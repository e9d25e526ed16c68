/*
 * Forwards QGuiApplication's state changes, emitting becameActive only when the state becomes
 * Qt::ApplicationActive.
 */
#include "app_activation.hpp"

#include <QGuiApplication>

namespace velloran::platform {

GuiAppActivation::GuiAppActivation(QObject* parent) : AppActivation(parent) {
  auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  // A plain QCoreApplication has no state signal, so no connection is made.
  if (gui == nullptr) return;
  connect(gui, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) emit becameActive();
  });
}

}  // namespace velloran::platform

/*
 * Copies text to the Qt clipboard after clearing it; without a QGuiApplication the call returns
 * before touching the clipboard.
 */
#include "pasteboard.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QString>

namespace velloran::platform {

void SystemPasteboard::setPlainText(const std::string& text) {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return;
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(QString::fromStdString(text));
}

}  // namespace velloran::platform

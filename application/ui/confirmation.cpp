#include "confirmation.hpp"

#include <QLabel>
#include <QMessageBox>

namespace velloran::ui {

void giveMessageRoom(QMessageBox* box) {
  if (!box) return;
  // The message box sizes itself around its title and the narrowest its message can be; a
  // wider message widens the box with it.
  auto* message = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
  if (!message) return;
  message->setMinimumWidth(40 * message->fontMetrics().averageCharWidth());
}

}  // namespace velloran::ui

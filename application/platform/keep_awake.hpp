#pragma once
// Keeping the display awake while the application works unattended (a screenshot run): an
// activity that stops the display from idling to sleep, and a short declaration of user
// activity that wakes a display that has already gone dark. Where the system offers neither,
// both do nothing; nothing waits for them and their failures are ignored.

#include <QString>

namespace velloran::platform {

// Begins an activity, started by the user, that keeps the display from idling to sleep until
// the process ends.
void keepDisplayAwake(const QString& reason);

// Declares user activity for about two seconds, which wakes the display.
void wakeDisplay();

}  // namespace velloran::platform

#pragma once
// How the menu-bar extra's icon answers the pointer on this system. On macOS any click on a
// status item opens its menu by itself. The Linux trays open a tray icon's menu only on a
// right click and merely report a left click, so there the application opens the menu itself.

namespace velloran::platform {

// Whether a plain (left) click on the icon must open its menu by hand.
bool statusItemClickOpensMenu();

}  // namespace velloran::platform

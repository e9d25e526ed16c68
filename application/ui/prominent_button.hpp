#pragma once
// The prominent look of a sheet's main action.

#include "style.hpp"

class QPushButton;

namespace velloran::ui {

// Gives the button the prominent look of a sheet's main action, after the appearance: white
// text on `color` deepened until the text is legible (prominentFill); disabled, a plain
// button face with faint text, so that it never looks pressable; focused, a ring at its edge
// that stands out from the button's colour and from what the button stands on
// (focusRingColor).
void makeProminent(QPushButton* button, SystemColor color);

}  // namespace velloran::ui

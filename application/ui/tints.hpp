#pragma once
// A colour that follows the appearance, as the kit's widgets take it: a label style or a named
// system colour, resolved against the palette at paint time.

#include <QColor>
#include <QPalette>

#include <variant>

#include "style.hpp"

namespace velloran::ui {

// A colour that follows the appearance: a label style or a named system colour.
using Tint = std::variant<LabelStyle, SystemColor>;
// As text and symbols draw it (legible: labelColor, textColor).
QColor resolve(const Tint& tint, const QPalette& palette);
// As dots, bars and other shapes without text fill with it (fillColor, systemColor).
QColor resolveFill(const Tint& tint, const QPalette& palette);

}  // namespace velloran::ui

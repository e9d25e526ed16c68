#pragma once
// The system symbols the pages name ("chevron.right", "checkmark.seal.fill", a category's
// symbol from CategorySpec, ...), drawn from small single-colour drawings of our own kept in
// the application's resources and tinted at draw time.
//
// Every name resolves: a name we have no drawing for gives a visible stand-in (a dashed square
// with a question mark) and one warning in the log, and the kit's tests fail when any name
// the application uses has no drawing. Main thread only (the drawings are cached).

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QString>

#include "tints.hpp"

class QPainter;

namespace velloran::ui::Symbols {

// Whether there is a drawing for this name.
bool contains(const QString& name);

// An icon that draws the symbol in the application palette's text colour at paint time (so
// it follows the appearance; disabled: the disabled text colour; selected: the highlighted
// text colour).
QIcon icon(const QString& name);
// An icon that always draws the symbol in this colour.
QIcon icon(const QString& name, const QColor& color);
// An icon that draws the symbol in a label style or a named system colour as text shows it,
// in the appearance of the moment (a blue link's chevron stays the link's blue after a switch).
QIcon icon(const QString& name, const Tint& tint);

// Draws the symbol in `color`, as large as fits in `rect` and centred in it (for delegates and
// painted badges).
void paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color);

}  // namespace velloran::ui::Symbols

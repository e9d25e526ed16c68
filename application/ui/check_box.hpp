#pragma once

#include <QColor>
#include <QPalette>
#include <QRectF>

class QPainter;

namespace velloran::ui {

// The platform's check box as rows paint it, the same in both appearances: a rounded box
// whose edge stands out from the row, filled with the accent and ticked in white when
// checked; faint when disabled.
void paintCheckBox(QPainter& painter, const QRectF& box, bool checked, bool enabled, const QPalette& palette);
// The colour of an unchecked, enabled box's edge.
QColor checkBoxEdge(const QPalette& palette);

}  // namespace velloran::ui

/*
 * Paints the check box of painted rows from the palette at paint time. Checked boxes take the
 * active accent fill with a white tick; unchecked ones take a light-dependent white fill and an
 * outline.
 */
#include "check_box.hpp"

#include <QPainter>
#include <QPainterPath>

#include "style.hpp"

namespace velloran::ui {

QColor checkBoxEdge(const QPalette& palette) { return labelColor(LabelStyle::tertiary, palette); }

void paintCheckBox(QPainter& p, const QRectF& box, bool checked, bool enabled, const QPalette& palette) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  // Insetting by half a point keeps the one-point outline on pixel centres, so it stays inside the
  // box and looks sharp.
  shape.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 3.5, 3.5);
  if (checked) {
    QColor fill = palette.color(QPalette::Active, QPalette::Highlight);
    if (!enabled) fill.setAlphaF(0.4f);
    p.fillPath(shape, fill);
    QPen tick(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(tick);
    const qreal x = box.left();
    const qreal y = box.top();
    const qreal w = box.width();
    QPainterPath mark;
    // The tick's y offsets are also scaled by the width, so its shape stays in proportion only in
    // a square box.
    mark.moveTo(x + w * 0.24, y + w * 0.52);
    mark.lineTo(x + w * 0.43, y + w * 0.71);
    mark.lineTo(x + w * 0.77, y + w * 0.31);
    p.drawPath(mark);
  } else {
    const bool dark = themeOf(palette) == Theme::dark;
    const QColor fill = dark ? QColor(255, 255, 255, enabled ? 26 : 10) : QColor(255, 255, 255, enabled ? 255 : 120);
    p.fillPath(shape, fill);
    p.setPen(QPen(enabled ? checkBoxEdge(palette) : labelColor(LabelStyle::quaternary, palette), 1));
    p.drawPath(shape);
  }
  p.restore();
}

}  // namespace velloran::ui

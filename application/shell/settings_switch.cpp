#include "settings_switch.hpp"

#include <QPainter>

#include "kit.hpp"

namespace velloran::settings {

Switch::Switch() { setCursor(Qt::PointingHandCursor); }

// Room around the track for the focus ring, a gap away from it.
QSize Switch::sizeHint() const { return QSize(kWidth + 2 * kRingRoom, kHeight + 2 * kRingRoom); }

QSize Switch::minimumSizeHint() const { return sizeHint(); }

bool Switch::hitButton(const QPoint& pos) const { return rect().contains(pos); }

void Switch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) p.setOpacity(0.5);
  const QRectF track(width() - kWidth - kRingRoom, (height() - kHeight) / 2.0, kWidth, kHeight);
  const QColor fill =
      isChecked() ? ui::systemColor(SystemColor::blue, palette()) : ui::labelColor(ui::LabelStyle::tertiary, palette());
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(track, kHeight / 2.0, kHeight / 2.0);
  const qreal knob = kHeight - 4;
  const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
  p.setBrush(Qt::white);
  p.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
  p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
  if (hasFocus()) {
    // A gap of the window's colour between the track and the ring, so that the ring stands
    // out on its own, whatever the track's colour.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(ui::focusRingColor(palette()), 2));
    p.drawRoundedRect(track.adjusted(-2.5, -2.5, 2.5, 2.5), kHeight / 2.0 + 2.5, kHeight / 2.0 + 2.5);
  }
}

}  // namespace velloran::settings

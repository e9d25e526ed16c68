#include "settings_switch.hpp"

#include <QPainter>

#include "kit.hpp"

namespace velloran::settings {

Switch::Switch() { setCursor(Qt::PointingHandCursor); }

QSize Switch::sizeHint() const { return QSize(kWidth + 2, kHeight + 2); }

QSize Switch::minimumSizeHint() const { return sizeHint(); }

bool Switch::hitButton(const QPoint& pos) const { return rect().contains(pos); }

void Switch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) p.setOpacity(0.5);
  const QRectF track(width() - kWidth - 1, (height() - kHeight) / 2.0, kWidth, kHeight);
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
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
    p.drawRoundedRect(track.adjusted(-1, -1, 1, 1), kHeight / 2.0 + 1, kHeight / 2.0 + 1);
  }
}

}  // namespace velloran::settings

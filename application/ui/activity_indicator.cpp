/*
 * Animates an indeterminate progress ring of eight spokes. The widget's timer runs only between
 * show and hide; each 100 ms tick advances the step modulo eight and repaints. paintEvent passes
 * that step to the free paint function, which delegates can also call with steps of their own.
 */
#include "activity_indicator.hpp"

#include <QPainter>

#include <algorithm>

#include "style.hpp"

namespace velloran::ui {

namespace {
constexpr int kSpokes = 8;
}

ActivityIndicator::ActivityIndicator(int size, QWidget* parent) : QWidget(parent), size_(size) {
  setFixedSize(size, size);
  timer_.setInterval(100);
  connect(&timer_, &QTimer::timeout, this, [this] {
    step_ = (step_ + 1) % kSpokes;
    update();
  });
}

void ActivityIndicator::showEvent(QShowEvent*) { timer_.start(); }
void ActivityIndicator::hideEvent(QHideEvent*) { timer_.stop(); }

void ActivityIndicator::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintActivityIndicator(p, QRectF(rect()), step_, labelColor(LabelStyle::primary, palette()));
}

void paintActivityIndicator(QPainter& painter, const QRectF& rect, int step, const QColor& ink) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(rect.center());
  const double size = std::min(rect.width(), rect.height());
  const double radius = size / 2.0;
  for (int i = 0; i < kSpokes; ++i) {
    // The spoke at the current step is the darkest; the ones behind it fade out.
    const int age = ((step - i) % kSpokes + kSpokes) % kSpokes;
    QColor color = ink;
    // Opacity falls linearly from 0.75 at age 0 to 0.15 at age 7: at step 2, spoke 5 has age 5 and
    // alpha 0.75 − 0.6·5/7 ≈ 0.32.
    color.setAlphaF(static_cast<float>(0.75 - 0.6 * age / (kSpokes - 1)));
    painter.setPen(QPen(color, std::max(1.5, size / 9.0), Qt::SolidLine, Qt::RoundCap));
    painter.save();
    // Subtracting 90 degrees makes spoke 0 point straight up, because Qt's y axis points down.
    painter.rotate(360.0 * i / kSpokes - 90);
    painter.drawLine(QPointF(radius * 0.45, 0), QPointF(radius * 0.9, 0));
    painter.restore();
  }
  painter.restore();
}

}  // namespace velloran::ui

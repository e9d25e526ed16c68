/*
 * Fills a one-pixel-high line in the separator colour, from the indent to the widget's right edge.
 */
#include "hairline.hpp"

#include <QPainter>

#include "style.hpp"

namespace velloran::ui {

Hairline::Hairline(QWidget* parent, int indent) : QWidget(parent), indent_(indent) { setFixedHeight(1); }

void Hairline::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(QRect(indent_, 0, width() - indent_, 1), separatorColor(palette()));
}

}  // namespace velloran::ui

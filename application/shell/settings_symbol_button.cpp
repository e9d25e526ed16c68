/*
 * Paints a symbol centred in a square of size_ pixels, in the secondary label colour, or in the
 * primary one while pressed.
 */
#include "settings_symbol_button.hpp"

#include <QPainter>

#include "kit.hpp"

namespace velloran::settings {

SymbolButton::SymbolButton(const QString& symbol, int size, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), size_(size) {
  setCursor(Qt::PointingHandCursor);
  // The button is reached by Tab only; a click does not take focus away from where it was.
  setFocusPolicy(Qt::TabFocus);
}

QSize SymbolButton::sizeHint() const { return QSize(size_ + 4, size_ + 4); }

void SymbolButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor color = ui::labelColor(ui::LabelStyle::secondary, palette());
  if (isDown()) color = ui::labelColor(ui::LabelStyle::primary, palette());
  const QRectF square((width() - size_) / 2.0, (height() - size_) / 2.0, size_, size_);
  ui::Symbols::paint(painter, square, symbol_, color);
}

}  // namespace velloran::settings

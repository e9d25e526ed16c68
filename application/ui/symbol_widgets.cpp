/*
 * Builds symbol widgets on Symbols::paint. SymbolView keeps a symbol name, a square size and a
 * Tint, and turns the tint into a colour against its own palette on every paint, so a palette
 * change shows at the next repaint. SymbolLabel puts a SymbolView beside a QLabel in one row,
 * gives both the same tint, and sizes the symbol from the label's font. paintSymbolTile draws a
 * rounded gradient tile with a white symbol at its centre, and SymbolTile paints that over its
 * whole fixed square.
 */
#include "symbol_widgets.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "symbols.hpp"

namespace velloran::ui {

SymbolView::SymbolView(const QString& symbol, int size, Tint tint, QWidget* parent)
    : QWidget(parent), symbol_(symbol), size_(size), tint_(tint) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // Fixed policy plus a fixed size make the minimum and maximum the same square, so no layout can
  // stretch or squash the symbol.
  setFixedSize(size, size);
}

void SymbolView::setSymbol(const QString& symbol) {
  symbol_ = symbol;
  update();
}

void SymbolView::setTint(Tint tint) {
  tint_ = tint;
  update();
}

void SymbolView::setSymbolSize(int size) {
  size_ = size;
  setFixedSize(size, size);
}

void SymbolView::setOnSelection(bool onSelection) {
  // Setting the same state again returns early and skips the repaint.
  if (onSelection == onSelection_) return;
  onSelection_ = onSelection;
  update();
}

// A Tint that is a SystemColor goes through symbolOnSelection on a selected row, while a
// LabelStyle switches to the palette's HighlightedText.
QColor SymbolView::color() const {
  QColor color = resolve(tint_, palette());
  if (onSelection_) {
    const auto* system = std::get_if<SystemColor>(&tint_);
    color = system ? symbolOnSelection(*system, palette()) : palette().color(QPalette::HighlightedText);
  }
  // Disabled keeps 40% of the alpha the colour had, so an opaque 1.0 becomes 0.4.
  if (!isEnabled()) color.setAlphaF(color.alphaF() * 0.4f);
  return color;
}

void SymbolView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  Symbols::paint(p, rect(), symbol_, color());
}

SymbolLabel::SymbolLabel(const QString& symbol, const QString& text, QWidget* parent)
    : QWidget(parent), symbol_(new SymbolView(symbol, 14)), label_(new QLabel(text)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  row->addWidget(symbol_, 0, Qt::AlignVCenter);
  row->addWidget(label_, 1);
  label_->setTextFormat(Qt::PlainText);  // names from the disk among its words, never markup
  // This runs after the 14 passed to SymbolView and replaces it: body is 13 px, and qRound(13 *
  // 1.15) = qRound(14.95) gives 15.
  setTextStyle(TextStyle::body);
  setTint(LabelStyle::primary);
}

void SymbolLabel::setText(const QString& text) { label_->setText(text); }

void SymbolLabel::setTint(Tint tint) {
  symbol_->setTint(tint);
  // Tint holds either a LabelStyle or a SystemColor, so when the first test fails std::get reaches
  // the SystemColor and does not throw.
  if (const auto* style = std::get_if<LabelStyle>(&tint)) {
    setLabelStyle(label_, *style);
  } else {
    setTextColor(label_, std::get<SystemColor>(tint));
  }
}

void SymbolLabel::setTextStyle(TextStyle style, std::optional<QFont::Weight> weight) {
  const QFont f = ui::font(style, weight);
  label_->setFont(f);
  // Symbols sit a little taller than the capitals beside them.
  symbol_->setSymbolSize(qRound(f.pixelSize() * 1.15));
}

void paintSymbolTile(QPainter& painter, const QRectF& tile, const QString& symbol, const QColor& color,
                     qreal cornerRadius, qreal glyph) {
  // save and restore keep the antialiasing hint from reaching the caller's painter.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(tile, cornerRadius, cornerRadius);
  painter.fillPath(shape, gradient(color, tile));
  // The glyph square is centred on the tile. A 40-wide tile at 0,0 with glyph 20 gives the
  // rectangle 10,10,20,20.
  const QRectF glyphRect(tile.center().x() - glyph / 2, tile.center().y() - glyph / 2, glyph, glyph);
  Symbols::paint(painter, glyphRect, symbol, Qt::white);
  painter.restore();
}

SymbolTile::SymbolTile(const QString& symbol, SystemColor color, int side, qreal cornerRadius, qreal glyph,
                       QWidget* parent)
    : QWidget(parent), symbol_(symbol), color_(color), side_(side), radius_(cornerRadius), glyph_(glyph) {
  setFixedSize(side, side);
}

void SymbolTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The colour is looked up in the current palette on every paint, so the tile follows a change of
  // appearance.
  paintSymbolTile(p, QRectF(rect()), symbol_, systemColor(color_, palette()), radius_, glyph_);
}

}  // namespace velloran::ui

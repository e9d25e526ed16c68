#include "widgets.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "symbols.hpp"

namespace velloran::ui {

QColor resolve(const Tint& tint, const QPalette& palette) {
  if (const auto* style = std::get_if<LabelStyle>(&tint)) return labelColor(*style, palette);
  return systemColor(std::get<SystemColor>(tint), palette);
}

// ---- ElidedLabel

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  updateGeometry();
  update();
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode) {
  mode_ = mode;
  update();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment) {
  alignment_ = alignment;
  update();
}

QString ElidedLabel::displayedText() const {
  return fontMetrics().elidedText(text_, mode_, contentsRect().width());
}

QSize ElidedLabel::sizeHint() const {
  const QMargins m = contentsMargins();
  return QSize(fontMetrics().horizontalAdvance(text_) + m.left() + m.right(),
               fontMetrics().height() + m.top() + m.bottom());
}

QSize ElidedLabel::minimumSizeHint() const {
  const QMargins m = contentsMargins();
  return QSize(fontMetrics().horizontalAdvance(QStringLiteral("…")) + m.left() + m.right(),
               fontMetrics().height() + m.top() + m.bottom());
}

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
  p.drawText(contentsRect(), static_cast<int>(alignment_) | Qt::TextSingleLine, displayedText());
}

// ---- SymbolView

SymbolView::SymbolView(const QString& symbol, int size, Tint tint, QWidget* parent)
    : QWidget(parent), symbol_(symbol), size_(size), tint_(tint) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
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

void SymbolView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QColor color = resolve(tint_, palette());
  if (!isEnabled()) color.setAlphaF(color.alphaF() * 0.4f);
  Symbols::paint(p, rect(), symbol_, color);
}

// ---- SymbolLabel

SymbolLabel::SymbolLabel(const QString& symbol, const QString& text, QWidget* parent)
    : QWidget(parent), symbol_(new SymbolView(symbol, 14)), label_(new QLabel(text)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  row->addWidget(symbol_, 0, Qt::AlignVCenter);
  row->addWidget(label_, 1);
  setTextStyle(TextStyle::body);
  setTint(LabelStyle::primary);
}

void SymbolLabel::setText(const QString& text) { label_->setText(text); }
QString SymbolLabel::text() const { return label_->text(); }
void SymbolLabel::setSymbol(const QString& symbol) { symbol_->setSymbol(symbol); }
QString SymbolLabel::symbol() const { return symbol_->symbol(); }

void SymbolLabel::setTint(Tint tint) {
  symbol_->setTint(tint);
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

// ---- Symbol tiles

void paintSymbolTile(QPainter& painter, const QRectF& tile, const QString& symbol, const QColor& color,
                     qreal cornerRadius, qreal glyph) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(tile, cornerRadius, cornerRadius);
  painter.fillPath(shape, gradient(color, tile));
  const QRectF glyphRect(tile.center().x() - glyph / 2, tile.center().y() - glyph / 2, glyph, glyph);
  Symbols::paint(painter, glyphRect, symbol, Qt::white);
  painter.restore();
}

SymbolTile::SymbolTile(const QString& symbol, SystemColor color, int side, qreal cornerRadius, qreal glyph,
                       QWidget* parent)
    : QWidget(parent), symbol_(symbol), color_(color), side_(side), radius_(cornerRadius), glyph_(glyph) {
  setFixedSize(side, side);
}

void SymbolTile::setSymbol(const QString& symbol, SystemColor color) {
  symbol_ = symbol;
  color_ = color;
  update();
}

void SymbolTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintSymbolTile(p, QRectF(rect()), symbol_, systemColor(color_, palette()), radius_, glyph_);
}

// ---- ContentUnavailableView

ContentUnavailableView::ContentUnavailableView(const QString& title, const QString& symbol, const QString& description,
                                               QWidget* parent)
    : QWidget(parent),
      symbol_(new SymbolView(symbol, 44, LabelStyle::secondary)),
      title_(new QLabel(title)),
      description_(new QLabel(description)),
      actions_(new QWidget),
      actionsLayout_(new QHBoxLayout(actions_)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(8);
  column->addStretch(1);
  column->addWidget(symbol_, 0, Qt::AlignHCenter);
  column->addSpacing(6);

  title_->setAlignment(Qt::AlignHCenter);
  title_->setWordWrap(true);
  ui::setTextStyle(title_, TextStyle::title2, QFont::Bold);
  setLabelStyle(title_, LabelStyle::primary);
  column->addWidget(title_);

  description_->setAlignment(Qt::AlignHCenter);
  description_->setWordWrap(true);
  description_->setMaximumWidth(420);
  ui::setTextStyle(description_, TextStyle::body);
  setLabelStyle(description_, LabelStyle::secondary);
  description_->setVisible(!description.isEmpty());
  column->addWidget(description_);  // no alignment: it takes the width and wraps to it

  actionsLayout_->setContentsMargins(0, 8, 0, 0);
  actionsLayout_->setSpacing(8);
  actions_->setVisible(false);
  column->addWidget(actions_, 0, Qt::AlignHCenter);
  column->addStretch(1);
}

void ContentUnavailableView::setTitle(const QString& title) { title_->setText(title); }
void ContentUnavailableView::setSymbol(const QString& symbol) { symbol_->setSymbol(symbol); }

void ContentUnavailableView::setDescription(const QString& description) {
  description_->setText(description);
  description_->setVisible(!description.isEmpty());
}

QString ContentUnavailableView::title() const { return title_->text(); }
QString ContentUnavailableView::description() const { return description_->text(); }
QString ContentUnavailableView::symbol() const { return symbol_->symbol(); }

QPushButton* ContentUnavailableView::addAction(const QString& text) {
  auto* button = new QPushButton(text);
  actionsLayout_->addWidget(button);
  actions_->setVisible(true);
  return button;
}

// ---- ActivityIndicator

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
    color.setAlphaF(static_cast<float>(0.75 - 0.6 * age / (kSpokes - 1)));
    painter.setPen(QPen(color, std::max(1.5, size / 9.0), Qt::SolidLine, Qt::RoundCap));
    painter.save();
    painter.rotate(360.0 * i / kSpokes - 90);
    painter.drawLine(QPointF(radius * 0.45, 0), QPointF(radius * 0.9, 0));
    painter.restore();
  }
  painter.restore();
}

Hairline::Hairline(QWidget* parent, int indent) : QWidget(parent), indent_(indent) { setFixedHeight(1); }

void Hairline::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(QRect(indent_, 0, width() - indent_, 1), separatorColor(palette()));
}

}  // namespace velloran::ui

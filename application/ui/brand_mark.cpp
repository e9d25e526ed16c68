/*
 * Paints the logo as a capsule track with three coloured segments, followed by the wordmark, all
 * drawn in unscaled units and enlarged by the painter. sizeHint and paintEvent share the bar
 * constants and the wordmark font, so the hint matches what is drawn. The first construction
 * installs an accessibility factory that gives every BrandMark an unnamed, invisible element.
 */
#include "brand_mark.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QPainterPath>

#include "style.hpp"
#include "typography.hpp"

namespace velloran::ui {
namespace {

// What assistive technology sees of the mark: an invisible element without a name, so screen
// readers pass over it.
class HiddenAccessible final : public QAccessibleWidget {
 public:
  explicit HiddenAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.invisible = true;
    s.focusable = false;
    return s;
  }
  QString text(QAccessible::Text) const override { return QString(); }
};

// Answers only for BrandMark widgets; for any other object it returns null, so Qt falls back to
// its other factories.
QAccessibleInterface* hiddenMarkFactory(const QString& className, QObject* object) {
  if (className == QLatin1String("velloran::ui::BrandMark") && object && object->isWidgetType())
    return new HiddenAccessible(static_cast<QWidget*>(object));
  return nullptr;
}

}  // namespace

BrandMark::BrandMark(QWidget* parent) : QWidget(parent) {
  // A function-local static runs its initializer once, so the factory is installed on the first
  // construction and never again.
  static const bool factoryInstalled = [] {
    QAccessible::installFactory(hiddenMarkFactory);
    return true;
  }();
  Q_UNUSED(factoryInstalled);
  setFocusPolicy(Qt::NoFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString BrandMark::wordmark() const { return tr("Velloran"); }

QFont BrandMark::wordmarkFont() const { return systemFont(14, QFont::DemiBold); }

QSize BrandMark::sizeHint() const {
  const QFontMetricsF metrics(wordmarkFont());
  const qreal width = kBarWidth + kSpacing + metrics.horizontalAdvance(wordmark());
  const qreal height = std::max(kBarHeight, metrics.height());
  // Scales the unscaled extent and rounds up: a 60-point wordmark at scale 1.3 gives (40 + 8 + 60)
  // × 1.3 = 140.4, hence 141.
  return QSize(qCeil(width * scale_), qCeil(height * scale_));
}

void BrandMark::setScale(qreal scale) {
  // Zero or negative scales are ignored, and an unchanged scale skips the relayout and repaint.
  if (scale <= 0 || qFuzzyCompare(scale, scale_)) return;
  scale_ = scale;
  updateGeometry();
  update();
}

void BrandMark::paintMiniBar(QPainter& painter, QPointF origin, const QPalette& palette) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF frame(origin, QSizeF(kBarWidth, kBarHeight));
  QPainterPath capsule;
  capsule.addRoundedRect(frame, kBarHeight / 2, kBarHeight / 2);
  // Clipping to the capsule rounds the first segment's left end to the track's own curve.
  painter.setClipPath(capsule);
  painter.fillPath(capsule, labelColor(LabelStyle::quaternary, palette));

  struct Segment {
    SystemColor color;
    qreal width;
  };
  constexpr Segment segments[] = {{SystemColor::teal, 11}, {SystemColor::green, 7}, {SystemColor::purple, 5}};
  constexpr qreal spacing = 1.5;
  constexpr qreal radius = 1.5;
  qreal x = frame.left();
  for (const Segment& s : segments) {
    QPainterPath piece;
    piece.addRoundedRect(QRectF(x, frame.top(), s.width, kBarHeight), radius, radius);
    painter.fillPath(piece, systemColor(s.color, palette));
    // The segments start at x = 0, 12.5 and 21 and end at 26, leaving the rest of the 40-point
    // track bare.
    x += s.width + spacing;
  }
  painter.restore();
}

void BrandMark::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.scale(scale_, scale_);
  // Dividing the widget size by the scale gives an area in the same unscaled units as sizeHint.
  const QRectF area(QPointF(0, 0), QSizeF(size()) / scale_);
  paintMiniBar(p, QPointF(area.left(), area.center().y() - kBarHeight / 2), palette());

  p.setFont(wordmarkFont());
  p.setPen(labelColor(LabelStyle::primary, palette()));
  const QRectF text(area.left() + kBarWidth + kSpacing, area.top(), area.width() - kBarWidth - kSpacing, area.height());
  p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, wordmark());
}

}  // namespace velloran::ui

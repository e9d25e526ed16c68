/*
 * Replaces a header's sort arrow with a stroked chevron. useSortChevrons gives one header its own
 * proxy style over the application's style, parented to the header so the style goes with it. The
 * proxy leaves every primitive to the base style except the header sort arrow drawn for a
 * QHeaderView, where it reads the order from the header and strokes a chevron 8 wide and 4 high,
 * centred in the option's rectangle, in the palette's secondary label colour.
 */
#include "sort_chevrons.hpp"

#include <QHeaderView>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleOption>

#include "style.hpp"

namespace velloran::ui {

namespace {

class SortChevronStyle final : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    const auto* header = qobject_cast<const QHeaderView*>(widget);
    if (element != PE_IndicatorHeaderArrow || !header) {
      QProxyStyle::drawPrimitive(element, option, painter, widget);
      return;
    }
    // The header knows the order; the option's own up and down differ between styles.
    const bool ascending = header->sortIndicatorOrder() == Qt::AscendingOrder;
    const QRectF r(option->rect);
    const qreal w = 8;
    const qreal h = 4;
    const QPointF c = r.center();
    QPainterPath chevron;
    if (ascending) {
      // Ascending puts the apex at the top: around a centre of (50, 10) the points are (46, 12),
      // (50, 8) and (54, 12).
      chevron.moveTo(c.x() - w / 2, c.y() + h / 2);
      chevron.lineTo(c.x(), c.y() - h / 2);
      chevron.lineTo(c.x() + w / 2, c.y() + h / 2);
    } else {
      chevron.moveTo(c.x() - w / 2, c.y() - h / 2);
      chevron.lineTo(c.x(), c.y() + h / 2);
      chevron.lineTo(c.x() + w / 2, c.y() - h / 2);
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(
        QPen(labelColor(LabelStyle::secondary, option->palette), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(chevron);
    painter->restore();
  }
};

}  // namespace

void useSortChevrons(QHeaderView* header) {
  if (!header) return;
  auto* style = new SortChevronStyle;  // over the application's style
  // setStyle does not take ownership of the style, so the header is made its parent.
  style->setParent(header);
  header->setStyle(style);
}

}  // namespace velloran::ui

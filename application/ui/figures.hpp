#pragma once
// Figures: sizes, counts and shares are never shortened or cut off. A figure label keeps the
// width of its whole text (a plain QLabel does), and painted figures are drawn whole by
// paintFigure. Marking a label (its property "velloranFigure") lets a test find every figure
// on screen and check that it lies wholly inside what can be seen of it.

#include <QRect>
#include <QString>

#include <functional>

class QPainter;
class QWidget;

namespace velloran::ui {

// Marks a label as a figure.
void markFigure(QWidget* label);

// Draws a figure's text, whole, aligned in `rect` (Qt::AlignRight | Qt::AlignVCenter, ...).
void paintFigure(QPainter& painter, const QRect& rect, int flags, const QString& text);

// What a test watches: each painted figure with the rectangle it was given and the one its
// text takes, in the painter's logical coordinates. One probe at a time; none in the product.
using FigureProbe =
    std::function<void(const QPainter& painter, const QRect& given, const QRect& taken, const QString& text)>;
void setFigureProbe(FigureProbe probe);

}  // namespace velloran::ui

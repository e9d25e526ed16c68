/*
 * Marks figure labels with a widget property and draws painted figures as a single unclipped line.
 * Each painted figure is also reported to the process-wide probe when one is set.
 */
#include "figures.hpp"

#include <QPainter>
#include <QVariant>
#include <QWidget>

namespace velloran::ui {

namespace {
constexpr const char* kFigureProperty = "velloranFigure";
FigureProbe& figureProbe() {
  static FigureProbe probe;
  return probe;
}
}  // namespace

void markFigure(QWidget* label) {
  if (label) label->setProperty(kFigureProperty, true);
}

void paintFigure(QPainter& painter, const QRect& rect, int flags, const QString& text) {
  const int whole = flags | Qt::TextSingleLine | Qt::TextDontClip;
  painter.drawText(rect, whole, text);
  // An empty function tests false, so setting an empty probe turns the reporting off.
  if (const FigureProbe& probe = figureProbe()) {
    probe(painter, rect, painter.fontMetrics().boundingRect(rect, whole, text), text);
  }
}

void setFigureProbe(FigureProbe probe) { figureProbe() = std::move(probe); }

}  // namespace velloran::ui

#include "sheet_edge.hpp"

#include <QChildEvent>
#include <QEvent>
#include <QPainter>

#include "style.hpp"

namespace velloran::ui {

SheetEdge::SheetEdge(QWidget* sheet) : QWidget(sheet) {
  setObjectName(QStringLiteral("sheetEdge"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  setGeometry(sheet->rect());
  sheet->installEventFilter(this);
  raise();
}

QColor SheetEdge::color(const QPalette& palette) {
  // Darker than the light window and content colours, lighter than the dark ones.
  return themeOf(palette) == Theme::dark ? QColor(255, 255, 255, 56) : QColor(0, 0, 0, 72);
}

bool SheetEdge::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parent()) {
    if (event->type() == QEvent::Resize) {
      setGeometry(parentWidget()->rect());
    } else if (event->type() == QEvent::ChildAdded) {
      // A child made later would lie above the line.
      const QObject* child = static_cast<QChildEvent*>(event)->child();
      if (child != this && child->isWidgetType()) raise();
    }
  }
  return QWidget::eventFilter(watched, event);
}

void SheetEdge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(QPen(color(palette()), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace velloran::ui

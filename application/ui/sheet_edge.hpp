#pragma once
// The edge of a sheet against the window behind it. A sheet here is a window of its own with
// no shadow, filled with the window colour: in the light appearance nothing tells it from a
// page of that colour behind it. A one-point line around it, drawn over whatever it holds, in a
// colour that stands apart from the window and the content colours of either appearance, gives
// it the edge.

#include <QColor>
#include <QPalette>
#include <QWidget>

namespace velloran::ui {

class SheetEdge final : public QWidget {
 public:
  // Draws the edge around `sheet` from now on: it follows the sheet's size and stays above
  // every child the sheet is given later. It takes no clicks and no focus.
  explicit SheetEdge(QWidget* sheet);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // The line's colour in this palette's appearance.
  static QColor color(const QPalette& palette);
};

}  // namespace velloran::ui

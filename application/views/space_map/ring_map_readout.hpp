#pragma once
// The readout in the space map's hole: centred lines whose content depends on what the pointer
// is over. It is painted inside the hole's circle: each line is as wide as the circle is at its
// height (never wider than 92 % of the hole), a text takes at most two lines and the second
// ends in an ellipsis when the text goes on; a figure is drawn whole. The pointer passes
// through it to the map, which shows its hover texts. Assistive technology reads the lines
// whole, one to a line, as the readout's accessible name.

#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>

#include <vector>

#include "style.hpp"

namespace velloran::space_map {

// A line of the readout as drawn: its text (shortened where it did not fit) and where it
// stands, and the readout line it shows.
struct ReadoutLine {
  QString text;
  QRect rect;
  int source = 0;
};

class Readout final : public QWidget {
 public:
  struct Line {
    QString text;
    QFont font;
    ui::LabelStyle style = ui::LabelStyle::primary;
    int maxLines = 2;
    bool elideMiddle = false;  // one line, shortened in the middle (a path)
    QString help;              // hover text
    bool figure = false;       // a size: drawn whole, never shortened
  };

  explicit Readout(QWidget* parent);

  void setLines(std::vector<Line> lines);

  // The hole: a circle of this radius around the widget's centre; the lines are at most
  // `maxWidth` wide.
  void setHole(double radius, int maxWidth);

  // The hover text of the line at this point (in the readout's coordinates), if any.
  QString helpAt(QPoint point) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Places the lines: their heights decide where they stand, where they stand decides how wide
  // the circle lets them be, and that decides how many lines a text takes. A text that needs
  // fewer lines than allowed frees height for the others, so a few rounds settle it.
  void layOut();

  static constexpr int kSpacing = 3;
  std::vector<Line> lines_;
  std::vector<ReadoutLine> placed_;
  double radius_ = 0;
  int maxWidth_ = 0;
};

}  // namespace velloran::space_map

/*
 * Paints the ring map's readout lines centred in the hole, fitting each line to the width of the
 * circle at its height. setLines and setHole both store their input and call layOut, which turns
 * the Lines into placed_ rectangles. paintEvent draws placed_, and helpAt finds the help text of
 * the placed line under a point.
 */
#include "ring_map_readout.hpp"

#include <QFontMetrics>
#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <cmath>

#include "kit.hpp"

namespace velloran::space_map {

namespace {

int lineHeight(const QFont& font) { return QFontMetrics(font).lineSpacing(); }

}  // namespace

Readout::Readout(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ringReadout"));
  setAttribute(Qt::WA_TransparentForMouseEvents);  // the map judges the pointer, hole included
}

void Readout::setLines(std::vector<Line> lines) {
  lines_ = std::move(lines);
  // The painted lines are no labels a screen reader could find: the readout says them itself.
  QStringList said;
  for (const Line& line : lines_) said << line.text;
  setAccessibleName(said.join(QLatin1Char('\n')));
  layOut();
}

void Readout::setHole(double radius, int maxWidth) {
  radius_ = radius;
  maxWidth_ = maxWidth;
  // The side is the diameter rounded up; for example, a radius of 120.4 gives 241.
  const int side = static_cast<int>(std::ceil(2 * radius));
  setFixedSize(side, side);
  layOut();
}

QString Readout::helpAt(QPoint point) const {
  for (const ReadoutLine& p : placed_)
    if (p.rect.contains(point)) return lines_[static_cast<size_t>(p.source)].help;
  return QString();
}

void Readout::paintEvent(QPaintEvent*) {
  QPainter p(this);
  for (const ReadoutLine& placed : placed_) {
    const Line& line = lines_[static_cast<size_t>(placed.source)];
    p.setFont(line.font);
    p.setPen(ui::labelColor(line.style, palette()));
    if (line.figure) {
      ui::paintFigure(p, placed.rect, Qt::AlignCenter, placed.text);
    } else {
      p.drawText(placed.rect, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip, placed.text);
    }
  }
}

void Readout::layOut() {
  placed_.clear();
  // With no lines or no hole nothing is placed, and the readout paints blank.
  if (lines_.empty() || radius_ <= 0) {
    update();
    return;
  }
  const double inset = 4;  // clear of the ring's inner edge
  const double r = std::max(0.0, radius_ - inset);
  std::vector<int> counts;
  // An empty text takes no line at all.
  for (const Line& line : lines_)
    counts.push_back(line.text.isEmpty() ? 0 : line.elideMiddle || line.figure ? 1 : std::max(1, line.maxLines));
  const auto spacingAfter = [&](size_t i) { return counts[i] > 0 && i + 1 < lines_.size() ? kSpacing : 0; };
  std::vector<std::vector<QString>> texts(lines_.size());
  // When wrapping needs fewer lines than counted, the block shrinks and is centred again, which
  // changes each row's chord. Up to four rounds recompute the widths.
  for (int round = 0; round < 4; ++round) {
    int total = 0;
    for (size_t i = 0; i < lines_.size(); ++i) total += counts[i] * lineHeight(lines_[i].font) + spacingAfter(i);
    double y = -total / 2.0;  // from the centre
    bool settled = true;
    for (size_t i = 0; i < lines_.size(); ++i) {
      const Line& line = lines_[i];
      const int h = lineHeight(line.font);
      std::vector<int> widths;
      for (int k = 0; k < counts[i]; ++k) {
        const double y0 = y + k * h;
        // Each row gets the circle's chord at its edge farther from the centre. For example, with
        // r 100 and a row from 30 to 50, far is 50 and the chord is 2 * sqrt(10000 - 2500) ≈ 173,
        // capped by maxWidth_.
        const double far = std::max(std::abs(y0), std::abs(y0 + h));
        const double chord = far < r ? 2 * std::sqrt(r * r - far * far) : 0;
        widths.push_back(std::max(0, std::min(maxWidth_, static_cast<int>(std::floor(chord)))));
      }
      std::vector<QString> shown;
      if (counts[i] == 0) {
        texts[i].clear();
        continue;
      }
      if (line.figure) {
        shown = {line.text};
      } else if (line.elideMiddle) {
        shown = {QFontMetrics(line.font).elidedText(line.text, Qt::ElideMiddle, widths.front())};
      } else {
        const ui::ElidedLines wrapped = ui::elidedLines(line.text, line.font, widths, counts[i]);
        shown.assign(wrapped.lines.begin(), wrapped.lines.end());
        if (shown.empty()) shown = {QString()};
      }
      // Counts only ever shrink, so the rounds converge or stop at four.
      if (static_cast<int>(shown.size()) < counts[i]) {
        counts[i] = static_cast<int>(shown.size());
        settled = false;
      }
      texts[i] = std::move(shown);
      y += counts[i] * h + spacingAfter(i);
    }
    if (settled) break;
  }
  // Place them (a round that did not settle leaves the last counts, which only shrank).
  const QPointF centre(width() / 2.0, height() / 2.0);
  int total = 0;
  for (size_t i = 0; i < lines_.size(); ++i)
    total += static_cast<int>(texts[i].size()) * lineHeight(lines_[i].font) + spacingAfter(i);
  double y = centre.y() - total / 2.0;
  for (size_t i = 0; i < lines_.size(); ++i) {
    const int h = lineHeight(lines_[i].font);
    for (const QString& text : texts[i]) {
      // The rectangle is the text's advance plus 2 for figures and plus 1 otherwise, centred
      // horizontally on the hole.
      const int w = lines_[i].figure ? QFontMetrics(lines_[i].font).horizontalAdvance(text) + 2
                                     : QFontMetrics(lines_[i].font).horizontalAdvance(text) + 1;
      placed_.push_back(
          {text, QRect(static_cast<int>(std::round(centre.x() - w / 2.0)), static_cast<int>(std::round(y)), w, h),
           static_cast<int>(i)});
      y += h;
    }
    y += spacingAfter(i);
  }
  update();
}

}  // namespace velloran::space_map

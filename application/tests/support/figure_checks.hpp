#pragma once
// Checks that every figure on screen (a size, a count, a share) can be read whole: a figure
// label is as wide and as tall as its text and lies inside its window and inside every widget
// around it, and a figure a list paints lies inside the place it was given and inside what
// can be seen of the list. Only a scroll area's own direction of scrolling may hide part of a
// figure: that part is brought into view by scrolling. A scroll area whose bar is switched off
// in a direction cannot be scrolled that way by the user, so there the figure must fit.

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStringList>
#include <QTextDocument>
#include <QTextLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "kit.hpp"
#include "shown_text.hpp"

namespace velloran_test {

// Whether the page marked this widget as a figure (ui::markFigure).
inline bool isFigure(const QWidget* widget) { return widget && widget->property("velloranFigure").toBool(); }

// Whether the scroll area whose viewport is `widget` scrolls content into view that way.
inline bool scrollsHorizontally(const QWidget* widget) {
  const auto* area =
      widget->parentWidget() ? qobject_cast<const QAbstractScrollArea*>(widget->parentWidget()) : nullptr;
  return area && area->viewport() == widget && area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff &&
         area->horizontalScrollBar()->maximum() > 0;
}

inline bool scrollsVertically(const QWidget* widget) {
  const auto* area =
      widget->parentWidget() ? qobject_cast<const QAbstractScrollArea*>(widget->parentWidget()) : nullptr;
  return area && area->viewport() == widget && area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff &&
         area->verticalScrollBar()->maximum() > 0;
}

// Why `rect` (in `widget`'s coordinates) is not wholly visible in `window`, or an empty text.
// A part scrolled out of sight along a scrolling direction counts as visible.
inline QString outsideVisibleArea(const QWidget* widget, QRect rect, const QWidget* window) {
  const QWidget* at = widget;
  while (at) {
    const QRect bounds = at->rect();
    const bool h = scrollsHorizontally(at);
    const bool v = scrollsVertically(at);
    const bool fitsH = h || (rect.left() >= bounds.left() && rect.right() <= bounds.right());
    const bool fitsV = v || (rect.top() >= bounds.top() && rect.bottom() <= bounds.bottom());
    if (!fitsH || !fitsV) {
      return QStringLiteral("(%1,%2 %3x%4) reaches out of %5 \"%6\" (%7x%8)")
          .arg(rect.x())
          .arg(rect.y())
          .arg(rect.width())
          .arg(rect.height())
          .arg(QString::fromLatin1(at->metaObject()->className()), at->objectName())
          .arg(bounds.width())
          .arg(bounds.height());
    }
    // Beyond a scrolling viewport only its visible part matters further out.
    if (h) {
      rect.setLeft(std::max(rect.left(), bounds.left()));
      rect.setRight(std::min(rect.right(), bounds.right()));
    }
    if (v) {
      rect.setTop(std::max(rect.top(), bounds.top()));
      rect.setBottom(std::min(rect.bottom(), bounds.bottom()));
    }
    if (rect.isEmpty()) return QString();  // scrolled out of sight
    if (at == window || at->isWindow()) break;
    rect.translate(at->pos());
    at = at->parentWidget();
  }
  return QString();
}

// The figure labels of `window` on screen that cannot be read whole.
inline QStringList figureLabelFaults(QWidget* window) {
  QStringList faults;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (!isFigure(w) || !w->isVisibleTo(window) || w->window() != window) continue;
    auto* label = qobject_cast<QLabel*>(w);
    if (!label || label->text().isEmpty()) continue;
    const QString name = QStringLiteral("figure \"%1\"").arg(label->text());
    const QRect contents = label->contentsRect();
    const QFontMetrics metrics = label->fontMetrics();
    if (label->wordWrap()) {
      if (label->height() < label->heightForWidth(label->width()))
        faults << name + QStringLiteral(" wraps to more lines than it has room for");
    } else {
      const bool rich = label->textFormat() == Qt::RichText ||
                        (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
      int width = metrics.horizontalAdvance(label->text());
      if (rich) {
        QTextDocument document;
        document.setDefaultFont(label->font());
        document.setDocumentMargin(0);
        document.setHtml(label->text());
        width = static_cast<int>(std::ceil(document.idealWidth()));
      }
      if (contents.width() < width || contents.height() < metrics.height())
        faults << name + QStringLiteral(" is cut: %1x%2 for a text of %3x%4")
                             .arg(contents.width())
                             .arg(contents.height())
                             .arg(width)
                             .arg(metrics.height());
    }
    const QString outside = outsideVisibleArea(label, label->rect(), window);
    if (!outside.isEmpty()) faults << name + QStringLiteral(" ") + outside;
  }
  return faults;
}

// Where each size ("10.52 GB", "Zero KB", "1 byte") stands in a text: its start and length.
inline std::vector<std::pair<int, int>> sizesIn(const QString& text) {
  static const QRegularExpression size(
      QStringLiteral("(?:\\d[\\d,]*(?:\\.\\d+)?|Zero)[ \\x{00A0}](?:bytes?|KB|MB|GB|TB|PB|EB)\\b"));
  std::vector<std::pair<int, int>> out;
  for (auto it = size.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    out.emplace_back(static_cast<int>(m.capturedStart()), static_cast<int>(m.capturedLength()));
  }
  return out;
}

// The lines of a plain text as a word-wrapping label lays it out at `width`.
inline std::vector<QTextLine> wrappedLines(QTextLayout& layout, int width) {
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  std::vector<QTextLine> lines;
  qreal y = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    line.setPosition(QPointF(0, y));
    y += line.height();
    lines.push_back(line);
  }
  layout.endLayout();
  return lines;
}

// The sizes in the wrapping texts of `window` (a confirmation's message, a sheet's note) that
// cannot be read whole. A size never parts at a line's end: laid out as its label lays out
// its text, at the label's width and at every narrower one down to the size's own, each size
// sits on one line; and at the label's width, that line lies inside what can be seen.
inline QStringList brokenSizeFaults(QWidget* window) {
  QStringList faults;
  for (QLabel* label : window->findChildren<QLabel*>()) {
    if (!label->isVisibleTo(window) || label->window() != window || !label->wordWrap()) continue;
    const QString text = label->text();
    const auto sizes = sizesIn(text);
    if (sizes.empty() || showsAsMarkup(label)) continue;
    const QRect contents =
        label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
    if (label->height() < label->heightForWidth(label->width()))
      faults << QStringLiteral("\"%1\" has fewer lines than its text needs").arg(text);
    for (const auto& [start, length] : sizes) {
      const QString size = text.mid(start, length);
      for (int w = contents.width(); w > label->fontMetrics().horizontalAdvance(size); --w) {
        QTextLayout layout(text, label->font());
        const std::vector<QTextLine> lines = wrappedLines(layout, w);
        const auto holder = std::find_if(lines.begin(), lines.end(), [start = start](const QTextLine& line) {
          return start >= line.textStart() && start < line.textStart() + line.textLength();
        });
        if (holder == lines.end() || start + length > holder->textStart() + holder->textLength()) {
          faults
              << QStringLiteral("size \"%1\" in \"%2\" parts at a line's end at a width of %3").arg(size, text).arg(w);
          break;
        }
        if (w != contents.width()) continue;
        // Where the label puts its lines: at the top, in the middle or at the bottom.
        const qreal textHeight = lines.back().y() + lines.back().height();
        qreal top = contents.top();
        if (label->alignment() & Qt::AlignVCenter) top += (contents.height() - textHeight) / 2;
        if (label->alignment() & Qt::AlignBottom) top += contents.height() - textHeight;
        const QRect place(contents.left(), qFloor(top + holder->y()), contents.width(), qCeil(holder->height()));
        const QString outside = outsideVisibleArea(label, place, window);
        if (!outside.isEmpty()) faults << QStringLiteral("size \"%1\" ").arg(size) + outside;
      }
    }
  }
  return faults;
}

// Where the name `name` (a file's, a path, an application's; no space needed) cannot be read
// whole in `window`. It stands, less its break opportunities, in a label on screen, never
// shortened. A wrapping label breaks it wherever a line needs: laid out as the label lays out
// its text, at the label's width and at every narrower one down to the widest other word of
// the text, no line runs past the label's edge; the label has room for all its lines, and lies
// inside what can be seen of the window.
inline QStringList wholeNameFaults(QWidget* window, const QString& name) {
  QStringList faults;
  bool shown = false;
  for (QLabel* label : window->findChildren<QLabel*>()) {
    if (!label->isVisibleTo(window) || label->window() != window) continue;
    const QString text = label->text();
    const QString plain = withoutBreaks(text);
    if (!plain.contains(name) || showsAsMarkup(label)) continue;
    shown = true;
    const QString what = QStringLiteral("\"%1\"").arg(plain);
    const QRect contents =
        label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
    const QFontMetrics metrics(label->font());
    if (!label->wordWrap()) {
      if (metrics.horizontalAdvance(text) > contents.width())
        faults << what + QStringLiteral(" is cut at %1 points on one line").arg(contents.width());
    } else {
      if (label->height() < label->heightForWidth(label->width()))
        faults << what + QStringLiteral(" has fewer lines than its text needs");
      // Down to the widest other word with the space after it, or the name's widest character.
      QString others = plain;
      others.replace(name, QStringLiteral(" "));
      int narrowest = 1;
      for (const QString& word : others.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        narrowest = std::max(narrowest, metrics.horizontalAdvance(word + QLatin1Char(' ')));
      for (const QChar c : name) narrowest = std::max(narrowest, metrics.horizontalAdvance(c));
      for (int w = contents.width(); w >= narrowest; --w) {
        QTextLayout layout(text, label->font());
        const std::vector<QTextLine> lines = wrappedLines(layout, w);
        const auto over = std::find_if(lines.begin(), lines.end(),
                                       [w](const QTextLine& line) { return line.naturalTextWidth() > w; });
        if (over != lines.end()) {
          faults << what + QStringLiteral(" runs past a line %1 points wide: \"%2\"")
                               .arg(w)
                               .arg(withoutBreaks(text.mid(over->textStart(), over->textLength())));
          break;
        }
      }
    }
    const QString outside = outsideVisibleArea(label, label->rect(), window);
    if (!outside.isEmpty()) faults << what + QStringLiteral(" ") + outside;
  }
  if (!shown) faults << QStringLiteral("\"%1\" is not shown whole").arg(name);
  return faults;
}

// Records the figures the lists paint while it lives.
class PaintedFigures {
 public:
  struct Figure {
    QPointer<QWidget> widget;
    QRect given;
    QRect taken;
    QString text;
  };

  PaintedFigures() {
    velloran::ui::setFigureProbe(
        [this](const QPainter& painter, const QRect& given, const QRect& taken, const QString& text) {
          auto* widget = dynamic_cast<QWidget*>(painter.device());
          if (!widget) return;
          figures_.push_back({widget, painter.transform().mapRect(given), painter.transform().mapRect(taken), text});
        });
  }
  ~PaintedFigures() { velloran::ui::setFigureProbe({}); }

  // Paints `window` at once, as the screen would, and keeps what its lists painted.
  void paint(QWidget* window) {
    figures_.clear();
    window->repaint();  // and every child with it
  }

  // The painted figures of `window` that cannot be read whole.
  QStringList faults(QWidget* window) const {
    QStringList out;
    for (const Figure& f : figures_) {
      if (!f.widget || f.widget->window() != window || !f.widget->isVisibleTo(window)) continue;
      const QString name = QStringLiteral("painted figure \"%1\"").arg(f.text);
      if (f.taken.left() < f.given.left() - 1 || f.taken.right() > f.given.right() + 1)
        out << name + QStringLiteral(" takes %1 points in a place of %2").arg(f.taken.width()).arg(f.given.width());
      const QString outside = outsideVisibleArea(f.widget, f.taken, window);
      if (!outside.isEmpty()) out << name + QStringLiteral(" ") + outside;
    }
    return out;
  }

  size_t count() const { return figures_.size(); }

 private:
  std::vector<Figure> figures_;
};

}  // namespace velloran_test

#include "elided_label.hpp"

#include <QEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>

#include "labels.hpp"

namespace velloran::ui {

namespace {

// A line's full height: the font's height leaves no room for what some glyphs draw below
// the descent (the underscore of small sizes).
int lineHeight(const QFontMetrics& metrics) { return std::max(metrics.height() + 1, metrics.lineSpacing()); }

}  // namespace

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setAccessibleName(text_);
}

void ElidedLabel::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  setAccessibleName(text_);
  updateGeometry();
  update();
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode) {
  mode_ = mode;
  update();
}

QString ElidedLabel::displayedText() const { return fontMetrics().elidedText(text_, mode_, contentsRect().width()); }

QSize ElidedLabel::sizeHint() const {
  const QMargins m = contentsMargins();
  // Advances are whole pixels; the drawn text may reach a fraction beyond them.
  return QSize(fontMetrics().horizontalAdvance(text_) + 1 + m.left() + m.right(),
               lineHeight(fontMetrics()) + m.top() + m.bottom());
}

QSize ElidedLabel::minimumSizeHint() const {
  const QMargins m = contentsMargins();
  return QSize(fontMetrics().horizontalAdvance(QStringLiteral("…")) + m.left() + m.right(),
               lineHeight(fontMetrics()) + m.top() + m.bottom());
}

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
  p.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip, displayedText());
}

bool ElidedLabel::event(QEvent* event) {
  // A shortened text tells the rest on hover, unless the label has a hover text of its own.
  if (event->type() == QEvent::ToolTip && toolTip().isEmpty() && isElided()) {
    auto* help = static_cast<QHelpEvent*>(event);
    QToolTip::showText(help->globalPos(), plainToolTip(text_), this);
    return true;
  }
  return QWidget::event(event);
}

ElidedLines elidedLines(const QString& text, const QFont& font, const std::vector<int>& widths, int maxLines) {
  ElidedLines out;
  if (text.isEmpty() || maxLines < 1) return out;
  const QFontMetrics metrics(font);
  const auto widthOf = [&](int line) {
    if (widths.empty()) return 0;
    return std::max(1, widths[std::min<size_t>(static_cast<size_t>(line), widths.size() - 1)]);
  };
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  int consumed = 0;
  for (int i = 0; i < maxLines; ++i) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(widthOf(i));
    const QString piece = text.mid(line.textStart(), line.textLength());
    consumed = line.textStart() + line.textLength();
    if (i + 1 == maxLines && consumed < text.size()) {
      // The last line allowed: what is left, shortened at its end.
      const QString rest = text.mid(line.textStart()).trimmed();
      out.lines << metrics.elidedText(rest, Qt::ElideRight, widthOf(i));
      out.elided = true;
      break;
    }
    out.lines << piece.trimmed();
  }
  layout.endLayout();
  return out;
}

}  // namespace velloran::ui

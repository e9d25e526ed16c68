/*
 * Builds the small widgets the sheets share: a panel that paints its own rounded background,
 * plain-text labels in the kit's text styles, a flat one-pixel divider, and a pass-through to the
 * kit's prominent button look.
 */
#include "sheet_parts.hpp"

#include <QFrame>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace velloran::views {

FilledPanel::FilledPanel(std::function<QColor(const QPalette&)> fill, qreal radius, QWidget* parent)
    : QWidget(parent), fill_(std::move(fill)), radius_(radius) {}

void FilledPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), radius_, radius_);
  // The callback is asked for the fill on every paint, with the widget's current palette, so a
  // change of appearance recolours the panel at its next repaint without rebuilding it.
  painter.fillPath(path, fill_(palette()));
}

QLabel* textLabel(const QString& text, ui::TextStyle style, QWidget* parent, std::optional<QFont::Weight> weight,
                  bool wrap) {
  auto* label = new QLabel(text, parent);
  // Plain text: a name or path that looks like markup is shown as typed.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(wrap);
  ui::setTextStyle(label, style, weight);
  return label;
}

void makeProminent(QPushButton* button, SystemColor color) { ui::makeProminent(button, color); }

QWidget* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  line->setFixedHeight(1);
  // `parent` must not be null, since its palette gives the colour. The colour is read once, here,
  // so a later palette change leaves the line as it was.
  line->setStyleSheet(QStringLiteral("color: %1; background: %1;").arg(ui::separatorColor(parent->palette()).name(QColor::HexArgb)));
  return line;
}

}  // namespace velloran::views

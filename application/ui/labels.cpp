#include "labels.hpp"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>

namespace velloran::ui {

QLabel* textLabel(const QString& text, TextStyle style, QWidget* parent, std::optional<QFont::Weight> weight,
                  bool wrap) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(wrap);
  setTextStyle(label, style, weight);
  return label;
}

QLabel* textLabel(const QString& text, TextStyle style, QWidget* parent, LabelStyle tint) {
  QLabel* label = textLabel(text, style, parent);
  setLabelStyle(label, tint);
  return label;
}

QString plainToolTip(const QString& text) {
  return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}

FilledPanel::FilledPanel(std::function<QColor(const QPalette&)> fill, qreal radius, QWidget* parent)
    : QWidget(parent), fill_(std::move(fill)), radius_(radius) {}

void FilledPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), radius_, radius_);
  painter.fillPath(path, fill_(palette()));
}

}  // namespace velloran::ui

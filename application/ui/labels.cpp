/*
 * Builds plain-text labels and icon labels, escapes hover texts, and paints rounded panels. Each
 * one reads the current palette when it draws, so it follows appearance changes. The labels are
 * created with the given parent, which owns them.
 */
#include "labels.hpp"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>

namespace velloran::ui {

namespace {

// Keeps the icon to draw it again: a pixmap is drawn once, in the colours of that moment.
class IconLabel final : public QLabel {
 public:
  IconLabel(const QIcon& icon, int side, QWidget* parent) : QLabel(parent), icon_(icon), side_(side) {
    setFixedSize(side, side);
    draw();
  }

 protected:
  // Redraws the pixmap on a palette change before letting QLabel handle the event. Without this,
  // the icon would keep the colours it was first drawn in.
  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::PaletteChange) draw();
    QLabel::changeEvent(event);
  }

 private:
  void draw() { setPixmap(icon_.pixmap(side_, side_)); }

  QIcon icon_;
  int side_;
};

}  // namespace

QLabel* textLabel(const QString& text, TextStyle style, QWidget* parent, std::optional<QFont::Weight> weight,
                  bool wrap) {
  auto* label = new QLabel(text, parent);
  // Plain text means a name containing "<b>" appears literally instead of being read as markup.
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

QLabel* iconLabel(const QIcon& icon, int side, QWidget* parent) { return new IconLabel(icon, side, parent); }

QString plainToolTip(const QString& text) {
  // Only text that Qt's heuristic takes for markup is escaped and wrapped in a paragraph. Any
  // other text is passed on unchanged.
  return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}

FilledPanel::FilledPanel(std::function<QColor(const QPalette&)> fill, qreal radius, QWidget* parent)
    : QWidget(parent), fill_(std::move(fill)), radius_(radius) {}

void FilledPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), radius_, radius_);
  // The fill function is called on every paint with the current palette, so the colour tracks the
  // appearance.
  painter.fillPath(path, fill_(palette()));
}

}  // namespace velloran::ui

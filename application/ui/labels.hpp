#pragma once
// Plain-text labels in the type scale, a label that shows an icon, and the rounded panel the
// sheets fill with a colour that follows the appearance.

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPalette>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include "style.hpp"
#include "typography.hpp"

class QLabel;

namespace velloran::ui {

// The agent's UTF-8 text as a QString.
inline QString qs(const std::string& text) { return QString::fromStdString(text); }

// A plain-text label in a text style, at the style's weight or `weight`, wrapping when `wrap`.
QLabel* textLabel(const QString& text, TextStyle style, QWidget* parent,
                  std::optional<QFont::Weight> weight = std::nullopt, bool wrap = false);
// The same, in a label style.
QLabel* textLabel(const QString& text, TextStyle style, QWidget* parent, LabelStyle tint);

// A label that shows `icon` `side` points square, drawn again whenever the appearance changes
// (a symbol's icon takes the colours of the appearance it is shown in).
QLabel* iconLabel(const QIcon& icon, int side, QWidget* parent = nullptr);

// A hover text that shows `text` as it is. A tooltip takes a text that looks like markup for
// markup, so a name from the disk such as "a<br>b" would show on two lines: such a text is
// handed over as an escaped paragraph, and any other as it is.
QString plainToolTip(const QString& text);

// A container whose background is a rounded rectangle in `fill(palette)`, drawn at paint time.
class FilledPanel : public QWidget {
 public:
  FilledPanel(std::function<QColor(const QPalette&)> fill, qreal radius, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::function<QColor(const QPalette&)> fill_;
  qreal radius_;
};

}  // namespace velloran::ui

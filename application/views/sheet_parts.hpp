#pragma once
// Small pieces the sheets share: a rounded panel filled with a colour that follows the
// appearance, wrapped plain-text labels and the prominent (default-action) button tint.

#include <QColor>
#include <QLabel>
#include <QPalette>
#include <QString>
#include <QWidget>

#include <functional>

#include "kit.hpp"

class QPushButton;

namespace velloran::views {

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

// A plain-text label in a text style, optionally in a label style, wrapping when `wrap`.
QLabel* textLabel(const QString& text, ui::TextStyle style, QWidget* parent,
                  std::optional<QFont::Weight> weight = std::nullopt, bool wrap = false);

// The bordered-prominent look of the sheets' main buttons (accent blue, or red for what cannot
// be undone): the kit's prominent button.
void makeProminent(QPushButton* button, SystemColor color);

// A horizontal line between the parts of a sheet.
QWidget* divider(QWidget* parent);

}  // namespace velloran::views

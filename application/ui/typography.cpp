/*
 * Maps each TextStyle to a pixel size and a default weight, and builds fonts from the
 * application's font at that size. The weight can be replaced by the caller. setTextStyle applies
 * the result to a widget and ignores null.
 */
#include "typography.hpp"

#include <QGuiApplication>
#include <QWidget>

namespace velloran::ui {
namespace {

struct Metrics {
  int pixels;
  QFont::Weight weight;
};

Metrics metrics(TextStyle style) {
  switch (style) {
    case TextStyle::largeTitle:
      return {26, QFont::Normal};
    case TextStyle::title:
      return {22, QFont::Normal};
    case TextStyle::title2:
      return {17, QFont::Normal};
    case TextStyle::title3:
      return {15, QFont::Normal};
    case TextStyle::headline:
      return {13, QFont::DemiBold};
    case TextStyle::body:
      return {13, QFont::Normal};
    case TextStyle::callout:
      return {12, QFont::Normal};
    case TextStyle::subheadline:
      return {11, QFont::Normal};
    case TextStyle::footnote:
      return {10, QFont::Normal};
    case TextStyle::caption:
      return {10, QFont::Normal};
    case TextStyle::caption2:
      return {10, QFont::Normal};
  }
  // Reached only when the value matches none of the cases, which can happen after a cast. Such a
  // value gets body's metrics.
  return {13, QFont::Normal};
}

}  // namespace

QFont systemFont(qreal points, QFont::Weight weight) {
  QFont f = QGuiApplication::font();
  // Fractional sizes are rounded to whole pixels, so 14.5 becomes 15.
  f.setPixelSize(qRound(points));
  f.setWeight(weight);
  return f;
}

QFont font(TextStyle style, std::optional<QFont::Weight> weight) {
  const Metrics m = metrics(style);
  return systemFont(m.pixels, weight.value_or(m.weight));
}

void setTextStyle(QWidget* widget, TextStyle style, std::optional<QFont::Weight> weight) {
  if (widget) widget->setFont(font(style, weight));
}

}  // namespace velloran::ui

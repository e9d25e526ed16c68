#pragma once
// The type scale the pages use, after the platform's text styles (sizes in points, which are
// Qt's device-independent pixels): large title 26, title 22, title 2 17, title 3 15,
// headline 13 semibold, body 13, callout 12, subheadline 11, footnote 10, caption 10,
// caption 2 10. Every font is the application's font family at that pixel size.
//
// There is no rounded design and no tabular-digit switch here: the family's digits (DejaVu Sans)
// are already of equal width.

#include <QFont>

#include <optional>

class QWidget;

namespace velloran::ui {

enum class TextStyle {
  largeTitle,
  title,
  title2,
  title3,
  headline,
  body,
  callout,
  subheadline,
  footnote,
  caption,
  caption2,
};

// The style's font at its own weight, or at `weight`.
QFont font(TextStyle style, std::optional<QFont::Weight> weight = std::nullopt);
// The system font at a size in points and a weight (the brand mark: 14, semibold).
QFont systemFont(qreal points, QFont::Weight weight = QFont::Normal);
// Sets the widget's font to the style.
void setTextStyle(QWidget* widget, TextStyle style, std::optional<QFont::Weight> weight = std::nullopt);

}  // namespace velloran::ui

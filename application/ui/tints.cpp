/*
 * Turns a Tint into a colour against a palette, for text or for shapes, according to which
 * alternative the variant holds.
 */
#include "tints.hpp"

namespace velloran::ui {

QColor resolve(const Tint& tint, const QPalette& palette) {
  if (const auto* style = std::get_if<LabelStyle>(&tint)) return labelColor(*style, palette);
  return textColor(std::get<SystemColor>(tint), palette);
}

QColor resolveFill(const Tint& tint, const QPalette& palette) {
  if (const auto* style = std::get_if<LabelStyle>(&tint)) return fillColor(*style, palette);
  return systemColor(std::get<SystemColor>(tint), palette);
}

}  // namespace velloran::ui

/*
 * Computes the kit's colours from a palette: the fixed light and dark palettes, named colours in
 * each appearance, label strengths, and colours shifted until they stand far enough from their
 * backgrounds. Legibility rests on contrastRatio, which lays a translucent foreground over the
 * background before comparing relative luminances. shiftedUntil steps a colour towards an end
 * colour until it meets a ratio against every colour in a list; the text, selection, focus-ring
 * and prominent-fill functions differ only in start, end, list and ratio. Widgets keep a computed
 * text colour through a ForegroundKeeper child, one per widget, that recomputes it from the
 * application palette on palette events.
 */
#include "style.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace velloran::ui {
namespace {

// One named colour's opaque value in the light and in the dark appearance.
struct Shades {
  QColor light;
  QColor dark;
};

// Our values for the platform's named colours, close to the ones the system draws.
Shades shades(SystemColor color) {
  switch (color) {
    case SystemColor::red:
      return {QColor(255, 59, 48), QColor(255, 69, 58)};
    case SystemColor::orange:
      return {QColor(255, 149, 0), QColor(255, 159, 10)};
    case SystemColor::yellow:
      return {QColor(255, 204, 0), QColor(255, 214, 10)};
    case SystemColor::green:
      return {QColor(40, 205, 65), QColor(50, 215, 75)};
    case SystemColor::mint:
      return {QColor(0, 199, 190), QColor(102, 212, 207)};
    case SystemColor::teal:
      return {QColor(48, 176, 199), QColor(64, 200, 224)};
    case SystemColor::cyan:
      return {QColor(50, 173, 230), QColor(100, 210, 255)};
    case SystemColor::blue:
      return {QColor(0, 122, 255), QColor(10, 132, 255)};
    case SystemColor::indigo:
      return {QColor(88, 86, 214), QColor(94, 92, 230)};
    case SystemColor::purple:
      return {QColor(175, 82, 222), QColor(191, 90, 242)};
    case SystemColor::pink:
      return {QColor(255, 45, 85), QColor(255, 55, 95)};
    case SystemColor::brown:
      return {QColor(162, 132, 94), QColor(172, 142, 104)};
    case SystemColor::gray:
      return {QColor(142, 142, 147), QColor(152, 152, 157)};
  }
  // Reached only for a value outside the enumerators; it falls back to gray.
  return {QColor(142, 142, 147), QColor(152, 152, 157)};
}

// Text and symbols: strong enough to read on every text background.
double strength(LabelStyle style) {
  switch (style) {
    case LabelStyle::primary:
      return 0.85;
    case LabelStyle::secondary:
      return 0.65;
    case LabelStyle::tertiary:
      return 0.58;
    case LabelStyle::quaternary:
      return 0.1;
  }
  // Reached only for a value outside the enumerators; it falls back to primary.
  return 0.85;
}

// Shapes: the platform's own strengths.
double fillStrength(LabelStyle style) {
  switch (style) {
    case LabelStyle::primary:
      return 0.85;
    case LabelStyle::secondary:
      return 0.5;
    case LabelStyle::tertiary:
      return 0.25;
    case LabelStyle::quaternary:
      return 0.1;
  }
  return 0.85;
}

// The sRGB channel made linear, as relative luminance needs it: 0.5 becomes about 0.214.
double channel(double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

double luminance(const QColor& c) {
  // Alpha is not read here; contrastRatio composites a translucent colour before asking.
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// `color` moved towards black (or white) by `t` of the way, in the 8 bits a channel is drawn
// (and written into a style sheet) with, so that the colour judged is the colour shown.
QColor towards(const QColor& color, const QColor& end, double t) {
  // Going through rgb() rounds each channel to 8 bits and drops alpha, so every candidate is
  // opaque.
  return QColor(QColor::fromRgbF(static_cast<float>(color.redF() + (end.redF() - color.redF()) * t),
                                 static_cast<float>(color.greenF() + (end.greenF() - color.greenF()) * t),
                                 static_cast<float>(color.blueF() + (end.blueF() - color.blueF()) * t))
                    .rgb());
}

// The least shift of `color` towards `end` that stands `ratio` apart from every background.
QColor shiftedUntil(const QColor& color, const QColor& end, const std::vector<QColor>& backgrounds, double ratio) {
  // 101 steps from t = 0 to t = 1; step 0 returns the colour unchanged when it already meets the
  // ratio.
  for (int step = 0; step <= 100; ++step) {
    const QColor candidate = towards(color, end, step / 100.0);
    bool legible = true;
    // A candidate must meet the ratio against every background, not just one.
    for (const QColor& background : backgrounds) legible = legible && contrastRatio(candidate, background) >= ratio;
    if (legible) return candidate;
  }
  // When no step meets the ratio, the end colour itself is returned, the furthest shift.
  return end;
}

// Keeps a widget's text colour computed from the application palette: it sets the colour at
// once and again whenever the application's palette (the appearance) changes.
class ForegroundKeeper final : public QObject {
 public:
  using Rule = std::function<QColor(const QPalette&)>;

  // The filter sits on the widget, so only events sent to that widget reach the keeper.
  ForegroundKeeper(QWidget* widget, Rule rule) : QObject(widget), widget_(widget), rule_(std::move(rule)) {
    setObjectName(QStringLiteral("velloran-foreground-keeper"));
    widget->installEventFilter(this);
    apply();
  }

  // A window hears of a new application palette, the widgets inside it that their palette
  // changed with their parent's; a new appearance also tells every widget of the new
  // application palette itself. Either way the colour is computed again (and set only when it
  // differs, so setting it does not start another round).
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == widget_ &&
        (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange))
      apply();
    return false;
  }

 private:
  void apply() {
    if (!widget_) return;
    // The colour is computed from the application palette, not the widget's own, so the colour set
    // here never feeds back into the rule.
    const QColor color = rule_(QGuiApplication::palette());
    QPalette p = widget_->palette();
    // Only Active and Inactive WindowText and Active Text are compared; when they already hold the
    // colour, nothing is set.
    if (p.color(QPalette::Active, QPalette::WindowText) == color &&
        p.color(QPalette::Inactive, QPalette::WindowText) == color &&
        p.color(QPalette::Active, QPalette::Text) == color)
      return;
    // The Disabled group is left alone, so disabled text keeps the palette's faint colour.
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
      p.setColor(group, QPalette::WindowText, color);
      p.setColor(group, QPalette::Text, color);
      p.setColor(group, QPalette::ButtonText, color);
    }
    widget_->setPalette(p);
  }

  QPointer<QWidget> widget_;
  Rule rule_;
};

void keepForeground(QWidget* widget, ForegroundKeeper::Rule rule) {
  if (!widget) return;
  // One rule per widget: a later call replaces the earlier one.
  for (QObject* child : widget->children()) {
    if (child->objectName() == QLatin1String("velloran-foreground-keeper")) {
      // The filter is removed before the old keeper is deleted, so the widget's events never reach
      // it again.
      widget->removeEventFilter(child);
      delete child;
      break;
    }
  }
  // The keeper is a child of the widget and is deleted with it.
  new ForegroundKeeper(widget, std::move(rule));
}

QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(static_cast<float>(alpha));
  return color;
}

// `color` laid over `background`: what a translucent colour looks like where it is drawn.
QColor over(const QColor& color, const QColor& background) {
  // Plain alpha compositing with an opaque result: black at 0.85 over white gives 0.15 in each
  // channel.
  const double a = color.alphaF();
  return QColor::fromRgbF(static_cast<float>(color.redF() * a + background.redF() * (1 - a)),
                          static_cast<float>(color.greenF() * a + background.greenF() * (1 - a)),
                          static_cast<float>(color.blueF() * a + background.blueF() * (1 - a)));
}

}  // namespace

double contrastRatio(const QColor& foreground, const QColor& background) {
  const double l1 = luminance(over(foreground, background));
  const double l2 = luminance(background);
  // The order of the two colours does not matter: black on white gives 1.05 / 0.05 = 21, as does
  // white on black.
  return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
}

QColor barColor(const QPalette& palette) {
  const QColor window = palette.color(QPalette::Window);
  // The dark bar is 12 % lighter than the window; the light bar is 3 % darker.
  return themeOf(palette) == Theme::dark ? window.lighter(112) : window.darker(103);
}

std::vector<QColor> textBackgrounds(const QPalette& palette) {
  // The tooltip base is included, so hover texts meet the same ratio as the rest.
  return {palette.color(QPalette::Window), palette.color(QPalette::Base), palette.color(QPalette::AlternateBase),
          barColor(palette), palette.color(QPalette::ToolTipBase)};
}

Theme themeOf(const QPalette& palette) {
  // The light window (236) is light and the dark one (40) is dark.
  return palette.color(QPalette::Window).lightness() < 128 ? Theme::dark : Theme::light;
}

QPalette palette(Theme theme) {
  const bool dark = theme == Theme::dark;
  const QColor ink = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
  const QColor window = dark ? QColor(40, 40, 40) : QColor(236, 236, 236);
  const QColor base = dark ? QColor(30, 30, 30) : QColor(255, 255, 255);
  const QColor alternate = dark ? QColor(37, 37, 37) : QColor(244, 245, 245);
  const QColor button = dark ? QColor(70, 70, 70) : QColor(252, 252, 252);
  // Selected rows and the check marks' boxes: the platform's selection blue, deep enough for
  // white text.
  const QColor accent = dark ? QColor(0, 88, 208) : QColor(0, 99, 225);

  // setColor without a group sets every group; the Disabled colours are set at the end, since an
  // earlier call would be overwritten by these.
  QPalette p;
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, alternate);
  p.setColor(QPalette::Button, button);
  p.setColor(QPalette::ToolTipBase, dark ? QColor(50, 50, 50) : QColor(255, 255, 255));
  p.setColor(QPalette::ToolTipText, withAlpha(ink, 0.85));
  // Text at 85 % of the ink, as the primary label style.
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(role, withAlpha(ink, 0.85));
  p.setColor(QPalette::PlaceholderText, withAlpha(ink, strength(LabelStyle::tertiary)));
  p.setColor(QPalette::BrightText, dark ? QColor(0, 0, 0) : QColor(255, 255, 255));
  p.setColor(QPalette::Light, dark ? QColor(90, 90, 90) : QColor(255, 255, 255));
  p.setColor(QPalette::Midlight, dark ? QColor(70, 70, 70) : QColor(226, 226, 226));
  p.setColor(QPalette::Mid, dark ? QColor(60, 60, 60) : QColor(196, 196, 196));
  p.setColor(QPalette::Dark, dark ? QColor(20, 20, 20) : QColor(160, 160, 160));
  p.setColor(QPalette::Shadow, dark ? QColor(0, 0, 0) : QColor(120, 120, 120));
  p.setColor(QPalette::Highlight, accent);
  p.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
  p.setColor(QPalette::Link, dark ? QColor(65, 156, 255) : QColor(0, 95, 204));
  // Visited links take the purple of the same appearance.
  p.setColor(QPalette::LinkVisited, systemColor(SystemColor::purple, theme));
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, withAlpha(ink, 0.25));
  p.setColor(QPalette::Disabled, QPalette::Highlight, dark ? QColor(70, 70, 70) : QColor(200, 200, 200));
  return p;
}

QColor systemColor(SystemColor color, Theme theme) {
  const Shades s = shades(color);
  return theme == Theme::dark ? s.dark : s.light;
}

QColor systemColor(SystemColor color, const QPalette& palette) { return systemColor(color, themeOf(palette)); }

QColor labelColor(LabelStyle style, const QPalette& palette) {
  QColor ink = palette.color(QPalette::Active, QPalette::WindowText);
  // Alpha is reset first, because this palette's text is already at 85 %; without it secondary
  // would come out at 0.85 × 0.65 rather than 0.65.
  ink.setAlpha(255);
  return withAlpha(ink, strength(style));
}

QColor labelColor(LabelStyle style) { return labelColor(style, QGuiApplication::palette()); }

QColor fillColor(LabelStyle style, const QPalette& palette) {
  QColor ink = palette.color(QPalette::Active, QPalette::WindowText);
  ink.setAlpha(255);
  return withAlpha(ink, fillStrength(style));
}

QColor textColor(SystemColor color, const QPalette& palette) {
  const bool dark = themeOf(palette) == Theme::dark;
  // The shift goes towards black in the light appearance and towards white in the dark one, away
  // from the backgrounds.
  return shiftedUntil(systemColor(color, palette), dark ? QColor(Qt::white) : QColor(Qt::black),
                      textBackgrounds(palette), kTextContrast);
}

QColor textColor(SystemColor color, const QPalette& palette, const QColor& background) {
  const bool dark = themeOf(palette) == Theme::dark;
  std::vector<QColor> backgrounds = textBackgrounds(palette);
  // The extra background is added to the list, so the colour must stand apart from all of them at
  // once.
  backgrounds.push_back(background);
  return shiftedUntil(systemColor(color, palette), dark ? QColor(Qt::white) : QColor(Qt::black), backgrounds,
                      kTextContrast);
}

QColor symbolOnSelection(SystemColor color, const QPalette& palette) {
  // Here the end is the selected text colour and the only background is the selection, at the
  // control ratio of 3.
  return shiftedUntil(systemColor(color, palette), palette.color(QPalette::HighlightedText),
                      {palette.color(QPalette::Highlight)}, kControlContrast);
}

std::vector<QColor> controlBackgrounds(const QPalette& palette) {
  std::vector<QColor> backgrounds = textBackgrounds(palette);
  backgrounds.push_back(palette.color(QPalette::Button));
  return backgrounds;
}

QColor focusRingColor(const QPalette& palette) {
  const bool dark = themeOf(palette) == Theme::dark;
  // Starts from the active accent and moves away from the backgrounds in the appearance's
  // direction.
  return shiftedUntil(palette.color(QPalette::Active, QPalette::Highlight),
                      dark ? QColor(Qt::white) : QColor(Qt::black), controlBackgrounds(palette), kControlContrast);
}

QColor focusRingColor(const QPalette& palette, const QColor& fill) {
  const bool dark = themeOf(palette) == Theme::dark;
  std::vector<QColor> beside = controlBackgrounds(palette);
  // The fill is composited over the window first, so a translucent track is judged as it looks on
  // the window.
  beside.push_back(over(fill, palette.color(QPalette::Window)));
  return shiftedUntil(palette.color(QPalette::Active, QPalette::Highlight),
                      dark ? QColor(Qt::white) : QColor(Qt::black), beside, kControlContrast);
}

QColor prominentFill(SystemColor color, const QPalette& palette) {
  // Judged against white text alone and shifted towards black in both appearances; the blue (0,
  // 122, 255) stands about 4.0 from white, short of 4.5, so it is darkened a few steps.
  return shiftedUntil(systemColor(color, palette), QColor(Qt::black), {QColor(Qt::white)}, kTextContrast);
}

void setLabelStyle(QWidget* widget, LabelStyle style) {
  // Each setter goes through keepForeground, so setting a label style, a system colour or the
  // selected colour replaces whichever was set before.
  keepForeground(widget, [style](const QPalette& palette) { return labelColor(style, palette); });
}

void setTextColor(QWidget* widget, SystemColor color) {
  keepForeground(widget, [color](const QPalette& palette) { return textColor(color, palette); });
}

void setSelectedTextColor(QWidget* widget) {
  keepForeground(widget, [](const QPalette& palette) { return palette.color(QPalette::HighlightedText); });
}

// Quaternary strength, 10 % of the ink, so lines stay faint.
QColor separatorColor(const QPalette& palette) { return labelColor(LabelStyle::quaternary, palette); }

QLinearGradient gradient(const QColor& color, const QRectF& rect) {
  // Vertical, from the top edge of rect to its bottom edge.
  QLinearGradient g(rect.topLeft(), rect.bottomLeft());
  // Each channel moves 18 % of the way to white, alpha kept: a channel of 0.5 becomes 0.59 at the
  // top.
  const QColor top =
      QColor::fromRgbF(color.redF() + (1.0f - color.redF()) * 0.18f, color.greenF() + (1.0f - color.greenF()) * 0.18f,
                       color.blueF() + (1.0f - color.blueF()) * 0.18f, color.alphaF());
  g.setColorAt(0.0, top);
  g.setColorAt(1.0, color);
  return g;
}

}  // namespace velloran::ui

#pragma once
// The application's look in one place: the light and dark palettes, the platform's named
// system colours in both appearances, the four label styles and the gradient fill of badges.
//
// Painted widgets pick light or dark from their own palette (`themeOf(palette())`), so they
// follow the appearance the application applies with QApplication::setPalette. Widgets given
// a label style with setLabelStyle() follow it by themselves.

#include <QColor>
#include <QLinearGradient>
#include <QPalette>
#include <QRectF>

#include <vector>

#include "system_color.hpp"

class QWidget;

namespace velloran::ui {

enum class Theme { light, dark };

// Dark when the window background is dark.
Theme themeOf(const QPalette& palette);

// The application's palettes for the Fusion style, after the platform's window, control and
// label colours; the accent (highlight, links) is the system blue.
QPalette palette(Theme theme);

// A named system colour as this appearance draws it.
QColor systemColor(SystemColor color, Theme theme);
QColor systemColor(SystemColor color, const QPalette& palette);

// A named system colour for text and the symbols beside it (an orange warning, a green
// "Granted"): the colour itself where it stands out from every text background of the
// palette, else the nearest darker shade of it (lighter in the dark appearance) that does.
QColor textColor(SystemColor color, const QPalette& palette);
// The same, legible on `background` as well (a badge's tinted capsule).
QColor textColor(SystemColor color, const QPalette& palette, const QColor& background);

// The fill of a prominent button of this colour (the sheets' main buttons, red for what
// cannot be undone): the colour, darkened until white text on it is legible.
QColor prominentFill(SystemColor color, const QPalette& palette);

// How far apart text and its background stand, and the edges of controls and theirs: the
// ratio of the lighter colour's relative luminance to the darker one's, each plus 0.05, from 1
// (none) to 21 (black on white). A translucent foreground is laid over the background first.
double contrastRatio(const QColor& foreground, const QColor& background);
// Every text of the kit stands at least this far from what it is drawn on; every edge that
// shows a control (a check box's box) at least this far.
// Symbols on a selected row and focus rings stand as far apart as the edges of controls.
inline constexpr double kTextContrast = 4.5;
inline constexpr double kControlContrast = 3.0;

// A named system colour as a symbol on a selected row draws it (a category's symbol in the
// sidebar): the colour itself where it stands out from the selection, else the nearest lighter
// shade of it that does.
QColor symbolOnSelection(SystemColor color, const QPalette& palette);

// The ring that shows which control has the keyboard focus: the accent where it stands out
// from every background a control sits on (the window, content, alternate rows, bars, button
// faces), else the nearest deeper shade of it (lighter in the dark appearance) that does.
QColor focusRingColor(const QPalette& palette);
// The same for a ring that also borders `fill`: a prominent button's own colour, a switch's
// track (a translucent fill as it looks on the window).
QColor focusRingColor(const QPalette& palette, const QColor& fill);
// What a ring stands on besides a control's own fill: every text background and the face of
// a plain button.
std::vector<QColor> controlBackgrounds(const QPalette& palette);

// The bars under lists (footers, selection bars): the window colour a shade apart.
QColor barColor(const QPalette& palette);
// What text is drawn on: the window, content, alternate rows, bars and hover texts.
std::vector<QColor> textBackgrounds(const QPalette& palette);

// The hierarchical foreground styles for text and symbols: the palette's text colour at
// decreasing strength (primary 85 %, secondary 65 %, tertiary 58 %). The platform draws its
// secondary and tertiary labels fainter than that; here every one of them stays legible on
// every text background. Quaternary (10 %) is for fills and lines, never for text.
enum class LabelStyle { primary, secondary, tertiary, quaternary };
QColor labelColor(LabelStyle style, const QPalette& palette);
QColor labelColor(LabelStyle style);  // in the application palette
// The same styles as the platform fills shapes with them (85, 50, 25 and 10 %): bars, tracks,
// dots and capsules, which carry no text.
QColor fillColor(LabelStyle style, const QPalette& palette);

// Gives the widget's text (window text, text and button text) the label style, now and after
// every change of the application palette.
void setLabelStyle(QWidget* widget, LabelStyle style);
// Gives the widget's text a system colour that follows the appearance (an orange warning, a
// red permanent-delete note), as textColor() makes it legible.
void setTextColor(QWidget* widget, SystemColor color);
// Gives the widget's text the colour of selected text, after the appearance: the texts of a
// selected row that draws its own widgets.
void setSelectedTextColor(QWidget* widget);

// The separator line between rows and sections.
QColor separatorColor(const QPalette& palette);

// The platform's gradient form of a colour, as badge tiles are filled: a slightly lighter
// tint at the top down to the colour itself at the bottom of `rect`.
QLinearGradient gradient(const QColor& color, const QRectF& rect);

}  // namespace velloran::ui

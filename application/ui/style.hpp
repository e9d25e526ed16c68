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

#include "system_color.hpp"

class QWidget;

namespace velloran::ui {

enum class Theme { light, dark };

// Dark when the window background is dark.
Theme themeOf(const QPalette& palette);
// The application palette's theme (light before any appearance is applied).
Theme currentTheme();

// The application's palettes for the Fusion style, after the platform's window, control and
// label colours; the accent (highlight, links) is the system blue.
QPalette palette(Theme theme);

// A named system colour as this appearance draws it.
QColor systemColor(SystemColor color, Theme theme);
QColor systemColor(SystemColor color, const QPalette& palette);
QColor systemColor(SystemColor color);  // in the application palette's theme

// The hierarchical foreground styles: the palette's text colour at decreasing strength
// (primary 85 %, secondary 50 %, tertiary 25 %, quaternary 10 %).
enum class LabelStyle { primary, secondary, tertiary, quaternary };
QColor labelColor(LabelStyle style, const QPalette& palette);
QColor labelColor(LabelStyle style);  // in the application palette

// Gives the widget's text (window text, text and button text) the label style, now and after
// every change of the application palette.
void setLabelStyle(QWidget* widget, LabelStyle style);
// Gives the widget's text a fixed system colour that follows the appearance (an orange
// warning, a red permanent-delete note).
void setTextColor(QWidget* widget, SystemColor color);

// The separator line between rows and sections.
QColor separatorColor(const QPalette& palette);

// The platform's gradient form of a colour, as badge tiles are filled: a slightly lighter
// tint at the top down to the colour itself at the bottom of `rect`.
QLinearGradient gradient(const QColor& color, const QRectF& rect);

}  // namespace velloran::ui

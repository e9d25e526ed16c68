#pragma once
// The application's UI kit, for windows, sheets and pages. Include this one header.
//
// - style.hpp: the light and dark palettes (apply one with QApplication::setPalette under the
//   Fusion style), named system colours in both appearances (systemColor), the four label
//   styles (labelColor, setLabelStyle) and the gradient of badge tiles.
// - typography.hpp: the type scale (font(TextStyle::callout), setTextStyle) and systemFont.
// - symbols.hpp: Symbols::icon/pixmap/paint for every system symbol name the pages use,
//   e.g. Symbols::icon(QString::fromStdString(CategorySpec::spec(key).symbol)).
// - widgets.hpp: ElidedLabel, SymbolView, SymbolLabel, SymbolTile (and paintSymbolTile for
//   delegates), ContentUnavailableView and ActivityIndicator (the spinning progress indicator).
// - labels.hpp: textLabel (plain-text labels in the type scale), qs, and FilledPanel.
// - brand_mark.hpp: BrandMark, the logo at the head of the sidebar, onboarding and terms.
//
// Texts (byte counts, last use, owner lists, counted nouns) are in Format (styles/format.hpp),
// the category and bucket looks in CategorySpec/BucketSpec (styles/category_style.hpp), the
// Finder sounds in SystemSound (styles/system_sound.hpp); none of those needs widgets.
//
// Painted widgets take their colours from their own palette at paint time
// (systemColor(color, palette()), labelColor(style, palette())), so they follow the
// appearance without listening to anything.

#include "brand_mark.hpp"
#include "category_style.hpp"
#include "format.hpp"
#include "labels.hpp"
#include "style.hpp"
#include "symbols.hpp"
#include "typography.hpp"
#include "widgets.hpp"

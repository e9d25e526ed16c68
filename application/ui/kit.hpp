#pragma once
// The application's UI kit, for windows, sheets and pages. Include this one header.
//
// - style.hpp: the light and dark palettes (apply one with QApplication::setPalette under the
//   Fusion style), named system colours in both appearances (systemColor), the four label
//   styles (labelColor, setLabelStyle) and the gradient of badge tiles.
// - typography.hpp: the type scale (font(TextStyle::callout), setTextStyle) and systemFont.
// - symbols.hpp: Symbols::icon/paint for every system symbol name the pages use,
//   e.g. Symbols::icon(QString::fromStdString(CategorySpec::spec(key).symbol)).
// - tints.hpp: Tint, a label style or a system colour, and resolve/resolveFill at paint time.
// - elided_label.hpp: ElidedLabel, and elidedLines for delegates that wrap and shorten text.
// - symbol_widgets.hpp: SymbolView, SymbolLabel, SymbolTile (and paintSymbolTile for delegates).
// - content_unavailable_view.hpp: ContentUnavailableView, the placeholder of an empty page.
// - activity_indicator.hpp: ActivityIndicator, the spinning progress indicator (and
//   paintActivityIndicator for delegates).
// - figures.hpp: markFigure and paintFigure, for sizes and counts that are never cut off.
// - prominent_button.hpp: makeProminent, the look of a sheet's main action.
// - confirmation.hpp: giveMessageRoom, the width of an alert's message, showAsText, an alert
//   whose names are text and never markup, and wholeName, a name a confirmation shows whole,
//   wrapping at any character where it has no space.
// - check_box.hpp: paintCheckBox, the check box as rows paint it.
// - sort_chevrons.hpp: useSortChevrons, the sort indicator of a table's header.
// - row_keys.hpp: RowKeys, isFocusRow and paintFocusRow, lists of painted rows from the keyboard.
// - hairline.hpp: Hairline, a one-point separator line.
// - sheet_edge.hpp: SheetEdge, the line around a sheet that tells it from the page behind it.
// - labels.hpp: textLabel (plain-text labels in the type scale), plainToolTip (a hover text
//   shown as it is), qs, and FilledPanel.
// - brand_mark.hpp: BrandMark, the logo at the head of the sidebar, onboarding and terms.
//
// Texts (byte counts, last use, owner lists, counted nouns) are in Format (styles/format.hpp),
// the category and bucket looks in CategorySpec/BucketSpec (styles/category_style.hpp), the
// Finder sounds in SystemSound (styles/system_sound.hpp); none of those needs widgets.
//
// Painted widgets take their colours from their own palette at paint time
// (systemColor(color, palette()), labelColor(style, palette())), so they follow the
// appearance without listening to anything.

#include "activity_indicator.hpp"
#include "brand_mark.hpp"
#include "category_style.hpp"
#include "check_box.hpp"
#include "confirmation.hpp"
#include "content_unavailable_view.hpp"
#include "elided_label.hpp"
#include "figures.hpp"
#include "format.hpp"
#include "hairline.hpp"
#include "labels.hpp"
#include "prominent_button.hpp"
#include "row_keys.hpp"
#include "sheet_edge.hpp"
#include "sort_chevrons.hpp"
#include "style.hpp"
#include "symbol_widgets.hpp"
#include "symbols.hpp"
#include "tints.hpp"
#include "typography.hpp"

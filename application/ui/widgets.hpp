#pragma once
// The small widgets the pages share: a single-line label that elides, a symbol that follows
// the appearance, a symbol with a text beside it, a symbol badge on a coloured tile and the
// placeholder shown where content is unavailable ("Nothing cleaned yet", "Can't browse here").
//
// Each follows the application's appearance by itself: colours are taken from the palette at
// paint time or kept up to date by setLabelStyle()/setTextColor().

#include <QModelIndex>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

#include <optional>
#include <variant>

#include "style.hpp"
#include "typography.hpp"

class QAbstractItemView;
class QHeaderView;
class QLabel;
class QHBoxLayout;
class QPushButton;
class QStyleOptionViewItem;

namespace velloran::ui {

// A colour that follows the appearance: a label style or a named system colour.
using Tint = std::variant<LabelStyle, SystemColor>;
// As text and symbols draw it (legible: labelColor, textColor).
QColor resolve(const Tint& tint, const QPalette& palette);
// As dots, bars and other shapes without text fill with it (fillColor, systemColor).
QColor resolveFill(const Tint& tint, const QPalette& palette);

// One line of text, shortened with an ellipsis where it does not fit (in the middle by
// default, as paths are). Its minimum width is that of the ellipsis alone, so layouts can
// squeeze it; its size hint is the whole text. It is as tall as the font's lines, so nothing
// below the baseline (an underscore) is cut off; shortened, it shows the whole text as its
// hover text unless it was given one of its own.
class ElidedLabel : public QWidget {
  Q_OBJECT

 public:
  explicit ElidedLabel(const QString& text = QString(), QWidget* parent = nullptr);

  QString text() const { return text_; }
  void setText(const QString& text);
  Qt::TextElideMode elideMode() const { return mode_; }
  void setElideMode(Qt::TextElideMode mode);
  void setAlignment(Qt::Alignment alignment);
  // The text as drawn at the current width, and whether it is shortened.
  QString displayedText() const;
  bool isElided() const { return displayedText() != text_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  QString text_;
  Qt::TextElideMode mode_ = Qt::ElideMiddle;
  Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
};

// Text broken into at most `maxLines` lines of the given widths (the last width serves every
// further line), the last line shortened at its end with an ellipsis when the text goes on.
// Words wrap; a word longer than a line breaks inside it.
struct ElidedLines {
  QStringList lines;
  bool elided = false;
};
ElidedLines elidedLines(const QString& text, const QFont& font, const std::vector<int>& widths, int maxLines);

// Gives the button the prominent look of a sheet's main action, after the appearance: white
// text on `color` deepened until the text is legible (prominentFill); disabled, a plain
// button face with faint text, so that it never looks pressable; focused, a ring of the
// accent around it.
void makeProminent(QPushButton* button, SystemColor color);

// ---- Figures
//
// Sizes, counts and shares are never shortened or cut off: a figure label keeps the width of
// its whole text (a plain QLabel does), and painted figures are drawn whole by paintFigure.
// Marking them lets a test find every figure on screen and check that it lies wholly inside
// what can be seen of it.

// Marks a label as a figure.
void markFigure(QWidget* label);
bool isFigure(const QWidget* widget);

// Draws a figure's text, whole, aligned in `rect` (Qt::AlignRight | Qt::AlignVCenter, ...).
void paintFigure(QPainter& painter, const QRect& rect, int flags, const QString& text);

// What a test watches: each painted figure with the rectangle it was given and the one its
// text takes, in the painter's logical coordinates. One probe at a time; none in the product.
using FigureProbe = std::function<void(const QPainter& painter, const QRect& given, const QRect& taken,
                                       const QString& text)>;
void setFigureProbe(FigureProbe probe);

// A symbol drawn in a square of `size` points, tinted at paint time.
class SymbolView : public QWidget {
  Q_OBJECT

 public:
  explicit SymbolView(const QString& symbol, int size = 16, Tint tint = LabelStyle::primary, QWidget* parent = nullptr);

  QString symbol() const { return symbol_; }
  void setSymbol(const QString& symbol);
  void setTint(Tint tint);
  Tint tint() const { return tint_; }
  void setSymbolSize(int size);

  QSize sizeHint() const override { return QSize(size_, size_); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString symbol_;
  int size_;
  Tint tint_;
};

// A symbol followed by a text, both in one tint: the platform's label with a system image
// ("Granted" with a check mark, an orange warning). The symbol is as tall as the font's
// capital letters and a little more; the text may wrap.
class SymbolLabel : public QWidget {
  Q_OBJECT

 public:
  SymbolLabel(const QString& symbol, const QString& text, QWidget* parent = nullptr);

  void setText(const QString& text);
  QString text() const;
  void setSymbol(const QString& symbol);
  QString symbol() const;
  // Colour of both parts (primary by default).
  void setTint(Tint tint);
  void setTextStyle(TextStyle style, std::optional<QFont::Weight> weight = std::nullopt);
  QLabel* label() const { return label_; }
  SymbolView* symbolView() const { return symbol_; }

 private:
  SymbolView* symbol_;
  QLabel* label_;
};

// Draws a symbol in white, `glyph` points high, centred on a tile filled with the gradient of
// `color` with rounded corners: the badge of a category row, the review sheet and onboarding.
void paintSymbolTile(QPainter& painter, const QRectF& tile, const QString& symbol, const QColor& color,
                     qreal cornerRadius, qreal glyph);

// A fixed-size badge widget around paintSymbolTile; the colour follows the appearance.
class SymbolTile : public QWidget {
  Q_OBJECT

 public:
  SymbolTile(const QString& symbol, SystemColor color, int side, qreal cornerRadius, qreal glyph,
             QWidget* parent = nullptr);

  void setSymbol(const QString& symbol, SystemColor color);
  QString symbol() const { return symbol_; }
  SystemColor color() const { return color_; }

  QSize sizeHint() const override { return QSize(side_, side_); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString symbol_;
  SystemColor color_;
  int side_;
  qreal radius_;
  qreal glyph_;
};

// The placeholder for a page or area with nothing to show: a large symbol in the secondary
// style, a bold title, an optional description in the secondary style and an optional row of
// buttons, centred as a block in the space it is given. The description wraps to at most
// 420 points, centred under the title.
class ContentUnavailableView : public QWidget {
  Q_OBJECT

 public:
  ContentUnavailableView(const QString& title, const QString& symbol, const QString& description = QString(),
                         QWidget* parent = nullptr);

  void setTitle(const QString& title);
  void setSymbol(const QString& symbol);
  void setDescription(const QString& description);  // hidden when empty
  QString title() const;
  QString description() const;
  QString symbol() const;

  // Adds a button below the description; connect to its clicked() signal.
  QPushButton* addAction(const QString& text);

 private:
  SymbolView* symbol_;
  QLabel* title_;
  QLabel* description_;
  QWidget* actions_;
  QHBoxLayout* actionsLayout_;
};

// The platform's indeterminate progress indicator: a ring of fading spokes that turns while
// the widget is shown, `size` points across (small: 16, regular: 32), in the secondary style.
class ActivityIndicator : public QWidget {
  Q_OBJECT

 public:
  explicit ActivityIndicator(int size = 16, QWidget* parent = nullptr);

  QSize sizeHint() const override { return QSize(size_, size_); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  int size_;
  int step_ = 0;
  QTimer timer_;
};

// Draws the indicator at `step` (of its eight) into `rect`, for delegates that show progress
// in a row; the caller advances the step every 100 ms while it shows.
void paintActivityIndicator(QPainter& painter, const QRectF& rect, int step, const QColor& ink);

// The platform's check box as rows paint it, the same in both appearances: a rounded box
// whose edge stands out from the row, filled with the accent and ticked in white when
// checked; faint when disabled.
void paintCheckBox(QPainter& painter, const QRectF& box, bool checked, bool enabled, const QPalette& palette);
// The colour of an unchecked, enabled box's edge.
QColor checkBoxEdge(const QPalette& palette);

// Draws the sort indicator of a table's header as the platform does, after the order the rows
// are shown in: a chevron pointing up while the column sorts ascending (smallest, oldest or
// A first), down while it sorts descending.
void useSortChevrons(QHeaderView* header);

// ---- Lists from the keyboard

// Whether the row of `index` is the current row of the list that paints it, and the list has
// the keyboard focus: the row to mark with paintFocusRow.
bool isFocusRow(const QStyleOptionViewItem& option, const QModelIndex& index);
// Marks the focused row: a tint of the accent under it and a ring around it. A table paints it
// cell by cell: the ring closes at the first and the last column.
void paintFocusRow(QPainter& painter, const QRect& cell, const QPalette& palette, bool firstColumn = true,
                   bool lastColumn = true);

// Makes a list of painted rows work from the keyboard: it takes the focus in the tab order
// (Tab goes on to the next control), the arrow keys move its current row (rows that are not
// enabled are passed over), and Space, Return (or Enter) and the context-menu key (or
// Shift+F10) say so for the current row. The list repaints its rows when the current row or
// the focus changes, so the focus ring follows.
class RowKeys final : public QObject {
  Q_OBJECT

 public:
  // Given a list that already has its model.
  explicit RowKeys(QAbstractItemView* view);

  // Where the context menu of a row opens: at the row's leading edge, below its middle.
  QPoint menuPosition(const QModelIndex& index) const;

 signals:
  void toggleRequested(const QModelIndex& index);    // Space
  void activateRequested(const QModelIndex& index);  // Return, Enter
  void menuRequested(const QModelIndex& index, const QPoint& globalPos);  // Menu, Shift+F10

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QAbstractItemView* view_;
};

// A one-point separator line in the palette's separator colour, starting `indent` points in
// (rows indent it to start under their texts).
class Hairline final : public QWidget {
 public:
  explicit Hairline(QWidget* parent, int indent = 0);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int indent_;
};

}  // namespace velloran::ui

#pragma once
// Symbols as widgets: a symbol that follows the appearance, a symbol with a text beside it,
// and a symbol badge on a coloured tile (with its painting, for delegates).

#include <QFont>
#include <QString>
#include <QWidget>

#include <optional>

#include "style.hpp"
#include "tints.hpp"
#include "typography.hpp"

class QLabel;
class QPainter;

namespace velloran::ui {

// A symbol drawn in a square of `size` points, tinted at paint time.
class SymbolView : public QWidget {
  Q_OBJECT

 public:
  explicit SymbolView(const QString& symbol, int size = 16, Tint tint = LabelStyle::primary, QWidget* parent = nullptr);

  void setSymbol(const QString& symbol);
  void setTint(Tint tint);
  void setSymbolSize(int size);
  // Drawn on a selected row: a system colour as symbolOnSelection() makes it stand out from
  // the selection, a label style in the selected text's colour.
  void setOnSelection(bool onSelection);
  // The colour it draws in now.
  QColor color() const;

  QSize sizeHint() const override { return QSize(size_, size_); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString symbol_;
  int size_;
  Tint tint_;
  bool onSelection_ = false;
};

// A symbol followed by a text, both in one tint: the platform's label with a system image
// ("Granted" with a check mark, an orange warning). The symbol is as tall as the font's
// capital letters and a little more; the text, plain (never markup), may wrap.
class SymbolLabel : public QWidget {
  Q_OBJECT

 public:
  SymbolLabel(const QString& symbol, const QString& text, QWidget* parent = nullptr);

  void setText(const QString& text);
  // Colour of both parts (primary by default).
  void setTint(Tint tint);
  void setTextStyle(TextStyle style, std::optional<QFont::Weight> weight = std::nullopt);
  QLabel* label() const { return label_; }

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

}  // namespace velloran::ui

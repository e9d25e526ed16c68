/*
 * Provides the kit's small painted widgets and paint helpers, all of which resolve their colours
 * from a palette when they draw. Widgets keep their own state and repaint through update(). Most
 * free paint functions save and restore the painter, so the caller's settings survive. Two pieces
 * of state are shared across the process: the figure probe, which paintFigure calls after it draws
 * text, and one ProminentKeeper per button, which makeProminent replaces on each call and which
 * restyles the button when the application palette changes. RowKeys turns keys pressed in an item
 * view into signals and repaints the view when focus or the current row changes.
 */
#include "widgets.hpp"

#include <QAbstractItemView>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QProxyStyle>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStyleOptionViewItem>
#include <QTextLayout>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

#include "symbols.hpp"

namespace velloran::ui {

// LabelStyle goes to labelColor. Any other value must be a SystemColor, so std::get cannot throw.
QColor resolve(const Tint& tint, const QPalette& palette) {
  if (const auto* style = std::get_if<LabelStyle>(&tint)) return labelColor(*style, palette);
  return textColor(std::get<SystemColor>(tint), palette);
}

// Same choice of alternative as resolve, but with the colours used for fills.
QColor resolveFill(const Tint& tint, const QPalette& palette) {
  if (const auto* style = std::get_if<LabelStyle>(&tint)) return fillColor(*style, palette);
  return systemColor(std::get<SystemColor>(tint), palette);
}

// ---- ElidedLabel

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
  // The height is one line. A Preferred width lets layouts give it less than sizeHint, and the
  // text is then elided.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text) {
  // Unchanged text costs nothing. Changed text calls updateGeometry because sizeHint depends on
  // the text.
  if (text == text_) return;
  text_ = text;
  updateGeometry();
  update();
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode) {
  // Only painting depends on the mode, not the size, so repainting is enough.
  mode_ = mode;
  update();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment) {
  alignment_ = alignment;
  update();
}

// The text is elided to the width the label has now, each time this is called. Text that fits
// comes back unchanged.
QString ElidedLabel::displayedText() const {
  return fontMetrics().elidedText(text_, mode_, contentsRect().width());
}

// A line's full height: the font's height leaves no room for what some glyphs draw below
// the descent (the underscore of small sizes).
int lineHeight(const QFontMetrics& metrics) { return std::max(metrics.height() + 1, metrics.lineSpacing()); }

// The sizeHint is the whole text's width, so an advance of 80 with margins of 2 and 2 asks for 85.
QSize ElidedLabel::sizeHint() const {
  const QMargins m = contentsMargins();
  // Advances are whole pixels; the drawn text may reach a fraction beyond them.
  return QSize(fontMetrics().horizontalAdvance(text_) + 1 + m.left() + m.right(),
               lineHeight(fontMetrics()) + m.top() + m.bottom());
}

// The minimum width is an ellipsis alone, so a layout can shrink the label down to "…".
QSize ElidedLabel::minimumSizeHint() const {
  const QMargins m = contentsMargins();
  return QSize(fontMetrics().horizontalAdvance(QStringLiteral("…")) + m.left() + m.right(),
               lineHeight(fontMetrics()) + m.top() + m.bottom());
}

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // foregroundRole picks the colour, and the Disabled group is used while the widget is disabled.
  p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
  // TextDontClip lets a glyph's edge past the contents rectangle still draw, which is the extra
  // pixel allowed in sizeHint.
  p.drawText(contentsRect(), static_cast<int>(alignment_) | Qt::TextSingleLine | Qt::TextDontClip, displayedText());
}

bool ElidedLabel::event(QEvent* event) {
  // A shortened text tells the rest on hover, unless the label has a hover text of its own.
  if (event->type() == QEvent::ToolTip && toolTip().isEmpty() && isElided()) {
    // ToolTip events are sent as QHelpEvent, so this cast is valid.
    auto* help = static_cast<QHelpEvent*>(event);
    QToolTip::showText(help->globalPos(), text_, this);
    // The event is consumed so QWidget::event does not handle it again. An unshortened label with
    // no tooltip falls through and shows nothing.
    return true;
  }
  return QWidget::event(event);
}

// ---- Lines that end in an ellipsis

ElidedLines elidedLines(const QString& text, const QFont& font, const std::vector<int>& widths, int maxLines) {
  ElidedLines out;
  // Empty text or maxLines below 1 gives an empty result without laying anything out.
  if (text.isEmpty() || maxLines < 1) return out;
  const QFontMetrics metrics(font);
  const auto widthOf = [&](int line) {
    if (widths.empty()) return 0;
    return std::max(1, widths[std::min<size_t>(static_cast<size_t>(line), widths.size() - 1)]);
  };
  QTextLayout layout(text, font);
  QTextOption option;
  // A word longer than the line is broken mid-word rather than running past the width.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  int consumed = 0;
  for (int i = 0; i < maxLines; ++i) {
    QTextLine line = layout.createLine();
    // An invalid line means all the text has been laid out before maxLines was reached.
    if (!line.isValid()) break;
    line.setLineWidth(widthOf(i));
    const QString piece = text.mid(line.textStart(), line.textLength());
    consumed = line.textStart() + line.textLength();
    // Only on the last allowed line, and only while text remains. With maxLines 2 and three lines'
    // worth of text, the second line takes everything from its start.
    if (i + 1 == maxLines && consumed < text.size()) {
      // The last line allowed: what is left, shortened at its end.
      const QString rest = text.mid(line.textStart()).trimmed();
      out.lines << metrics.elidedText(rest, Qt::ElideRight, widthOf(i));
      out.elided = true;
      break;
    }
    // Trimming drops the spaces left where the layout broke the line.
    out.lines << piece.trimmed();
  }
  layout.endLayout();
  return out;
}

// ---- Figures

namespace {
// A boolean property on the widget marks it as showing a figure.
constexpr const char* kFigureProperty = "velloranFigure";
// A function-local static, constructed the first time it is used and shared by every caller.
FigureProbe& figureProbe() {
  static FigureProbe probe;
  return probe;
}
}  // namespace

void markFigure(QWidget* label) {
  if (label) label->setProperty(kFigureProperty, true);
}

// A null widget or a missing property reads as false.
bool isFigure(const QWidget* widget) { return widget && widget->property(kFigureProperty).toBool(); }

void paintFigure(QPainter& painter, const QRect& rect, int flags, const QString& text) {
  // These are the same flags used for drawing and for measuring, so the bounding rectangle given
  // to the probe matches what was drawn.
  const int whole = flags | Qt::TextSingleLine | Qt::TextDontClip;
  painter.drawText(rect, whole, text);
  // An unset probe tests false and is not called.
  if (const FigureProbe& probe = figureProbe()) {
    probe(painter, rect, painter.fontMetrics().boundingRect(rect, whole, text), text);
  }
}

// Replaces the one probe that every later paintFigure call uses.
void setFigureProbe(FigureProbe probe) { figureProbe() = std::move(probe); }

// ---- Prominent buttons

namespace {

// Keeps a prominent button's look after the appearance.
class ProminentKeeper final : public QObject {
 public:
  // The button is the parent, so the keeper is deleted with it. The object name is how
  // makeProminent finds it again. apply() styles the button straight away.
  ProminentKeeper(QPushButton* button, SystemColor color) : QObject(button), button_(button), color_(color) {
    setObjectName(QStringLiteral("velloran-prominent-keeper"));
    button->installEventFilter(this);
    apply();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // The event's kind first: while the button is being destroyed it is no longer a QPushButton,
    // and the guarded pointer may not be read as one.
    if (event->type() == QEvent::ApplicationPaletteChange && watched == button_) apply();
    // Returning false means the button still receives every event, including the palette change.
    return false;
  }

 private:
  void apply() {
    // The QPointer becomes null once the button is gone.
    if (!button_) return;
    const QPalette palette = QGuiApplication::palette();
    const QColor fill = prominentFill(color_, palette);
    // The focus ring is blue at 55% alpha whatever the fill colour is.
    QColor ring = systemColor(SystemColor::blue, palette);
    ring.setAlphaF(0.55f);
    const QColor face = palette.color(QPalette::Button);
    const QColor faint = palette.color(QPalette::Disabled, QPalette::ButtonText);
    const QColor edge = separatorColor(palette);
    // A disabled button has a 1 px border and 1 px more padding, so its box matches the 2 px
    // border states: vertically 2+2 and 1+3 both give 4, horizontally 2+12 and 1+13 both give 14.
    const QString css =
        QStringLiteral("QPushButton { background-color: %1; color: white; border: 2px solid %1;"
                       " border-radius: 6px; padding: 2px 12px; }"
                       "QPushButton:focus { border-color: %2; }"
                       "QPushButton:pressed { background-color: %3; border-color: %3; }"
                       "QPushButton:disabled { background-color: %4; color: %5; border: 1px solid %6;"
                       " padding: 3px 13px; }")
            .arg(fill.name(), ring.name(QColor::HexArgb), fill.darker(115).name(), face.name(),
                 faint.name(QColor::HexArgb), edge.name(QColor::HexArgb));
    // Setting an identical style sheet again would repolish the button for nothing.
    if (button_->styleSheet() != css) button_->setStyleSheet(css);
  }

  QPointer<QPushButton> button_;
  SystemColor color_;
};

}  // namespace

// A null button is ignored.
void makeProminent(QPushButton* button, SystemColor color) {
  if (!button) return;
  // An earlier keeper is removed and deleted first, so only one keeper reacts to palette changes
  // and the last colour chosen wins.
  for (QObject* child : button->children()) {
    if (child->objectName() == QLatin1String("velloran-prominent-keeper")) {
      button->removeEventFilter(child);
      delete child;
      break;
    }
  }
  // The keeper is not stored here because the button owns it as a child.
  new ProminentKeeper(button, color);
}

// ---- SymbolView

SymbolView::SymbolView(const QString& symbol, int size, Tint tint, QWidget* parent)
    : QWidget(parent), symbol_(symbol), size_(size), tint_(tint) {
  // Like the symbol view in symbol_widgets.cpp, the square cannot be resized by a layout.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setFixedSize(size, size);
}

void SymbolView::setSymbol(const QString& symbol) {
  symbol_ = symbol;
  update();
}

void SymbolView::setTint(Tint tint) {
  tint_ = tint;
  update();
}

void SymbolView::setSymbolSize(int size) {
  size_ = size;
  setFixedSize(size, size);
}

void SymbolView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The tint is resolved on every paint. Disabled keeps 40% of the alpha.
  QColor color = resolve(tint_, palette());
  if (!isEnabled()) color.setAlphaF(color.alphaF() * 0.4f);
  Symbols::paint(p, rect(), symbol_, color);
}

// ---- SymbolLabel

SymbolLabel::SymbolLabel(const QString& symbol, const QString& text, QWidget* parent)
    : QWidget(parent), symbol_(new SymbolView(symbol, 14)), label_(new QLabel(text)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  row->addWidget(symbol_, 0, Qt::AlignVCenter);
  // Stretch 1 on the label and 0 on the symbol gives all spare width to the text.
  row->addWidget(label_, 1);
  // This resizes the symbol from 14 to 15, the size for body's 13 px font.
  setTextStyle(TextStyle::body);
  setTint(LabelStyle::primary);
}

void SymbolLabel::setText(const QString& text) { label_->setText(text); }
QString SymbolLabel::text() const { return label_->text(); }
void SymbolLabel::setSymbol(const QString& symbol) { symbol_->setSymbol(symbol); }
QString SymbolLabel::symbol() const { return symbol_->symbol(); }

// The symbol takes the tint as it is. The label gets the style or colour matching the variant's
// alternative.
void SymbolLabel::setTint(Tint tint) {
  symbol_->setTint(tint);
  if (const auto* style = std::get_if<LabelStyle>(&tint)) {
    setLabelStyle(label_, *style);
  } else {
    setTextColor(label_, std::get<SystemColor>(tint));
  }
}

void SymbolLabel::setTextStyle(TextStyle style, std::optional<QFont::Weight> weight) {
  // Qualified with ui:: because QWidget's own font() member would otherwise hide the free
  // function.
  const QFont f = ui::font(style, weight);
  label_->setFont(f);
  // Symbols sit a little taller than the capitals beside them.
  symbol_->setSymbolSize(qRound(f.pixelSize() * 1.15));
}

// ---- Symbol tiles

void paintSymbolTile(QPainter& painter, const QRectF& tile, const QString& symbol, const QColor& color,
                     qreal cornerRadius, qreal glyph) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(tile, cornerRadius, cornerRadius);
  painter.fillPath(shape, gradient(color, tile));
  // The glyph square is centred on the tile, the same way as in symbol_widgets.cpp.
  const QRectF glyphRect(tile.center().x() - glyph / 2, tile.center().y() - glyph / 2, glyph, glyph);
  Symbols::paint(painter, glyphRect, symbol, Qt::white);
  painter.restore();
}

SymbolTile::SymbolTile(const QString& symbol, SystemColor color, int side, qreal cornerRadius, qreal glyph,
                       QWidget* parent)
    : QWidget(parent), symbol_(symbol), color_(color), side_(side), radius_(cornerRadius), glyph_(glyph) {
  setFixedSize(side, side);
}

// The symbol and its colour change together. The tile's size, radius and glyph size stay as they
// were.
void SymbolTile::setSymbol(const QString& symbol, SystemColor color) {
  symbol_ = symbol;
  color_ = color;
  update();
}

void SymbolTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The system colour is resolved against the widget's palette on every paint.
  paintSymbolTile(p, QRectF(rect()), symbol_, systemColor(color_, palette()), radius_, glyph_);
}

// ---- ContentUnavailableView

ContentUnavailableView::ContentUnavailableView(const QString& title, const QString& symbol, const QString& description,
                                               QWidget* parent)
    : QWidget(parent),
      symbol_(new SymbolView(symbol, 44, LabelStyle::secondary)),
      title_(new QLabel(title)),
      description_(new QLabel(description)),
      actions_(new QWidget),
      actionsLayout_(new QHBoxLayout(actions_)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(8);
  // This stretch is matched by the one after the actions row, so the content sits centred
  // vertically.
  column->addStretch(1);
  column->addWidget(symbol_, 0, Qt::AlignHCenter);
  column->addSpacing(6);

  title_->setAlignment(Qt::AlignHCenter);
  title_->setWordWrap(true);
  title_->setTextFormat(Qt::PlainText);
  // title2 is normally regular weight, and the title overrides it to bold.
  ui::setTextStyle(title_, TextStyle::title2, QFont::Bold);
  setLabelStyle(title_, LabelStyle::primary);
  column->addWidget(title_);

  description_->setAlignment(Qt::AlignHCenter);
  description_->setWordWrap(true);
  description_->setTextFormat(Qt::PlainText);
  // Wrapped descriptions are limited to 420 px wide.
  description_->setMaximumWidth(420);
  ui::setTextStyle(description_, TextStyle::body);
  setLabelStyle(description_, LabelStyle::secondary);
  // An empty description is hidden, so it takes no space or spacing.
  description_->setVisible(!description.isEmpty());
  // As wide as the column allows up to its cap and centred in it, between two spaces that share
  // what is left; its row asks it for its height at the width it really gets, so it shows whole.
  auto* descriptionRow = new QHBoxLayout;
  descriptionRow->setContentsMargins(0, 0, 0, 0);
  descriptionRow->addStretch(1);
  // A stretch of 1000 against 1 on each side gives nearly all spare width to the description, up
  // to its 420 px cap.
  descriptionRow->addWidget(description_, 1000);
  descriptionRow->addStretch(1);
  column->addLayout(descriptionRow);

  actionsLayout_->setContentsMargins(0, 8, 0, 0);
  actionsLayout_->setSpacing(8);
  // The row stays hidden until the first action is added, so an empty row adds no space.
  actions_->setVisible(false);
  column->addWidget(actions_, 0, Qt::AlignHCenter);
  column->addStretch(1);
}

void ContentUnavailableView::setTitle(const QString& title) { title_->setText(title); }
void ContentUnavailableView::setSymbol(const QString& symbol) { symbol_->setSymbol(symbol); }

void ContentUnavailableView::setDescription(const QString& description) {
  description_->setText(description);
  description_->setVisible(!description.isEmpty());
}

QString ContentUnavailableView::title() const { return title_->text(); }
QString ContentUnavailableView::description() const { return description_->text(); }
QString ContentUnavailableView::symbol() const { return symbol_->symbol(); }

// addWidget puts the button inside actions_. The caller connects to the returned button.
QPushButton* ContentUnavailableView::addAction(const QString& text) {
  auto* button = new QPushButton(text);
  actionsLayout_->addWidget(button);
  actions_->setVisible(true);
  return button;
}

// ---- ActivityIndicator

namespace {
constexpr int kSpokes = 8;
}

ActivityIndicator::ActivityIndicator(int size, QWidget* parent) : QWidget(parent), size_(size) {
  setFixedSize(size, size);
  // With 100 ms per step and 8 spokes, one full turn takes 800 ms.
  timer_.setInterval(100);
  connect(&timer_, &QTimer::timeout, this, [this] {
    // The step wraps from 7 back to 0.
    step_ = (step_ + 1) % kSpokes;
    update();
  });
}

// The timer runs only while the widget is shown, so a hidden indicator costs no repaints.
void ActivityIndicator::showEvent(QShowEvent*) { timer_.start(); }
void ActivityIndicator::hideEvent(QHideEvent*) { timer_.stop(); }

void ActivityIndicator::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintActivityIndicator(p, QRectF(rect()), step_, labelColor(LabelStyle::primary, palette()));
}

void paintActivityIndicator(QPainter& painter, const QRectF& rect, int step, const QColor& ink) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(rect.center());
  // The spinner is drawn in the largest square that fits, centred on the rectangle.
  const double size = std::min(rect.width(), rect.height());
  const double radius = size / 2.0;
  for (int i = 0; i < kSpokes; ++i) {
    // The spoke at the current step is the darkest; the ones behind it fade out.
    const int age = ((step - i) % kSpokes + kSpokes) % kSpokes;
    QColor color = ink;
    // Alpha falls from 0.75 at age 0 to 0.75 - 0.6 * 7 / 7 = 0.15 at age 7.
    color.setAlphaF(static_cast<float>(0.75 - 0.6 * age / (kSpokes - 1)));
    // The pen is a ninth of the size, so 18 px gives 2, and never narrower than 1.5.
    painter.setPen(QPen(color, std::max(1.5, size / 9.0), Qt::SolidLine, Qt::RoundCap));
    painter.save();
    // The -90 turns spoke 0 to point up, because Qt's y axis runs down.
    painter.rotate(360.0 * i / kSpokes - 90);
    // Each spoke runs from 45% to 90% of the radius, leaving the centre empty.
    painter.drawLine(QPointF(radius * 0.45, 0), QPointF(radius * 0.9, 0));
    painter.restore();
  }
  painter.restore();
}

// ---- Check boxes

QColor checkBoxEdge(const QPalette& palette) { return labelColor(LabelStyle::tertiary, palette); }

void paintCheckBox(QPainter& p, const QRectF& box, bool checked, bool enabled, const QPalette& palette) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  // The half-pixel inset puts the 1 px outline on whole pixels inside the box.
  shape.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 3.5, 3.5);
  if (checked) {
    QColor fill = palette.color(QPalette::Active, QPalette::Highlight);
    // A disabled checked box keeps its highlight fill at 40% alpha.
    if (!enabled) fill.setAlphaF(0.4f);
    p.fillPath(shape, fill);
    QPen tick(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(tick);
    const qreal x = box.left();
    const qreal y = box.top();
    const qreal w = box.width();
    QPainterPath mark;
    // The y offsets also use the width, so the tick keeps its shape in a square box.
    mark.moveTo(x + w * 0.24, y + w * 0.52);
    mark.lineTo(x + w * 0.43, y + w * 0.71);
    mark.lineTo(x + w * 0.77, y + w * 0.31);
    p.drawPath(mark);
  } else {
    const bool dark = themeOf(palette) == Theme::dark;
    // In dark appearance the box is a faint white overlay at alpha 26, or 10 when disabled. In
    // light appearance it is opaque white, or alpha 120 when disabled.
    const QColor fill = dark ? QColor(255, 255, 255, enabled ? 26 : 10) : QColor(255, 255, 255, enabled ? 255 : 120);
    p.fillPath(shape, fill);
    p.setPen(QPen(enabled ? checkBoxEdge(palette) : labelColor(LabelStyle::quaternary, palette), 1));
    p.drawPath(shape);
  }
  p.restore();
}

// ---- Table headers

namespace {

class SortChevronStyle final : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    // qobject_cast gives null when the widget is not a header view.
    const auto* header = qobject_cast<const QHeaderView*>(widget);
    // Every other primitive, and arrows drawn outside a header, go to the base style unchanged.
    if (element != PE_IndicatorHeaderArrow || !header) {
      QProxyStyle::drawPrimitive(element, option, painter, widget);
      return;
    }
    // The header knows the order; the option's own up and down differ between styles.
    const bool ascending = header->sortIndicatorOrder() == Qt::AscendingOrder;
    const QRectF r(option->rect);
    const qreal w = 8;
    const qreal h = 4;
    const QPointF c = r.center();
    QPainterPath chevron;
    // Ascending draws the apex at the top, giving an 8 by 4 chevron pointing up around the centre.
    if (ascending) {
      chevron.moveTo(c.x() - w / 2, c.y() + h / 2);
      chevron.lineTo(c.x(), c.y() - h / 2);
      chevron.lineTo(c.x() + w / 2, c.y() + h / 2);
    } else {
      chevron.moveTo(c.x() - w / 2, c.y() - h / 2);
      chevron.lineTo(c.x(), c.y() + h / 2);
      chevron.lineTo(c.x() + w / 2, c.y() - h / 2);
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The colour comes from the option's palette, so it follows the header's state and appearance.
    painter->setPen(QPen(labelColor(LabelStyle::secondary, option->palette), 1.5, Qt::SolidLine, Qt::RoundCap,
                         Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(chevron);
    painter->restore();
  }
};

}  // namespace

void useSortChevrons(QHeaderView* header) {
  if (!header) return;
  auto* style = new SortChevronStyle;  // over the application's style
  // The header becomes the parent, so the style is deleted along with the header.
  style->setParent(header);
  header->setStyle(style);
}

// ---- Lists from the keyboard

bool isFocusRow(const QStyleOptionViewItem& option, const QModelIndex& index) {
  const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
  // No row is the focus row while the view lacks keyboard focus.
  if (!view || !view->hasFocus()) return false;
  const QModelIndex current = view->currentIndex();
  // Only the row and parent are compared, so every column of the current row matches.
  return current.isValid() && current.row() == index.row() && current.parent() == index.parent();
}

void paintFocusRow(QPainter& p, const QRect& cell, const QPalette& palette, bool firstColumn, bool lastColumn) {
  p.save();
  // Antialiasing is turned off so the 2 px bars land on whole pixels.
  p.setRenderHint(QPainter::Antialiasing, false);
  QColor tint = palette.color(QPalette::Active, QPalette::Highlight);
  tint.setAlphaF(0.14f);
  p.fillRect(cell, tint);
  const QColor ring = palette.color(QPalette::Active, QPalette::Highlight);
  // The ring is inset by 1 px top and bottom, and at the sides only in the outer columns. Inner
  // cells run edge to edge, so their bars join into one ring across the row.
  const QRect r = cell.adjusted(firstColumn ? 1 : 0, 1, lastColumn ? -1 : 0, -1);
  p.fillRect(QRect(r.left(), r.top(), r.width(), 2), ring);
  // QRect::bottom() is top + height - 1, so this bar covers the last two rows of pixels.
  p.fillRect(QRect(r.left(), r.bottom() - 1, r.width(), 2), ring);
  if (firstColumn) p.fillRect(QRect(r.left(), r.top(), 2, r.height()), ring);
  if (lastColumn) p.fillRect(QRect(r.right() - 1, r.top(), 2, r.height()), ring);
  p.restore();
}

// The view is the parent, so the filter is deleted with it.
RowKeys::RowKeys(QAbstractItemView* view) : QObject(view), view_(view) {
  // StrongFocus accepts both tab and click focus.
  view->setFocusPolicy(Qt::StrongFocus);
  // Tab moves focus out of the list instead of from cell to cell.
  view->setTabKeyNavigation(false);
  view->installEventFilter(this);
  // Made once the list has its model (and with it the selection model that keeps its row).
  if (QItemSelectionModel* rows = view->selectionModel())
    connect(rows, &QItemSelectionModel::currentChanged, this, [this] { view_->viewport()->update(); });
}

// The row is stretched to the view's left edge and the point is 24 px in. A row with top 40 and
// height 20 has centre y 49, so the menu opens at y 54, mapped from viewport coordinates.
QPoint RowKeys::menuPosition(const QModelIndex& index) const {
  QRect row = view_->visualRect(index);
  row.setLeft(0);
  return view_->viewport()->mapToGlobal(QPoint(row.left() + 24, row.center().y() + row.height() / 4));
}

bool RowKeys::eventFilter(QObject* watched, QEvent* event) {
  // Only the view's own events are handled here.
  if (watched != view_) return false;
  if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
    // The focus row is drawn only while the view has focus, so gaining or losing focus repaints
    // it. The event still goes on to the view.
    view_->viewport()->update();
    return false;
  }
  if (event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  const QModelIndex current = view_->currentIndex();
  // The keypad flag is cleared so keypad Enter counts as unmodified.
  const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
  switch (key->key()) {
    case Qt::Key_Space:
      // A modified Space is left to the view.
      if (modifiers != Qt::NoModifier) return false;
      if (current.isValid()) emit toggleRequested(current);
      // Plain Space is consumed even when there is no current row, so the view never acts on it.
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (modifiers != Qt::NoModifier) return false;
      if (current.isValid()) emit activateRequested(current);
      return true;
    // The Menu key works with any modifier held.
    case Qt::Key_Menu:
      if (current.isValid()) emit menuRequested(current, menuPosition(current));
      return true;
    case Qt::Key_F10:
      // Only Shift+F10 opens the menu. Other F10 combinations go on to the view.
      if (modifiers != Qt::ShiftModifier) return false;
      if (current.isValid()) emit menuRequested(current, menuPosition(current));
      return true;
    default:
      return false;
  }
}

// The line is 1 px high and no taller.
Hairline::Hairline(QWidget* parent, int indent) : QWidget(parent), indent_(indent) { setFixedHeight(1); }

void Hairline::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The line runs from indent_ to the right edge, so an indent of 16 on a width of 300 fills 284
  // px.
  p.fillRect(QRect(indent_, 0, width() - indent_, 1), separatorColor(palette()));
}

}  // namespace velloran::ui

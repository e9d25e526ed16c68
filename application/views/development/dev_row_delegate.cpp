/*
 * Paints each row of the development list by its DevRow kind, reports a height per kind, and turns
 * a left-button release on an enabled action button into actionRequested. Both paint and sizeHint
 * look the row up through DevelopmentModel::rowAt, so rows from any other model paint nothing and
 * take no height. The action slot's look comes from slotState, which compares the row's removal
 * with the inventory's removingId. While a removal runs, its own row shows an activity indicator
 * driven by step_ and every other button is drawn disabled. paint and editorEvent share
 * buttonRect, so the painted button and the clickable area always coincide.
 */
#include "dev_row_delegate.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>

#include <algorithm>
#include <optional>

#include "development_model.hpp"
#include "inventory_state.hpp"
#include "kit.hpp"

namespace velloran::views {

namespace {

// Row geometry, in points.
constexpr int kInset = 16;      // the list's side margins
// Also the gap between the bytes column and the slot, between the leading dot and the title, and
// between the two notes.
constexpr int kSpacing = 12;    // between the parts of a row
constexpr int kSlotWidth = 96;  // the action slot
// Fixed width of the right-aligned bytes column, which ends kSpacing before the action slot.
constexpr int kBytesWidth = 84;
// Room kept for the leading dot or symbol; the dot itself is 7 points wide and sits inside it with
// 1.5 points on each side.
constexpr int kDotFrame = 10;
// Extra leading offset for rows whose indented flag is set, such as an emulator's snapshot and
// data rows.
constexpr int kIndent = 14;
// buttonRect centres a button of this height on the row.
constexpr int kButtonHeight = 22;

// Heights that sizeHint returns per kind; this one covers every kind without its own case there.
constexpr int kRowHeight = 30;
// Reclaim rows stack a body line over a callout line, so they are taller than single-line rows.
constexpr int kReclaimHeight = 42;
constexpr int kHeaderHeight = 32;
constexpr int kGapHeight = 12;
constexpr int kMessageHeight = 28;

// Resolves a row's tint, which may be a system color or a label style, against the view's palette.
QColor tintColor(const ui::Tint& tint, const QPalette& palette) { return ui::resolve(tint, palette); }

// A text's width with room for the fraction of a pixel that whole-pixel advances leave out, so
// that a text given exactly its width is never elided.
int textWidth(const QFontMetrics& metrics, const QString& text) { return metrics.horizontalAdvance(text) + 2; }

// Shared by buttonRect, which measures titles with it, and paint, which draws with it, so the
// measured and drawn widths agree.
QFont buttonFont() { return ui::font(ui::TextStyle::callout); }

}  // namespace

// Keeps a reference to the inventory state and reads removingId from it on every paint and click,
// so that state must outlive the delegate.
DevRowDelegate::DevRowDelegate(const InventoryState& inventory, QObject* parent)
    : QStyledItemDelegate(parent), inventory_(inventory) {}

QRect DevRowDelegate::buttonRect(const QRect& row, const QString& title) {
  // Title width plus 20 points of padding, capped at the 96-point slot: a title 60 points wide
  // gives an 80-point button, and a 120-point title gets 96.
  const int width = std::min(kSlotWidth, QFontMetrics(buttonFont()).horizontalAdvance(title) + 20);
  // The same trailing edge that paint uses for the slot, kInset inside the full row rectangle.
  const int right = row.right() - kInset;
  // Left is right minus width plus one, so the rect's right() lands exactly on right. On a
  // 30-point row at y 0, center().y() is 14, so the top is 14 − 11 + 1 = 4 and the button spans
  // rows 4 to 25.
  return QRect(right - width + 1, row.center().y() - kButtonHeight / 2 + 1, width, kButtonHeight);
}

QSize DevRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* model = qobject_cast<const DevelopmentModel*>(index.model());
  const DevRow* row = model ? model->rowAt(index.row()) : nullptr;
  // A row that cannot be found, whether from another model or a stale index, takes no height.
  if (!row) return QSize(0, 0);
  switch (row->kind) {
    case DevRowKind::sectionGap:
      return QSize(0, kGapHeight);
    case DevRowKind::sectionHeader:
      return QSize(0, kHeaderHeight);
    case DevRowKind::reclaim:
      return QSize(0, kReclaimHeight);
    case DevRowKind::message:
      return QSize(0, kMessageHeight);
    // A footer's height follows its wrapped caption, measured at the width it will be painted in.
    case DevRowKind::sectionFooter: {
      const auto* view = qobject_cast<const QAbstractItemView*>(parent());
      // Uses the viewport width when the delegate's parent is a view, and option.rect's width
      // otherwise. Both insets are subtracted, with a floor of 100 so a very narrow list still
      // wraps sensibly.
      const int width = std::max(100, (view ? view->viewport()->width() : option.rect.width()) - 2 * kInset);
      // The 10,000-point tall box lets the wrapped text take as many lines as it needs.
      const QRect bounds = QFontMetrics(ui::font(ui::TextStyle::caption))
                               .boundingRect(QRect(0, 0, width, 10'000), Qt::TextWordWrap, row->title);
      // The 14 extra points cover the 6-point top and 4-point bottom insets that paint applies to
      // the caption.
      return QSize(0, bounds.height() + 14);
    }
    default:
      return QSize(0, kRowHeight);
  }
}

void DevRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* model = qobject_cast<const DevelopmentModel*>(index.model());
  const DevRow* row = model ? model->rowAt(index.row()) : nullptr;
  // Gap rows are blank spacers: only their height matters.
  if (!row || row->kind == DevRowKind::sectionGap) return;

  // Every branch below restores before returning, so the painter is handed back in the state it
  // came in.
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const QPalette& pal = option.palette;
  // The focus highlight runs almost the full row, 4 points in from each side, so it is wider than
  // the content rect r.
  if (ui::isFocusRow(option, index)) ui::paintFocusRow(*painter, option.rect.adjusted(4, 0, -4, 0), pal);
  const QRect r = option.rect.adjusted(kInset, 0, -kInset, 0);
  const QColor primary = ui::labelColor(ui::LabelStyle::primary, pal);
  const QColor secondary = ui::labelColor(ui::LabelStyle::secondary, pal);

  // Elides the text to the rect's width before drawing, so a long title ends in an ellipsis
  // instead of running into the next column.
  auto drawText = [&](const QRect& rect, const QString& text, const QFont& font, const QColor& color, int flags,
                      Qt::TextElideMode elide = Qt::ElideRight) {
    painter->setFont(font);
    painter->setPen(color);
    // Lines are as tall as their font: what hangs below it (an underscore) is not cut.
    painter->drawText(rect, flags | Qt::TextDontClip, QFontMetrics(font).elidedText(text, elide, rect.width()));
  };

  // Headers draw their figures from right to left, starting at the line's trailing edge, and give
  // the title whatever width remains.
  if (row->kind == DevRowKind::sectionHeader) {
    const QFont titleFont = ui::font(ui::TextStyle::headline);
    const QFont figures = ui::font(ui::TextStyle::callout);
    const QFontMetrics fm(figures);
    // The text line sits at the bottom of the header; its last pixel row is 3 above r's bottom,
    // where the separator is drawn.
    const QRect line(r.left(), r.bottom() - 24, r.width(), 22);
    int right = line.right();
    // Each call draws one piece ending at right, then moves right left past it plus 6 points.
    // Pieces therefore appear in reverse call order and read "unreferenced of total".
    auto drawRight = [&](const QString& text, const QColor& color) {
      const int w = textWidth(fm, text);
      painter->setFont(figures);
      painter->setPen(color);
      ui::paintFigure(*painter, QRect(right - w, line.top(), w + 1, line.height()), Qt::AlignRight | Qt::AlignVCenter,
                      text);
      right -= w + 6;
    };
    if (!row->headerTotal.isEmpty()) drawRight(row->headerTotal, secondary);
    if (!row->headerUnreferenced.isEmpty()) {
      drawRight(QStringLiteral("of"), ui::labelColor(ui::LabelStyle::tertiary, pal));
      drawRight(row->headerUnreferenced, secondary);
    }
    // The title ends 6 points before the leftmost figure drawn; with no figures it spans the line
    // less 6 points.
    drawText(QRect(line.left(), line.top(), right - line.left() - 6, line.height()), row->title, titleFont, primary,
             Qt::AlignLeft | Qt::AlignVCenter);
    painter->setPen(ui::separatorColor(pal));
    // The half-pixel offset places the 1-pixel antialiased line on a single device row.
    painter->drawLine(QPointF(r.left(), r.bottom() + 0.5), QPointF(r.right(), r.bottom() + 0.5));
    painter->restore();
    return;
  }

  if (row->kind == DevRowKind::sectionFooter) {
    painter->setFont(ui::font(ui::TextStyle::caption));
    painter->setPen(secondary);
    // Wrapped and never elided, inside the same insets sizeHint measured with, so the whole note
    // fits the row.
    painter->drawText(r.adjusted(0, 6, 0, -4), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, row->title);
    painter->restore();
    return;
  }

  // Indented rows start kIndent further in; x then advances past each leading part that is drawn.
  int x = r.left() + (row->indented ? kIndent : 0);
  // Messages have no bytes and no slot: an optional 14-point symbol, then callout text up to the
  // trailing edge.
  if (row->kind == DevRowKind::message) {
    const QFont callout = ui::font(ui::TextStyle::callout);
    if (!row->symbol.isEmpty()) {
      ui::Symbols::paint(*painter, QRectF(x, r.center().y() - 7, 14, 14), row->symbol, secondary);
      x += 14 + 6;
    }
    drawText(QRect(x, r.top(), r.right() - x, r.height()), row->title, callout, secondary,
             Qt::AlignLeft | Qt::AlignVCenter);
    painter->restore();
    return;
  }

  // The trailing columns: the bytes, then the action slot.
  const QRect slot(r.right() - kSlotWidth + 1, r.top(), kSlotWidth, r.height());
  // The slot and bytes columns have fixed widths, so only the title's flexible space shrinks as
  // the row narrows.
  const QRect bytesRect(slot.left() - kSpacing - kBytesWidth, r.top(), kBytesWidth, r.height());
  const QFont body = ui::font(ui::TextStyle::body);
  const QFont callout = ui::font(ui::TextStyle::callout);
  painter->setFont(body);
  painter->setPen(tintColor(row->bytesTint, pal));
  ui::paintFigure(*painter, bytesRect, Qt::AlignRight | Qt::AlignVCenter, row->bytes);

  // Without a removal the slot is empty. The removal now running shows the indicator. Any other
  // removal gets a button, disabled while some removal is under way.
  switch (development::slotState(row->removal, inventory_.inventory().removingId)) {
    case development::SlotState::empty:
      break;
    case development::SlotState::progress: {
      // The indicator sits at the slot's trailing end; step_, set through setActivityStep, is
      // passed as its current step.
      ui::paintActivityIndicator(*painter, QRectF(slot.right() - 16, slot.center().y() - 7, 16, 16), step_, primary);
      break;
    }
    case development::SlotState::button:
    case development::SlotState::disabledButton: {
      const bool enabled =
          development::slotState(row->removal, inventory_.inventory().removingId) == development::SlotState::button;
      QStyleOptionButton button;
      // Passes option.rect rather than r because buttonRect applies the inset itself; editorEvent
      // calls it the same way.
      button.rect = buttonRect(option.rect, row->actionTitle);
      button.text = row->actionTitle;
      button.state = QStyle::State_Raised | (enabled ? QStyle::State_Enabled : QStyle::State_None);
      button.palette = pal;
      // A disabled button also switches the palette to its Disabled group so the style draws it
      // greyed.
      if (!enabled) button.palette.setCurrentColorGroup(QPalette::Disabled);
      painter->setFont(buttonFont());
      // The metrics of the button font, so the style lays out the title as buttonRect measured it.
      button.fontMetrics = painter->fontMetrics();
      const QWidget* widget = option.widget;
      // Falls back to the application style when the option carries no widget.
      QStyle* style = widget ? widget->style() : QApplication::style();
      style->drawControl(QStyle::CE_PushButton, &button, painter, widget);
      break;
    }
  }

  // The leading parts: a status dot or a symbol in a frame 10 points wide.
  if (row->dot) {
    painter->setPen(Qt::NoPen);
    painter->setBrush(ui::resolveFill(development::statusTint(*row->dot), pal));
    // A 7-point dot centred horizontally in the 10-point frame by the 1.5-point offset.
    painter->drawEllipse(QRectF(x + 1.5, r.center().y() - 3.0, 7, 7));
    // Dot and symbol both use kDotFrame plus kSpacing, so titles line up whichever one is shown;
    // rows with neither start at x.
    x += kDotFrame + kSpacing;
  } else if (!row->symbol.isEmpty()) {
    ui::Symbols::paint(*painter, QRectF(x, r.center().y() - 5, kDotFrame, kDotFrame), row->symbol,
                       tintColor(row->symbolTint, pal));
    x += kDotFrame + kSpacing;
  }
  // The title and notes share the space between x and this edge.
  const int end = bytesRect.left() - kSpacing;  // the flexible space ends here

  if (row->kind == DevRowKind::reclaim) {
    const QFontMetrics top(body), bottom(callout);
    // Title and detail are stacked one point apart and centred as a block. Line heights of 17 and
    // 15 give 33, so the block starts 16 points above the centre.
    const int height = top.height() + 1 + bottom.height();
    const int y = r.center().y() - height / 2;
    // Clamped at zero so a very narrow row draws empty text rather than using a negative width.
    const int width = std::max(0, end - x - 8 + kSpacing);
    drawText(QRect(x, y, width, top.height()), row->title, body, primary, Qt::AlignLeft | Qt::AlignVCenter);
    drawText(QRect(x, y + top.height() + 1, width, bottom.height()), row->detail, callout, secondary,
             Qt::AlignLeft | Qt::AlignVCenter);
    painter->restore();
    return;
  }

  // One line: the title, then at the trailing end of the flexible space the notes.
  const QFont titleFont = ui::font(ui::TextStyle::body, row->titleMedium ? std::optional(QFont::Medium) : std::nullopt);
  const QFontMetrics titleMetrics(titleFont), noteMetrics(callout);
  const int available = std::max(0, end - x);
  const int noteWidth = row->note.isEmpty() ? 0 : textWidth(noteMetrics, row->note);
  const int lastWidth = row->lastNote.isEmpty() ? 0 : textWidth(noteMetrics, row->lastNote);
  // The two notes' widths, plus kSpacing between them only when both are present.
  const int notes = noteWidth + lastWidth + (noteWidth && lastWidth ? kSpacing : 0);
  const int titleNatural = textWidth(titleMetrics, row->title);
  // The title keeps at least half of the room when both do not fit.
  const int titleWidth = std::min(titleNatural, std::max(available - notes - 8, available / 2));
  drawText(QRect(x, r.top(), titleWidth, r.height()), row->title, titleFont, primary, Qt::AlignLeft | Qt::AlignVCenter);
  int right = end;
  // Notes may not come within 8 points of the title's end; each note is narrowed to the room left
  // and elided by drawText.
  const int noteLeftLimit = x + titleWidth + 8;
  if (!row->lastNote.isEmpty()) {
    // lastNote takes the trailing end; note goes kSpacing to its left.
    const int w = std::min(lastWidth, std::max(0, right - noteLeftLimit));
    drawText(QRect(right - w, r.top(), w, r.height()), row->lastNote, callout,
             ui::labelColor(ui::LabelStyle::tertiary, pal), Qt::AlignRight | Qt::AlignVCenter);
    right -= w + kSpacing;
  }
  if (!row->note.isEmpty()) {
    const int w = std::min(noteWidth, std::max(0, right - noteLeftLimit));
    drawText(QRect(right - w, r.top(), w, r.height()), row->note, callout, tintColor(row->noteTint, pal),
             Qt::AlignRight | Qt::AlignVCenter);
  }
  painter->restore();
}

bool DevRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) {
  // Acts on the release only, and returns false for every other event so the view's own handling
  // goes on.
  if (event->type() != QEvent::MouseButtonRelease) return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
  if (mouse->button() != Qt::LeftButton) return false;
  const auto* rows = qobject_cast<const DevelopmentModel*>(model);
  const DevRow* row = rows ? rows->rowAt(index.row()) : nullptr;
  // Only rows with an inline removal have a button; rows that offer only a menu ignore the click
  // here.
  if (!row || !row->removal) return false;
  // A click while any removal runs does nothing, which matches the disabled drawing.
  if (development::slotState(row->removal, inventory_.inventory().removingId) != development::SlotState::button)
    return false;
  // The hit test uses the same geometry paint used for the button.
  if (!buttonRect(option.rect, row->actionTitle).contains(mouse->position().toPoint())) return false;
  // Returning true consumes the release.
  emit actionRequested(*row->removal);
  return true;
}

}  // namespace velloran::views

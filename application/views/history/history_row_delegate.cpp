/*
 * Paints a history row from HistoryModel::texts in one of two layouts chosen by the row kind. A
 * session header shows its date on the left and its outcome on the right, both along the row's
 * bottom edge. An item shows its name above its category, with the size in a right-hand column.
 * Both layouts work inside the row minus a 20-pixel margin each side, and a row with no texts
 * stays blank.
 */
#include "history_row_delegate.hpp"

#include <QPainter>

#include <algorithm>

#include "history_model.hpp"
#include "kit.hpp"

namespace velloran {

namespace {

constexpr int kSideMargin = 20;
constexpr int kSizeWidth = 90;

}  // namespace

QSize HistoryRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  // Both kinds share one fixed height; width 0 leaves the width to the view.
  return QSize(0, kRowHeight);
}

void HistoryRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* model = qobject_cast<const HistoryModel*>(index.model());
  if (!model) return;
  const QStringList texts = model->texts(index.row());
  // A row out of range, or pointing past the state's list, gives no texts and is not painted.
  if (texts.isEmpty()) return;
  const QPalette& palette = option.palette;
  const QRect r = option.rect.adjusted(kSideMargin, 0, -kSideMargin, 0);
  painter->save();
  if (model->kindAt(index.row()) == HistoryModel::RowKind::header) {
    // A section's head sits low in its row, the gap above it parting the sections.
    const QFont font = ui::font(ui::TextStyle::headline);
    const QFontMetrics metrics(font);
    painter->setFont(font);
    painter->setPen(ui::labelColor(ui::LabelStyle::secondary, palette));
    const QRect line = r.adjusted(0, 0, 0, -4);
    // The outcome is drawn first, right-aligned 4 pixels above the bottom. Its measured width plus
    // a 12-pixel gap is taken off the date's room.
    const int outcomeWidth = metrics.horizontalAdvance(texts[1]);
    ui::paintFigure(*painter, line, Qt::AlignRight | Qt::AlignBottom, texts[1]);
    const QRect date = line.adjusted(0, 0, -(outcomeWidth + 12), 0);
    // The width is clamped at zero in case the outcome alone fills the line.
    painter->drawText(date, Qt::AlignLeft | Qt::AlignBottom | Qt::TextDontClip,
                      metrics.elidedText(texts[0], Qt::ElideRight, std::max(0, date.width())));
  } else {
    const QFont nameFont = ui::font(ui::TextStyle::body);
    const QFont captionFont = ui::font(ui::TextStyle::caption);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics captionMetrics(captionFont);
    // A 90-pixel size column at the right edge of the inner rectangle.
    const QRect size(r.right() - kSizeWidth + 1, r.top(), kSizeWidth, r.height());
    painter->setFont(nameFont);
    painter->setPen(ui::labelColor(ui::LabelStyle::secondary, palette));
    ui::paintFigure(*painter, size, Qt::AlignRight | Qt::AlignVCenter, texts[2]);

    // The name over its category, one line each, the pair centred in the row.
    const int width = std::max(0, size.left() - 12 - r.left());
    // The name and caption share the width left of the size column, less a 12-pixel gap, separated
    // by one pixel.
    const int block = nameMetrics.height() + 1 + captionMetrics.height();
    const int top = r.top() + (r.height() - block) / 2;
    painter->setPen(ui::labelColor(ui::LabelStyle::primary, palette));
    painter->drawText(QRect(r.left(), top, width, nameMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                      nameMetrics.elidedText(texts[0], Qt::ElideMiddle, width));
    painter->setFont(captionFont);
    painter->setPen(ui::labelColor(ui::LabelStyle::secondary, palette));
    painter->drawText(QRect(r.left(), top + nameMetrics.height() + 1, width, captionMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                      captionMetrics.elidedText(texts[1], Qt::ElideRight, width));
  }
  painter->restore();
}

}  // namespace velloran

/*
 * Draws the uninstaller's rows and handles their clicks and tooltips for an AppListModel. Static
 * helpers derive each part's rectangle from the row's rectangle. `paint`, `helpEvent` and
 * `editorEvent` all call the same helpers, so a click or a tooltip lands on exactly what was
 * painted. `showsButton` decides whether the text gives way to the "Uninstall…" button or to the
 * size column. The name and subtitle are shortened to the width that results. The tooltip appears
 * only when that shortening changed them.
 */
#include "app_row_delegate.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

#include "app_list_model.hpp"
#include "kit.hpp"

namespace velloran {

namespace {
// Heights in pixels: an application row is 42 and a section header 26.
constexpr int kRowHeight = 42;
constexpr int kHeaderHeight = 26;
// Both widths are measured leftwards from the row's right edge, inside a 10 px margin.
constexpr int kButtonWidth = 92;
constexpr int kColumnWidth = 140;

QFont nameFont() { return ui::font(ui::TextStyle::body, QFont::Medium); }
// The application's icon, 30 × 30, after the checkbox.
QRect iconRect(const QRect& row) {
  // With a row whose left is 0, the checkbox spans x 10..25, so the icon starts at 35 and ends at
  // 64.
  return QRect(AppRowDelegate::checkRect(row).right() + 10, row.center().y() - 15, 30, 30);
}
QFont captionFont() { return ui::font(ui::TextStyle::caption); }

}  // namespace

// A 16 × 16 box, 10 px from the left and centred vertically (centre y minus 8).
QRect AppRowDelegate::checkRect(const QRect& row) { return QRect(row.left() + 10, row.center().y() - 8, 16, 16); }

QRect AppRowDelegate::uninstallRect(const QRect& row) {
  // The +1 makes the button's `right()` fall exactly 10 px inside the row, since `QRect::right()`
  // is left + width − 1. For a row 0..599, the button spans x 498..589.
  return QRect(row.right() - 10 - kButtonWidth + 1, row.center().y() - 11, kButtonWidth, 22);
}

QRect AppRowDelegate::columnRect(const QRect& row) {
  // The column takes the row's full height, so its two lines can be centred as a block in `paint`.
  return QRect(row.right() - 10 - kColumnWidth + 1, row.top(), kColumnWidth, row.height());
}

QRect AppRowDelegate::textRect(const QRect& row, bool hovering) {
  const int left = iconRect(row).right() + 10;
  // The text stops 10 px before whichever of the two is shown. For a row 0..599 the text starts at
  // 74. It ends at 488 (width 414) while hovering and at 440 (width 366) otherwise, because the
  // button is narrower than the column.
  const int right = (hovering ? uninstallRect(row) : columnRect(row)).left() - 10;
  // `max(0, …)` keeps the width from going negative on a very narrow row. The text box is inset 4
  // px top and bottom.
  return QRect(left, row.top() + 4, std::max(0, right - left), row.height() - 8);
}

QRect AppRowDelegate::selectAllRect(const QRect& row) {
  // The "Select all" link's area is 70 px wide at the header's right, at full header height.
  // `paint` and `editorEvent` both use it.
  return QRect(row.right() - 10 - 70, row.top(), 70, row.height());
}

QString AppRowDelegate::shownName(const QModelIndex& index, const QRect& row, bool hovering) {
  // `paint` and `helpEvent` both call this, so the tooltip's test sees the same width as the
  // painted name.
  return QFontMetrics(nameFont()).elidedText(index.data().toString(), Qt::ElideRight, textRect(row, hovering).width());
}

QString AppRowDelegate::shownSubtitle(const QModelIndex& index, const QRect& row, bool hovering) {
  // The middle of the subtitle is elided, so both its start and its end stay visible.
  return QFontMetrics(captionFont())
      .elidedText(index.data(AppListModel::SubtitleRole).toString(), Qt::ElideMiddle, textRect(row, hovering).width());
}

bool AppRowDelegate::showsButton(const QStyleOptionViewItem& option, const QModelIndex& index) {
  return (option.state & QStyle::State_MouseOver) || ui::isFocusRow(option, index);
}

QSize AppRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
  // No width of its own: the list gives every row its own width, whatever it was when the rows
  // were last laid out, so a row never reaches past what can be seen of it.
  const bool isHeader = index.data(AppListModel::KindRole).toInt() == AppListModel::header;
  return QSize(0, isHeader ? kHeaderHeight : kRowHeight);
}

void AppRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  using namespace ui;
  // Saved state is restored on both exits, including the header branch's early return.
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const QRect r = option.rect;
  const QPalette& pal = option.palette;
  // The cast fails for any other model. The stale-header link is then simply not drawn.
  const auto* model = qobject_cast<const AppListModel*>(index.model());

  const bool focused = isFocusRow(option, index);
  // The focus background goes first so the row's content paints over it.
  if (focused) paintFocusRow(*painter, r, pal);
  if (index.data(AppListModel::KindRole).toInt() == AppListModel::header) {
    painter->setFont(font(TextStyle::subheadline, QFont::DemiBold));
    painter->setPen(labelColor(LabelStyle::secondary, pal));
    // 90 px on the right stay free for the link, which is 70 px plus its margin. The title is
    // bottom-aligned so it sits just above the rows it heads.
    painter->drawText(r.adjusted(10, 0, -90, 0),
                      Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine | Qt::TextDontClip, index.data().toString());
    if (model && model->isStaleHeader(index.row())) {
      painter->setFont(font(TextStyle::caption));
      painter->setPen(pal.color(QPalette::Link));
      painter->drawText(selectAllRect(r), Qt::AlignRight | Qt::AlignBottom | Qt::TextDontClip,
                        QStringLiteral("Select all"));
    }
    painter->restore();
    return;
  }

  // Checkbox: the kit's, whose edge shows in both appearances.
  paintCheckBox(*painter, QRectF(checkRect(r)).adjusted(1, 1, -1, -1),
                index.data(Qt::CheckStateRole).toInt() == Qt::Checked, true, pal);

  index.data(Qt::DecorationRole).value<QIcon>().paint(painter, iconRect(r));

  // The row's button shows under the pointer, and on the row the keyboard is on (where Return
  // presses it).
  const bool hovering = showsButton(option, index);
  const QRect text = textRect(r, hovering);

  const QFont name = nameFont();
  const QFont caption = captionFont();
  painter->setFont(name);
  painter->setPen(labelColor(LabelStyle::primary, pal));
  const int nameHeight = QFontMetrics(name).height();
  const int captionHeight = QFontMetrics(caption).height();
  // Name and caption are centred as one block with a 1 px gap. With heights 17 and 14 the block is
  // 32 tall, so the name starts 16 px above the row's centre.
  const int top = r.center().y() - (nameHeight + 1 + captionHeight) / 2;
  painter->drawText(QRect(text.left(), top, text.width(), nameHeight), Qt::AlignLeft | Qt::AlignVCenter,
                    shownName(index, r, hovering));
  painter->setFont(caption);
  painter->setPen(labelColor(LabelStyle::secondary, pal));
  painter->drawText(QRect(text.left(), top + nameHeight + 1, text.width(), captionHeight),
                    Qt::AlignLeft | Qt::AlignVCenter, shownSubtitle(index, r, hovering));

  if (hovering) {
    QStyleOptionButton button;
    button.rect = uninstallRect(r);
    button.text = QStringLiteral("Uninstall…");
    button.state = QStyle::State_Enabled | QStyle::State_Raised;
    button.palette = pal;
    painter->setFont(font(TextStyle::caption));
    button.fontMetrics = painter->fontMetrics();
    // The button is only painted through the application style; no widget exists. `editorEvent`
    // hit-tests its press against the same `uninstallRect`.
    QApplication::style()->drawControl(QStyle::CE_PushButton, &button, painter, option.widget);
  } else {
    const QRect column = columnRect(r);
    const QString size = index.data(AppListModel::SizeRole).toString();
    const QFont callout = font(TextStyle::callout);
    // With no size text the block is just the last-use line, which is then centred alone. With a
    // callout 16 tall, `sizeHeight` is 17: the size fills 16 px and the last-use line starts 17 px
    // lower.
    const int sizeHeight = size.isEmpty() ? 0 : QFontMetrics(callout).height() + 1;
    const int y = r.center().y() - (sizeHeight + captionHeight) / 2;
    if (!size.isEmpty()) {
      painter->setFont(callout);
      painter->setPen(labelColor(LabelStyle::secondary, pal));
      paintFigure(*painter, QRect(column.left(), y, column.width(), sizeHeight - 1), Qt::AlignRight | Qt::AlignVCenter,
                  size);
    }
    painter->setFont(caption);
    painter->setPen(labelColor(LabelStyle::tertiary, pal));
    painter->drawText(QRect(column.left(), y + sizeHeight, column.width(), captionHeight),
                      Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip,
                      index.data(AppListModel::LastUsedRole).toString());
  }
  painter->restore();
}

bool AppRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                               const QModelIndex& index) {
  // Header rows, non-tooltip help events and missing pointers go to the base class; only
  // application rows get the shortened-text tooltip.
  if (!event || !view || event->type() != QEvent::ToolTip ||
      index.data(AppListModel::KindRole).toInt() != AppListModel::app)
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  // What the row had to shorten, whole.
  const bool hovering = showsButton(option, index);
  QStringList whole;
  const QString name = index.data().toString();
  const QString subtitle = index.data(AppListModel::SubtitleRole).toString();
  if (shownName(index, option.rect, hovering) != name) whole << name;
  if (shownSubtitle(index, option.rect, hovering) != subtitle) whole << subtitle;
  if (whole.isEmpty()) {
    // Nothing was cut, so any tooltip still up from another row is hidden. Returning true keeps
    // the base class from showing its own.
    QToolTip::hideText();
    return true;
  }
  // Passing the row's rectangle makes Qt hide the tooltip once the pointer leaves that row.
  QToolTip::showText(event->globalPos(), ui::plainToolTip(whole.join(QLatin1Char('\n'))), view->viewport(),
                     option.rect);
  return true;
}

bool AppRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) {
  // Only the left button's release acts. Returning false for anything else leaves presses, moves
  // and other buttons to the view.
  if (event->type() != QEvent::MouseButtonRelease) return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
  if (mouse->button() != Qt::LeftButton) return false;
  auto* list = qobject_cast<AppListModel*>(model);
  // The header link and the checkbox both need the uninstaller's model; any other model gets no
  // handling here.
  if (!list) return false;
  const QPoint pos = mouse->position().toPoint();
  if (index.data(AppListModel::KindRole).toInt() == AppListModel::header) {
    // On a header, only the stale section's link reacts; a click elsewhere on a header is left to
    // the view.
    if (list->isStaleHeader(index.row()) && selectAllRect(option.rect).contains(pos)) {
      list->selectAllStale();
      return true;
    }
    return false;
  }
  // The hit area is 4 px larger on each side than the 16 px box, 24 × 24 in all.
  if (checkRect(option.rect).adjusted(-4, -4, 4, 4).contains(pos)) {
    const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    // The tick is flipped through `setData`, so the model owns the selection and reports the
    // change.
    model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    return true;
  }
  // The button's area only counts while the button is shown, matching what `paint` drew.
  if (showsButton(option, index) && uninstallRect(option.rect).contains(pos)) {
    emit uninstallRequested(index);
    return true;
  }
  return false;
}

}  // namespace velloran

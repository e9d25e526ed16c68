#include "app_row_delegate.hpp"

#include <QApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>

#include "app_list_model.hpp"
#include "kit.hpp"

namespace velloran {

namespace {
constexpr int kRowHeight = 42;
constexpr int kHeaderHeight = 26;
constexpr int kButtonWidth = 92;
}  // namespace

QRect AppRowDelegate::checkRect(const QRect& row) { return QRect(row.left() + 10, row.center().y() - 8, 16, 16); }

QRect AppRowDelegate::uninstallRect(const QRect& row) {
  return QRect(row.right() - 10 - kButtonWidth, row.center().y() - 11, kButtonWidth, 22);
}

QRect AppRowDelegate::selectAllRect(const QRect& row) {
  return QRect(row.right() - 10 - 70, row.top(), 70, row.height());
}

QSize AppRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const bool isHeader = index.data(AppListModel::KindRole).toInt() == AppListModel::header;
  return QSize(option.rect.width(), isHeader ? kHeaderHeight : kRowHeight);
}

void AppRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  using namespace ui;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const QRect r = option.rect;
  const QPalette& pal = option.palette;
  const auto* model = qobject_cast<const AppListModel*>(index.model());

  const bool focused = isFocusRow(option, index);
  if (focused) paintFocusRow(*painter, r, pal);
  if (index.data(AppListModel::KindRole).toInt() == AppListModel::header) {
    painter->setFont(font(TextStyle::subheadline, QFont::DemiBold));
    painter->setPen(labelColor(LabelStyle::secondary, pal));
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

  // Icon, 30 × 30.
  const QRect icon(checkRect(r).right() + 10, r.center().y() - 15, 30, 30);
  index.data(Qt::DecorationRole).value<QIcon>().paint(painter, icon);

  // The row's button shows under the pointer, and on the row the keyboard is on (where Return
  // presses it).
  const bool hovering = (option.state & QStyle::State_MouseOver) || focused;
  const int rightWidth = hovering ? kButtonWidth : 140;
  const QRect text(icon.right() + 10, r.top() + 4, r.right() - 20 - rightWidth - icon.right(), r.height() - 8);

  const QFont nameFont = font(TextStyle::body, QFont::Medium);
  const QFont captionFont = font(TextStyle::caption);
  painter->setFont(nameFont);
  painter->setPen(labelColor(LabelStyle::primary, pal));
  const int nameHeight = QFontMetrics(nameFont).height();
  const int captionHeight = QFontMetrics(captionFont).height();
  const int top = r.center().y() - (nameHeight + 1 + captionHeight) / 2;
  painter->drawText(QRect(text.left(), top, text.width(), nameHeight),
                    Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                    QFontMetrics(nameFont).elidedText(index.data().toString(), Qt::ElideRight, text.width()));
  painter->setFont(captionFont);
  painter->setPen(labelColor(LabelStyle::secondary, pal));
  painter->drawText(QRect(text.left(), top + nameHeight + 1, text.width(), captionHeight),
                    Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                    QFontMetrics(captionFont)
                        .elidedText(index.data(AppListModel::SubtitleRole).toString(), Qt::ElideMiddle, text.width()));

  if (hovering) {
    QStyleOptionButton button;
    button.rect = uninstallRect(r);
    button.text = QStringLiteral("Uninstall…");
    button.state = QStyle::State_Enabled | QStyle::State_Raised;
    button.palette = pal;
    painter->setFont(font(TextStyle::caption));
    button.fontMetrics = painter->fontMetrics();
    QApplication::style()->drawControl(QStyle::CE_PushButton, &button, painter, option.widget);
  } else {
    const QRect column(r.right() - 10 - rightWidth, r.top(), rightWidth, r.height());
    const QString size = index.data(AppListModel::SizeRole).toString();
    const QFont callout = font(TextStyle::callout);
    const int sizeHeight = size.isEmpty() ? 0 : QFontMetrics(callout).height() + 1;
    const int y = r.center().y() - (sizeHeight + captionHeight) / 2;
    if (!size.isEmpty()) {
      painter->setFont(callout);
      painter->setPen(labelColor(LabelStyle::secondary, pal));
      paintFigure(*painter, QRect(column.left(), y, column.width(), sizeHeight - 1), Qt::AlignRight | Qt::AlignVCenter,
                  size);
    }
    painter->setFont(captionFont);
    painter->setPen(labelColor(LabelStyle::tertiary, pal));
    painter->drawText(QRect(column.left(), y + sizeHeight, column.width(), captionHeight),
                      Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip,
                      index.data(AppListModel::LastUsedRole).toString());
  }
  painter->restore();
}

bool AppRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) {
  if (event->type() != QEvent::MouseButtonRelease) return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
  if (mouse->button() != Qt::LeftButton) return false;
  auto* list = qobject_cast<AppListModel*>(model);
  if (!list) return false;
  const QPoint pos = mouse->position().toPoint();
  if (index.data(AppListModel::KindRole).toInt() == AppListModel::header) {
    if (list->isStaleHeader(index.row()) && selectAllRect(option.rect).contains(pos)) {
      list->selectAllStale();
      return true;
    }
    return false;
  }
  if (checkRect(option.rect).adjusted(-4, -4, 4, 4).contains(pos)) {
    const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    return true;
  }
  if ((option.state & QStyle::State_MouseOver || ui::isFocusRow(option, index)) &&
      uninstallRect(option.rect).contains(pos)) {
    emit uninstallRequested(index);
    return true;
  }
  return false;
}

}  // namespace velloran

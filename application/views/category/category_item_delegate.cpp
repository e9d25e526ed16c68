/*
 * Draws each cell of a category's item table straight onto the painter, choosing what to draw by
 * column and reading every value from the model's roles: the check state or lock, the toolchain
 * tag, the explanatory line with its tint and elide mode, and the display texts. sizeHint returns
 * the height from rowHeight for every index, so the view never measures rows one by one. The name
 * cell centres the name and its optional line as one block and fits the tag capsule into at most
 * half the cell. save and restore bracket all painter changes.
 */
#include "category_item_delegate.hpp"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "category_item_model.hpp"
#include "kit.hpp"

namespace velloran {

namespace {

// Horizontal inset on each side of the text cells; the last-used cell elides its text to the width
// less twice this.
constexpr int kCellPadding = 6;

// The tag's font is the system's fixed-width face at the caption2 pixel size, built anew on each
// call.
QFont tagFont() {
  QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  f.setPixelSize(ui::font(ui::TextStyle::caption2).pixelSize());
  return f;
}

// The small capsule with a toolchain's name beside an item's name.
QRectF paintToolchainTag(QPainter& p, const QPointF& leftCentre, const QString& name, qreal maxWidth,
                         const QPalette& palette) {
  const QFont f = tagFont();
  const QFontMetricsF fm(f);
  // Width is the text's advance rounded up plus 11, capped at maxWidth: an advance of 30.2 gives
  // 42 unless the cap is smaller.
  const qreal width = std::min(std::ceil(fm.horizontalAdvance(name)) + 11, maxWidth);
  // leftCentre is the capsule's left edge at its vertical middle; the capsule is the font height
  // plus 2, so its top sits half of that above the centre.
  const QRectF capsule(leftCentre.x(), leftCentre.y() - (fm.height() + 2) / 2, width, fm.height() + 2);
  QPainterPath shape;
  shape.addRoundedRect(capsule, 4, 4);
  p.fillPath(shape, ui::labelColor(ui::LabelStyle::quaternary, palette));
  p.setFont(f);
  p.setPen(ui::labelColor(ui::LabelStyle::secondary, palette));
  // The text is elided to the capsule's width less 9, never below zero, so a capped capsule shows
  // a shortened name instead of overflowing.
  p.drawText(capsule.adjusted(5, 1, -5, -1), Qt::AlignCenter | Qt::TextDontClip,
             fm.elidedText(name, Qt::ElideRight, std::max<qreal>(0, capsule.width() - 9)));
  return capsule;
}

}  // namespace

// Two pixels above, the name, one between, the explanatory line, two below and eight of spacing:
// with heights 17 and 14 a row is 2+17+1+14+2+8 = 44. Room for the line is kept even in rows that
// have none.
int CategoryItemDelegate::rowHeight() {
  const int name = QFontMetrics(ui::font(ui::TextStyle::body, QFont::Medium)).height();
  const int line = QFontMetrics(ui::font(ui::TextStyle::caption)).height();
  return 2 + name + 1 + line + 2 + 8;
}

QSize CategoryItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  // The width is whatever the view offers; only the height is fixed.
  return QSize(option.rect.width(), rowHeight());
}

void CategoryItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  using namespace ui;
  using category_detail::CleanCell;
  using category_detail::ExplanatoryLine;
  // Saved so that the fonts, pens and antialiasing set for this cell do not carry over to the next
  // cell the view paints.
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const QRect r = option.rect;
  const QPalette& pal = option.palette;
  const QFont body = font(TextStyle::body);
  // The focus band is drawn under the content; the flags tell it whether this cell is the row's
  // first or last column.
  if (isFocusRow(option, index)) {
    paintFocusRow(*painter, r, pal, index.column() == 0, index.column() == index.model()->columnCount() - 1);
  }

  switch (index.column()) {
    case CategoryItemModel::clean: {
      const auto cell = static_cast<CleanCell>(index.data(CategoryItemModel::CleanCellRole).toInt());
      // A locked item shows only a lock symbol, with no box.
      if (cell == CleanCell::locked) {
        Symbols::paint(*painter, QRectF(r.center().x() - 6.5, r.center().y() - 6.5, 13, 13), QStringLiteral("lock"),
                       labelColor(LabelStyle::tertiary, pal));
        break;
      }
      // Only a plain checkbox cell reflects the selection; a held item's box is never ticked and
      // gets the last flag false.
      const bool checked = cell == CleanCell::checkbox && index.data(CategoryItemModel::CheckedRole).toBool();
      paintCheckBox(*painter, QRectF(r.center().x() - 6.5, r.center().y() - 6.5, 14, 14), checked,
                    cell == CleanCell::checkbox, pal);
      break;
    }
    case CategoryItemModel::name: {
      const QRect cell = r.adjusted(kCellPadding, 2, -kCellPadding, -2);
      const QFont nameFont = font(TextStyle::body, QFont::Medium);
      const QFont lineFont = font(TextStyle::caption);
      const QFontMetrics nameMetrics(nameFont);
      const QFontMetrics lineMetrics(lineFont);
      const QString line = index.data(CategoryItemModel::LineRole).toString();
      const int blockHeight = nameMetrics.height() + (line.isEmpty() ? 0 : 1 + lineMetrics.height());
      const int top = cell.center().y() - blockHeight / 2 + 1;

      const QString tag = index.data(CategoryItemModel::TagRole).toString();
      // The tag takes at most half the cell: a 40-pixel tag in a 300-pixel cell takes 51, which
      // leaves the name 300 - 51 - 6 = 243.
      const int tagRoom =
          tag.isEmpty() ? 0
                        : std::min(cell.width() / 2,
                                   static_cast<int>(std::ceil(QFontMetricsF(tagFont()).horizontalAdvance(tag))) + 11);
      const int nameRoom = std::max(0, cell.width() - (tagRoom > 0 ? tagRoom + 6 : 0));
      const QString nameText = nameMetrics.elidedText(index.data().toString(), Qt::ElideRight, nameRoom);
      painter->setFont(nameFont);
      painter->setPen(labelColor(LabelStyle::primary, pal));
      const QRect nameRect(cell.left(), top, nameRoom, nameMetrics.height());
      painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip, nameText);
      if (!tag.isEmpty()) {
        // The tag follows the elided name's actual end, six pixels on, not a fixed column.
        const int x = cell.left() + nameMetrics.horizontalAdvance(nameText) + 6;
        paintToolchainTag(*painter, QPointF(x, nameRect.center().y() + 0.5), tag, tagRoom, pal);
      }
      if (!line.isEmpty()) {
        const auto tint = static_cast<ExplanatoryLine::Tint>(index.data(CategoryItemModel::LineTintRole).toInt());
        const auto elide = static_cast<Qt::TextElideMode>(index.data(CategoryItemModel::LineElideRole).toInt());
        painter->setFont(lineFont);
        // Orange for a running holder or an escalation warning, secondary grey for any other line.
        painter->setPen(tint == ExplanatoryLine::Tint::orange ? textColor(SystemColor::orange, pal)
                                                              : labelColor(LabelStyle::secondary, pal));
        // The line is as tall as its font: an underscore below it is drawn, not cut.
        painter->drawText(QRect(cell.left(), top + nameMetrics.height() + 1, cell.width(), lineMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip,
                          lineMetrics.elidedText(line, elide, cell.width()));
      }
      break;
    }
    case CategoryItemModel::reveal:
      Symbols::paint(*painter, QRectF(r.center().x() - 6.5, r.center().y() - 6.5, 13, 13),
                     QStringLiteral("magnifyingglass"), labelColor(LabelStyle::secondary, pal));
      break;
    case CategoryItemModel::lastUsed:
      painter->setFont(body);
      painter->setPen(labelColor(LabelStyle::secondary, pal));
      painter->drawText(
          r.adjusted(kCellPadding, 0, -kCellPadding, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
          QFontMetrics(body).elidedText(index.data().toString(), Qt::ElideRight, r.width() - 2 * kCellPadding));
      break;
    case CategoryItemModel::size:
      painter->setFont(body);
      painter->setPen(labelColor(LabelStyle::primary, pal));
      // Four extra pixels on the right keep the figure off the cell's edge; it is right-aligned to
      // match the Size header.
      paintFigure(*painter, r.adjusted(kCellPadding, 0, -kCellPadding - 4, 0), Qt::AlignRight | Qt::AlignVCenter,
                  index.data().toString());
      break;
    default:
      break;
  }
  painter->restore();
}

}  // namespace velloran

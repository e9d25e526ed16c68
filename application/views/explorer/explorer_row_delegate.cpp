/*
 * Lays out and paints the rows of an ExplorerModel, asking the model whether each row is an entry,
 * a largest file or the section header. entryLayout computes each part's rectangle from the row
 * rectangle, the fonts and the entry. paintEntry draws into those rectangles and helpAt hit-tests
 * the same ones, so hover texts line up with what is painted. Parts an entry lacks stay default
 * QRects, which both callers skip through isValid. File rows use filePathRect and a size column
 * placed like the entries' one.
 */
#include "explorer_row_delegate.hpp"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>

#include "app_state.hpp"
#include "explore_rules.hpp"
#include "explorer_model.hpp"
#include "explorer_state.hpp"
#include "kit.hpp"

namespace velloran {

namespace {

// Gap at both row edges: the icon starts this far in and the size column ends this far in.
constexpr int kSideMargin = 16;
// Full width of the share bar's track, which is also the scale for its fill.
constexpr int kShareWidth = 140;
// Width of the right-aligned size column, used by entry and file rows.
constexpr int kSizeWidth = 84;

}  // namespace

ExplorerRowDelegate::ExplorerRowDelegate(const ExplorerState& explorer, const AppState& state, QObject* parent)
    : QStyledItemDelegate(parent), explorer_(explorer), state_(state) {}

QSize ExplorerRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  // Every row kind has the same fixed height.
  return QSize(200, kRowHeight);
}

ExplorerRowDelegate::EntryLayout ExplorerRowDelegate::entryLayout(const QStyleOptionViewItem& option,
                                                                  const BrowseEntry& entry) const {
  EntryLayout l;
  const QRect r = option.rect;
  const int cy = r.center().y();
  // A 24-pixel icon, centred vertically.
  l.icon = QRect(r.left() + kSideMargin, cy - 12, 24, 24);
  l.size = QRect(r.right() - kSideMargin - kSizeWidth + 1, r.top(), kSizeWidth, r.height());
  // The 5-pixel bar sits 10 pixels left of the size column. In a 600-pixel row starting at x 0,
  // the size column starts at 500 and the bar spans 350 to 489.
  l.shareBar = QRect(l.size.left() - 10 - kShareWidth, cy - 2, kShareWidth, 5);

  const QFontMetrics nameFm(ui::font(ui::TextStyle::body));
  const QFontMetrics captionFm(ui::font(ui::TextStyle::caption));
  const QFontMetrics badgeFm(ui::font(ui::TextStyle::caption2, QFont::Medium));
  const bool sparse = explore::isSparse(entry);
  // Starts 10 pixels after the icon, which is x 50 in that row.
  const int textLeft = l.icon.right() + 1 + 10;
  const bool chevron = entry.kind == "directory";
  // The text column may take what the chevron and the share bar leave.
  const int textRight = l.shareBar.left() - 10 - (chevron ? 8 + 10 : 0);
  const int textWidth = std::max(0, textRight - textLeft);

  const auto b = explore::badge(entry, state_.protectedPaths());
  // The badge gets 6 pixels of padding each side of its label.
  const int badgeWidth = b ? badgeFm.horizontalAdvance(b->label) + 12 : 0;
  const int badgeHeight = badgeFm.height() + 2;
  // The name gives way to the badge, which keeps its full width plus a 6-pixel gap.
  const int nameRoom = std::max(0, textWidth - (b ? badgeWidth + 6 : 0));
  // A pixel or two beyond the advance: eliding measures the text's bounds, which may be wider.
  const int nameWidth =
      std::min(nameRoom, nameFm.horizontalAdvance(ui::qs(explore::lastPathComponent(entry.path))) + 2);
  const int lineHeight = nameFm.height();
  // A sparse entry adds a caption line below the name, and the two lines are centred as one block.
  const int blockHeight = lineHeight + (sparse ? 1 + captionFm.height() : 0);
  const int top = cy - blockHeight / 2;
  l.name = QRect(textLeft, top, nameWidth, lineHeight);
  if (b) l.badge = QRect(l.name.right() + 1 + 6, top + (lineHeight - badgeHeight) / 2, badgeWidth, badgeHeight);
  // The wider of the name line (with its badge) and the caption places the chevron 10 pixels after
  // the text, not at textRight.
  int columnWidth = (b ? l.badge.right() + 1 : l.name.right() + 1) - textLeft;
  if (sparse) {
    const int w = std::min(textWidth, captionFm.horizontalAdvance(explore::sparseText(entry)) + 2);
    l.sparse = QRect(textLeft, l.name.bottom() + 2, w, captionFm.height());
    columnWidth = std::max(columnWidth, w);
  }
  if (chevron) l.chevron = QRect(textLeft + columnWidth + 10, cy - 4, 8, 8);
  return l;
}

QRect ExplorerRowDelegate::filePathRect(const QStyleOptionViewItem& option) const {
  const QRect r = option.rect;
  // Starts past the margin, the 18-pixel file icon and a 10-pixel gap, and ends 10 pixels before
  // the size column.
  const int left = r.left() + kSideMargin + 18 + 10;
  const int right = r.right() - kSideMargin - kSizeWidth - 10;
  return QRect(left, r.top(), std::max(0, right - left), r.height());
}

QString ExplorerRowDelegate::helpAt(const QStyleOptionViewItem& option, const QModelIndex& index,
                                    const QPoint& pos) const {
  const auto* model = qobject_cast<const ExplorerModel*>(index.model());
  if (!model) return {};
  if (const BrowseEntry* e = model->entryAt(index.row())) {
    const EntryLayout l = entryLayout(option, *e);
    // Parts are tested in order (badge, sparse note, share bar, size); any other point gives no
    // text.
    if (l.badge.isValid() && l.badge.contains(pos)) return explore::badge(*e, state_.protectedPaths())->help;
    if (l.sparse.isValid() && l.sparse.contains(pos)) return explore::sparseHelp(*e);
    // The bar is thin: the pointer may be a little above or below it.
    if (l.shareBar.adjusted(0, -6, 0, 6).contains(pos))
      return explore::shareHelp(explore::share(*e, explorer_.listing().totalBytes));
    if (l.size.contains(pos)) return explore::sizeHelp(*e);
    return {};
  }
  if (const BrowseFile* f = model->fileAt(index.row())) {
    // Only the path area answers, with the full path, while the row shows it elided and relative
    // to the folder.
    if (filePathRect(option).contains(pos)) return ui::qs(f->path);
  }
  return {};
}

bool ExplorerRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
  // Only tooltip events are handled here; every other event gets the base behaviour.
  if (!event || event->type() != QEvent::ToolTip) return QStyledItemDelegate::helpEvent(event, view, option, index);
  const QString help = helpAt(option, index, event->pos());
  // An empty text hides any tooltip left from another part, so moving off a part clears it.
  if (help.isEmpty()) {
    QToolTip::hideText();
  } else {
    QToolTip::showText(event->globalPos(), ui::plainToolTip(help), view->viewport());
  }
  // Returning true marks the tooltip event as handled, whether or not a text was shown.
  return true;
}

void ExplorerRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* model = qobject_cast<const ExplorerModel*>(index.model());
  if (!model) return;
  // Fonts, pens and render hints set below are undone by the restore at the end.
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  // Only entry rows highlight under the pointer.
  if (option.state & QStyle::State_MouseOver && model->kindAt(index.row()) == ExplorerModel::RowKind::entry) {
    painter->fillRect(option.rect, ui::fillColor(ui::LabelStyle::quaternary, option.palette));
  }
  if (ui::isFocusRow(option, index)) ui::paintFocusRow(*painter, option.rect, option.palette);
  if (const BrowseEntry* e = model->entryAt(index.row())) {
    paintEntry(painter, option, *e);
  } else if (const BrowseFile* f = model->fileAt(index.row())) {
    paintFile(painter, option, *f);
  } else {
    // The section header.
    painter->setFont(ui::font(ui::TextStyle::subheadline, QFont::DemiBold));
    painter->setPen(ui::labelColor(ui::LabelStyle::secondary, option.palette));
    // Bottom-aligned 6 pixels above the row's foot, so the title sits close to the files below it.
    const QRect text = option.rect.adjusted(kSideMargin, 0, -kSideMargin, -6);
    painter->drawText(text, Qt::AlignLeft | Qt::AlignBottom | Qt::TextDontClip, QStringLiteral("Largest files within"));
  }
  painter->restore();
}

void ExplorerRowDelegate::paintEntry(QPainter* painter, const QStyleOptionViewItem& option,
                                     const BrowseEntry& entry) const {
  const EntryLayout l = entryLayout(option, entry);
  const QPalette& pal = option.palette;
  explore::icon(entry.path, entry.kind != "file").paint(painter, l.icon);

  const QFont nameFont = ui::font(ui::TextStyle::body);
  painter->setFont(nameFont);
  painter->setPen(ui::labelColor(ui::LabelStyle::primary, pal));
  const QString name = ui::qs(explore::lastPathComponent(entry.path));
  // Middle elision keeps both the start and the end of a long name visible.
  painter->drawText(l.name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                    QFontMetrics(nameFont).elidedText(name, Qt::ElideMiddle, l.name.width()));

  if (const auto b = explore::badge(entry, state_.protectedPaths())) {
    const QColor tint = ui::systemColor(b->tint, pal);
    QColor fill = tint;
    // The capsule is the tint at 16% opacity, and a radius of half its height fully rounds the
    // ends.
    fill.setAlphaF(0.16f);
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(l.badge), l.badge.height() / 2.0, l.badge.height() / 2.0);
    painter->fillPath(capsule, fill);
    painter->setFont(ui::font(ui::TextStyle::caption2, QFont::Medium));
    // Legible on its pale capsule, over the list's background.
    const QColor base = pal.color(QPalette::Base);
    // This is the capsule's colour as seen over the Base background, 16% of the way to the tint. A
    // white Base under a pure blue tint gives (0.84, 0.84, 1.0), and the text colour is chosen
    // against it.
    const QColor under = QColor::fromRgbF(base.redF() + (tint.redF() - base.redF()) * 0.16f,
                                          base.greenF() + (tint.greenF() - base.greenF()) * 0.16f,
                                          base.blueF() + (tint.blueF() - base.blueF()) * 0.16f);
    painter->setPen(ui::textColor(b->tint, pal, under));
    painter->drawText(l.badge, Qt::AlignCenter | Qt::TextDontClip, b->label);
  }

  if (l.sparse.isValid()) {
    const QFont caption = ui::font(ui::TextStyle::caption);
    painter->setFont(caption);
    painter->setPen(ui::labelColor(ui::LabelStyle::secondary, pal));
    painter->drawText(l.sparse, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                      QFontMetrics(caption).elidedText(explore::sparseText(entry), Qt::ElideRight, l.sparse.width()));
  }

  if (l.chevron.isValid()) {
    ui::Symbols::paint(*painter, l.chevron, QStringLiteral("chevron.right"),
                       ui::labelColor(ui::LabelStyle::tertiary, pal));
  }

  // The share bar: the folder's whole width as a track, the entry's part over it.
  const QRectF track(l.shareBar);
  QPainterPath trackPath;
  trackPath.addRoundedRect(track, track.height() / 2, track.height() / 2);
  painter->fillPath(trackPath, ui::fillColor(ui::LabelStyle::quaternary, pal));
  // The fill is the entry's share of the folder total times the track width, with a 2-pixel
  // minimum so a tiny entry still shows. A share of 0.25 fills 35 of the 140 pixels.
  const double width = std::max(explore::share(entry, explorer_.listing().totalBytes) * kShareWidth, 2.0);
  QPainterPath fillPath;
  fillPath.addRoundedRect(QRectF(track.left(), track.top(), width, track.height()), track.height() / 2,
                          track.height() / 2);
  painter->fillPath(fillPath, ui::systemColor(SystemColor::blue, pal));  // the accent

  painter->setFont(ui::font(ui::TextStyle::body));
  painter->setPen(ui::labelColor(ui::LabelStyle::secondary, pal));
  ui::paintFigure(*painter, l.size, Qt::AlignRight | Qt::AlignVCenter, explore::sizeText(entry));
}

void ExplorerRowDelegate::paintFile(QPainter* painter, const QStyleOptionViewItem& option,
                                    const BrowseFile& file) const {
  const QRect r = option.rect;
  const QPalette& pal = option.palette;
  // An 18-pixel icon at the same margin as entry icons; filePathRect leaves room for it.
  explore::icon(file.path, false).paint(painter, QRect(r.left() + kSideMargin, r.center().y() - 9, 18, 18));
  const QFont font = ui::font(ui::TextStyle::callout);
  painter->setFont(font);
  painter->setPen(ui::labelColor(ui::LabelStyle::primary, pal));
  const QRect pathRect = filePathRect(option);
  // The path is shown relative to the listed folder, while the hover text gives it in full.
  const QString shown = explore::relativeFilePath(file.path, explorer_.listing().path);
  painter->drawText(pathRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                    QFontMetrics(font).elidedText(shown, Qt::ElideMiddle, pathRect.width()));
  painter->setPen(ui::labelColor(ui::LabelStyle::secondary, pal));
  // Same geometry as the entries' size column in entryLayout, so sizes line up across both
  // sections.
  const QRect size(r.right() - kSideMargin - kSizeWidth + 1, r.top(), kSizeWidth, r.height());
  ui::paintFigure(*painter, size, Qt::AlignRight | Qt::AlignVCenter, Format::fileSize(file.sizeBytes));
}

}  // namespace velloran

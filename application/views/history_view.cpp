/*
 * Turns the recorded cleans into one flat list of rows, paints them, and hosts them in a widget
 * that falls back to a placeholder when nothing is recorded. HistoryModel keeps only (session,
 * item) index pairs into the state's history and rebuilds them whole on each historyChanged.
 * HistoryRowDelegate asks the model for a row's texts only when it paints that row. HistoryView
 * listens for the model's reset to choose between list and placeholder, and lends its static
 * header helpers to the model's texts.
 */
#include "history_view.hpp"

#include <QDateTime>
#include <QListView>
#include <QLocale>
#include <QPainter>
#include <QVBoxLayout>

#include "app_state.hpp"
#include "format.hpp"
#include "history_session.hpp"
#include "kit.hpp"

namespace velloran {

using ui::qs;

namespace {

// The inset from both sides of every row, and the width kept for an item's size figure on the
// right.
constexpr int kSideMargin = 20;
constexpr int kSizeWidth = 90;


}  // namespace

// ---- HistoryModel

HistoryModel::HistoryModel(AppState& state, QObject* parent) : QAbstractListModel(parent), state_(state) {
  connect(&state_, &AppState::historyChanged, this, &HistoryModel::rebuild);
  rebuild();
}

// Example: two sessions holding 2 and 0 items reserve 2 + 2 = 4 rows, laid out as {0,-1}, {0,0},
// {0,1}, {1,-1}, each header right before its own items.
void HistoryModel::rebuild() {
  beginResetModel();
  rows_.clear();
  const auto& history = state_.history();
  size_t count = history.size();
  for (const HistorySession& session : history) count += session.items.size();
  rows_.reserve(count);
  for (size_t s = 0; s < history.size(); ++s) {
    rows_.push_back({static_cast<uint32_t>(s), -1});
    for (size_t i = 0; i < history[s].items.size(); ++i) {
      rows_.push_back({static_cast<uint32_t>(s), static_cast<int32_t>(i)});
    }
  }
  endResetModel();
}

int HistoryModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

Qt::ItemFlags HistoryModel::flags(const QModelIndex& index) const {
  // The page only shows: nothing is selected or edited.
  return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

HistoryModel::RowKind HistoryModel::kindAt(int row) const {
  // Callers must pass a row in range, since vector::at throws otherwise; a negative item marks a
  // header.
  return rows_.at(static_cast<size_t>(row)).item < 0 ? RowKind::header : RowKind::item;
}

// The rows index the state's list as it was at the last reset, which follows every change of
// it; the bounds are checked all the same.
const HistorySession* HistoryModel::sessionAt(int row) const {
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return nullptr;
  const auto& history = state_.history();
  const uint32_t session = rows_[static_cast<size_t>(row)].session;
  // A session index past the current list yields null rather than a pointer into nothing.
  return session < history.size() ? &history[session] : nullptr;
}

const HistoryItem* HistoryModel::itemAt(int row) const {
  const HistorySession* session = sessionAt(row);
  // A missing session forces item to -1, so the test below returns null before session is
  // dereferenced; header rows return null the same way.
  const int32_t item = session ? rows_[static_cast<size_t>(row)].item : -1;
  if (item < 0 || static_cast<size_t>(item) >= session->items.size()) return nullptr;
  return &session->items[static_cast<size_t>(item)];
}

QStringList HistoryModel::texts(int row) const {
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return {};
  // Item rows give three strings and header rows two; the delegate reads them by position, so both
  // counts must stay as they are.
  if (kindAt(row) == RowKind::item) {
    const HistoryItem* item = itemAt(row);
    if (!item) return {};
    return {qs(item->name), qs(item->category), Format::fileSize(item->sizeBytes)};
  }
  const HistorySession* session = sessionAt(row);
  if (!session) return {};
  return {HistoryView::dateText(*session), HistoryView::outcomeText(*session)};
}

QVariant HistoryModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || role != Qt::DisplayRole) return {};
  return texts(index.row()).join(QStringLiteral(", "));
}

// ---- HistoryRowDelegate

QSize HistoryRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  // Width 0 leaves the width to the view; with uniform item sizes the view takes this height from
  // one row and uses it for all.
  return QSize(0, kRowHeight);
}

void HistoryRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // Works only with HistoryModel; under another model the row stays unpainted.
  const auto* model = qobject_cast<const HistoryModel*>(index.model());
  if (!model) return;
  const QStringList texts = model->texts(index.row());
  if (texts.isEmpty()) return;
  const QPalette& palette = option.palette;
  const QRect r = option.rect.adjusted(kSideMargin, 0, -kSideMargin, 0);
  // Saved so the fonts and pens set below do not leak into the next row's painting.
  painter->save();
  if (model->kindAt(index.row()) == HistoryModel::RowKind::header) {
    // A section's head sits low in its row, the gap above it parting the sections.
    const QFont font = ui::font(ui::TextStyle::headline);
    const QFontMetrics metrics(font);
    painter->setFont(font);
    painter->setPen(ui::labelColor(ui::LabelStyle::secondary, palette));
    const QRect line = r.adjusted(0, 0, 0, -4);
    const int outcomeWidth = metrics.horizontalAdvance(texts[1]);
    ui::paintFigure(*painter, line, Qt::AlignRight | Qt::AlignBottom, texts[1]);
    // The date gets what the outcome leaves, minus a 12 px gap: in a 360 px line with a 150 px
    // outcome it gets 198 px, elided on the right.
    const QRect date = line.adjusted(0, 0, -(outcomeWidth + 12), 0);
    painter->drawText(date, Qt::AlignLeft | Qt::AlignBottom | Qt::TextDontClip,
                      metrics.elidedText(texts[0], Qt::ElideRight, std::max(0, date.width())));
  } else {
    const QFont nameFont = ui::font(ui::TextStyle::body);
    const QFont captionFont = ui::font(ui::TextStyle::caption);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics captionMetrics(captionFont);
    // QRect::right() is left + width - 1, so the +1 ends this 90 px box exactly at r's right edge:
    // for r spanning x 20 to 379 it starts at 290, leaving the texts 290 - 12 - 20 = 258 px.
    const QRect size(r.right() - kSizeWidth + 1, r.top(), kSizeWidth, r.height());
    painter->setFont(nameFont);
    painter->setPen(ui::labelColor(ui::LabelStyle::secondary, palette));
    ui::paintFigure(*painter, size, Qt::AlignRight | Qt::AlignVCenter, texts[2]);

    // The name over its category, one line each, the pair centred in the row.
    const int width = std::max(0, size.left() - 12 - r.left());
    // Example: a 16 px name line and a 13 px caption make a 30 px block, which in a 40 px row
    // starts 5 px below the top.
    const int block = nameMetrics.height() + 1 + captionMetrics.height();
    const int top = r.top() + (r.height() - block) / 2;
    painter->setPen(ui::labelColor(ui::LabelStyle::primary, palette));
    // Middle elision keeps both the start and the end of a long name visible.
    painter->drawText(QRect(r.left(), top, width, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                      nameMetrics.elidedText(texts[0], Qt::ElideMiddle, width));
    painter->setFont(captionFont);
    painter->setPen(ui::labelColor(ui::LabelStyle::secondary, palette));
    painter->drawText(QRect(r.left(), top + nameMetrics.height() + 1, width, captionMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                      captionMetrics.elidedText(texts[1], Qt::ElideRight, width));
  }
  painter->restore();
}

// ---- HistoryView

HistoryView::HistoryView(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("HistoryView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  placeholder_ = new ui::ContentUnavailableView(
      QStringLiteral("Nothing cleaned yet"), QStringLiteral("clock.arrow.circlepath"),
      QStringLiteral("Every clean is recorded here — what was removed, when, and how much space it took."), this);
  model_ = new HistoryModel(state_, this);
  list_ = new QListView(this);
  list_->setObjectName(QStringLiteral("historyList"));
  list_->setModel(model_);
  list_->setItemDelegate(new HistoryRowDelegate(list_));
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setUniformItemSizes(true);  // every row is as tall: the list never measures them one by one
  list_->setFrameShape(QFrame::NoFrame);
  list_->setFocusPolicy(Qt::NoFocus);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  layout->addWidget(placeholder_);
  layout->addWidget(list_);
  connect(model_, &QAbstractItemModel::modelReset, this, &HistoryView::refresh);
  // The model's first reset happened in its constructor, before this connection existed, so the
  // first visibility needs this explicit call.
  refresh();
}

QString HistoryView::dateText(const HistorySession& session) {
  // Seconds become milliseconds and the cast truncates: 1.2345 s gives 1234 ms.
  const QDateTime when =
      QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(session.date.secondsSince1970() * 1000.0)).toLocalTime();
  // The day-period marker only where the locale reads the time on a 12-hour clock.
  const QLocale locale;
  // Qt time formats mark the day period with 'a' or 'AP' in either case, so finding any 'a' picks
  // the 12-hour pattern.
  const bool twelveHour = locale.timeFormat(QLocale::ShortFormat).contains(QLatin1Char('a'), Qt::CaseInsensitive);
  return locale.toString(when, twelveHour ? QStringLiteral("MMM d, yyyy 'at' h:mm AP")
                                          : QStringLiteral("MMM d, yyyy 'at' HH:mm"));
}

QString HistoryView::outcomeText(const HistorySession& session) {
  const QString size = Format::fileSize(session.freedBytes);
  return session.permanent ? QStringLiteral("Deleted ") + size
                           : QStringLiteral("Moved ") + size + QStringLiteral(" to the Trash");
}

void HistoryView::refresh() {
  const bool empty = state_.history().empty();
  // Exactly one of the two shows, so an empty history never leaves an empty list on screen.
  placeholder_->setVisible(empty);
  list_->setVisible(!empty);
}

}  // namespace velloran

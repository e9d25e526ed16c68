/*
 * Shows the recorded cleans as a list backed by a HistoryModel and painted by HistoryRowDelegate,
 * or a placeholder when the state holds no recorded clean. The model resets after each history
 * change, and that reset re-runs refresh to choose which of the two is visible. The static
 * dateText and outcomeText build the two strings of a section header from a session.
 */
#include "history_view.hpp"

#include <QDateTime>
#include <QListView>
#include <QLocale>
#include <QVBoxLayout>

#include "app_state.hpp"
#include "format.hpp"
#include "history_row_delegate.hpp"
#include "history_session.hpp"
#include "kit.hpp"

namespace velloran {

HistoryView::HistoryView(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("HistoryView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  placeholder_ = new ui::ContentUnavailableView(
      QStringLiteral("Nothing cleaned yet"), QStringLiteral("clock.arrow.circlepath"),
      QStringLiteral("Every clean is recorded here — what was removed, when, and how much space it took."), this);
  placeholder_->setObjectName(QStringLiteral("historyPlaceholder"));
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
  // The model already reset once in its own constructor, before this connection existed, so the
  // first visibility comes from this explicit call.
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
  return locale.toString(
      when, twelveHour ? QStringLiteral("MMM d, yyyy 'at' h:mm AP") : QStringLiteral("MMM d, yyyy 'at' HH:mm"));
}

QString HistoryView::outcomeText(const HistorySession& session) {
  const QString size = Format::fileSize(session.freedBytes);
  return session.permanent ? QStringLiteral("Deleted ") + size
                           : QStringLiteral("Moved ") + size + QStringLiteral(" to the Trash");
}

void HistoryView::refresh() {
  const bool empty = state_.history().empty();
  placeholder_->setVisible(empty);
  list_->setVisible(!empty);
}

}  // namespace velloran

#include "history_view.hpp"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app_state.hpp"
#include "format.hpp"
#include "history_session.hpp"
#include "style.hpp"
#include "typography.hpp"
#include "widgets.hpp"

namespace velloran {

namespace {

QLabel* label(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  return l;
}

QWidget* sectionHeader(const HistorySession& session, QWidget* parent) {
  auto* header = new QWidget(parent);
  header->setObjectName(QStringLiteral("historySectionHeader"));
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(8, 14, 8, 4);
  auto* date = label(HistoryView::dateText(session), header);
  date->setObjectName(QStringLiteral("historyDate"));
  auto* outcome = label(HistoryView::outcomeText(session), header);
  outcome->setObjectName(QStringLiteral("historyOutcome"));
  for (QLabel* l : {date, outcome}) {
    ui::setTextStyle(l, ui::TextStyle::headline);
    ui::setLabelStyle(l, ui::LabelStyle::secondary);
  }
  row->addWidget(date);
  row->addStretch(1);
  row->addWidget(outcome);
  return header;
}

QWidget* itemRow(const HistoryItem& item, QWidget* parent) {
  auto* rowWidget = new QWidget(parent);
  rowWidget->setObjectName(QStringLiteral("historyItem"));
  auto* row = new QHBoxLayout(rowWidget);
  row->setContentsMargins(8, 4, 8, 4);
  auto* names = new QVBoxLayout;
  names->setSpacing(1);
  auto* name = new ui::ElidedLabel(QString::fromStdString(item.name), rowWidget);
  name->setObjectName(QStringLiteral("historyItemName"));
  auto* category = label(QString::fromStdString(item.category), rowWidget);
  category->setObjectName(QStringLiteral("historyItemCategory"));
  ui::setTextStyle(category, ui::TextStyle::caption);
  ui::setLabelStyle(category, ui::LabelStyle::secondary);
  names->addWidget(name);
  names->addWidget(category);
  row->addLayout(names, 1);
  auto* size = label(Format::fileSize(item.sizeBytes), rowWidget);
  size->setObjectName(QStringLiteral("historyItemSize"));
  ui::setLabelStyle(size, ui::LabelStyle::secondary);
  row->addWidget(size);
  return rowWidget;
}

}  // namespace

HistoryView::HistoryView(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("HistoryView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  placeholder_ = new ui::ContentUnavailableView(
      QStringLiteral("Nothing cleaned yet"), QStringLiteral("clock.arrow.circlepath"),
      QStringLiteral("Every clean is recorded here — what was removed, when, and and how much space it took."), this);
  list_ = new QScrollArea(this);
  list_->setWidgetResizable(true);
  list_->setFrameShape(QFrame::NoFrame);
  layout->addWidget(placeholder_);
  layout->addWidget(list_);
  connect(&state_, &AppState::historyChanged, this, &HistoryView::rebuild);
  rebuild();
}

QString HistoryView::dateText(const HistorySession& session) {
  const QDateTime when =
      QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(session.date.secondsSince1970() * 1000.0)).toLocalTime();
  // The day-period marker only where the locale reads the time on a 12-hour clock.
  const QLocale locale;
  const bool twelveHour = locale.timeFormat(QLocale::ShortFormat).contains(QLatin1Char('a'), Qt::CaseInsensitive);
  return locale.toString(when, twelveHour ? QStringLiteral("MMM d, yyyy 'at' h:mm AP")
                                          : QStringLiteral("MMM d, yyyy 'at' HH:mm"));
}

QString HistoryView::outcomeText(const HistorySession& session) {
  const QString size = Format::fileSize(session.freedBytes);
  return session.permanent ? QStringLiteral("Deleted ") + size
                           : QStringLiteral("Moved ") + size + QStringLiteral(" to the Trash");
}

void HistoryView::rebuild() {
  const auto& history = state_.history();
  placeholder_->setVisible(history.empty());
  list_->setVisible(!history.empty());
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(12, 0, 12, 12);
  column->setSpacing(0);
  for (const HistorySession& session : history) {
    column->addWidget(sectionHeader(session, content));
    for (const HistoryItem& item : session.items) column->addWidget(itemRow(item, content));
  }
  column->addStretch(1);
  list_->setWidget(content);  // deletes the previous content
}

}  // namespace velloran

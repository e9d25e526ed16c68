/*
 * The uninstall page lists the installed applications, lets the user tick them and search, and
 * hands any uninstall request to AppState. AppState's installedApps() feeds AppListModel, which
 * flattens them into header and application rows; AppRowDelegate paints those rows and turns
 * clicks into ticks, "Select all" or uninstall requests, while UninstallView routes keys, menus
 * and the selection bar to the state. The ticked applications live in the model as a set of paths,
 * so they survive each rebuild caused by search, launches, quits or a changed application list.
 * Whenever the state holds an uninstall step, the view keeps an UninstallSheet open.
 */
#include "uninstall_view.hpp"

#include <QApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "app_state.hpp"
#include "clock.hpp"
#include "file_manager.hpp"
#include "format.hpp"
#include "kit.hpp"
#include "running_apps.hpp"
#include "uninstall_sheet.hpp"

namespace velloran {

// Falls back to the kit's "app.badge" symbol when the provider's icon is null or has no 32 × 32
// pixmap, so the row shows a symbol instead of an empty square.
QIcon applicationIcon(const std::string& path) {
  const QIcon icon = QFileIconProvider().icon(QFileInfo(QString::fromStdString(path)));
  if (!icon.isNull() && !icon.pixmap(32, 32).isNull()) return icon;
  return ui::Symbols::icon(QStringLiteral("app.badge"), ui::labelColor(ui::LabelStyle::secondary));
}

namespace uninstall_list {

namespace {
QString qs(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

// Matches the search as a case-insensitive substring of the name or the bundle id. An empty search
// returns every application in its original order.
std::vector<InstalledApp> filtered(const std::vector<InstalledApp>& apps, const QString& search) {
  if (search.isEmpty()) return apps;
  std::vector<InstalledApp> out;
  for (const InstalledApp& app : apps) {
    if (qs(app.name).contains(search, Qt::CaseInsensitive) || qs(app.bundleId).contains(search, Qt::CaseInsensitive))
      out.push_back(app);
  }
  return out;
}

// Stale means last used strictly before now − kStaleSeconds and not running. Applications with no
// usage record are left out rather than counted as stale. The result is ordered oldest first, and
// stable_sort keeps the input order for equal times.
std::vector<InstalledApp> staleApps(const std::vector<InstalledApp>& apps, double now,
                                    const std::function<bool(const std::string&)>& isRunning) {
  const double cutoff = now - kStaleSeconds;
  std::vector<InstalledApp> out;
  for (const InstalledApp& app : apps) {
    if (!app.lastUsedEpoch) continue;
    // The date first: the running applications are asked about old ones only.
    if (!(static_cast<double>(*app.lastUsedEpoch) < cutoff)) continue;
    if (isRunning(app.bundleId)) continue;
    out.push_back(app);
  }
  std::stable_sort(out.begin(), out.end(), [](const InstalledApp& a, const InstalledApp& b) {
    return a.lastUsedEpoch.value_or(0) < b.lastUsedEpoch.value_or(0);
  });
  return out;
}

// Keeps the order of `apps`, not of the set, and silently drops selected paths that are no longer
// installed.
std::vector<InstalledApp> selectedApps(const std::vector<InstalledApp>& apps, const std::set<std::string>& selection) {
  std::vector<InstalledApp> out;
  for (const InstalledApp& app : apps)
    if (selection.count(app.path)) out.push_back(app);
  return out;
}

// Unknown sizes count as 0, so a total of 0 can also mean that no size is known.
uint64_t totalSize(const std::vector<InstalledApp>& apps) {
  uint64_t total = 0;
  for (const InstalledApp& app : apps) total += app.sizeBytes.value_or(0);
  return total;
}

// The application counts itself, so a count above 1 means at least one other installed application
// has the same id, ignoring case.
bool sharesBundleId(const std::vector<InstalledApp>& apps, const InstalledApp& app) {
  const QString id = qs(app.bundleId);
  int count = 0;
  for (const InstalledApp& other : apps)
    if (QString::compare(qs(other.bundleId), id, Qt::CaseInsensitive) == 0) ++count;
  return count > 1;
}

// The size part is left out when the total is 0, which includes the case where no size is known.
QString staleHeaderText(const std::vector<InstalledApp>& stale) {
  const uint64_t total = totalSize(stale);
  QString text = QStringLiteral("Not opened in 3+ months · ") + Format::itemCount(static_cast<int64_t>(stale.size()));
  if (total > 0) text += QStringLiteral(" · ") + Format::fileSize(total);
  return text;
}

// Gives "1 app selected" or "N apps selected", followed by " · " and the formatted total only when
// that total is above 0.
QString selectionText(const std::vector<InstalledApp>& selected) {
  const QString count = selected.size() == 1 ? QStringLiteral("1 app") : QStringLiteral("%1 apps").arg(selected.size());
  const uint64_t total = totalSize(selected);
  if (total == 0) return count + QStringLiteral(" selected");
  return count + QStringLiteral(" selected · ") + Format::fileSize(total);
}

QString uninstallTitle(std::size_t count) {
  if (count == 1) return QStringLiteral("Uninstall 1 App…");
  return QStringLiteral("Uninstall %1 Apps…").arg(count);
}

// When several applications share a bundle id, the bundle's file name goes in front so their rows
// can be told apart.
QString subtitle(const InstalledApp& app, bool shares) {
  if (!shares) return qs(app.bundleId);
  return QFileInfo(qs(app.path)).fileName() + QStringLiteral(" · ") + qs(app.bundleId);
}

// `now` is in seconds and QDateTime wants milliseconds. When Format::lastUsed gives no phrase, the
// row reads "No usage record".
QString lastUsedText(const InstalledApp& app, double now) {
  const auto phrase = Format::lastUsed(Format::dateFromEpoch(app.lastUsedEpoch),
                                       QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(now * 1000.0)));
  if (!phrase) return QStringLiteral("No usage record");
  return QStringLiteral("Opened ") + phrase->toLower();
}

}  // namespace uninstall_list

// ---- AppListModel

AppListModel::AppListModel(AppState& state, platform::RunningApps& runningApps, const platform::Clock& clock,
                           QObject* parent)
    : QAbstractListModel(parent), state_(state), runningApps_(runningApps), clock_(clock) {
  // Builds the rows at once, so a view attached right after construction already has them.
  rebuild();
}

// While searching, there is no stale section and the rows are the matches only. Otherwise the rows
// are the stale header, the stale applications, an "All apps" header, then the matches not already
// listed. For example, with A stale and B and C recent, there are 5 rows: header, A, "All apps",
// B, C.
void AppListModel::rebuild() {
  using namespace uninstall_list;
  const auto& apps = state_.installedApps();
  std::vector<InstalledApp> stale;
  // The stale list asks RunningApps about each old application; a search hides the section, so it
  // is skipped.
  if (search_.isEmpty()) {
    stale = staleApps(apps, clock_.secondsSince1970(),
                      [this](const std::string& id) { return runningApps_.isRunning(id); });
  }
  beginResetModel();
  rows_.clear();
  stalePaths_.clear();
  const auto matching = filtered(apps, search_);
  if (!stale.empty()) {
    rows_.push_back(Row{header, staleHeaderText(stale), {}, true});
    for (const InstalledApp& app : stale) {
      rows_.push_back(Row{RowKind::app, {}, app, false});
      stalePaths_.push_back(app.path);
    }
    rows_.push_back(Row{header, QStringLiteral("All apps"), {}, false});
    for (const InstalledApp& app : matching) {
      // An application already in the stale section is not listed again, so each application has
      // exactly one row.
      if (std::find(stalePaths_.begin(), stalePaths_.end(), app.path) == stalePaths_.end())
        rows_.push_back(Row{RowKind::app, {}, app, false});
    }
  } else {
    for (const InstalledApp& app : matching) rows_.push_back(Row{RowKind::app, {}, app, false});
  }
  endResetModel();
}

// The list is flat: a valid parent has no children.
int AppListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

// Returns nullptr for headers and out-of-range rows. The pointer points into rows_ and is invalid
// after the next rebuild.
const InstalledApp* AppListModel::appAt(int row) const {
  if (row < 0 || row >= static_cast<int>(rows_.size()) || rows_[row].kind != RowKind::app) return nullptr;
  return &rows_[row].app;
}

bool AppListModel::isStaleHeader(int row) const {
  return row >= 0 && row < static_cast<int>(rows_.size()) && rows_[row].staleHeader;
}

QVariant AppListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const Row& row = rows_[index.row()];
  // Every row answers KindRole, headers included; the delegate uses it to choose the row height
  // and how to paint.
  if (role == KindRole) return row.kind;
  if (row.kind == header) {
    if (role == Qt::DisplayRole) return row.title;
    return {};
  }
  const InstalledApp& app = row.app;
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromStdString(app.name);
    case Qt::CheckStateRole:
      // Ticks are looked up by path, so they outlast the row objects that rebuild() replaces.
      return selection_.count(app.path) ? Qt::Checked : Qt::Unchecked;
    case Qt::DecorationRole:
      return applicationIcon(app.path);
    case PathRole:
      return QString::fromStdString(app.path);
    case SubtitleRole:
      // Shared ids are checked against every installed application, not only the visible rows, so
      // a search does not hide the distinction.
      return uninstall_list::subtitle(app, uninstall_list::sharesBundleId(state_.installedApps(), app));
    case SizeRole:
      return app.sizeBytes ? Format::fileSize(*app.sizeBytes) : QString();
    case LastUsedRole:
      return uninstall_list::lastUsedText(app, clock_.secondsSince1970());
    default:
      return {};
  }
}

// Only the check state of application rows can be set. Any value other than Checked unticks, and
// the change goes through setSelection so its signals fire.
bool AppListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  const InstalledApp* app = appAt(index.row());
  if (!app || role != Qt::CheckStateRole) return false;
  std::set<std::string> next = selection_;
  if (value.toInt() == Qt::Checked) {
    next.insert(app->path);
  } else {
    next.erase(app->path);
  }
  setSelection(std::move(next));
  return true;
}

Qt::ItemFlags AppListModel::flags(const QModelIndex& index) const {
  // The stale section's header holds "Select all"; the other header holds nothing to do, so
  // the keyboard passes over it.
  if (!appAt(index.row())) return isStaleHeader(index.row()) ? Qt::ItemIsEnabled : Qt::NoItemFlags;
  // Application rows can be ticked but never selected, which matches the view's NoSelection mode.
  return Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
}

// An unchanged search text does not rebuild, so repeated textChanged signals with the same text
// cost nothing.
void AppListModel::setSearch(const QString& search) {
  if (search == search_) return;
  search_ = search;
  rebuild();
}

// Equal sets return early without signals. Otherwise every row is reported changed, since any tick
// may differ, and selectionChanged lets the page update its bar.
void AppListModel::setSelection(std::set<std::string> selection) {
  if (selection == selection_) return;
  selection_ = std::move(selection);
  if (!rows_.empty()) emit dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1), {Qt::CheckStateRole});
  emit selectionChanged();
}

// Only adds ticks and never removes any. With no stale rows the set is unchanged, so nothing is
// emitted.
void AppListModel::selectAllStale() {
  std::set<std::string> next = selection_;
  next.insert(stalePaths_.begin(), stalePaths_.end());
  setSelection(std::move(next));
}

// ---- AppRowDelegate

namespace {
// Shared by sizeHint, paint and editorEvent, so the painted shapes and the hit tests line up.
constexpr int kRowHeight = 42;
constexpr int kHeaderHeight = 26;
constexpr int kButtonWidth = 92;
}  // namespace

// A 16 × 16 box, 10 px from the left, centred vertically. For a 42 px row at top 0, QRect's centre
// y is 20, so the box covers y 12 to 27.
QRect AppRowDelegate::checkRect(const QRect& row) {
  return QRect(row.left() + 10, row.center().y() - 8, 16, 16);
}

QRect AppRowDelegate::uninstallRect(const QRect& row) {
  return QRect(row.right() - 10 - kButtonWidth, row.center().y() - 11, kButtonWidth, 22);
}

// A 70 px strip at the right edge, the full height of the row. paint draws "Select all" in it and
// editorEvent hit-tests the same strip.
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
    // Keeps 90 px free on the right so the title never runs under "Select all".
    painter->drawText(r.adjusted(10, 0, -90, 0), Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine | Qt::TextDontClip,
                      index.data().toString());
    if (model && model->isStaleHeader(index.row())) {
      painter->setFont(font(TextStyle::caption));
      painter->setPen(pal.color(QPalette::Link));
      painter->drawText(selectAllRect(r), Qt::AlignRight | Qt::AlignBottom | Qt::TextDontClip, QStringLiteral("Select all"));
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
  // Without hover, the right column is 140 px for size and last use; with hover, it is the 92 px
  // button. For a row from x 0 to 399, the icon ends at 64, so the text width is 399 − 20 − 140 −
  // 64 = 175.
  const int rightWidth = hovering ? kButtonWidth : 140;
  const QRect text(icon.right() + 10, r.top() + 4, r.right() - 20 - rightWidth - icon.right(), r.height() - 8);

  const QFont nameFont = font(TextStyle::body, QFont::Medium);
  const QFont captionFont = font(TextStyle::caption);
  painter->setFont(nameFont);
  painter->setPen(labelColor(LabelStyle::primary, pal));
  const int nameHeight = QFontMetrics(nameFont).height();
  const int captionHeight = QFontMetrics(captionFont).height();
  // Centres the name and caption as one block, with a 1 px gap between them.
  const int top = r.center().y() - (nameHeight + 1 + captionHeight) / 2;
  painter->drawText(QRect(text.left(), top, text.width(), nameHeight), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                    QFontMetrics(nameFont).elidedText(index.data().toString(), Qt::ElideRight, text.width()));
  painter->setFont(captionFont);
  painter->setPen(labelColor(LabelStyle::secondary, pal));
  painter->drawText(QRect(text.left(), top + nameHeight + 1, text.width(), captionHeight),
                    Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                    QFontMetrics(captionFont)
                        .elidedText(index.data(AppListModel::SubtitleRole).toString(), Qt::ElideMiddle, text.width()));

  if (hovering) {
    // The button is only painted through the style and is not a widget. editorEvent handles its
    // click using the same uninstallRect.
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
    // Includes the 1 px gap under the size. It is 0 when the size is unknown, so the last-use line
    // is centred on its own.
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

// Acts on left-button releases only. On headers, only the stale header's "Select all" strip
// responds.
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
  // The checkbox hit area is grown by 4 px on each side, to 24 × 24, so a near miss still ticks.
  if (checkRect(option.rect).adjusted(-4, -4, 4, 4).contains(pos)) {
    const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    // Goes through the model's setData so the selection signals fire.
    model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    return true;
  }
  // The button only responds where paint shows it: under the pointer or on the keyboard's row.
  if ((option.state & QStyle::State_MouseOver || ui::isFocusRow(option, index)) &&
      uninstallRect(option.rect).contains(pos)) {
    emit uninstallRequested(index);
    return true;
  }
  return false;
}

// ---- UninstallView

UninstallView::UninstallView(AppState& state, platform::RunningApps& runningApps, const platform::Clock& clock,
                             QWidget* parent)
    : QWidget(parent), state_(state), runningApps_(runningApps) {
  // A replaceable member; contextMenuFor checks that it is set before calling it.
  reveal = [](const QString& path) { platform::revealInFileManager(path.toStdString()); };

  model_ = new AppListModel(state, runningApps, clock, this);
  stack_ = new QStackedWidget(this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(stack_);

  // While the list is empty: only the progress indicator.
  loading_ = new QWidget;
  {
    auto* l = new QVBoxLayout(loading_);
    auto* spinner = new QProgressBar;
    // A range of 0 to 0 makes the bar an indeterminate busy indicator.
    spinner->setRange(0, 0);
    spinner->setMaximumWidth(160);
    spinner->setTextVisible(false);
    auto* label = new QLabel(QStringLiteral("Reading /Applications…"));
    ui::setLabelStyle(label, ui::LabelStyle::secondary);
    l->addStretch();
    l->addWidget(spinner, 0, Qt::AlignHCenter);
    l->addWidget(label, 0, Qt::AlignHCenter);
    l->addStretch();
  }
  stack_->addWidget(loading_);

  auto* content = new QWidget;
  auto* v = new QVBoxLayout(content);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  search_ = new QLineEdit;
  search_->setPlaceholderText(QStringLiteral("Search apps"));
  search_->setClearButtonEnabled(true);
  auto* searchRow = new QHBoxLayout;
  searchRow->setContentsMargins(10, 8, 10, 8);
  searchRow->addWidget(search_);
  v->addLayout(searchRow);

  list_ = new QListView;
  list_->setModel(model_);
  auto* delegate = new AppRowDelegate(list_);
  list_->setItemDelegate(delegate);
  // Mouse tracking and WA_Hover let State_MouseOver reach the delegate, which shows the Uninstall
  // button under the pointer.
  list_->setMouseTracking(true);
  list_->viewport()->setAttribute(Qt::WA_Hover);
  // Ticks are the selection and live in the model, so the view keeps no selection of its own.
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  // Header rows (26 px) and application rows (42 px) differ in height, so items cannot be uniform.
  list_->setUniformItemSizes(false);
  list_->setObjectName(QStringLiteral("appList"));
  v->addWidget(list_, 1);
  // From the keyboard: Space ticks the row (or, on the stale header, ticks the whole section),
  // Return asks to uninstall its application, the menu key opens its menu.
  auto* keys = new ui::RowKeys(list_);
  connect(keys, &ui::RowKeys::toggleRequested, this, &UninstallView::toggleRow);
  connect(keys, &ui::RowKeys::activateRequested, this, [this](const QModelIndex& index) {
    if (const InstalledApp* app = model_->appAt(index.row())) {
      state_.requestUninstall({*app});
    } else if (model_->isStaleHeader(index.row())) {
      model_->selectAllStale();
    }
  });
  connect(keys, &ui::RowKeys::menuRequested, this, [this](const QModelIndex& index, const QPoint& globalPos) {
    if (QMenu* menu = contextMenuFor(index.row(), this)) {
      // contextMenuFor builds a new menu each time, so each menu deletes itself once closed.
      menu->setAttribute(Qt::WA_DeleteOnClose);
      menu->popup(globalPos);
    }
  });

  divider_ = new QFrame;
  static_cast<QFrame*>(divider_)->setFrameShape(QFrame::HLine);
  static_cast<QFrame*>(divider_)->setFrameShadow(QFrame::Plain);
  v->addWidget(divider_);

  bar_ = new QWidget;
  bar_->setAutoFillBackground(true);
  {
    auto* h = new QHBoxLayout(bar_);
    h->setContentsMargins(20, 10, 20, 10);
    h->setSpacing(12);
    barText_ = new QLabel;
    barText_->setObjectName(QStringLiteral("selectionText"));
    ui::markFigure(barText_);
    ui::setTextStyle(barText_, ui::TextStyle::callout);
    ui::setLabelStyle(barText_, ui::LabelStyle::secondary);
    deselect_ = new QPushButton(QStringLiteral("Deselect All"));
    uninstallSelected_ = new QPushButton;
    // As the default button, it answers Return when the keyboard is not on a list row.
    uninstallSelected_->setDefault(true);
    ui::makeProminent(uninstallSelected_, SystemColor::blue);
    uninstallSelected_->setToolTip(QStringLiteral("Review everything these apps own before anything moves"));
    h->addWidget(barText_);
    h->addStretch();
    h->addWidget(deselect_);
    h->addWidget(uninstallSelected_);
  }
  v->addWidget(bar_);
  stack_->addWidget(content);

  connect(search_, &QLineEdit::textChanged, model_, &AppListModel::setSearch);
  connect(model_, &AppListModel::selectionChanged, this, &UninstallView::updateBar);
  // Clearing goes through setSelection, so the bar hides through selectionChanged.
  connect(deselect_, &QPushButton::clicked, this, [this] { model_->setSelection({}); });
  connect(uninstallSelected_, &QPushButton::clicked, this, [this] {
    // Requests the ticked applications in installed order, leaving out any ticked path that is no
    // longer installed.
    state_.requestUninstall(uninstall_list::selectedApps(state_.installedApps(), model_->selection()));
  });
  connect(delegate, &AppRowDelegate::uninstallRequested, this, [this](const QModelIndex& index) {
    // The index may point to a header by the time the signal arrives; appAt guards that case.
    if (const InstalledApp* app = model_->appAt(index.row())) state_.requestUninstall({*app});
  });
  connect(list_, &QListView::customContextMenuRequested, this, &UninstallView::showContextMenu);
  connect(&state_, &AppState::installedAppsChanged, this, &UninstallView::installedAppsChanged);
  connect(&state_, &AppState::uninstallStepChanged, this, &UninstallView::stepChanged);
  // The stale section leaves out running applications: it follows launches and quits.
  connect(&runningApps_, &platform::RunningApps::launched, model_, &AppListModel::rebuild);
  connect(&runningApps_, &platform::RunningApps::terminated, model_, &AppListModel::rebuild);

  // Shows the right page and bar first, then opens the sheet if the state is already in an
  // uninstall step.
  refresh();
  stepChanged();
}

// Disconnecting first keeps the finished handler from clearing the state's uninstall step during
// teardown.
UninstallView::~UninstallView() {
  if (sheet_) {
    // The page goes away with its sheet; that is no dismissal by the user.
    sheet_->disconnect(this);
    delete sheet_;
  }
}

void UninstallView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Deferred to the event loop, so the load starts after the show event has finished.
  QTimer::singleShot(0, this, [this] { state_.loadAppsIfNeeded(); });
}

void UninstallView::refresh() {
  // An empty application list shows the loading page (0); otherwise the list page (1) is shown.
  stack_->setCurrentIndex(state_.installedApps().empty() ? 0 : 1);
  updateBar();
}

void UninstallView::updateBar() {
  const auto selected = uninstall_list::selectedApps(state_.installedApps(), model_->selection());
  const bool visible = !selected.empty();
  divider_->setVisible(visible);
  bar_->setVisible(visible);
  // The text and title are only updated while the bar is visible; they are refreshed the next time
  // it appears.
  if (!visible) return;
  barText_->setText(uninstall_list::selectionText(selected));
  uninstallSelected_->setText(uninstall_list::uninstallTitle(selected.size()));
}

void UninstallView::installedAppsChanged() {
  // Ticks of applications that are gone (uninstalled) go with them.
  std::set<std::string> kept;
  for (const InstalledApp& app : state_.installedApps())
    if (model_->selection().count(app.path)) kept.insert(app.path);
  model_->rebuild();
  model_->setSelection(std::move(kept));
  refresh();
}

void UninstallView::stepChanged() {
  // Opens a sheet when a step begins and none is open. When the step ends, it closes the open
  // sheet; that close also emits finished, whose handler then only frees it.
  if (state_.uninstallStep() && !sheet_) {
    sheet_ = new UninstallSheet(state_, runningApps_, this);
    // A dismissal (Escape, closing the window) ends the uninstall for the state as well.
    connect(sheet_, &QDialog::finished, this, [this] {
      // The step is cleared only if still set, because a close started by stepChanged comes after
      // the state already cleared it.
      if (state_.uninstallStep()) state_.setUninstallStep(std::nullopt);
      // deleteLater, because this runs inside the sheet's own signal.
      if (sheet_) sheet_->deleteLater();
      sheet_ = nullptr;
    });
    // open() shows the sheet window-modal and returns without waiting.
    sheet_->open();
  } else if (!state_.uninstallStep() && sheet_) {
    sheet_->done(QDialog::Accepted);
  }
}

// Space on an application row flips its tick; on the stale header it ticks the whole section; on
// the other header it does nothing.
void UninstallView::toggleRow(const QModelIndex& index) {
  if (model_->appAt(index.row())) {
    const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    model_->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
  } else if (model_->isStaleHeader(index.row())) {
    model_->selectAllStale();
  }
}

QMenu* UninstallView::contextMenuFor(int row, QWidget* parent) {
  const InstalledApp* app = model_->appAt(row);
  if (!app) return nullptr;
  // A copy, because the menu's actions can fire after a rebuild has invalidated the row's pointer.
  const InstalledApp chosen = *app;
  auto* menu = new QMenu(parent);
  connect(menu->addAction(QStringLiteral("Uninstall…")), &QAction::triggered, this,
          [this, chosen] { state_.requestUninstall({chosen}); });
  connect(menu->addAction(QStringLiteral("Reveal in Finder")), &QAction::triggered, this,
          [this, chosen] { if (reveal) reveal(QString::fromStdString(chosen.path)); });
  return menu;
}

void UninstallView::showContextMenu(const QPoint& pos) {
  // A click on empty space gives row −1, which appAt rejects, so no menu appears.
  QMenu* menu = contextMenuFor(list_->indexAt(pos).row(), this);
  if (!menu) return;
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // The position comes in viewport coordinates, so it is mapped from the viewport, not from the
  // list.
  menu->popup(list_->viewport()->mapToGlobal(pos));
}

}  // namespace velloran

/*
 * The uninstaller page: a stack shows a loading indicator until AppState has installed
 * applications, then a searchable list from AppListModel with a bar for the ticked rows. Keys, the
 * row delegate's button, the bar and the context menu all lead to AppState::requestUninstall or to
 * model calls. The page opens an UninstallSheet when the state gains an uninstall step and closes
 * it when the step clears, and dismissing the sheet clears the step in turn. Changes to the
 * installed list rebuild the model and drop ticks on applications that are gone.
 */
#include "uninstall_view.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

#include "app_list_model.hpp"
#include "app_row_delegate.hpp"
#include "app_state.hpp"
#include "file_manager.hpp"
#include "kit.hpp"
#include "running_apps.hpp"
#include "uninstall_list_rules.hpp"
#include "uninstall_sheet.hpp"

namespace velloran {

UninstallView::UninstallView(AppState& state, platform::RunningApps& runningApps, const platform::Clock& clock,
                             QWidget* parent)
    : QWidget(parent), state_(state), runningApps_(runningApps) {
  // `reveal` is a replaceable member; contextMenuFor checks it before calling.
  reveal = [](const QString& path) { platform::revealInFileManager(path.toStdString()); };

  model_ = new AppListModel(state, runningApps, clock, this);
  stack_ = new QStackedWidget(this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(stack_);

  // While the list is empty: only the progress indicator.
  loading_ = new QWidget;
  loading_->setObjectName(QStringLiteral("loadingView"));
  {
    auto* l = new QVBoxLayout(loading_);
    auto* spinner = new QProgressBar;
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
  // Page 0 is the loading view and page 1 the list; refresh depends on this order.
  stack_->addWidget(loading_);

  auto* content = new QWidget;
  auto* v = new QVBoxLayout(content);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  search_ = new QLineEdit;
  search_->setObjectName(QStringLiteral("searchField"));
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
  list_->setMouseTracking(true);
  list_->viewport()->setAttribute(Qt::WA_Hover);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  // Rows are measured one by one rather than all taken from the first.
  list_->setUniformItemSizes(false);
  // The list scrolls up and down only: a row is as wide as the list and shortens what does not
  // fit.
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setObjectName(QStringLiteral("appList"));
  v->addWidget(list_, 1);
  // From the keyboard: Space ticks the row (or, on the stale header, ticks the whole section),
  // Return asks to uninstall its application, the menu key opens its menu.
  auto* keys = new ui::RowKeys(list_);
  connect(keys, &ui::RowKeys::toggleRequested, this, &UninstallView::toggleRow);
  connect(keys, &ui::RowKeys::activateRequested, this, [this](const QModelIndex& index) {
    // On the stale header, Return ticks the whole section; any other row without an application
    // does nothing.
    if (const InstalledApp* app = model_->appAt(index.row())) {
      state_.requestUninstall({*app});
    } else if (model_->isStaleHeader(index.row())) {
      model_->selectAllStale();
    }
  });
  connect(keys, &ui::RowKeys::menuRequested, this, [this](const QModelIndex& index, const QPoint& globalPos) {
    if (QMenu* menu = contextMenuFor(index.row(), this)) {
      // Each menu frees itself once closed.
      menu->setAttribute(Qt::WA_DeleteOnClose);
      menu->popup(globalPos);
    }
  });

  divider_ = new ui::Hairline(content);
  v->addWidget(divider_);

  bar_ = new QWidget;
  bar_->setObjectName(QStringLiteral("selectionBar"));
  bar_->setAutoFillBackground(true);
  {
    auto* h = new QHBoxLayout(bar_);
    h->setContentsMargins(20, 10, 20, 10);
    h->setSpacing(12);
    barText_ = ui::textLabel(QString(), ui::TextStyle::callout, nullptr, ui::LabelStyle::secondary);
    barText_->setObjectName(QStringLiteral("selectionText"));
    ui::markFigure(barText_);
    deselect_ = new QPushButton(QStringLiteral("Deselect All"));
    deselect_->setObjectName(QStringLiteral("deselectAllButton"));
    uninstallSelected_ = new QPushButton;
    uninstallSelected_->setObjectName(QStringLiteral("uninstallSelectedButton"));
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
  connect(deselect_, &QPushButton::clicked, this, [this] { model_->setSelection({}); });
  connect(uninstallSelected_, &QPushButton::clicked, this, [this] {
    // The ticked apps are taken from the current installed list, in list order, so ticks on paths
    // no longer installed are left out.
    state_.requestUninstall(uninstall_list::selectedApps(state_.installedApps(), model_->selection()));
  });
  connect(delegate, &AppRowDelegate::uninstallRequested, this, [this](const QModelIndex& index) {
    if (const InstalledApp* app = model_->appAt(index.row())) state_.requestUninstall({*app});
  });
  connect(list_, &QListView::customContextMenuRequested, this, &UninstallView::showContextMenu);
  connect(&state_, &AppState::installedAppsChanged, this, &UninstallView::installedAppsChanged);
  connect(&state_, &AppState::uninstallStepChanged, this, &UninstallView::stepChanged);
  // The stale section leaves out running applications: it follows launches and quits.
  connect(&runningApps_, &platform::RunningApps::launched, model_, &AppListModel::rebuild);
  connect(&runningApps_, &platform::RunningApps::terminated, model_, &AppListModel::rebuild);

  // refresh picks the page and the bar; stepChanged opens a sheet if an uninstall is already under
  // way.
  refresh();
  stepChanged();
}

UninstallView::~UninstallView() {
  if (sheet_) {
    // The page goes away with its sheet; that is no dismissal by the user.
    sheet_->disconnect(this);
    delete sheet_;
  }
}

void UninstallView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The zero timer defers loading until control returns to the event loop, after the show event.
  QTimer::singleShot(0, this, [this] { state_.loadAppsIfNeeded(); });
}

void UninstallView::refresh() {
  // An empty list shows the loading page whether or not loading has finished.
  stack_->setCurrentIndex(state_.installedApps().empty() ? 0 : 1);
  updateBar();
}

void UninstallView::updateBar() {
  const auto selected = uninstall_list::selectedApps(state_.installedApps(), model_->selection());
  const bool visible = !selected.empty();
  divider_->setVisible(visible);
  bar_->setVisible(visible);
  // The text is updated only while the bar is shown.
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
  // Only one sheet at a time: one is opened only when there is a step and no sheet yet.
  if (state_.uninstallStep() && !sheet_) {
    sheet_ = new UninstallSheet(state_, runningApps_, this);
    sheet_->setObjectName(QStringLiteral("uninstallSheet"));
    // A dismissal (Escape, closing the window) ends the uninstall for the state as well.
    connect(sheet_, &QDialog::finished, this, [this] {
      // After Done the step is already clear and is not set again. deleteLater is used because
      // this runs inside the sheet's own signal.
      if (state_.uninstallStep()) state_.setUninstallStep(std::nullopt);
      if (sheet_) sheet_->deleteLater();
      sheet_ = nullptr;
    });
    // open() shows the sheet without blocking; the sheet's constructor makes it window-modal.
    sheet_->open();
  } else if (!state_.uninstallStep() && sheet_) {
    // done emits finished, so the handler above drops the sheet; the step is already clear.
    sheet_->done(QDialog::Accepted);
  }
}

void UninstallView::toggleRow(const QModelIndex& index) {
  if (model_->appAt(index.row())) {
    const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    // Flips the tick through the model's check-state role.
    model_->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
  } else if (model_->isStaleHeader(index.row())) {
    model_->selectAllStale();
  }
}

QMenu* UninstallView::contextMenuFor(int row, QWidget* parent) {
  const InstalledApp* app = model_->appAt(row);
  if (!app) return nullptr;
  // A copy keeps the actions independent of the model's pointer, which a rebuild may replace.
  const InstalledApp chosen = *app;
  auto* menu = new QMenu(parent);
  connect(menu->addAction(QStringLiteral("Uninstall…")), &QAction::triggered, this,
          [this, chosen] { state_.requestUninstall({chosen}); });
  connect(menu->addAction(QStringLiteral("Reveal in Finder")), &QAction::triggered, this, [this, chosen] {
    if (reveal) reveal(QString::fromStdString(chosen.path));
  });
  return menu;
}

void UninstallView::showContextMenu(const QPoint& pos) {
  QMenu* menu = contextMenuFor(list_->indexAt(pos).row(), this);
  // No menu opens when contextMenuFor finds no application at that row.
  if (!menu) return;
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // customContextMenuRequested reports the position in viewport coordinates, hence the mapping
  // from the viewport.
  menu->popup(list_->viewport()->mapToGlobal(pos));
}

}  // namespace velloran

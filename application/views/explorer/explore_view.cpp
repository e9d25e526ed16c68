#include "explore_view.hpp"

#include <QAbstractItemView>
#include <QAction>
#include <QActionGroup>
#include <QFocusEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>

#include "app_state.hpp"
#include "explorer_row_delegate.hpp"
#include "explorer_state.hpp"
#include "file_manager.hpp"
#include "kit.hpp"
#include "never_clean.hpp"
#include "support_folder.hpp"

namespace velloran {

namespace {

// How often the list catches up with a folder that is still streaming in: often enough to look
// live, seldom enough that re-sorting a hundred thousand rows never piles up.
constexpr int kStreamingRefreshMs = 100;
// How long one catch-up may sort new entries in before it lets the event loop run.
constexpr std::chrono::milliseconds kSyncBudget{12};

QToolButton* menuButton(const QString& symbol, const QString& help, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setAutoRaise(true);
  button->setPopupMode(QToolButton::InstantPopup);
  button->setIcon(ui::Symbols::icon(symbol));
  button->setIconSize(QSize(16, 16));
  button->setToolTip(help);
  button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
  button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return button;
}

// The breadcrumb's row of crumbs: shown from its end, where the current folder is, whenever it
// is too long for the bar; the wheel, turned either way, scrolls it sideways.
class CrumbScroll final : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;

  std::function<void()> resized;

 protected:
  void wheelEvent(QWheelEvent* event) override {
    const QPoint delta = event->angleDelta();
    const int steps = delta.y() != 0 ? delta.y() : delta.x();
    QScrollBar* bar = horizontalScrollBar();
    bar->setValue(bar->value() - steps * bar->singleStep() / 40);
    event->accept();
  }
  void resizeEvent(QResizeEvent* event) override {
    QScrollArea::resizeEvent(event);
    if (resized) resized();
  }
};

}  // namespace

std::string ExploreView::homeFolder() { return platform::homeFolder(); }

ExploreView::ExploreView(AppState& state, ExplorerState& explorer, QWidget* parent)
    : QWidget(parent), state_(state), explorer_(explorer) {
  setObjectName(QStringLiteral("ExploreView"));
  reveal = [](const std::string& path) { platform::revealInFileManager(path); };
  model_ = new ExplorerModel(explorer_, this);
  delegate_ = new ExplorerRowDelegate(explorer_, state_, this);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  // The breadcrumb bar.
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("exploreBreadcrumb"));
  auto* barLayout = new QHBoxLayout(bar);
  barLayout->setContentsMargins(20, 0, 20, 0);
  barLayout->setSpacing(8);
  location_ = menuButton(QStringLiteral("internaldrive"), QStringLiteral("Browse another volume"), bar);
  location_->setObjectName(QStringLiteral("exploreLocation"));
  locationMenu_ = new QMenu(location_);
  location_->setMenu(locationMenu_);
  // The volumes are read anew every time the menu opens.
  connect(locationMenu_, &QMenu::aboutToShow, this, &ExploreView::fillLocationMenu);
  barLayout->addWidget(location_);

  auto* crumbScroll = new CrumbScroll(bar);
  crumbScroll_ = crumbScroll;
  crumbScroll->setObjectName(QStringLiteral("exploreCrumbScroll"));
  crumbScroll->setFrameShape(QFrame::NoFrame);
  crumbScroll->horizontalScrollBar()->setSingleStep(20);
  crumbScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  crumbScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  crumbScroll->setWidgetResizable(true);
  crumbScroll->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
  crumbScroll->viewport()->setAutoFillBackground(false);
  crumbs_ = new QWidget;
  crumbs_->setObjectName(QStringLiteral("exploreCrumbs"));
  crumbs_->setAutoFillBackground(false);
  crumbsLayout_ = new QHBoxLayout(crumbs_);
  crumbsLayout_->setContentsMargins(0, 10, 0, 10);
  crumbsLayout_->setSpacing(4);
  crumbScroll->setWidget(crumbs_);
  crumbScroll->setFixedHeight(QFontMetrics(ui::font(ui::TextStyle::body, QFont::DemiBold)).lineSpacing() + 21);
  barLayout->addWidget(crumbScroll, 1);
  // A new trail, or a new width, shows the trail's end: the current folder.
  crumbScroll->resized = [this] { fitCurrentCrumb(); };
  connect(crumbScroll->horizontalScrollBar(), &QScrollBar::rangeChanged, this,
          [crumbScroll](int, int max) { crumbScroll->horizontalScrollBar()->setValue(max); });

  sort_ = menuButton(QStringLiteral("arrow.up.arrow.down"), QStringLiteral("Sort order"), bar);
  sort_->setObjectName(QStringLiteral("exploreSort"));
  auto* sortMenu = new QMenu(sort_);
  auto* sortGroup = new QActionGroup(sortMenu);
  sortGroup->setExclusive(true);
  for (const auto& [text, mode] : {std::pair{QStringLiteral("By Size"), explore::SortMode::size},
                                   std::pair{QStringLiteral("By Name"), explore::SortMode::name}}) {
    QAction* action = sortMenu->addAction(text);
    action->setCheckable(true);
    action->setData(static_cast<int>(mode));
    sortGroup->addAction(action);
    connect(action, &QAction::triggered, this, [this, mode = mode] { setSortMode(mode); });
  }
  sort_->setMenu(sortMenu);
  barLayout->addWidget(sort_);
  outer->addWidget(bar);
  outer->addWidget(new ui::Hairline(this));

  // The content: the error, the progress or the list.
  content_ = new QStackedWidget(this);
  errorView_ = new ui::ContentUnavailableView(QStringLiteral("Can't browse here"),
                                              QStringLiteral("folder.badge.questionmark"), QString(), content_);
  errorView_->setObjectName(QStringLiteral("exploreError"));
  content_->addWidget(errorView_);
  progress_ = new QWidget(content_);
  progress_->setObjectName(QStringLiteral("exploreProgress"));
  {
    auto* l = new QVBoxLayout(progress_);
    auto* spinner = new QProgressBar(progress_);
    spinner->setRange(0, 0);
    spinner->setMaximumWidth(160);
    spinner->setTextVisible(false);
    auto* label = new QLabel(QStringLiteral("Sizing…"), progress_);
    ui::setLabelStyle(label, ui::LabelStyle::secondary);
    l->addStretch();
    l->addWidget(spinner, 0, Qt::AlignHCenter);
    l->addWidget(label, 0, Qt::AlignHCenter);
    l->addStretch();
  }
  content_->addWidget(progress_);
  list_ = new QListView(content_);
  list_->setObjectName(QStringLiteral("exploreList"));
  list_->setModel(model_);
  list_->setItemDelegate(delegate_);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setUniformItemSizes(true);  // every row is as tall: the list never measures them one by one
  list_->setFrameShape(QFrame::NoFrame);
  list_->setMouseTracking(true);
  list_->setAttribute(Qt::WA_Hover);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(list_, &QListView::clicked, this, &ExploreView::rowClicked);
  connect(list_, &QListView::customContextMenuRequested, this, &ExploreView::showContextMenu);
  // From the keyboard: the arrows walk the rows, Return opens a folder, the menu key opens a
  // row's menu.
  auto* keys = new ui::RowKeys(list_);
  connect(keys, &ui::RowKeys::activateRequested, this, &ExploreView::rowClicked);
  connect(keys, &ui::RowKeys::menuRequested, this, [this](const QModelIndex& index, const QPoint& globalPos) {
    if (QMenu* menu = contextMenuFor(index.row(), this)) {
      menu->setAttribute(Qt::WA_DeleteOnClose);
      menu->popup(globalPos);
    }
  });
  list_->installEventFilter(this);
  content_->addWidget(list_);
  outer->addWidget(content_, 1);
  outer->addWidget(new ui::Hairline(this));

  // The footer, on the bar's background.
  auto* footer = new QWidget(this);
  footer->setObjectName(QStringLiteral("exploreFooter"));
  footer->setAutoFillBackground(true);
  footer->setBackgroundRole(QPalette::Window);
  auto* footerLayout = new QHBoxLayout(footer);
  footerLayout->setContentsMargins(20, 10, 20, 10);
  footerLayout->setSpacing(8);
  // A failed move to the Trash: one line, shortened at its end, the whole text on hover.
  footerError_ = new QWidget(footer);
  footerError_->setObjectName(QStringLiteral("exploreFooterError"));
  {
    auto* l = new QHBoxLayout(footerError_);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(6);
    const int glyph = qRound(ui::font(ui::TextStyle::callout).pixelSize() * 1.15);
    l->addWidget(new ui::SymbolView(QStringLiteral("exclamationmark.circle"), glyph, SystemColor::orange, footerError_),
                 0, Qt::AlignVCenter);
    footerErrorText_ = new ui::ElidedLabel(QString(), footerError_);
    footerErrorText_->setObjectName(QStringLiteral("exploreFooterErrorText"));
    footerErrorText_->setElideMode(Qt::ElideRight);
    ui::setTextStyle(footerErrorText_, ui::TextStyle::callout);
    ui::setTextColor(footerErrorText_, SystemColor::orange);
    l->addWidget(footerErrorText_, 1);
  }
  footerLayout->addWidget(footerError_, 1);
  footerProgress_ = new QWidget(footer);
  footerProgress_->setObjectName(QStringLiteral("exploreFooterProgress"));
  {
    auto* l = new QHBoxLayout(footerProgress_);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(8);
    auto* spinner = new QProgressBar(footerProgress_);
    spinner->setRange(0, 0);
    spinner->setFixedSize(48, 8);
    spinner->setTextVisible(false);
    l->addWidget(spinner);
    l->addWidget(
        ui::textLabel(QStringLiteral("Sizing…"), ui::TextStyle::callout, footerProgress_, ui::LabelStyle::secondary));
  }
  footerLayout->addWidget(footerProgress_);
  footerSummary_ = ui::textLabel(QString(), ui::TextStyle::callout, footer, ui::LabelStyle::secondary);
  footerSummary_->setObjectName(QStringLiteral("exploreFooterSummary"));
  ui::markFigure(footerSummary_);
  footerLayout->addWidget(footerSummary_);
  footerLayout->addStretch();
  // As tall with nothing to say (a folder that could not be browsed) as with a line of text.
  footer->setMinimumHeight(footerLayout->contentsMargins().top() + footerLayout->contentsMargins().bottom() +
                           footerSummary_->fontMetrics().height());
  outer->addWidget(footer);

  // A folder streams in: every change of the state asks for one refresh, done soon after.
  connect(&explorer_, &ExplorerState::changed, this, &ExploreView::scheduleRefresh);
  // A path kept out of cleaning ("Never Clean This", here or elsewhere) changes its row's badge.
  connect(&state_, &AppState::protectedPathsChanged, list_->viewport(), qOverload<>(&QWidget::update));
  refresh();
}

ExploreView::~ExploreView() {
  if (confirmation_) delete confirmation_;
}

void ExploreView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The first showing lists the home folder. Later ones keep whatever the state holds, unless
  // the application has removed something since: then the same folder is listed again, in the
  // same order.
  QTimer::singleShot(0, this, [this] {
    if (!explorer_.listing().path) {
      explorer_.browse(homeFolder());
    } else {
      explorer_.relistIfOutdated();
    }
  });
}

bool ExploreView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_ && event->type() == QEvent::FocusIn && !list_->currentIndex().isValid()) {
    // A folder just opened has no row chosen, and the keyboard coming back to the list (a menu
    // closed, the list shown again in place of "Sizing…") chooses none. Only a Tab into the
    // list puts the keyboard on its first row, without scrolling the list there.
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    QModelIndex first;
    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) {
      for (int row = 0; row < model_->rowCount() && !first.isValid(); ++row) {
        if (model_->flags(model_->index(row, 0)) & Qt::ItemIsEnabled) first = model_->index(row, 0);
      }
    }
    const bool autoScroll = list_->hasAutoScroll();
    list_->setAutoScroll(false);
    list_->setCurrentIndex(first);
    list_->setAutoScroll(autoScroll);
  }
  return QWidget::eventFilter(watched, event);
}

void ExploreView::scheduleRefresh() {
  if (refreshQueued_) return;
  refreshQueued_ = true;
  // While a folder streams in, the list catches up a few times a second; anything else (the
  // end of the stream, an error, a new folder) shows at once.
  const bool streaming = explorer_.listing().loading && model_->entryCount() > 0 && model_->followsCurrentList();
  QTimer::singleShot(streaming ? kStreamingRefreshMs : 0, this, [this] {
    if (refreshQueued_) refresh();
  });
}

void ExploreView::refresh() {
  refreshQueued_ = false;
  // Something the application removed meanwhile (a clean from the toolbar, say) may be listed.
  if (isVisible()) explorer_.relistIfOutdated();
  if (model_->sync(kSyncBudget)) {
    // More entries wait: the next batch on the next turn of the event loop.
    refreshQueued_ = true;
    QTimer::singleShot(0, this, [this] {
      if (refreshQueued_) refresh();
    });
  }
  showSort();
  refreshCrumbs();
  refreshContent();
  refreshFooter();
}

void ExploreView::refreshCrumbs() {
  const std::vector<explore::Crumb> trail = crumbTrail();
  if (trail == shownCrumbs_) return;
  shownCrumbs_ = trail;
  while (QLayoutItem* item = crumbsLayout_->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  for (size_t i = 0; i < trail.size(); ++i) {
    const explore::Crumb& crumb = trail[i];
    if (i >= 1) {
      auto* chevron = new ui::SymbolView(QStringLiteral("chevron.right"), 9, ui::LabelStyle::tertiary, crumbs_);
      crumbsLayout_->addWidget(chevron);
    }
    if (i + 1 == trail.size()) {
      auto* label = new ui::ElidedLabel(crumb.label, crumbs_);
      label->setObjectName(QStringLiteral("exploreCurrentCrumb"));
      ui::setTextStyle(label, ui::TextStyle::body, QFont::DemiBold);
      currentCrumb_ = label;
      crumbsLayout_->addWidget(label);
    } else {
      auto* link = new QPushButton(crumb.label, crumbs_);
      link->setObjectName(QStringLiteral("exploreCrumb"));
      link->setFlat(true);
      link->setCursor(Qt::PointingHandCursor);
      ui::setTextStyle(link, ui::TextStyle::body);
      ui::setTextColor(link, SystemColor::blue);
      link->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0px; }"));
      const std::string path = crumb.path;
      connect(link, &QPushButton::clicked, this, [this, path] { explorer_.browse(path); });
      crumbsLayout_->addWidget(link);
    }
  }
  crumbsLayout_->addStretch();
  fitCurrentCrumb();
}

void ExploreView::fitCurrentCrumb() {
  if (!currentCrumb_) return;
  // The current folder keeps its whole name, unless the name alone is wider than the bar: then
  // it is shortened in the middle to the bar's width.
  const int whole = currentCrumb_->sizeHint().width();
  const int room = crumbScroll_->viewport()->width();
  currentCrumb_->setMinimumWidth(std::max(0, std::min(whole, room)));
  const int max = crumbScroll_->horizontalScrollBar()->maximum();
  crumbScroll_->horizontalScrollBar()->setValue(max);
}

void ExploreView::refreshContent() {
  if (explorer_.listing().error) {
    errorView_->setDescription(ui::qs(*explorer_.listing().error));
    content_->setCurrentWidget(errorView_);
  } else if (explorer_.listing().entries.empty() && explorer_.listing().loading) {
    content_->setCurrentWidget(progress_);
  } else {
    content_->setCurrentWidget(list_);
  }
}

void ExploreView::refreshFooter() {
  const ExplorerListing& listing = explorer_.listing();
  const bool error = listing.actionError.has_value();
  // A folder that could not be browsed has no count and no total to tell, and nothing is being
  // sized any more: what little arrived before the failure is not what it holds.
  const bool browsed = !listing.error;
  const bool loading = !error && browsed && listing.loading;
  const bool summary = !error && browsed && !listing.loading;
  footerError_->setVisible(error);
  footerProgress_->setVisible(loading);
  footerSummary_->setVisible(summary);
  if (error) {
    footerErrorText_->setText(ui::qs(*listing.actionError));
    footerError_->setToolTip(ui::plainToolTip(ui::qs(*listing.actionError)));
  } else if (summary) {
    footerSummary_->setText(explore::footerSummary(listing.entries, listing.totalBytes));
  }
}

std::vector<explore::Crumb> ExploreView::crumbTrail() const {
  return explore::crumbTrail(explorer_.listing().path, homeFolder());
}

std::vector<explore::Volume> ExploreView::mountedVolumes() const {
  return explore::volumesFrom(state_.volumes().mountedVolumes());
}

void ExploreView::setSortMode(explore::SortMode mode) {
  explorer_.setSort(mode);
  showSort();
}

void ExploreView::showSort() {
  const explore::SortMode mode = explorer_.listing().sort;
  model_->setSortMode(mode);
  for (QAction* action : sort_->menu()->actions()) {
    action->setChecked(action->data().toInt() == static_cast<int>(mode));
  }
}

void ExploreView::fillLocationMenu() {
  locationMenu_->clear();
  connect(locationMenu_->addAction(ui::Symbols::icon(QStringLiteral("house")), QStringLiteral("Home")),
          &QAction::triggered, this, [this] { explorer_.browse(homeFolder()); });
  locationMenu_->addSeparator();
  for (const explore::Volume& volume : mountedVolumes()) {
    const QString symbol = volume.path == "/" ? QStringLiteral("internaldrive") : QStringLiteral("externaldrive");
    QAction* action = locationMenu_->addAction(ui::Symbols::icon(symbol), volume.name);
    action->setData(ui::qs(volume.path));
    const std::string path = volume.path;
    connect(action, &QAction::triggered, this, [this, path] { explorer_.browse(path); });
  }
}

void ExploreView::rowClicked(const QModelIndex& index) {
  const BrowseEntry* entry = model_->entryAt(index.row());
  // Only folders open; files and packages ignore a click.
  if (entry && entry->kind == "directory") explorer_.browse(std::string(entry->path));
}

QMenu* ExploreView::contextMenuFor(int row, QWidget* parent) {
  if (const BrowseEntry* found = model_->entryAt(row)) {
    const BrowseEntry entry = *found;
    auto* menu = new QMenu(parent);
    if (entry.kind == "directory") {
      connect(menu->addAction(QStringLiteral("Open")), &QAction::triggered, this,
              [this, path = entry.path] { explorer_.browse(path); });
    }
    connect(menu->addAction(QStringLiteral("Reveal in Finder")), &QAction::triggered, this, [this, path = entry.path] {
      if (reveal) reveal(path);
    });
    menu->addSeparator();
    // The Trash folder, a folder holding it and what is already in the Trash are never
    // offered: the agent refuses to move them.
    if (!explore::touchesTheTrash(entry.path, platform::trashFolder())) {
      QAction* trash = menu->addAction(QStringLiteral("Move to Trash…"));
      trash->setEnabled(!entry.protectedReason);
      connect(trash, &QAction::triggered, this, [this, entry] { askToTrash(entry); });
    }
    connect(menu->addAction(QStringLiteral("Never Clean This")), &QAction::triggered, this,
            [this, path = entry.path] { views::neverCleanThis(state_, path, this); });
    return menu;
  }
  if (const BrowseFile* file = model_->fileAt(row)) {
    auto* menu = new QMenu(parent);
    connect(menu->addAction(QStringLiteral("Reveal in Finder")), &QAction::triggered, this, [this, path = file->path] {
      if (reveal) reveal(path);
    });
    return menu;
  }
  return nullptr;
}

void ExploreView::showContextMenu(const QPoint& pos) {
  const QModelIndex index = list_->indexAt(pos);
  if (!index.isValid()) return;
  QMenu* menu = contextMenuFor(index.row(), this);
  if (!menu) return;
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(list_->viewport()->mapToGlobal(pos));
}

void ExploreView::askToTrash(const BrowseEntry& entry) {
  // A protected entry, the Trash folder or what lies in it never reaches the confirmation.
  if (entry.protectedReason || explore::touchesTheTrash(entry.path, platform::trashFolder())) return;
  if (confirmation_) confirmation_->deleteLater();
  pendingTrash_ = entry;
  auto* box = new QMessageBox(this);
  box->setObjectName(QStringLiteral("exploreTrashConfirmation"));
  box->setWindowModality(Qt::WindowModal);
  box->setIcon(QMessageBox::Warning);
  box->setWindowTitle(QStringLiteral("Move to Trash?"));
  box->setText(QStringLiteral("Move to Trash?"));
  box->setInformativeText(explore::trashMessage(entry));
  ui::showAsText(box);
  ui::giveMessageRoom(box);
  QPushButton* move = box->addButton(QStringLiteral("Move to Trash"), QMessageBox::DestructiveRole);
  QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  box->setDefaultButton(cancel);
  box->setEscapeButton(cancel);
  connect(box, &QMessageBox::finished, this, [this, box, move] {
    // However the alert closed, nothing waits any more.
    const std::optional<BrowseEntry> entry = std::move(pendingTrash_);
    pendingTrash_.reset();
    const bool confirmed = box->clickedButton() == move;
    box->deleteLater();
    if (confirmed && entry) explorer_.trashFromExplorer(*entry);
  });
  confirmation_ = box;
  box->open();
}

}  // namespace velloran

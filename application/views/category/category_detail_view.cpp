/*
 * Builds one category's page and keeps it in step with AppState. The page has a header with badge,
 * title, summary, stale hint and totals, a table of the category's items drawn through
 * CategoryItemModel and CategoryItemDelegate, and a footer with selection buttons and a summary.
 * refresh() reloads everything from state_.category(); it runs at construction, on
 * categoriesChanged and whenever the stale menu opens, while selectionChanged updates only the
 * model's checks and the footer. Mouse clicks, RowKeys keystrokes and context menus all end in
 * clicked() or contextMenuFor(), which change AppState rather than the table, so the page updates
 * through AppState's signals.
 */
#include "category_detail_view.hpp"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

#include "app_state.hpp"
#include "category_item_delegate.hpp"
#include "clock.hpp"
#include "file_manager.hpp"
#include "kit.hpp"
#include "never_clean.hpp"
#include "pasteboard.hpp"

namespace velloran {

using ui::qs;

CategoryDetailView::CategoryDetailView(AppState& state, std::string categoryKey, QWidget* parent)
    : QWidget(parent), state_(state), categoryKey_(std::move(categoryKey)) {
  setObjectName(QStringLiteral("CategoryDetailView"));
  // reveal and copy are replaceable hooks; clicked() and the menu actions test them before
  // calling, so clearing one turns its action into nothing.
  reveal = [](const QString& path) { platform::revealInFileManager(path.toStdString()); };
  copy = [this](const QString& text) { state_.pasteboard().setPlainText(text.toStdString()); };

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  // content_ holds the header, the table and the footer, so a single setVisible swaps the whole
  // page against the placeholder.
  content_ = new QWidget(this);
  content_->setObjectName(QStringLiteral("categoryContent"));
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  outer->addWidget(content_);

  // Header.
  auto* header = new QWidget(content_);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(20, 14, 20, 14);
  headerRow->setSpacing(12);
  // The badge is built once from the category's spec; refresh() never changes it.
  const CategorySpec spec = CategorySpec::spec(categoryKey_);
  badge_ = new ui::SymbolTile(qs(spec.symbol), spec.color, 34, 8, 16, header);
  headerRow->addWidget(badge_, 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  title_ = ui::textLabel(QString(), ui::TextStyle::title3, header, QFont::DemiBold);
  title_->setObjectName(QStringLiteral("categoryTitle"));
  summary_ = new ui::ElidedLabel(QString(), header);
  summary_->setElideMode(Qt::ElideRight);
  ui::setTextStyle(summary_, ui::TextStyle::callout);
  ui::setLabelStyle(summary_, ui::LabelStyle::secondary);
  texts->addWidget(title_);
  texts->addWidget(summary_);
  insight_ = new QWidget(header);
  insight_->setObjectName(QStringLiteral("staleInsight"));
  auto* insightRow = new QHBoxLayout(insight_);
  insightRow->setContentsMargins(0, 1, 0, 0);
  insightRow->setSpacing(6);
  insightLabel_ = ui::textLabel(QString(), ui::TextStyle::callout, insight_, ui::LabelStyle::secondary);
  insightLabel_->setObjectName(QStringLiteral("staleInsightText"));
  ui::markFigure(insightLabel_);
  selectIt_ = new QPushButton(tr("Select it"), insight_);
  selectIt_->setObjectName(QStringLiteral("selectStaleLink"));
  selectIt_->setFlat(true);
  selectIt_->setCursor(Qt::PointingHandCursor);
  ui::setTextStyle(selectIt_, ui::TextStyle::callout);
  selectIt_->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; color: palette(link); }"));
  // The link selects items unused for 30 days, the same age that staleInsight measures.
  connect(selectIt_, &QPushButton::clicked, this, [this] { state_.selectStale(categoryKey_, 30); });
  insightRow->addWidget(insightLabel_);
  insightRow->addWidget(selectIt_);
  insightRow->addStretch(1);
  texts->addWidget(insight_);
  headerRow->addLayout(texts, 1);
  auto* figures = new QVBoxLayout;
  figures->setSpacing(2);
  total_ = ui::textLabel(QString(), ui::TextStyle::title3, header, QFont::DemiBold);
  count_ = ui::textLabel(QString(), ui::TextStyle::callout, header, ui::LabelStyle::secondary);
  total_->setAlignment(Qt::AlignRight);
  count_->setAlignment(Qt::AlignRight);
  total_->setObjectName(QStringLiteral("categoryTotal"));
  count_->setObjectName(QStringLiteral("categoryCount"));
  ui::markFigure(total_);
  ui::markFigure(count_);
  figures->addWidget(total_);
  figures->addWidget(count_);
  figures->addStretch(1);
  headerRow->addLayout(figures);
  column->addWidget(header);
  column->addWidget(new ui::Hairline(content_));

  // The table.
  model_ = new CategoryItemModel(state_, this);
  table_ = new QTableView(content_);
  table_->setObjectName(QStringLiteral("categoryItemTable"));
  table_->setModel(model_);
  table_->setItemDelegate(new CategoryItemDelegate(table_));
  // The table keeps no selection of its own: the ticks live in AppState, and clicks reach
  // clicked().
  table_->setSelectionMode(QAbstractItemView::NoSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setShowGrid(false);
  table_->setWordWrap(false);
  table_->setAlternatingRowColors(true);
  table_->setFrameShape(QFrame::NoFrame);
  table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  table_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  table_->setContextMenuPolicy(Qt::CustomContextMenu);
  table_->verticalHeader()->hide();
  // Every row is as tall as the others: the view never measures rows one by one.
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table_->verticalHeader()->setDefaultSectionSize(CategoryItemDelegate::rowHeight());
  QHeaderView* columns = table_->horizontalHeader();
  columns->setMinimumSectionSize(24);
  columns->setSectionsClickable(true);
  columns->setSortIndicatorShown(true);
  columns->setHighlightSections(false);
  columns->setStretchLastSection(false);
  // The checkbox and reveal columns have fixed widths, the name column stretches to take the rest,
  // and the last-used and size columns can be dragged; with the horizontal scroll bar off, the
  // name column absorbs any change.
  columns->setSectionResizeMode(CategoryItemModel::clean, QHeaderView::Fixed);
  columns->resizeSection(CategoryItemModel::clean, 40);
  columns->setSectionResizeMode(CategoryItemModel::name, QHeaderView::Stretch);
  columns->setSectionResizeMode(CategoryItemModel::reveal, QHeaderView::Fixed);
  columns->resizeSection(CategoryItemModel::reveal, 24);
  columns->setSectionResizeMode(CategoryItemModel::lastUsed, QHeaderView::Interactive);
  columns->resizeSection(CategoryItemModel::lastUsed, 110);
  columns->setSectionResizeMode(CategoryItemModel::size, QHeaderView::Interactive);
  columns->resizeSection(CategoryItemModel::size, 90);
  // The header starts with the page's own order, which headerClicked then keeps.
  columns->setSortIndicator(sortOrder_.column, sortOrder_.order);
  ui::useSortChevrons(columns);
  connect(columns, &QHeaderView::sectionClicked, this, &CategoryDetailView::headerClicked);
  // From the keyboard: the arrows walk the rows, Space ticks the current one, Return reveals
  // it and the menu key opens its menu.
  auto* keys = new ui::RowKeys(table_);
  connect(keys, &ui::RowKeys::toggleRequested, this,
          [this](const QModelIndex& index) { clicked(model_->index(index.row(), CategoryItemModel::clean)); });
  connect(keys, &ui::RowKeys::activateRequested, this,
          [this](const QModelIndex& index) { clicked(model_->index(index.row(), CategoryItemModel::reveal)); });
  connect(keys, &ui::RowKeys::menuRequested, this, [this](const QModelIndex& index, const QPoint& globalPos) {
    if (QMenu* menu = contextMenuFor(index.row(), this)) {
      // Deleted on close, so menus opened one after another do not pile up as children of the
      // page.
      menu->setAttribute(Qt::WA_DeleteOnClose);
      menu->popup(globalPos);
    }
  });
  connect(table_, &QTableView::clicked, this, &CategoryDetailView::clicked);
  connect(table_, &QTableView::customContextMenuRequested, this, &CategoryDetailView::showContextMenu);
  column->addWidget(table_, 1);
  column->addWidget(new ui::Hairline(content_));

  // Footer.
  // The footer's strip, on the bar's material: the window colour a shade apart.
  auto* footer = new ui::FilledPanel(&ui::barColor, 0, content_);
  auto* footerRow = new QHBoxLayout(footer);
  footerRow->setContentsMargins(20, 10, 20, 10);
  footerRow->setSpacing(12);
  selectAll_ = new QPushButton(footer);
  selectAll_->setObjectName(QStringLiteral("selectAllButton"));
  ui::setTextStyle(selectAll_, ui::TextStyle::callout);
  connect(selectAll_, &QPushButton::clicked, this, [this] {
    // Decided from the current counts: when all are selected the click clears them, otherwise it
    // selects all; with no result it does nothing.
    const CategoryResult* result = state_.category(categoryKey_);
    if (!result) return;
    const bool all = state_.selectedItems(categoryKey_).size() == result->items.size();
    state_.setAll(categoryKey_, !all);
  });
  selectStale_ = new QToolButton(footer);
  selectStale_->setObjectName(QStringLiteral("selectStaleButton"));
  selectStale_->setText(tr("Select Stale"));
  selectStale_->setIcon(ui::Symbols::icon(QStringLiteral("clock.arrow.circlepath")));
  selectStale_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  selectStale_->setPopupMode(QToolButton::InstantPopup);
  selectStale_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  ui::setTextStyle(selectStale_, ui::TextStyle::callout);
  staleMenu_ = new QMenu(selectStale_);
  // The three actions follow the order of staleOptions' choices. refresh() fills their texts by
  // index, so both lists must keep the same ages in the same order.
  for (const int64_t days : {30, 90, 180}) {
    QAction* action = staleMenu_->addAction(QString());
    action->setData(static_cast<qlonglong>(days));
    connect(action, &QAction::triggered, this, [this, days] { state_.selectStale(categoryKey_, days); });
  }
  // The ages are measured from the moment the menu opens.
  connect(staleMenu_, &QMenu::aboutToShow, this, &CategoryDetailView::refresh);
  selectStale_->setMenu(staleMenu_);
  // A figure, because the summary carries counts and a size.
  selection_ = ui::textLabel(QString(), ui::TextStyle::callout, footer, ui::LabelStyle::secondary);
  selection_->setObjectName(QStringLiteral("selectionSummary"));
  ui::markFigure(selection_);
  footerRow->addWidget(selectAll_);
  footerRow->addWidget(selectStale_);
  footerRow->addStretch(1);
  footerRow->addWidget(selection_);
  column->addWidget(footer);

  empty_ =
      new ui::ContentUnavailableView(tr("All clean here"), QStringLiteral("checkmark.seal"),
                                     tr("Everything in this category has been cleaned or nothing was found."), this);
  empty_->setObjectName(QStringLiteral("emptyState"));
  outer->addWidget(empty_);

  // A change of categories reloads the page; a selection change needs only the checks and the
  // footer; a process change needs only the holders, which decide the locked and held cells.
  connect(&state_, &AppState::categoriesChanged, this, &CategoryDetailView::refresh);
  connect(&state_, &AppState::selectionChanged, this, [this] {
    model_->selectionChanged();
    refreshFooter();
  });
  connect(&state_, &AppState::processGenerationChanged, model_, &CategoryItemModel::holdersChanged);
  // The first refresh fills the page, or shows the placeholder, before anything is shown.
  refresh();
}

CategoryDetailView::~CategoryDetailView() = default;

void CategoryDetailView::refresh() {
  const CategoryResult* result = state_.category(categoryKey_);
  // Exactly one of the content and the placeholder shows. The model receives the result before the
  // early return, so a vanished category reaches the model as well.
  content_->setVisible(result != nullptr);
  empty_->setVisible(result == nullptr);
  model_->setResult(result);
  if (!result) return;

  // One moment serves both the hint and the menu, so the two count the same items.
  const double now = state_.clock().secondsSince1970();
  title_->setText(qs(result->displayName));
  summary_->setText(qs(result->summary));
  total_->setText(Format::fileSize(result->totalBytes));
  count_->setText(Format::itemCount(static_cast<int64_t>(result->items.size())));
  const auto insight = category_detail::staleInsight(*result, now);
  insight_->setVisible(insight.has_value());
  insightLabel_->setText(insight.value_or(QString()));

  const auto options = category_detail::staleOptions(*result, now);
  const QList<QAction*> actions = staleMenu_->actions();
  // Texts are set by index, and only as far as both lists reach.
  for (std::size_t i = 0; i < options.size() && i < static_cast<std::size_t>(actions.size()); ++i) {
    actions[static_cast<qsizetype>(i)]->setText(options[i].title);
    actions[static_cast<qsizetype>(i)]->setEnabled(options[i].enabled);
  }
  refreshFooter();
}

void CategoryDetailView::refreshFooter() {
  const CategoryResult* result = state_.category(categoryKey_);
  // Without a result, the footer keeps its last texts, hidden along with the content.
  if (!result) return;
  const std::vector<Item> selected = state_.selectedItems(categoryKey_);
  // Both the button title and the summary compare the selection with the category's full item
  // count.
  selectAll_->setText(category_detail::selectAllTitle(selected.size(), result->items.size()));
  selection_->setText(category_detail::selectionSummary(selected, result->items.size()));
}

void CategoryDetailView::headerClicked(int column) {
  // A click on a sortable column reverses its order if it already sorts the page, otherwise it
  // starts ascending; two clicks on size give ascending, then descending.
  if (CategoryItemModel::sortable(column)) {
    if (sortOrder_.column == column) {
      sortOrder_.order = sortOrder_.order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    } else {
      sortOrder_ = SortOrder{column, Qt::AscendingOrder};
    }
    model_->sort(sortOrder_.column, sortOrder_.order);
  }
  // The header flips its arrow on any click by itself; it shows the page's order only.
  table_->horizontalHeader()->setSortIndicator(sortOrder_.column, sortOrder_.order);
}

void CategoryDetailView::clicked(const QModelIndex& index) {
  const Item* item = model_->itemAt(index.row());
  // A row without an item is ignored.
  if (!item) return;
  if (index.column() == CategoryItemModel::clean) {
    // A locked item is never chosen here, and a held one waits for its program to quit.
    if (category_detail::cleanCell(*item, state_.holder(*item)) != category_detail::CleanCell::checkbox) return;
    // The item is copied before toggling, so toggle() is not handed a reference into the model's
    // rows.
    const Item chosen = *item;
    state_.toggle(chosen);
  } else if (index.column() == CategoryItemModel::reveal) {
    if (reveal) reveal(qs(item->path));
  }
}

void CategoryDetailView::neverCleanItem(const Item& item) { views::neverCleanThis(state_, item.path, this); }

QMenu* CategoryDetailView::contextMenuFor(int row, QWidget* parent) {
  const Item* item = model_->itemAt(row);
  if (!item) return nullptr;
  // A copy, so the actions still have the item after the model's rows change.
  const Item chosen = *item;
  auto* menu = new QMenu(parent);
  connect(menu->addAction(tr("Reveal in Finder")), &QAction::triggered, this, [this, chosen] {
    if (reveal) reveal(qs(chosen.path));
  });
  connect(menu->addAction(tr("Copy Path")), &QAction::triggered, this, [this, chosen] {
    if (copy) copy(qs(chosen.path));
  });
  menu->addSeparator();
  connect(menu->addAction(tr("Never Clean This")), &QAction::triggered, this,
          [this, chosen] { neverCleanItem(chosen); });
  return menu;
}

void CategoryDetailView::showContextMenu(const QPoint& pos) {
  const QModelIndex index = table_->indexAt(pos);
  // A click below the last row gives an invalid index and no menu.
  if (!index.isValid()) return;
  QMenu* menu = contextMenuFor(index.row(), this);
  if (!menu) return;
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // pos is in the viewport's coordinates, as customContextMenuRequested reports them for a scroll
  // area's view, so it is mapped from the viewport.
  menu->popup(table_->viewport()->mapToGlobal(pos));
}

}  // namespace velloran

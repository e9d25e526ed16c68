/*
 * Implements the development page in three parts: a flat model of prebuilt rows, a delegate that
 * lays out and paints each row by its kind, and the view that connects both to InventoryState. The
 * view builds rows with developmentRows and hands them to DevelopmentModel::setRows. On each
 * InventoryState::changed it compares the new inventory with its copy in shown_ to decide what to
 * rebuild, restart or open. A removal can start at the delegate's painted button, at Return from
 * the keyboard, or at a context-menu item; every path goes through requestRemoval's confirmation
 * box, and only a confirmed box calls removeInventoryItem. While removingId is set, a timer
 * advances a spinner step shared with the delegate.
 */
#include "development_view.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyleOption>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

#include "inventory_state.hpp"
#include "clock.hpp"
#include "kit.hpp"
#include "pasteboard.hpp"

namespace velloran::views {

namespace {

// Row geometry, in points.
constexpr int kInset = 16;      // the list's side margins
constexpr int kSpacing = 12;    // between the parts of a row
// buttonRect caps a button's width at this value, so a long action title is cut off rather than
// widening the column.
constexpr int kSlotWidth = 96;  // the action slot
// A fixed width keeps the right-aligned figures of every row in one column, kSpacing to the left
// of the action slot.
constexpr int kBytesWidth = 84;
constexpr int kDotFrame = 10;
constexpr int kIndent = 14;
constexpr int kButtonHeight = 22;

// sizeHint returns these heights by row kind; any kind not listed gets kRowHeight, and section
// footers are measured from their wrapped text.
constexpr int kRowHeight = 30;
constexpr int kReclaimHeight = 42;
constexpr int kHeaderHeight = 32;
constexpr int kGapHeight = 12;
constexpr int kMessageHeight = 28;

// A thin wrapper so paint resolves every tint against the palette of the row being painted.
QColor tintColor(const ui::Tint& tint, const QPalette& palette) { return ui::resolve(tint, palette); }

// A text's width with room for the fraction of a pixel that whole-pixel advances leave out, so
// that a text given exactly its width is never elided.
int textWidth(const QFontMetrics& metrics, const QString& text) { return metrics.horizontalAdvance(text) + 2; }

// buttonRect measures with this font and paint draws with it, so the clickable area and the drawn
// button always agree.
QFont buttonFont() { return ui::font(ui::TextStyle::callout); }

// The footer's links are flat, borderless blue captions; the disabled rule greys the text, which
// is how the copied diagnostics button looks after refreshFooter disables it.
QPushButton* linkButton(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  ui::setTextStyle(button, ui::TextStyle::caption);
  ui::setTextColor(button, SystemColor::blue);
  button->setStyleSheet(
      QStringLiteral("QPushButton { border: none; padding: 0px; } QPushButton:disabled { color: gray; }"));
  return button;
}

}  // namespace

// ---- DevelopmentModel

int DevelopmentModel::rowCount(const QModelIndex& parent) const {
  // The model is flat: an invalid parent means the root, and no valid parent has children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

// Only the title is served through a role; the delegate and the view read every other field
// straight from the DevRow via rowAt.
QVariant DevelopmentModel::data(const QModelIndex& index, int role) const {
  const DevRow* row = rowAt(index.row());
  if (!row) return {};
  if (role == Qt::DisplayRole) return row->title;
  return {};
}

// Rows that are disabled here are skipped by keyboard navigation.
Qt::ItemFlags DevelopmentModel::flags(const QModelIndex& index) const {
  const DevRow* row = rowAt(index.row());
  if (!row) return Qt::NoItemFlags;
  // The keyboard stops at rows that can do something: a removal or a menu.
  return row->removal || !row->menu.empty() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

// The pointer goes into rows_ and is valid only until the next setRows replaces the vector.
const DevRow* DevelopmentModel::rowAt(int row) const {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return nullptr;
  return &rows_[static_cast<size_t>(row)];
}

// A linear scan that returns the first row with this id, or -1 when no row has it.
int DevelopmentModel::indexOf(const std::string& id) const {
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].id == id) return static_cast<int>(i);
  return -1;
}

// If the new rows match the old ones in count, and in id and kind at every position, the layout
// can stay. The vector is swapped, dataChanged repaints all rows, scroll and focus are kept, and
// the method returns false. Otherwise the model is reset and the method returns true. For example,
// a size that changes in place keeps the layout, while a version that disappears causes a reset.
bool DevelopmentModel::setRows(std::vector<DevRow> rows) {
  const bool same = rows.size() == rows_.size() &&
                    std::equal(rows.begin(), rows.end(), rows_.begin(),
                               [](const DevRow& a, const DevRow& b) { return a.id == b.id && a.kind == b.kind; });
  if (same) {
    rows_ = std::move(rows);
    // The guard keeps index(-1) from being used when both vectors are empty.
    if (!rows_.empty()) emit dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1));
    return false;
  }
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
  return true;
}

// ---- DevRowDelegate

DevRowDelegate::DevRowDelegate(const InventoryState& inventory, QObject* parent)
    : QStyledItemDelegate(parent), inventory_(inventory) {}

// The method is static so paint, editorEvent and DevelopmentView::buttonRect all compute the same
// rectangle. The width is the title's advance plus 20, at most kSlotWidth; the right edge is
// kInset inside the row, and the rectangle is centred vertically. For example, a 50 px title gives
// a 70 px button, and a 120 px title gives 96 px.
QRect DevRowDelegate::buttonRect(const QRect& row, const QString& title) {
  const int width = std::min(kSlotWidth, QFontMetrics(buttonFont()).horizontalAdvance(title) + 20);
  const int right = row.right() - kInset;
  return QRect(right - width + 1, row.center().y() - kButtonHeight / 2 + 1, width, kButtonHeight);
}

QSize DevRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* model = qobject_cast<const DevelopmentModel*>(index.model());
  const DevRow* row = model ? model->rowAt(index.row()) : nullptr;
  if (!row) return QSize(0, 0);
  switch (row->kind) {
    case DevRowKind::sectionGap: return QSize(0, kGapHeight);
    case DevRowKind::sectionHeader: return QSize(0, kHeaderHeight);
    case DevRowKind::reclaim: return QSize(0, kReclaimHeight);
    case DevRowKind::message: return QSize(0, kMessageHeight);
    case DevRowKind::sectionFooter: {
      const auto* view = qobject_cast<const QAbstractItemView*>(parent());
      // The wrap width must match the rectangle that paint uses: the viewport minus both insets,
      // and never less than 100. The added 14 covers the 6 px above and 4 px below that paint
      // leaves around the text, plus 4 px to spare.
      const int width = std::max(100, (view ? view->viewport()->width() : option.rect.width()) - 2 * kInset);
      const QRect bounds = QFontMetrics(ui::font(ui::TextStyle::caption))
                               .boundingRect(QRect(0, 0, width, 10'000), Qt::TextWordWrap, row->title);
      return QSize(0, bounds.height() + 14);
    }
    default: return QSize(0, kRowHeight);
  }
}

void DevRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* model = qobject_cast<const DevelopmentModel*>(index.model());
  const DevRow* row = model ? model->rowAt(index.row()) : nullptr;
  // Gap rows are empty space. Every other kind is drawn between save and restore, so no pen, font
  // or brush leaks into the next row.
  if (!row || row->kind == DevRowKind::sectionGap) return;

  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const QPalette& pal = option.palette;
  // The focus highlight is drawn first, 4 px in from each side, so the content paints on top of
  // it.
  if (ui::isFocusRow(option, index)) ui::paintFocusRow(*painter, option.rect.adjusted(4, 0, -4, 0), pal);
  const QRect r = option.rect.adjusted(kInset, 0, -kInset, 0);
  const QColor primary = ui::labelColor(ui::LabelStyle::primary, pal);
  const QColor secondary = ui::labelColor(ui::LabelStyle::secondary, pal);

  // Text is elided to the width of its rectangle, so nothing draws into the neighbouring column.
  auto drawText = [&](const QRect& rect, const QString& text, const QFont& font, const QColor& color, int flags,
                      Qt::TextElideMode elide = Qt::ElideRight) {
    painter->setFont(font);
    painter->setPen(color);
    // Lines are as tall as their font: what hangs below it (an underscore) is not cut.
    painter->drawText(rect, flags | Qt::TextDontClip, QFontMetrics(font).elidedText(text, elide, rect.width()));
  };

  if (row->kind == DevRowKind::sectionHeader) {
    const QFont titleFont = ui::font(ui::TextStyle::headline);
    const QFont figures = ui::font(ui::TextStyle::callout);
    const QFontMetrics fm(figures);
    // The header's line sits at the bottom of its 32 px row, leaving the extra space above as a
    // gap from the previous section.
    const QRect line(r.left(), r.bottom() - 24, r.width(), 22);
    int right = line.right();
    // Figures are laid from right to left. Each takes its measured width and moves the edge 6 px
    // further left, so the line reads "unreferenced of total".
    auto drawRight = [&](const QString& text, const QColor& color) {
      const int w = textWidth(fm, text);
      painter->setFont(figures);
      painter->setPen(color);
      ui::paintFigure(*painter, QRect(right - w, line.top(), w + 1, line.height()), Qt::AlignRight | Qt::AlignVCenter,
                      text);
      right -= w + 6;
    };
    if (!row->headerTotal.isEmpty()) drawRight(row->headerTotal, secondary);
    if (!row->headerUnreferenced.isEmpty()) {
      drawRight(QStringLiteral("of"), ui::labelColor(ui::LabelStyle::tertiary, pal));
      drawRight(row->headerUnreferenced, secondary);
    }
    // The title gets whatever the figures leave, minus 6 px, and is elided if it is longer.
    drawText(QRect(line.left(), line.top(), right - line.left() - 6, line.height()), row->title, titleFont, primary,
             Qt::AlignLeft | Qt::AlignVCenter);
    painter->setPen(ui::separatorColor(pal));
    // The half-pixel offset puts the 1 px separator on a pixel row, so antialiasing does not blur
    // it across two rows.
    painter->drawLine(QPointF(r.left(), r.bottom() + 0.5), QPointF(r.right(), r.bottom() + 0.5));
    painter->restore();
    return;
  }

  if (row->kind == DevRowKind::sectionFooter) {
    painter->setFont(ui::font(ui::TextStyle::caption));
    painter->setPen(secondary);
    // This text wraps inside the height that sizeHint measured with the same font and width.
    painter->drawText(r.adjusted(0, 6, 0, -4), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, row->title);
    painter->restore();
    return;
  }

  // Indented rows shift all their leading content, for message rows and ordinary rows alike.
  int x = r.left() + (row->indented ? kIndent : 0);
  if (row->kind == DevRowKind::message) {
    const QFont callout = ui::font(ui::TextStyle::callout);
    // A message's symbol is 14 px, with 6 px before the text.
    if (!row->symbol.isEmpty()) {
      ui::Symbols::paint(*painter, QRectF(x, r.center().y() - 7, 14, 14), row->symbol, secondary);
      x += 14 + 6;
    }
    drawText(QRect(x, r.top(), r.right() - x, r.height()), row->title, callout, secondary,
             Qt::AlignLeft | Qt::AlignVCenter);
    painter->restore();
    return;
  }

  // The trailing columns: the bytes, then the action slot.
  const QRect slot(r.right() - kSlotWidth + 1, r.top(), kSlotWidth, r.height());
  const QRect bytesRect(slot.left() - kSpacing - kBytesWidth, r.top(), kBytesWidth, r.height());
  const QFont body = ui::font(ui::TextStyle::body);
  const QFont callout = ui::font(ui::TextStyle::callout);
  painter->setFont(body);
  painter->setPen(tintColor(row->bytesTint, pal));
  ui::paintFigure(*painter, bytesRect, Qt::AlignRight | Qt::AlignVCenter, row->bytes);

  // development::slotState, computed from the row's removal and the inventory's removingId at
  // paint time, decides what fills the slot: nothing, the spinner at step_, or a button that is
  // enabled only in the button state.
  switch (development::slotState(row->removal, inventory_.inventory().removingId)) {
    case development::SlotState::empty: break;
    case development::SlotState::progress: {
      // step_ comes from the view's timer. The spinner hugs the slot's right edge, where the
      // button's right edge would be.
      ui::paintActivityIndicator(*painter, QRectF(slot.right() - 16, slot.center().y() - 7, 16, 16), step_, primary);
      break;
    }
    case development::SlotState::button:
    case development::SlotState::disabledButton: {
      // The style draws the button, so it matches the platform's push buttons; a disabled button
      // also switches to the disabled palette group.
      const bool enabled = development::slotState(row->removal, inventory_.inventory().removingId) == development::SlotState::button;
      QStyleOptionButton button;
      button.rect = buttonRect(option.rect, row->actionTitle);
      button.text = row->actionTitle;
      button.state = QStyle::State_Raised | (enabled ? QStyle::State_Enabled : QStyle::State_None);
      button.palette = pal;
      if (!enabled) button.palette.setCurrentColorGroup(QPalette::Disabled);
      painter->setFont(buttonFont());
      // The metrics come from buttonFont, the font buttonRect measured with, so the title fits the
      // rectangle sized for it.
      button.fontMetrics = painter->fontMetrics();
      const QWidget* widget = option.widget;
      QStyle* style = widget ? widget->style() : QApplication::style();
      style->drawControl(QStyle::CE_PushButton, &button, painter, widget);
      break;
    }
  }

  // The leading parts: a status dot or a symbol in a frame 10 points wide.
  if (row->dot) {
    painter->setPen(Qt::NoPen);
    painter->setBrush(ui::resolveFill(development::statusTint(*row->dot), pal));
    // The 7 px dot is centred in the 10 px frame by the 1.5 px offset.
    painter->drawEllipse(QRectF(x + 1.5, r.center().y() - 3.0, 7, 7));
    x += kDotFrame + kSpacing;
  } else if (!row->symbol.isEmpty()) {
    ui::Symbols::paint(*painter, QRectF(x, r.center().y() - 5, kDotFrame, kDotFrame), row->symbol,
                       tintColor(row->symbolTint, pal));
    x += kDotFrame + kSpacing;
  }
  const int end = bytesRect.left() - kSpacing;  // the flexible space ends here

  // Reclaim rows stack the title and the detail as one block, centred vertically, with 1 px
  // between the lines.
  if (row->kind == DevRowKind::reclaim) {
    const QFontMetrics top(body), bottom(callout);
    const int height = top.height() + 1 + bottom.height();
    const int y = r.center().y() - height / 2;
    const int width = std::max(0, end - x - 8 + kSpacing);
    drawText(QRect(x, y, width, top.height()), row->title, body, primary, Qt::AlignLeft | Qt::AlignVCenter);
    drawText(QRect(x, y + top.height() + 1, width, bottom.height()), row->detail, callout, secondary,
             Qt::AlignLeft | Qt::AlignVCenter);
    painter->restore();
    return;
  }

  // One line: the title, then at the trailing end of the flexible space the notes.
  const QFont titleFont = ui::font(ui::TextStyle::body, row->titleMedium ? std::optional(QFont::Medium) : std::nullopt);
  const QFontMetrics titleMetrics(titleFont), noteMetrics(callout);
  const int available = std::max(0, end - x);
  const int noteWidth = row->note.isEmpty() ? 0 : textWidth(noteMetrics, row->note);
  const int lastWidth = row->lastNote.isEmpty() ? 0 : textWidth(noteMetrics, row->lastNote);
  const int notes = noteWidth + lastWidth + (noteWidth && lastWidth ? kSpacing : 0);
  const int titleNatural = textWidth(titleMetrics, row->title);
  // The title keeps at least half of the room when both do not fit.
  const int titleWidth = std::min(titleNatural, std::max(available - notes - 8, available / 2));
  drawText(QRect(x, r.top(), titleWidth, r.height()), row->title, titleFont, primary, Qt::AlignLeft | Qt::AlignVCenter);
  int right = end;
  // Notes never reach within 8 px of the title. Each one is cut to the space left and elided by
  // drawText; lastNote goes rightmost, and note sits to its left.
  const int noteLeftLimit = x + titleWidth + 8;
  if (!row->lastNote.isEmpty()) {
    const int w = std::min(lastWidth, std::max(0, right - noteLeftLimit));
    drawText(QRect(right - w, r.top(), w, r.height()), row->lastNote, callout,
             ui::labelColor(ui::LabelStyle::tertiary, pal), Qt::AlignRight | Qt::AlignVCenter);
    right -= w + kSpacing;
  }
  if (!row->note.isEmpty()) {
    const int w = std::min(noteWidth, std::max(0, right - noteLeftLimit));
    drawText(QRect(right - w, r.top(), w, r.height()), row->note, callout, tintColor(row->noteTint, pal),
             Qt::AlignRight | Qt::AlignVCenter);
  }
  painter->restore();
}

// Only a left-button release that lands inside an enabled button emits actionRequested and
// consumes the event. Everything else returns false, so the list handles it as usual.
bool DevRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) {
  if (event->type() != QEvent::MouseButtonRelease) return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
  if (mouse->button() != Qt::LeftButton) return false;
  const auto* rows = qobject_cast<const DevelopmentModel*>(model);
  const DevRow* row = rows ? rows->rowAt(index.row()) : nullptr;
  if (!row || !row->removal) return false;
  if (development::slotState(row->removal, inventory_.inventory().removingId) != development::SlotState::button) return false;
  // The event position and option.rect are both in viewport coordinates, so the hit test needs no
  // mapping.
  if (!buttonRect(option.rect, row->actionTitle).contains(mouse->position().toPoint())) return false;
  emit actionRequested(*row->removal);
  return true;
}

// ---- DevelopmentView

DevelopmentView::DevelopmentView(InventoryState& inventory, const platform::Clock& clock,
                                 platform::Pasteboard& pasteboard, QWidget* parent)
    : QWidget(parent), inventory_(inventory), clock_(clock), pasteboard_(pasteboard), shown_(inventory.inventory()) {
  setObjectName(QStringLiteral("DevelopmentView"));
  // This is the default; tests assign their own function to the public member.
  reveal = [](const QString& path) {
    // The file manager here cannot select one item: it opens the folder that holds it.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
  };

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  // The stack's order is fixed at 0 for the error view, 1 for the list and 2 for loading.
  // refreshContent and content() rely on these indices.
  stack_ = new QStackedWidget(this);
  unavailable_ = new ui::ContentUnavailableView(QStringLiteral("Can't read your toolchains"),
                                                QStringLiteral("hammer.slash"), QString(), stack_);
  stack_->addWidget(unavailable_);

  model_ = new DevelopmentModel(this);
  list_ = new QListView(stack_);
  list_->setObjectName(QStringLiteral("developmentList"));
  list_->setModel(model_);
  // The delegate keeps the inventory so it can read removingId each time it paints or handles a
  // click.
  delegate_ = new DevRowDelegate(inventory_, list_);
  list_->setItemDelegate(delegate_);
  // With no selection and no editing, a click reaches the rows only through editorEvent.
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setFrameShape(QFrame::NoFrame);
  // Rows differ in height, and Adjust lays the list out again on resize, so footer rows wrap again
  // at the new width.
  list_->setUniformItemSizes(false);
  list_->setResizeMode(QListView::Adjust);
  // Scrolling by pixel lets rebuildRows restore the exact offset after a reset.
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  stack_->addWidget(list_);

  loading_ = new QWidget(stack_);
  {
    auto* column = new QVBoxLayout(loading_);
    auto* spinner = new ui::ActivityIndicator(32, loading_);
    auto* label = new QLabel(QStringLiteral("Sizing emulators, simulators and toolchains…"), loading_);
    ui::setLabelStyle(label, ui::LabelStyle::secondary);
    column->addStretch();
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    column->addSpacing(8);
    column->addWidget(label, 0, Qt::AlignHCenter);
    column->addStretch();
  }
  stack_->addWidget(loading_);
  outer->addWidget(stack_, 1);

  outer->addWidget(new ui::Hairline(this));

  auto* footer = new QWidget(this);
  footer->setObjectName(QStringLiteral("developmentFooter"));
  {
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(6);
    projectsSymbol_ = new ui::SymbolView(QStringLiteral("info.circle"), 12, ui::LabelStyle::secondary, footer);
    projects_ = new QLabel(footer);
    ui::setTextStyle(projects_, ui::TextStyle::caption);
    ui::setLabelStyle(projects_, ui::LabelStyle::secondary);
    diagnostics_ = linkButton(QStringLiteral("Copy Diagnostic Report"), footer);
    measure_ = linkButton(QStringLiteral("Measure Again"), footer);
    footerSpinner_ = new ui::ActivityIndicator(16, footer);
    row->addWidget(projectsSymbol_);
    row->addWidget(projects_);
    row->addStretch(1);
    row->addWidget(diagnostics_);
    row->addWidget(footerSpinner_);
    row->addWidget(measure_);
  }
  outer->addWidget(footer);

  // While a removal runs, the step cycles through 0 to 7 every 100 ms, is pushed to the delegate,
  // and the viewport repaints; the rows themselves are unchanged. removingChanged starts and stops
  // the timer.
  rowSpinner_ = new QTimer(this);
  rowSpinner_->setInterval(100);
  connect(rowSpinner_, &QTimer::timeout, this, [this] {
    rowStep_ = (rowStep_ + 1) % 8;
    delegate_->setActivityStep(rowStep_);
    list_->viewport()->update();
  });

  connect(diagnostics_, &QPushButton::clicked, this, [this] { inventory_.copyDiagnostics(); });
  connect(measure_, &QPushButton::clicked, this, [this] { inventory_.reloadInventory(); });
  connect(delegate_, &DevRowDelegate::actionRequested, this, &DevelopmentView::requestRemoval);
  connect(list_, &QListView::customContextMenuRequested, this, &DevelopmentView::showContextMenu);
  // From the keyboard: the arrows walk the rows that can do something, Return presses the
  // row's button, the menu key opens its menu.
  auto* keys = new ui::RowKeys(list_);
  connect(keys, &ui::RowKeys::activateRequested, this, [this](const QModelIndex& index) {
    const DevRow* row = model_->rowAt(index.row());
    // This is the same check editorEvent makes, so Return does nothing on a disabled button or a
    // spinner.
    if (row && row->removal &&
        development::slotState(row->removal, inventory_.inventory().removingId) == development::SlotState::button)
      requestRemoval(*row->removal);
  });
  connect(keys, &ui::RowKeys::menuRequested, this, [this](const QModelIndex& index, const QPoint& globalPos) {
    if (QMenu* menu = contextMenu(index.row(), this)) {
      // popup does not block, so the menu deletes itself when closed; the mouse path in
      // showContextMenu uses exec and owns the menu instead.
      menu->setAttribute(Qt::WA_DeleteOnClose);
      menu->popup(globalPos);
    }
  });

  connect(&inventory_, &InventoryState::changed, this, &DevelopmentView::inventoryChanged);

  // The initial pass mirrors inventoryChanged with every part treated as changed, including a
  // spinner for a removal already under way. shown_ already holds this inventory from the
  // initialiser list.
  rebuildRows();
  refreshContent();
  refreshFooter();
  removingChanged();
}

DevelopmentView::~DevelopmentView() {
  // The alerts go with the page; closing them that way is no answer from the user.
  for (QMessageBox* box : {confirmation_.data(), failure_.data()}) {
    if (!box) continue;
    box->disconnect(this);
    delete box;
  }
}

void DevelopmentView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  rebuildRows();  // an emulator's age counts from now
  // The check is deferred to the event loop so the page appears first. A measurement starts only
  // when the inventory is neither complete nor loading, so showing the page again does not restart
  // one.
  QTimer::singleShot(0, this, [this] {
    if (!inventory_.inventory().complete && !inventory_.inventory().loading) inventory_.reloadInventory();
  });
  // While a removal error stays set, each show reopens its alert if none is open.
  removalErrorChanged();
}

QMessageBox* DevelopmentView::confirmation() const { return confirmation_; }
QMessageBox* DevelopmentView::failureAlert() const { return failure_; }

// Names the visible page by stack index, in the order set in the constructor.
QString DevelopmentView::content() const {
  switch (stack_->currentIndex()) {
    case 0: return QStringLiteral("error");
    case 1: return QStringLiteral("list");
    default: return QStringLiteral("progress");
  }
}

// The rows are rebuilt only when a section changed, the row spinner follows the removal under
// way, and the failure alert opens only for a new error: the rest is cheap to show again.
void DevelopmentView::inventoryChanged() {
  // Only the section fields decide a rebuild; changes such as loading or diagnosticsCopied just
  // refresh the page choice and the footer.
  const Inventory& now = inventory_.inventory();
  const bool sections = now.toolchains != shown_.toolchains || now.emulators != shown_.emulators ||
                        now.emulatorBytes != shown_.emulatorBytes || now.simulators != shown_.simulators ||
                        now.docker != shown_.docker || now.homebrew != shown_.homebrew;
  const bool removing = now.removingId != shown_.removingId;
  const bool failure = now.removalError != shown_.removalError;
  shown_ = now;  // before anything below, which may change the inventory again
  if (sections) rebuildRows();
  refreshContent();
  refreshFooter();
  if (removing) removingChanged();
  if (failure) removalErrorChanged();
}

void DevelopmentView::rebuildRows() {
  QScrollBar* scroll = list_->verticalScrollBar();
  const int position = scroll->value();
  const bool relaid = model_->setRows(developmentRows(inventory_.inventory(), clock_.secondsSince1970(),
                                                      !qEnvironmentVariableIsSet("VELLORAN_SHOT_DEV_TAIL")));
  if (relaid && position > 0) {
    // The same place in the list after rows came or went above it.
    list_->doItemsLayout();
    scroll->setValue(position);
  }
}

void DevelopmentView::refreshContent() {
  const bool content = inventory_.inventoryHasContent();
  // The error view wins only when nothing was measured; content from a measurement keeps the list
  // visible despite an error. Without either, the loading page shows.
  if (inventory_.inventory().error && !content) {
    unavailable_->setDescription(QString::fromStdString(*inventory_.inventory().error));
    stack_->setCurrentIndex(0);
  } else {
    stack_->setCurrentIndex(content ? 1 : 2);
  }
}

void DevelopmentView::refreshFooter() {
  const Inventory& inventory = inventory_.inventory();
  // The project note appears only after at least one project was read; its tooltip lists each
  // scanned root on its own line.
  const bool read = inventory.projectsScanned >= 1;
  projectsSymbol_->setVisible(read);
  projects_->setVisible(read);
  projects_->setText(development::projectsText(inventory.projectsScanned, inventory.scannedRoots));
  QStringList roots;
  for (const std::string& root : inventory.scannedRoots) roots << QString::fromStdString(root);
  projects_->setToolTip(roots.join(QLatin1Char('\n')));

  // After a copy, the button reads "Copied" and stays disabled until the inventory clears
  // diagnosticsCopied.
  const bool copied = inventory.diagnosticsCopied;
  diagnostics_->setText(copied ? QStringLiteral("Copied") : QStringLiteral("Copy Diagnostic Report"));
  diagnostics_->setEnabled(!copied);

  const bool loading = inventory.loading;
  // The spinner replaces Measure Again while loading, so the footer cannot start a second
  // measurement.
  footerSpinner_->setVisible(loading);
  measure_->setVisible(!loading);
}

void DevelopmentView::removingChanged() {
  if (inventory_.inventory().removingId)
    rowSpinner_->start();
  else
    rowSpinner_->stop();
  // The repaint happens in both cases, so slots switch between spinner and button at once.
  list_->viewport()->update();
}

void DevelopmentView::requestRemoval(const InventoryRemoval& removal) {
  // Only one confirmation exists at a time. A newer request replaces an open box, disconnected
  // first so its finished handler neither clears pending_ nor removes the old item.
  if (confirmation_) {
    confirmation_->disconnect(this);
    confirmation_->deleteLater();
  }
  pending_ = removal;

  auto* box = new QMessageBox(this);
  box->setObjectName(QStringLiteral("removalConfirmation"));
  // The box is window-modal and opened with open(), which does not block; the answer arrives in
  // the finished handler.
  box->setWindowModality(Qt::WindowModal);
  box->setIcon(QMessageBox::Warning);
  box->setText(development::confirmationTitle(pending_));
  box->setInformativeText(development::confirmationMessage(removal));
  QPushButton* confirm = box->addButton(QString::fromStdString(removal.verb), QMessageBox::DestructiveRole);
  QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  // Cancel is both the default and the escape button, so Return or Esc alone never removes
  // anything.
  box->setDefaultButton(cancel);
  box->setEscapeButton(cancel);
  // The removal is captured by value so it outlives the box. confirmation_ is cleared only if it
  // still points at this box, and removeInventoryItem is called last, after the page's own state
  // is reset.
  connect(box, &QDialog::finished, this, [this, box, confirm, removal] {
    const bool confirmed = box->clickedButton() == confirm;
    if (confirmation_ == box) confirmation_ = nullptr;
    pending_.reset();
    box->deleteLater();
    if (confirmed) inventory_.removeInventoryItem(removal);
  });
  confirmation_ = box;
  box->open();
}

void DevelopmentView::removalErrorChanged() {
  const std::optional<std::string>& error = inventory_.inventory().removalError;
  // With no error, any open alert closes. With an alert already open, only its text changes, so a
  // new error never stacks a second alert.
  if (!error) {
    if (failure_) failure_->done(QDialog::Rejected);
    return;
  }
  if (failure_) {
    failure_->setInformativeText(QString::fromStdString(*error));
    return;
  }
  auto* box = new QMessageBox(this);
  box->setObjectName(QStringLiteral("removalFailure"));
  box->setWindowModality(Qt::WindowModal);
  box->setIcon(QMessageBox::Critical);
  box->setText(QStringLiteral("Couldn't remove that"));
  box->setInformativeText(QString::fromStdString(*error));
  QPushButton* ok = box->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
  box->setDefaultButton(ok);
  box->setEscapeButton(ok);
  connect(box, &QDialog::finished, this, [this, box] {
    if (failure_ == box) failure_ = nullptr;
    box->deleteLater();
    // Dismissing the alert clears the error in the inventory, so it does not reopen on the next
    // show.
    inventory_.setRemovalError(std::nullopt);
  });
  failure_ = box;
  box->open();
}

QMenu* DevelopmentView::contextMenu(int row, QWidget* parent) {
  const DevRow* r = model_->rowAt(row);
  if (!r || r->menu.empty()) return nullptr;
  // The menu has one action per DevMenuItem, in order; disabled items appear greyed out. Each item
  // is copied into its handler, so the menu does not depend on the row vector that setRows may
  // replace.
  auto* menu = new QMenu(parent);
  for (const DevMenuItem& item : r->menu) {
    QAction* action = menu->addAction(item.title);
    action->setEnabled(item.enabled);
    connect(action, &QAction::triggered, this, [this, item] {
      switch (item.action) {
        case DevMenuItem::Action::remove:
          if (item.removal) requestRemoval(*item.removal);
          break;
        case DevMenuItem::Action::reveal:
          // reveal is a public member and may have been emptied, so it is checked before use.
          if (reveal) reveal(QString::fromStdString(item.text));
          break;
        case DevMenuItem::Action::copy: pasteboard_.setPlainText(item.text); break;
      }
    });
  }
  return menu;
}

void DevelopmentView::showContextMenu(const QPoint& pos) {
  // A click on empty space gives an invalid index with row -1, for which contextMenu returns null
  // and no menu appears.
  const QModelIndex index = list_->indexAt(pos);
  std::unique_ptr<QMenu> menu(contextMenu(index.row(), this));
  // exec blocks until the menu closes; the unique_ptr then deletes it.
  if (menu) menu->exec(list_->viewport()->mapToGlobal(pos));
}

// Gives the same rectangle the delegate paints and hit-tests, in viewport coordinates, or an empty
// rectangle for a row without a removal.
QRect DevelopmentView::buttonRect(int row) const {
  const DevRow* r = model_->rowAt(row);
  if (!r || !r->removal) return {};
  return DevRowDelegate::buttonRect(list_->visualRect(model_->index(row)), r->actionTitle);
}

}  // namespace velloran::views

/*
 * Builds the clickable row for one category of the overview and keeps it in step with the shared
 * state. The row's texts come from the result it is given, while its selection note reads the
 * state again by category key on each selectionChanged. Pointer entry, exit and hiding write the
 * state's hovered category, and a left click released inside the row calls the open callback.
 */
#include "category_row.hpp"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "app_state.hpp"
#include "kit.hpp"

namespace velloran::views {

// Example: 3 items with 3 selected give "all 3 selected", 2 selected give "2 of 3 selected", and 0
// selected give the item count followed by " · none selected".
QString selectionNote(int64_t items, int64_t selected) {
  if (selected > 0 && selected == items) return QObject::tr("all %1 selected").arg(items);
  if (selected > 0) return QObject::tr("%1 of %2 selected").arg(selected).arg(items);
  return Format::itemCount(items) + QObject::tr(" · none selected");
}

CategoryRow::CategoryRow(AppState& state, const CategoryResult& result, std::function<void()> open, QWidget* parent)
    : QWidget(parent), state_(state), key_(result.category), open_(std::move(open)) {
  setObjectName(QStringLiteral("categoryRow:") + QString::fromStdString(key_));
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 10, 12, 10);
  row->setSpacing(12);
  const CategorySpec spec = CategorySpec::spec(key_);
  badge_ = new ui::SymbolTile(QString::fromStdString(spec.symbol), spec.color, 28, 7, 13, this);
  row->addWidget(badge_);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  name_ = ui::textLabel(QString(), ui::TextStyle::body, this, QFont::Medium);
  name_->setObjectName(QStringLiteral("categoryName"));
  detail_ = new ui::ElidedLabel(QString(), this);
  detail_->setObjectName(QStringLiteral("categoryDetail"));
  detail_->setElideMode(Qt::ElideRight);
  ui::setTextStyle(detail_, ui::TextStyle::callout);
  ui::setLabelStyle(detail_, ui::LabelStyle::secondary);
  texts->addWidget(name_);
  texts->addWidget(detail_);
  row->addLayout(texts, 1);
  row->addSpacing(16);

  auto* figures = new QVBoxLayout;
  figures->setSpacing(2);
  size_ = ui::textLabel(QString(), ui::TextStyle::body, this, QFont::Medium);
  note_ = ui::textLabel(QString(), ui::TextStyle::caption, this, ui::LabelStyle::secondary);
  size_->setObjectName(QStringLiteral("categorySize"));
  note_->setObjectName(QStringLiteral("selectionNote"));
  size_->setAlignment(Qt::AlignRight);
  note_->setAlignment(Qt::AlignRight);
  ui::markFigure(size_);
  ui::markFigure(note_);
  figures->addWidget(size_);
  figures->addWidget(note_);
  row->addLayout(figures);

  auto* chevron = new ui::SymbolView(QStringLiteral("chevron.right"), 10, ui::LabelStyle::tertiary, this);
  row->addWidget(chevron);

  // Runs only after every label exists, since setResult writes all of them.
  setResult(result);
  connect(&state_, &AppState::selectionChanged, this, &CategoryRow::refreshNote);
}

// A row destroyed while hovered would otherwise leave its key as the state's hovered category.
CategoryRow::~CategoryRow() { setHovering(false); }

void CategoryRow::setResult(const CategoryResult& result) {
  name_->setText(QString::fromStdString(result.displayName));
  const QString owners = Format::ownerSummary(result.items, 3);
  // With no owners to name, the category's own summary fills the line.
  detail_->setText(owners.isEmpty() ? QString::fromStdString(result.summary) : owners);
  size_->setText(Format::fileSize(result.totalBytes));
  refreshNote();
}

void CategoryRow::refreshNote() {
  // Reads the state's current result for the key, not the one last passed to setResult; a category
  // the state no longer holds counts as 0 items.
  const CategoryResult* result = state_.category(key_);
  const int64_t items = result ? static_cast<int64_t>(result->items.size()) : 0;
  note_->setText(selectionNote(items, static_cast<int64_t>(state_.selectedItems(key_).size())));
}

// Only a row that set the hovered category clears it, so a row going away never undoes
// another row's or the bar's hover.
void CategoryRow::setHovering(bool hovering) {
  if (hovering_ == hovering) return;
  hovering_ = hovering;
  state_.setHoveredCategory(hovering ? std::optional<std::string>(key_) : std::nullopt);
  update();
}

void CategoryRow::enterEvent(QEnterEvent*) { setHovering(true); }
void CategoryRow::leaveEvent(QEvent*) { setHovering(false); }
void CategoryRow::hideEvent(QHideEvent*) { setHovering(false); }

// Accepting the press makes this row receive the matching release.
void CategoryRow::mousePressEvent(QMouseEvent* event) { event->accept(); }

void CategoryRow::mouseReleaseEvent(QMouseEvent* event) {
  // Releasing outside the row, after dragging off it, opens nothing.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && open_) open_();
}

void CategoryRow::paintEvent(QPaintEvent*) {
  // Only the hovered row paints: a 4.5% wash of the primary label colour.
  if (!hovering_) return;
  QPainter p(this);
  QColor fill = ui::labelColor(ui::LabelStyle::primary, palette());
  fill.setAlphaF(0.045f);
  p.fillRect(rect(), fill);
}

}  // namespace velloran::views

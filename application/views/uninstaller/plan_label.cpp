/*
 * Builds one plan's clickable title row. Mouse release, Space and Return all call the single
 * `onClick_` callback. Focus changes trigger a repaint, so `paintEvent` can add or remove the
 * focus background.
 */
#include "plan_label.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <utility>

#include "application_icon.hpp"
#include "kit.hpp"

namespace velloran {

PlanLabel::PlanLabel(const UninstallPlan& plan, std::function<void()> onClick) : onClick_(std::move(onClick)) {
  setObjectName(QStringLiteral("planLabel"));
  setCursor(Qt::PointingHandCursor);
  // Strong focus lets Tab and a click both give the row the keyboard, which `keyPressEvent` needs.
  setFocusPolicy(Qt::StrongFocus);
  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(4, 2, 4, 2);
  h->setSpacing(8);
  arrow_ = new ui::SymbolView(QStringLiteral("chevron.right"), 10, ui::LabelStyle::secondary);
  arrow_->setObjectName(QStringLiteral("disclosureArrow"));
  h->addWidget(arrow_);
  h->addWidget(applicationIconLabel(plan.app.path, 22));
  // The application that goes is named whole: a long name wraps beside the figures.
  QLabel* name = ui::textLabel(ui::wholeName(ui::qs(plan.app.name)), ui::TextStyle::body, nullptr, QFont::Medium, true);
  name->setObjectName(QStringLiteral("planName"));
  ui::setLabelStyle(name, ui::LabelStyle::primary);
  h->addWidget(name, 1);
  // The count is the plan's number of entries. The size is its `totalBytes`, joined by a middle
  // dot.
  QLabel* figures = ui::textLabel(Format::itemCount(static_cast<int64_t>(plan.entries.size())) + QStringLiteral(" · ") +
                                      Format::fileSize(plan.totalBytes),
                                  ui::TextStyle::body, nullptr, ui::LabelStyle::secondary);
  ui::markFigure(figures);
  h->addWidget(figures);
}

void PlanLabel::mouseReleaseEvent(QMouseEvent* event) {
  // Firing only when released inside the row lets a press dragged off the row cancel.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) onClick_();
}

void PlanLabel::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  // Only unmodified keys toggle. Everything else, Tab included, reaches the base class.
  if (event->modifiers() == Qt::NoModifier && (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
    onClick_();
    return;
  }
  QWidget::keyPressEvent(event);
}

void PlanLabel::paintEvent(QPaintEvent*) {
  // Unfocused, nothing is painted here; the child widgets paint themselves.
  if (!hasFocus()) return;
  QPainter p(this);
  ui::paintFocusRow(p, rect(), palette());
}

void PlanLabel::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  // The repaint makes `paintEvent` add or remove the focus background.
  update();
}

void PlanLabel::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

}  // namespace velloran

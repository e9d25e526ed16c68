/*
 * Builds an empty-state placeholder as a single centred column: stretches above and below centre
 * the block vertically, with a symbol, a title, a description and a button row in between. The
 * description hides whenever its text is empty. The button row stays hidden until addAction adds
 * its first button. Children are created without a parent and become the view's children when
 * their layouts are installed on it.
 */
#include "content_unavailable_view.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "style.hpp"
#include "symbol_widgets.hpp"
#include "typography.hpp"

namespace velloran::ui {

// actionsLayout_ is built on actions_, so actions_ must be declared, and therefore initialised,
// before it.
ContentUnavailableView::ContentUnavailableView(const QString& title, const QString& symbol, const QString& description,
                                               QWidget* parent)
    : QWidget(parent),
      symbol_(new SymbolView(symbol, 44, LabelStyle::secondary)),
      title_(new QLabel(title)),
      description_(new QLabel(description)),
      actions_(new QWidget),
      actionsLayout_(new QHBoxLayout(actions_)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(8);
  column->addStretch(1);
  symbol_->setObjectName(QStringLiteral("placeholderSymbol"));
  column->addWidget(symbol_, 0, Qt::AlignHCenter);
  column->addSpacing(6);

  title_->setObjectName(QStringLiteral("placeholderTitle"));
  title_->setAlignment(Qt::AlignHCenter);
  title_->setWordWrap(true);
  title_->setTextFormat(Qt::PlainText);
  ui::setTextStyle(title_, TextStyle::title2, QFont::Bold);
  setLabelStyle(title_, LabelStyle::primary);
  column->addWidget(title_);

  description_->setObjectName(QStringLiteral("placeholderDescription"));
  description_->setAlignment(Qt::AlignHCenter);
  description_->setWordWrap(true);
  description_->setTextFormat(Qt::PlainText);
  description_->setMaximumWidth(420);
  ui::setTextStyle(description_, TextStyle::body);
  setLabelStyle(description_, LabelStyle::secondary);
  description_->setVisible(!description.isEmpty());
  // As wide as the column allows up to its cap and centred in it, between two spaces that share
  // what is left; its row asks it for its height at the width it really gets, so it shows whole.
  auto* descriptionRow = new QHBoxLayout;
  descriptionRow->setContentsMargins(0, 0, 0, 0);
  descriptionRow->addStretch(1);
  // With stretch 1000 against 1 on each side, the description takes almost all of the row's width
  // up to its 420-point cap. The side stretches then share whatever is left.
  descriptionRow->addWidget(description_, 1000);
  descriptionRow->addStretch(1);
  column->addLayout(descriptionRow);

  actionsLayout_->setContentsMargins(0, 8, 0, 0);
  actionsLayout_->setSpacing(8);
  // An empty button row would still add its top margin below the description, so it stays hidden
  // until it gets a button.
  actions_->setVisible(false);
  column->addWidget(actions_, 0, Qt::AlignHCenter);
  column->addStretch(1);
}

void ContentUnavailableView::setDescription(const QString& description) {
  description_->setText(description);
  description_->setVisible(!description.isEmpty());
}

QPushButton* ContentUnavailableView::addAction(const QString& text) {
  // The layout reparents the button to actions_, which then owns it.
  auto* button = new QPushButton(text);
  actionsLayout_->addWidget(button);
  actions_->setVisible(true);
  return button;
}

}  // namespace velloran::ui

/*
 * Builds an orange-tinted panel with a symbol, a title over a message, and a row of buttons added
 * after construction.
 */
#include "banner.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "kit.hpp"

namespace velloran::views {

namespace {

QColor bannerFill(const QPalette& palette) {
  QColor fill = ui::systemColor(SystemColor::orange, palette);
  // Only 8% of the orange shows, a faint tint behind the banner's text.
  fill.setAlphaF(0.08f);
  return fill;
}

}  // namespace

Banner::Banner(const QString& symbol, QLabel*& title, QLabel*& message, QWidget* parent)
    : ui::FilledPanel(&bannerFill, 10, parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 12, 12, 12);
  row->setSpacing(12);
  auto* icon = new ui::SymbolView(symbol, 20, SystemColor::orange, this);
  row->addWidget(icon, 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  title = ui::textLabel(QString(), ui::TextStyle::body, this, QFont::Medium);
  message = ui::textLabel(QString(), ui::TextStyle::callout, this, ui::LabelStyle::secondary);
  title->setWordWrap(true);
  message->setWordWrap(true);
  texts->addWidget(title);
  texts->addWidget(message);
  // The texts take all spare width (stretch 1), so the buttons keep their own size on the right.
  row->addLayout(texts, 1);
  buttons_ = new QHBoxLayout;
  buttons_->setSpacing(8);
  row->addLayout(buttons_);
}

// Buttons line up left to right in the order they are added; the caller connects the returned
// button.
QPushButton* Banner::addButton(const QString& text, const QString& tooltip) {
  auto* b = new QPushButton(text, this);
  b->setToolTip(tooltip);
  buttons_->addWidget(b);
  return b;
}

}  // namespace velloran::views

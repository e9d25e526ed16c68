/*
 * Builds one grouped section of a settings page: the constructor adds the optional header and a
 * filled, rounded panel to the page layout, and rows, widgets and notes then stack inside that
 * panel. Only rows that go through addWidget are counted, and each counted row after the first
 * gets a hairline above it.
 */
#include "settings_section.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "kit.hpp"

namespace velloran::settings {

QLabel* noteLabel(const QString& text, QWidget* parent) {
  QLabel* note = ui::textLabel(text, ui::TextStyle::callout, parent, std::nullopt, true);
  ui::setLabelStyle(note, ui::LabelStyle::secondary);
  return note;
}

Section::Section(QWidget* page, QVBoxLayout* pageLayout, const QString& header) {
  if (!header.isEmpty()) {
    QLabel* title = ui::textLabel(header, ui::TextStyle::headline, page);
    title->setContentsMargins(10, 4, 0, 0);
    pageLayout->addWidget(title);
  }
  panel_ = new ui::FilledPanel([](const QPalette& p) { return p.color(QPalette::Base); }, 8, page);
  layout_ = new QVBoxLayout(panel_);
  layout_->setContentsMargins(12, 10, 12, 10);
  layout_->setSpacing(8);
  pageLayout->addWidget(panel_);
}

// The control is reparented into the row and takes the row's title as its accessible name, since
// it has no visible title of its own.
QWidget* Section::addRow(const QString& title, QWidget* control) {
  auto* row = new QWidget(panel_);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  QLabel* label = ui::textLabel(title, ui::TextStyle::body, row);
  layout->addWidget(label);
  layout->addStretch(1);
  if (control) {
    control->setParent(row);
    control->setAccessibleName(title);
    layout->addWidget(control);
  }
  addWidget(row);
  return row;
}

void Section::addWidget(QWidget* widget) {
  // A hairline goes before every counted row but the first; addNote neither counts nor adds one,
  // so a note sits directly under its row.
  if (rows_++ > 0) layout_->addWidget(new ui::Hairline(panel_));
  widget->setParent(panel_);
  layout_->addWidget(widget);
}

QLabel* Section::addNote(const QString& text) {
  QLabel* note = noteLabel(text, panel_);
  layout_->addWidget(note);
  return note;
}

}  // namespace velloran::settings

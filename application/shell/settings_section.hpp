#pragma once
// One section of the settings' grouped form: an optional header above a rounded panel whose
// rows are separated by hairlines. A footnote belongs to the row above it and gets no line.

#include <QString>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace velloran::settings {

// Explanatory text in the callout font and the secondary colour, wrapping.
QLabel* noteLabel(const QString& text, QWidget* parent);

class Section {
 public:
  // Adds the header (when not empty) and the panel to `pageLayout`.
  Section(QWidget* page, QVBoxLayout* pageLayout, const QString& header = QString());

  QWidget* panel() const { return panel_; }

  // A row with the title on the left and `control` at the trailing edge.
  QWidget* addRow(const QString& title, QWidget* control);

  // Any other content, as a row of its own.
  void addWidget(QWidget* widget);

  // Explanatory text under the row above.
  QLabel* addNote(const QString& text);

 private:
  QWidget* panel_;
  QVBoxLayout* layout_;
  int rows_ = 0;
};

}  // namespace velloran::settings

#pragma once

#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace velloran::ui {

class SymbolView;

// The placeholder for a page or area with nothing to show: a large symbol in the secondary
// style, a bold title, an optional description in the secondary style and an optional row of
// buttons, centred as a block in the space it is given. The description wraps to at most
// 420 points, centred under the title.
class ContentUnavailableView : public QWidget {
  Q_OBJECT

 public:
  ContentUnavailableView(const QString& title, const QString& symbol, const QString& description = QString(),
                         QWidget* parent = nullptr);

  void setDescription(const QString& description);  // hidden when empty

  // Adds a button below the description; connect to its clicked() signal.
  QPushButton* addAction(const QString& text);

 private:
  SymbolView* symbol_;
  QLabel* title_;
  QLabel* description_;
  QWidget* actions_;
  QHBoxLayout* actionsLayout_;
};

}  // namespace velloran::ui

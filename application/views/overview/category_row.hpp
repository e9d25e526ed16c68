#pragma once
// One category of the overview, with the note on its selection the row shows.

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

#include "records.hpp"

class QLabel;

namespace velloran {

class AppState;

namespace ui {
class ElidedLabel;
class SymbolTile;
}  // namespace ui

namespace views {

// A row's note on its selection: "all 3 selected", "2 of 3 selected", "1 item · none
// selected", "1,234 items · none selected".
QString selectionNote(int64_t items, int64_t selected);

// One category of the overview: its badge, name, owners (or summary), size and selection
// note. Clicking anywhere on it opens the category; while the pointer is over it, it is the
// state's hovered category.
class CategoryRow : public QWidget {
  Q_OBJECT

 public:
  CategoryRow(AppState& state, const CategoryResult& result, std::function<void()> open, QWidget* parent = nullptr);
  ~CategoryRow() override;

  void setResult(const CategoryResult& result);

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void setHovering(bool hovering);
  void refreshNote();

  AppState& state_;
  std::string key_;
  std::function<void()> open_;
  bool hovering_ = false;
  ui::SymbolTile* badge_;
  QLabel* name_;
  ui::ElidedLabel* detail_;
  QLabel* size_;
  QLabel* note_;
};

}  // namespace views
}  // namespace velloran

#pragma once
// The title row of one application in an uninstall review of several: a disclosure arrow, the
// application's icon and name, and how many items of what size it leaves. The whole row
// toggles its plan, and so do Space and Return while it has the keyboard focus.

#include <QWidget>

#include <functional>

#include "records.hpp"

namespace velloran {

namespace ui {
class SymbolView;
}

class PlanLabel final : public QWidget {
 public:
  PlanLabel(const UninstallPlan& plan, std::function<void()> onClick);

  // The disclosure arrow, which the review turns as the plan opens and closes.
  ui::SymbolView* arrow() const { return arrow_; }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  std::function<void()> onClick_;
  ui::SymbolView* arrow_;
};

}  // namespace velloran

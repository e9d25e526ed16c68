#pragma once

#include <QWidget>

namespace velloran::ui {

// A one-point separator line in the palette's separator colour, starting `indent` points in
// (rows indent it to start under their texts).
class Hairline final : public QWidget {
 public:
  explicit Hairline(QWidget* parent, int indent = 0);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int indent_;
};

}  // namespace velloran::ui

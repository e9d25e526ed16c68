#pragma once

#include <QColor>
#include <QRectF>
#include <QTimer>
#include <QWidget>

class QPainter;

namespace velloran::ui {

// The platform's indeterminate progress indicator: a ring of fading spokes that turns while
// the widget is shown, `size` points across (small: 16, regular: 32), in the secondary style.
class ActivityIndicator : public QWidget {
  Q_OBJECT

 public:
  explicit ActivityIndicator(int size = 16, QWidget* parent = nullptr);

  QSize sizeHint() const override { return QSize(size_, size_); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  int size_;
  int step_ = 0;
  QTimer timer_;
};

// Draws the indicator at `step` (of its eight) into `rect`, for delegates that show progress
// in a row; the caller advances the step every 100 ms while it shows.
void paintActivityIndicator(QPainter& painter, const QRectF& rect, int step, const QColor& ink);

}  // namespace velloran::ui

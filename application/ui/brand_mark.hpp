#pragma once
// The product's small logo: a miniature storage bar (a track with three coloured segments of
// decreasing length) followed by the wordmark "Velloran". It heads the sidebar, onboarding and
// the terms sheet; callers place and pad it. It has no inputs and no state, follows the
// appearance (the track and the wordmark do; the segments keep their system colours) and is
// hidden from screen readers.

#include <QWidget>

class QPainter;

namespace velloran::ui {

class BrandMark : public QWidget {
  Q_OBJECT

 public:
  explicit BrandMark(QWidget* parent = nullptr);

  // The mini bar in a 40 × 10 frame whose top-left corner is `origin`.
  static void paintMiniBar(QPainter& painter, QPointF origin, const QPalette& palette);
  static constexpr qreal kBarWidth = 40;
  static constexpr qreal kBarHeight = 10;
  static constexpr qreal kSpacing = 8;

  // Draws the whole mark enlarged (onboarding shows it at 1.3).
  void setScale(qreal scale);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont wordmarkFont() const;
  QString wordmark() const;

  qreal scale_ = 1.0;
};

}  // namespace velloran::ui

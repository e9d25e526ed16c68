#pragma once
// The platform's switch for the settings' rows: a pill with a round knob, filled with the
// accent colour when on. A check box underneath, without a title of its own: the row shows it.

#include <QCheckBox>

namespace velloran::settings {

class Switch final : public QCheckBox {
 public:
  Switch();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool hitButton(const QPoint& pos) const override;
  void paintEvent(QPaintEvent* event) override;

 private:
  static constexpr int kWidth = 32;
  static constexpr int kHeight = 18;
  static constexpr int kRingRoom = 4;
};

}  // namespace velloran::settings

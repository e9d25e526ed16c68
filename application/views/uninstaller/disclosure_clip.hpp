#pragma once
// Holds one plan's footprint in the uninstall review and reveals it from the top down: its
// height is the fraction of the footprint's height shown, which eases to 1 on opening and to 0
// on closing; closed, it is hidden, so it takes no space in the list.

#include <QWidget>

class QVariantAnimation;

namespace velloran {

class DisclosureClip final : public QWidget {
 public:
  // Takes `content` as its child. Starts open or closed, so that the first layout already has
  // the right height.
  DisclosureClip(QWidget* content, bool expanded);

  // Opens or closes, smoothly when `animate`.
  void setExpanded(bool expanded, bool animate);
  bool animating() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // As tall as the shown part of the footprint at that width: its long paths wrap.
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void placeContent();
  int fullHeight(int width) const;

  QWidget* content_;
  QVariantAnimation* animation_;
  bool expanded_;
  qreal shown_;
};

}  // namespace velloran

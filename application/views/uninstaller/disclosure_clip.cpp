#include "disclosure_clip.hpp"

#include <QEvent>
#include <QResizeEvent>
#include <QVariantAnimation>

namespace velloran {

namespace {

// How long opening or closing a plan takes; ends softly, without overshoot.
constexpr int kDisclosureMilliseconds = 350;

}  // namespace

DisclosureClip::DisclosureClip(QWidget* content, bool expanded)
    : content_(content), expanded_(expanded), shown_(expanded ? 1.0 : 0.0) {
  content_->setParent(this);
  content_->installEventFilter(this);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  animation_ = new QVariantAnimation(this);
  animation_->setDuration(kDisclosureMilliseconds);
  animation_->setEasingCurve(QEasingCurve::OutCubic);
  connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    shown_ = value.toReal();
    updateGeometry();
  });
  connect(animation_, &QVariantAnimation::finished, this, [this] {
    if (!expanded_) hide();
  });
  if (!expanded) hide();
}

void DisclosureClip::setExpanded(bool expanded, bool animate) {
  const qreal target = expanded ? 1.0 : 0.0;
  if (!animate) {
    animation_->stop();
    expanded_ = expanded;
    shown_ = target;
    setVisible(expanded);
    updateGeometry();
    return;
  }
  if (expanded == expanded_ && (animating() || shown_ == target)) return;  // already there, or on its way
  expanded_ = expanded;
  animation_->stop();
  if (expanded) show();
  animation_->setStartValue(shown_);
  animation_->setEndValue(target);
  animation_->start();
}

bool DisclosureClip::animating() const { return animation_->state() == QAbstractAnimation::Running; }

QSize DisclosureClip::sizeHint() const { return {content_->sizeHint().width(), qRound(fullHeight(width()) * shown_)}; }

QSize DisclosureClip::minimumSizeHint() const { return {content_->minimumSizeHint().width(), sizeHint().height()}; }

bool DisclosureClip::hasHeightForWidth() const { return content_->hasHeightForWidth(); }

int DisclosureClip::heightForWidth(int width) const { return qRound(fullHeight(width) * shown_); }

void DisclosureClip::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeContent();
}

// The footprint sits outside any layout of ours: when its own size changes (fonts and styles
// arrive when it is first shown), the clip takes the new height.
bool DisclosureClip::eventFilter(QObject* watched, QEvent* event) {
  if (watched == content_ && event->type() == QEvent::LayoutRequest) {
    updateGeometry();
    placeContent();
  }
  return QWidget::eventFilter(watched, event);
}

void DisclosureClip::placeContent() {
  content_->setGeometry(0, 0, width(), fullHeight(width()));
}  // the rest is cut off

int DisclosureClip::fullHeight(int width) const {
  content_->ensurePolished();  // its fonts decide its height
  return content_->hasHeightForWidth() ? content_->heightForWidth(width) : content_->sizeHint().height();
}

}  // namespace velloran

#include "prominent_button.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>

namespace velloran::ui {

namespace {

// Keeps a prominent button's look after the appearance.
class ProminentKeeper final : public QObject {
 public:
  ProminentKeeper(QPushButton* button, SystemColor color) : QObject(button), button_(button), color_(color) {
    setObjectName(QStringLiteral("velloran-prominent-keeper"));
    button->installEventFilter(this);
    apply();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // The event's kind first: while the button is being destroyed it is no longer a QPushButton,
    // and the guarded pointer may not be read as one.
    if (event->type() == QEvent::ApplicationPaletteChange && watched == button_) apply();
    return false;
  }

 private:
  void apply() {
    if (!button_) return;
    const QPalette palette = QGuiApplication::palette();
    const QColor fill = prominentFill(color_, palette);
    QColor ring = systemColor(SystemColor::blue, palette);
    ring.setAlphaF(0.55f);
    const QColor face = palette.color(QPalette::Button);
    const QColor faint = palette.color(QPalette::Disabled, QPalette::ButtonText);
    const QColor edge = separatorColor(palette);
    const QString css = QStringLiteral(
                            "QPushButton { background-color: %1; color: white; border: 2px solid %1;"
                            " border-radius: 6px; padding: 2px 12px; }"
                            "QPushButton:focus { border-color: %2; }"
                            "QPushButton:pressed { background-color: %3; border-color: %3; }"
                            "QPushButton:disabled { background-color: %4; color: %5; border: 1px solid %6;"
                            " padding: 3px 13px; }")
                            .arg(fill.name(), ring.name(QColor::HexArgb), fill.darker(115).name(), face.name(),
                                 faint.name(QColor::HexArgb), edge.name(QColor::HexArgb));
    if (button_->styleSheet() != css) button_->setStyleSheet(css);
  }

  QPointer<QPushButton> button_;
  SystemColor color_;
};

}  // namespace

void makeProminent(QPushButton* button, SystemColor color) {
  if (!button) return;
  for (QObject* child : button->children()) {
    if (child->objectName() == QLatin1String("velloran-prominent-keeper")) {
      button->removeEventFilter(child);
      delete child;
      break;
    }
  }
  new ProminentKeeper(button, color);
}

}  // namespace velloran::ui

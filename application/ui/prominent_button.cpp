#include "prominent_button.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>

namespace velloran::ui {

namespace {

// Keeps a prominent button's look after the appearance.
class ProminentKeeper final : public QObject {
 public:
  // A new application palette is told to the windows only: a button inside one, whose palette
  // its style sheet has settled, hears nothing of it. So the keeper listens to the whole
  // application.
  ProminentKeeper(QPushButton* button, SystemColor color) : QObject(button), button_(button), color_(color) {
    setObjectName(QStringLiteral("velloran-prominent-keeper"));
    QCoreApplication::instance()->installEventFilter(this);
    apply();
  }

  bool eventFilter(QObject*, QEvent* event) override {
    // Set only when it differs: every window hears of the change, and the button's own new
    // style sheet starts no further round.
    if (event->type() == QEvent::ApplicationPaletteChange) apply();
    return false;
  }

 private:
  void apply() {
    if (!button_) return;
    const QPalette palette = QGuiApplication::palette();
    const QColor fill = prominentFill(color_, palette);
    // The ring lies between the button's colour and what the button stands on: it has to
    // stand out from both (a ring of the accent would vanish on a blue button).
    const QColor ring = focusRingColor(palette, fill);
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
      delete child;  // and with it its place among the application's event filters
      break;
    }
  }
  new ProminentKeeper(button, color);
}

}  // namespace velloran::ui

#include "appearance.hpp"

#include <QApplication>
#include <QEvent>
#include <QPalette>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include "default_keys.hpp"
#include "defaults.hpp"
#include "style.hpp"

namespace velloran::Appearances {

QString rawValue(Appearance appearance) {
  switch (appearance) {
    case Appearance::light:
      return QStringLiteral("light");
    case Appearance::dark:
      return QStringLiteral("dark");
    case Appearance::system:
      break;
  }
  return QStringLiteral("system");
}

QString label(Appearance appearance) {
  switch (appearance) {
    case Appearance::light:
      return QStringLiteral("Light");
    case Appearance::dark:
      return QStringLiteral("Dark");
    case Appearance::system:
      break;
  }
  return QStringLiteral("System");
}

std::optional<Appearance> fromRawValue(const QString& raw) {
  for (Appearance a : all) {
    if (rawValue(a) == raw) return a;
  }
  return std::nullopt;
}

Appearance current(const platform::Defaults& defaults) {
  const std::optional<QString> raw = defaults.text(QString::fromLatin1(DefaultKeys::appearance));
  return raw ? fromRawValue(*raw).value_or(Appearance::system) : Appearance::system;
}

void apply(Appearance appearance) {
  if (!qApp) return;
  // The system appearance is the light palette of our own: Qt 6.4 cannot tell whether the
  // desktop is dark, and the platform's default palette under the Fusion style is light.
  const ui::Theme theme = appearance == Appearance::dark ? ui::Theme::dark : ui::Theme::light;
  if (QApplication::style()->name().compare(QStringLiteral("fusion"), Qt::CaseInsensitive) != 0) {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  }
  QApplication::setPalette(ui::palette(theme));
  QList<QPointer<QWidget>> widgets;
  for (QWidget* widget : QApplication::allWidgets()) widgets.append(widget);
  // A style sheet reads the palette colours it names (a link's "palette(link)") when it is
  // applied: applied again, it takes the new ones.
  for (const QPointer<QWidget>& widget : widgets)
    if (widget && !widget->styleSheet().isEmpty()) widget->setStyleSheet(widget->styleSheet());
  // Qt tells the windows of a new application palette, and the widgets inside follow their
  // parents; but a widget with a style sheet (a breadcrumb's link, a menu button) takes its
  // palette from the application, not from its parent, and would keep the colours it was
  // first shown with. Every widget hears of the change, and takes the new palette as a fresh
  // start does; the colours kept for a label style or a system colour are computed again.
  QEvent changed(QEvent::ApplicationPaletteChange);
  for (const QPointer<QWidget>& widget : widgets)
    if (widget) QCoreApplication::sendEvent(widget, &changed);
}

}  // namespace velloran::Appearances

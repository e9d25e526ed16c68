#include "appearance.hpp"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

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
}

}  // namespace velloran::Appearances
